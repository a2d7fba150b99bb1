// The executor screen: where the technician writes and runs SQL inside the main window.
#include "executor/FormExecutorSQL.h"

#include "session/TelaHospedada.h"

QPointer<TFormExecutorSQL> FormExecutorSQL;

TFormExecutorSQL::TFormExecutorSQL(QWidget *AOwner)
    : QWidget(AOwner) {
    setObjectName(QStringLiteral("FormExecutorSQL"));
    setWindowTitle(QStringLiteral("Executor SQL"));
}

void TFormExecutorSQL::AbrirTela(QWidget *AObject, QMdiArea *APanel) {
    CriarTela(FormExecutorSQL, AObject, *APanel, TModoTela::Preenchida);
    MostrarTela(*FormExecutorSQL);
}
