// Shared routines that reach the database or the vendor service for the session context.
#pragma once

#include <QLabel>
#include <QString>

// "Banco: " and the name on the label, the name into the session, then the database's oid.
void SetBancoConectado(QLabel &ALabel, const QString &AValue);
// Appends " - " and the oid of the connected database; a failing statement's error passes on.
void ExibirOidBanco(QLabel &ALabel);
// Logs the vendor session off when a session key exists; the reply is not read. The call waits the
// webservice/timeoutLogoff setting at most (3 s by default): the program is ending.
void EncerrarSessao();
// The customer's contract number: the first row of the licence table, "" without a row or for NULL.
QString ObterContrato();
// Sends an audit record of kind "C" with the given text.
void GravarLogComando(const QString &ATexto);
