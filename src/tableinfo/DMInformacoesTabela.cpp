// The table-information data module: the queries behind a table's definition and the sessions dashboard.
#include "tableinfo/DMInformacoesTabela.h"

TDMInformacoesTabela *DMInformacoesTabela = nullptr;

TDMInformacoesTabela::TDMInformacoesTabela(QObject *AOwner)
    : QObject(AOwner) {
    setObjectName(QStringLiteral("DMInformacoesTabela"));
}
