// The result grid's routines: the keys it never takes and the result buttons.
#pragma once

#include <Qt>

class QAbstractButton;
class QAbstractItemView;

namespace lumivera::data {
class Query;
}

// While AGrade can edit, sets AKey to 0 for the keys that would add a row (Insert, with any modifiers)
// or delete one (Ctrl+Delete, exactly Ctrl); every other key is left as it is.
void FiltrarTeclasGrade(const QAbstractItemView &AGrade, int &AKey, Qt::KeyboardModifiers AShift);

// While a row of AQryResultado holds a change not yet posted, enables apply, cancel and export;
// otherwise leaves them as they are. The grid edits existing rows only (it has no row to append),
// so a row being edited is the one unposted change there is.
void HabilitarBotoesResultado(lumivera::data::Query &AQryResultado, QAbstractButton &ABtnSalvar,
                              QAbstractButton &ABtnVoltar, QAbstractButton &ABtnExportar);

void DesabilitarBotoesAlteracao(QAbstractButton &ABtnSalvar, QAbstractButton &ABtnVoltar);
