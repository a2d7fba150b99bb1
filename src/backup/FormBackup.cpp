// The backup screen: writes a pg_dump backup of the connected database or of one table.
#include "backup/FormBackup.h"

#include "session/TelaHospedada.h"

QPointer<TFormBackup> FormBackup;

TFormBackup::TFormBackup(QWidget *AOwner)
    : QWidget(AOwner) {
    setObjectName(QStringLiteral("FormBackup"));
    setWindowTitle(QStringLiteral("Backup"));
    resize(401, 125);
}

void TFormBackup::AbrirTela(QWidget *AObject, QMdiArea *APanel) {
    if (FormBackup) {
        MaximizarTela(*FormBackup);
        return;
    }
    CriarTela(FormBackup, AObject, *APanel, TModoTela::Emoldurada);
    FormBackup->FFormPrincipal = AObject;
    MostrarTela(*FormBackup);
}
