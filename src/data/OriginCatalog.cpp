// Where result columns come from: schema, table and column names and primary-key membership, read
// from the catalogue once per table and kept for the session.
#include "data/OriginCatalog.h"

#include <QList>

namespace lumivera::data {

const OriginCatalog::Table *OriginCatalog::find(Oid table) const {
    const auto found = tables_.constFind(table);
    return found == tables_.cend() ? nullptr : &*found;
}

QByteArray OriginCatalog::missing(const std::vector<Oid> &tables) const {
    QList<QByteArray> oids;
    for (const Oid t : tables)
        if (!tables_.contains(t) && !oids.contains(QByteArray::number(t)))
            oids << QByteArray::number(t);
    return oids.isEmpty() ? QByteArray() : '{' + oids.join(',') + '}';
}

void OriginCatalog::store(const QByteArray &asked, const PGresult *rows) {
    for (const QByteArray &oid : asked.mid(1, asked.size() - 2).split(','))
        tables_.insert(oid.toUInt(), Table{});
    for (int row = 0; row < PQntuples(rows); ++row) {
        Table &t = tables_[QByteArray(PQgetvalue(rows, row, 0)).toUInt()];
        t.schema = QString::fromUtf8(PQgetvalue(rows, row, 2));
        t.name = QString::fromUtf8(PQgetvalue(rows, row, 3));
        t.columns.insert(
            QByteArray(PQgetvalue(rows, row, 1)).toInt(),
            Column{QString::fromUtf8(PQgetvalue(rows, row, 4)), QByteArray(PQgetvalue(rows, row, 5)) == "t"});
    }
}

const char *OriginCatalog::catalogueQuery() {
    return "SELECT c.oid, a.attnum, n.nspname, c.relname, a.attname,"
           " EXISTS (SELECT 1 FROM pg_catalog.pg_index i"
           "         WHERE i.indrelid = c.oid AND i.indisprimary AND a.attnum = ANY (i.indkey))"
           " FROM pg_catalog.pg_class c"
           " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
           " JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped"
           " WHERE c.oid = ANY ($1::oid[])";
}

} // namespace lumivera::data
