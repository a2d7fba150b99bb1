// The table information screen: a table's definition and the server's sessions, inside the main window.
#include "tableinfo/FormInformacoesTabela.h"

#include "session/TelaHospedada.h"

QPointer<TFormInformacoesTabela> FormInformacoesTabela;

TFormInformacoesTabela::TFormInformacoesTabela(QWidget *AOwner)
    : QWidget(AOwner) {
    setObjectName(QStringLiteral("FormInformacoesTabela"));
}

void TFormInformacoesTabela::AbrirTela(QWidget *AObject, QMdiArea *APanel) {
    CriarTela(FormInformacoesTabela, AObject, *APanel, TModoTela::Preenchida);
    MostrarTela(*FormInformacoesTabela);
}
