// The table-information data module: the queries behind a table's definition and the sessions dashboard.
#pragma once

#include <QObject>

class TDMInformacoesTabela : public QObject {
    Q_OBJECT
public:
    explicit TDMInformacoesTabela(QObject *AOwner = nullptr);
};

extern TDMInformacoesTabela *DMInformacoesTabela;
