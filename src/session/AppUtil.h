// The session context: what the login, the tree and the executor leave for the rest of the program,
// and the small routines that read and write it.
#pragma once

#include <QString>

// Only handles of the tree pass through here: the session itself holds plain values.
class QTreeWidget;
class QTreeWidgetItem;

// Readers of the session fields; each field has exactly one writer below (or in connection/AppUtilBanco.h).
QString GetChaveSessao();
quint8 GetNivelPermissao();
QString GetBancoConectado();
QString GetSchemaSelecionado();
QString GetTabelaSelecionada();
QTreeWidgetItem *GetItemBancoConectado();
QString GetModeloDDL();
QString GetUltimoComando();
bool GetComandoAlteraDados();
bool GetEdicaoGrade();

// The login reply "<key fields>|<level>": the key is the reply less its last two characters.
void SetChaveSessao(const QString &AResposta);
// The reply's third "|"-separated field as the level; throws and keeps the level otherwise.
void SetNivelPermissao(const QString &AResposta);
void SetSchemaSelecionado(const QString &AValue);
void SetItemBancoConectado(QTreeWidgetItem *AItem);
void SetModeloDDL(const QString &AValue);
void SetEdicaoGrade(bool AValue);
// Stores the command upper-cased (a-z only) and whether it is to be executed rather than opened.
void RegistrarComando(const QString &AComando);
// For the database switch only: written after the connection points at the new database.
void GravarBancoConectado(const QString &AValue);

// Tree routines of the navigator.
void LimparBancoAnterior(QTreeWidget &ALista, QTreeWidgetItem *AItem);
bool SetTabelaSelecionada(QTreeWidget &ALista);
