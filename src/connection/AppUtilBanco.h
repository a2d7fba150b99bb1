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
// The customer's contract number: the first row of the licence table, "" without a row, for NULL or
// without the table; read once when the database was connected (TDMConexao::SetNomeBanco).
QString ObterContrato();
// Sends an audit record of kind "C" with the given text.
void GravarLogComando(const QString &ATexto);
// Whether the vendor service accepts a record whose content is ATexto: the stand-in refuses requests
// over 8 MiB, and the content grows when it is escaped as XML.
bool RegistroAceito(const QString &ATexto);
// The refusal of a command whose record would not be accepted, said before it runs.
QString MensagemRegistroGrandeDemais();
