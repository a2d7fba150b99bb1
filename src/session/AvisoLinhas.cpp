// Telling a grid's views that rows of its model came or changed.
#include "session/AvisoLinhas.h"

#include <QAbstractItemModel>
#include <algorithm>

void AvisarLinhas(QAbstractItemModel &AModelo, qint64 APrimeira, qint64 AQuantas) {
    const qint64 LUltima = std::min<qint64>(APrimeira + AQuantas, AModelo.rowCount()) - 1;
    const int LColunas = AModelo.columnCount();
    if (APrimeira < 0 || LUltima < APrimeira || LColunas == 0)
        return;
    Q_EMIT AModelo.dataChanged(AModelo.index(static_cast<int>(APrimeira), 0),
                               AModelo.index(static_cast<int>(LUltima), LColunas - 1));
}
