// The navigator data module: lists the server's databases, a database's schemas and a schema's
// tables in the main window's tree.
#pragma once

#include "data/Query.h"

#include <QAbstractButton>
#include <QLabel>
#include <QObject>
#include <QTreeWidget>

class TDMPrincipal : public QObject {
    Q_OBJECT
public:
    explicit TDMPrincipal(QObject *AOwner = nullptr);

    void ListarBancos(QTreeWidget &ALista);
    QTreeWidgetItem *ListarSchemas(QTreeWidget &ALista, QAbstractButton &AButton, QLabel &ALabelNomeBanco);
    void ListarTabelas(QTreeWidget &ALista);

    lumivera::data::Query QryListaBancos;
    lumivera::data::Query QryListaSchemas;
    lumivera::data::Query QryListaTabelas;

private:
    bool FArvoreOrdenada = false; // the tree is sorted once, at the first table listing
};

extern TDMPrincipal *DMPrincipal;
