// Telling a grid's views that rows of its model came or changed.
#pragma once

#include <QtGlobal>

class QAbstractItemModel;

// The rows from APrimeira, AQuantas of them, of a table model changed in every column; rows past the
// model's own are left out.
void AvisarLinhas(QAbstractItemModel &AModelo, qint64 APrimeira, qint64 AQuantas);
