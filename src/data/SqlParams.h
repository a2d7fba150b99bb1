// Turns ":name" parameters of a statement into libpq's "$n" placeholders.
#pragma once

#include <QString>
#include <QStringList>

namespace lumivera::data {

struct ParsedSql {
    QString text;      // the statement with every :name replaced by $n
    QStringList names; // names in order of first appearance; $n is names[n-1]
};

// Leaves "::" casts, string literals (E'' and dollar-quoted too), quoted identifiers, comments and
// array slices such as a[1:2] untouched. Names are case-insensitive, as in the rest of the layer.
ParsedSql parseSqlParams(const QString &sql);

} // namespace lumivera::data
