// Where result columns come from: schema, table and column names and primary-key membership, read
// from the catalogue once per table and kept for the session.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <libpq-fe.h>
#include <vector>

namespace lumivera::data {

class OriginCatalog {
public:
    struct Column {
        QString name;
        bool inKey = false;
    };
    struct Table {
        QString schema;
        QString name;
        QHash<int, Column> columns; // by attribute number
    };

    // Null when the table has not been read yet.
    const Table *find(Oid table) const;
    // The tables of `tables` not read yet, as the array literal the catalogue query takes.
    QByteArray missing(const std::vector<Oid> &tables) const;
    // Takes the rows of catalogueQuery() for `asked` (tables it found no rows for are kept empty).
    void store(const QByteArray &asked, const PGresult *rows);
    // DDL, a rollback or a new session may change what is known.
    void clear() { tables_.clear(); }

    // Every column of the tables in $1 (oid[]).
    static const char *catalogueQuery();

private:
    QHash<Oid, Table> tables_;
};

} // namespace lumivera::data
