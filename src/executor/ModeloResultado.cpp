// The result grid's model over a query: rows are taken from the query as the view scrolls down to
// them, and a cell's text is read from the query's pages only when the view paints it.
#include "executor/ModeloResultado.h"

#include "executor/Permissao.h"
#include "session/TratarExcecoes.h"

#include <algorithm>
#include <limits>
#include <set>

using lumivera::data::ChangeLog;
using lumivera::data::FieldText;
using lumivera::data::FieldType;
using lumivera::data::Query;

namespace {

// The change log edits the query's current row, which moves only forwards or back to the first row.
void IrParaLinha(Query &AQuery, qint64 ARow) {
    if (AQuery.recNo() > ARow)
        AQuery.first();
    while (AQuery.recNo() < ARow && !AQuery.eof())
        AQuery.next();
}

// The columns an apply could write back: as the change log finds its table and rows.
std::vector<bool> ColunasEditaveis(const std::vector<lumivera::data::Field> &AFields) {
    std::vector<bool> LEditaveis(AFields.size(), false);
    std::set<Oid> LTabelas;
    bool LChave = false;
    for (std::size_t i = 0; i < AFields.size(); ++i) {
        const lumivera::data::Field &LField = AFields[i];
        if (LField.originTable == 0 || LField.originTableName.isEmpty())
            continue;
        LTabelas.insert(LField.originTable);
        LChave = LChave || LField.inKey;
        LEditaveis[i] = !LField.originColumnName.isEmpty();
    }
    if (LTabelas.size() != 1 || !LChave)
        std::fill(LEditaveis.begin(), LEditaveis.end(), false);
    return LEditaveis;
}

} // namespace

bool TemEdicoes(ChangeLog &ALog) {
    return ALog.changeCount() > 0 || ALog.editing();
}

QString TextoExibido(Query &AQuery, qint64 ARow, int AColumn) {
    ChangeLog &LLog = AQuery.changes();
    return LLog.overridesQuery() ? LLog.displayText(ARow, AColumn) : AQuery.displayText(ARow, AColumn);
}

TModeloResultado::TModeloResultado(Query &AQuery, QObject *AParent)
    : QAbstractTableModel(AParent)
    , FQuery(AQuery) {
    // Rows posted, or a walk that had the views wait (the journal's) ended: the grid shows them again.
    FQuery.changes().setControlsChanged([this] {
        Atualizar();
        Q_EMIT AlteracaoDados();
    });
    Recarregar();
}

TModeloResultado::~TModeloResultado() {
    FQuery.changes().setControlsChanged({});
}

void TModeloResultado::Recarregar() {
    beginResetModel();
    FTotal = FQuery.active() ? FQuery.recordCount() : 0;
    FColunas = FQuery.active() ? static_cast<int>(FQuery.fields().size()) : 0;
    FLinhas = static_cast<int>(std::min<qint64>(FTotal, LinhasPorPasso));
    FEditaveis = FQuery.active() ? ColunasEditaveis(FQuery.fields()) : std::vector<bool>();
    endResetModel();
    Q_EMIT AlteracaoDados();
}

void TModeloResultado::Atualizar() {
    if (FLinhas > 0 && FColunas > 0)
        Q_EMIT dataChanged(index(0, 0), index(FLinhas - 1, FColunas - 1));
}

void TModeloResultado::LinhaAtual(int ARow) {
    if (!FQuery.active())
        return;
    ChangeLog &LLog = FQuery.changes();
    const qint64 LRow = std::clamp<qint64>(ARow, 0, std::max<qint64>(FTotal - 1, 0));
    if (LLog.editing() && FQuery.recNo() != LRow)
        LLog.post();
    IrParaLinha(FQuery, LRow);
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
            if (ARole == Qt::DisplayRole)
                return TextoExibido(FQuery, AIndex.row(), AIndex.column());
            return FQuery.changes().currentValue(AIndex.row(), AIndex.column()).value_or(QString());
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

Qt::ItemFlags TModeloResultado::flags(const QModelIndex &AIndex) const {
    const Qt::ItemFlags LFlags = QAbstractTableModel::flags(AIndex);
    const auto LColuna = static_cast<std::size_t>(AIndex.column());
    const bool LEditavel = AIndex.isValid() && FQuery.active() && LColuna < FEditaveis.size() &&
                           FEditaveis[LColuna] &&
                           GravacaoPermitida(FQuery.fields().at(LColuna).originSchema,
                                             FQuery.fields().at(LColuna).originTableName);
    return LEditavel ? LFlags | Qt::ItemIsEditable : LFlags;
}

bool TModeloResultado::setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole) {
    if (ARole != Qt::EditRole || !flags(AIndex).testFlag(Qt::ItemIsEditable))
        return false;
    // The delegate calls this from Qt's frames: an edit the log refuses is shown, not thrown.
    try {
        return Editar(AIndex.row(), AIndex.column(), AValue.toString());
    } catch (const std::exception &E) {
        MostrarExcecao(E);
        return false;
    }
}

bool TModeloResultado::Editar(qint64 ARow, int AColumn, const QString &ATexto) {
    const bool LColunaTexto = FQuery.fields().at(static_cast<std::size_t>(AColumn)).type == FieldType::String;
    const FieldText LValor = ATexto.isEmpty() && !LColunaTexto ? FieldText() : FieldText(ATexto);
    ChangeLog &LLog = FQuery.changes();
    // An editor closed without a change leaves the row as it was.
    if (LLog.currentValue(ARow, AColumn) == LValor)
        return true;
    LinhaAtual(static_cast<int>(ARow));
    LLog.edit();
    LLog.setValue(AColumn, LValor);
    const QModelIndex LIndex = index(static_cast<int>(ARow), AColumn);
    Q_EMIT dataChanged(LIndex, LIndex);
    Q_EMIT AlteracaoDados();
    return true;
}
