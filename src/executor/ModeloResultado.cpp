// The result grid's model over a query: rows are taken from the query as the view scrolls down to
// them, and a cell's text is read from the query's pages only when the view paints it.
#include "executor/ModeloResultado.h"

#include <algorithm>
#include <limits>

using lumivera::data::FieldType;

TModeloResultado::TModeloResultado(lumivera::data::Query &AQuery, QObject *AParent)
    : QAbstractTableModel(AParent)
    , FQuery(AQuery) {
    Recarregar();
}

void TModeloResultado::Recarregar() {
    beginResetModel();
    FTotal = FQuery.active() ? FQuery.recordCount() : 0;
    FColunas = FQuery.active() ? static_cast<int>(FQuery.fields().size()) : 0;
    FLinhas = static_cast<int>(std::min<qint64>(FTotal, LinhasPorPasso));
    endResetModel();
}

int TModeloResultado::rowCount(const QModelIndex &AParent) const {
    return AParent.isValid() ? 0 : FLinhas;
}

int TModeloResultado::columnCount(const QModelIndex &AParent) const {
    return AParent.isValid() ? 0 : FColunas;
}

bool TModeloResultado::canFetchMore(const QModelIndex &AParent) const {
    // A view counts its rows in an int: a longer result shows its first 2^31 - 1 rows.
    return !AParent.isValid() && FLinhas < std::min<qint64>(FTotal, std::numeric_limits<int>::max());
}

void TModeloResultado::fetchMore(const QModelIndex &AParent) {
    if (!canFetchMore(AParent))
        return;
    const qint64 LLimite = std::min<qint64>(FTotal, std::numeric_limits<int>::max());
    const int LNovas = static_cast<int>(std::min<qint64>(LLimite - FLinhas, LinhasPorPasso));
    beginInsertRows({}, FLinhas, FLinhas + LNovas - 1);
    FLinhas += LNovas;
    endInsertRows();
}

QVariant TModeloResultado::data(const QModelIndex &AIndex, int ARole) const {
    if (!AIndex.isValid() || !FQuery.active() || AIndex.column() >= static_cast<int>(FQuery.fields().size()))
        return {};
    const auto &LField = FQuery.fields().at(static_cast<std::size_t>(AIndex.column()));
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Painting must not throw through the view: a row the server no longer gives shows empty,
        // and the error surfaces at the next command on the connection.
        try {
            return FQuery.displayText(AIndex.row(), AIndex.column());
        } catch (const std::exception &E) {
            qWarning("Result cell not read: %s", E.what());
            return {};
        }
    case Qt::TextAlignmentRole:
        switch (LField.type) {
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::LargeInt:
        case FieldType::Float:
        case FieldType::Numeric:
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        }
    default:
        return {};
    }
}

QVariant TModeloResultado::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    if (ARole != Qt::DisplayRole)
        return {};
    if (AOrientation == Qt::Vertical)
        return ASection + 1;
    if (!FQuery.active() || ASection < 0 || ASection >= FColunas)
        return {};
    return FQuery.fields().at(static_cast<std::size_t>(ASection)).name;
}
