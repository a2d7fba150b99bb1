// The result grid's routines: the keys it never takes and the result buttons.
#include "executor/AppUtilGrade.h"

#include "data/Query.h"

#include <QAbstractButton>
#include <QAbstractItemView>

void FiltrarTeclasGrade(const QAbstractItemView &AGrade, int &AKey, Qt::KeyboardModifiers AShift) {
    if (AGrade.editTriggers() == QAbstractItemView::NoEditTriggers)
        return;
    // Dropping the other modifier bits lets Ctrl+Delete on the numeric keypad, which also carries
    // KeypadModifier, still compare equal to Ctrl; Ctrl+Shift+Delete keeps two bits and passes
    // through.
    const Qt::KeyboardModifiers LHeld = AShift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (AKey == Qt::Key_Insert || (AKey == Qt::Key_Delete && LHeld == Qt::ControlModifier))
        AKey = 0;
}

void HabilitarBotoesResultado(lumivera::data::Query &AQryResultado, QAbstractButton &ABtnSalvar,
                              QAbstractButton &ABtnVoltar, QAbstractButton &ABtnExportar) {
    // A closed query returns before its change log is consulted.
    if (!AQryResultado.active() || !AQryResultado.changes().editing())
        return;
    ABtnSalvar.setEnabled(true);
    ABtnVoltar.setEnabled(true);
    ABtnExportar.setEnabled(true);
}

// Counterpart of HabilitarBotoesResultado, which never disables anything; export is not taken
// here, so it keeps its state.
void DesabilitarBotoesAlteracao(QAbstractButton &ABtnSalvar, QAbstractButton &ABtnVoltar) {
    ABtnSalvar.setEnabled(false);
    ABtnVoltar.setEnabled(false);
}
