// Cached updates of an open query, and their writing back to the origin table.
#include "data/ChangeLog.h"

#include "data/Query.h"

#include <QLocale>
#include <QStringList>
#include <set>

namespace lumivera::data {
namespace {

QString quoted(const QString &identifier) {
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

void bindText(Params &params, const QString &name, const FieldText &value) {
    if (value)
        params.byName(name).setAsString(*value);
    else
        params.byName(name).clear();
}

// The one table that every column of the result comes from, and its key columns.
struct Target {
    QString table; // schema-qualified and quoted
    std::vector<int> keys;
};

Target targetOf(const std::vector<Field> &fields) {
    std::set<Oid> tables;
    Target target;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field &f = fields[i];
        if (f.originTable == 0 || f.originTableName.isEmpty())
            continue;
        tables.insert(f.originTable);
        target.table = quoted(f.originSchema) + QLatin1Char('.') + quoted(f.originTableName);
        if (f.inKey)
            target.keys.push_back(static_cast<int>(i));
    }
    if (tables.size() > 1)
        throw DatabaseError::client(ekOther, QStringLiteral("The edits cannot be written back: the columns "
                                                            "of the result come from several tables"));
    if (tables.empty() || target.keys.empty())
        throw DatabaseError::client(ekOther,
                                    QStringLiteral("The edits cannot be written back: the result holds no "
                                                   "primary-key column of its table to find the rows by"));
    return target;
}

} // namespace

ChangeLog::ChangeLog(Query &query)
    : query_(query) {}

qint64 ChangeLog::rowCount() const {
    return query_.recordCount() + appended_;
}

const ChangeLog::Row *ChangeLog::find(qint64 row) const {
    const auto found = rows_.find(row);
    return found == rows_.end() ? nullptr : &found->second;
}

UpdateStatus ChangeLog::status(qint64 row) const {
    const Row *r = find(row);
    return r ? r->status : UpdateStatus::Unmodified;
}

ChangeLog::Row ChangeLog::readRow(qint64 row) {
    Row r;
    const int columns = static_cast<int>(query_.fields().size());
    for (int c = 0; c < columns; ++c)
        r.old.push_back(query_.isNull(row, c) ? FieldText() : FieldText(query_.asString(row, c)));
    r.current = r.old;
    return r;
}

FieldText ChangeLog::currentValue(qint64 row, int column) {
    const std::size_t c = static_cast<std::size_t>(column);
    if (editing_ && editing_->row == row)
        return editing_->values.current.at(c);
    if (const Row *r = find(row))
        return r->current.at(c);
    return query_.isNull(row, column) ? FieldText() : FieldText(query_.asString(row, column));
}

FieldText ChangeLog::oldValue(qint64 row, int column) {
    if (const Row *r = find(row))
        return r->old.at(static_cast<std::size_t>(column));
    if (row >= query_.recordCount())
        return {};
    return query_.isNull(row, column) ? FieldText() : FieldText(query_.asString(row, column));
}

bool ChangeLog::fieldChanged(qint64 row, int column) {
    return currentValue(row, column) != oldValue(row, column);
}

QString ChangeLog::displayText(qint64 row, int column) {
    const FieldText value = currentValue(row, column);
    if (!value)
        return {};
    const QByteArray text = value->toUtf8();
    return displayTextOf(query_.fields().at(static_cast<std::size_t>(column)).type, text.constData(),
                         static_cast<int>(text.size()), QLocale());
}

void ChangeLog::edit() {
    if (editing_)
        return;
    const qint64 row = query_.recNo();
    if (query_.eof())
        throw DatabaseError::client(ekOther,
                                    QStringLiteral("%1: there is no current row to edit").arg(query_.name()));
    const Row *r = find(row);
    editing_ = Edit{row, r ? *r : readRow(row), false, false};
}

void ChangeLog::setValue(int column, const FieldText &value) {
    if (!editing_)
        throw DatabaseError::client(ekOther,
                                    QStringLiteral("%1: the row is not in edit mode").arg(query_.name()));
    editing_->values.current.at(static_cast<std::size_t>(column)) = value;
    editing_->touched = true;
}

void ChangeLog::post() {
    if (!editing_)
        return;
    Edit e = std::move(*editing_);
    editing_.reset();
    if (!e.touched && !e.appended)
        return;
    if (e.appended)
        ++appended_;
    if (e.values.status != UpdateStatus::Inserted)
        e.values.status = e.appended ? UpdateStatus::Inserted : UpdateStatus::Modified;
    e.values.written = false;
    rows_[e.row] = std::move(e.values);
    changed();
}

void ChangeLog::cancel() {
    editing_.reset();
}

void ChangeLog::append() {
    post();
    Row r;
    r.status = UpdateStatus::Inserted;
    r.old.assign(query_.fields().size(), FieldText());
    r.current = r.old;
    editing_ = Edit{rowCount(), std::move(r), false, true};
}

void ChangeLog::remove() {
    post();
    const qint64 row = query_.recNo();
    if (query_.eof())
        throw DatabaseError::client(
            ekOther, QStringLiteral("%1: there is no current row to delete").arg(query_.name()));
    Row r = find(row) ? *find(row) : readRow(row);
    r.status = UpdateStatus::Deleted;
    r.written = false;
    rows_[row] = std::move(r);
    changed();
}

ChangeLog::ApplyResult ChangeLog::apply() {
    post();
    ApplyResult result;
    if (rows_.empty())
        return result;
    const std::vector<Field> &fields = query_.fields();
    const Target target = targetOf(fields);
    Connection &connection = query_.connection();

    for (auto &[row, r] : rows_) {
        if (r.written)
            continue;
        Params params;
        QStringList keyTest;
        for (int k : target.keys) {
            const QString name = QStringLiteral("k%1").arg(k);
            keyTest << quoted(fields[k].originColumnName) + QStringLiteral(" = :") + name;
            bindText(params, name, r.old[k]);
        }
        // Exactly one row or none: a key that matches several rows touches nothing.
        const QString where = QStringLiteral(" WHERE ") + keyTest.join(QStringLiteral(" AND "));
        const QString onlyOne =
            QStringLiteral(" AND (SELECT count(*) FROM ") + target.table + where + QStringLiteral(") = 1");
        QString sql;
        QStringList columns, values;
        bool computed = false;
        for (std::size_t c = 0; c < fields.size() && !computed; ++c) {
            if (r.status == UpdateStatus::Deleted || r.current[c] == r.old[c])
                continue;
            computed = fields[c].originTable == 0 || fields[c].originColumnName.isEmpty();
            const QString name = QStringLiteral("v%1").arg(c);
            columns << quoted(fields[c].originColumnName);
            values << QLatin1Char(':') + name;
            bindText(params, name, r.current[c]);
        }
        if (computed) {
            result.failures.push_back(
                {row, QStringLiteral("A changed column is computed: it has no table column to "
                                     "be written to")});
            continue;
        }
        if (r.status == UpdateStatus::Deleted) {
            sql = QStringLiteral("DELETE FROM ") + target.table + where + onlyOne;
        } else if (r.status == UpdateStatus::Inserted) {
            sql = columns.isEmpty()
                      ? QStringLiteral("INSERT INTO ") + target.table + QStringLiteral(" DEFAULT VALUES")
                      : QStringLiteral("INSERT INTO ") + target.table + QStringLiteral(" (") +
                            columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                            values.join(QStringLiteral(", ")) + QLatin1Char(')');
        } else if (columns.isEmpty()) {
            r.written = true; // every value holds what was read: nothing to write
            continue;
        } else {
            QStringList sets;
            for (qsizetype i = 0; i < columns.size(); ++i)
                sets << columns[i] + QStringLiteral(" = ") + values[i];
            sql = QStringLiteral("UPDATE ") + target.table + QStringLiteral(" SET ") +
                  sets.join(QStringLiteral(", ")) + where + onlyOne;
        }
        try {
            const qint64 rows = connection.execGuarded(query_.name(), sql, params);
            if (rows == 1) {
                r.written = true;
                ++result.written;
                continue;
            }
            const qint64 matching =
                connection.execScalar(QStringLiteral("SELECT count(*) FROM ") + target.table + where, params)
                    .toLongLong();
            result.failures.push_back(
                {row, matching == 0
                          ? QStringLiteral("No row of the table has this key any more; nothing was written")
                          : QStringLiteral("The key matches %1 rows of the table; nothing was written")
                                .arg(matching)});
        } catch (const DatabaseError &e) {
            result.failures.push_back({row, e.message()});
        }
    }
    return result;
}

void ChangeLog::cancelUpdates() {
    editing_.reset();
    rows_.clear();
    appended_ = 0;
    changed();
}

void ChangeLog::clear() {
    editing_.reset();
    rows_.clear();
    appended_ = 0;
}

void ChangeLog::enableControls() {
    if (disabled_ > 0 && --disabled_ == 0)
        changed();
}

void ChangeLog::changed() {
    if (!controlsDisabled() && controlsChanged_)
        controlsChanged_();
}

} // namespace lumivera::data
