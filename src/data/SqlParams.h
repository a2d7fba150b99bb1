// Turns ":name" parameters of a statement into libpq's "$n" placeholders, and maps positions in the
// text sent back to the text the caller gave.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace lumivera::data {

// How a statement's text reaches the server: `Named` turns every :name into a parameter, `Raw`
// sends the text untouched (a technician's own SQL, which has no parameters).
enum class TextMode { Named, Raw };

struct ParsedSql {
    QString original;   // the caller's text
    QString text;       // the statement with every :name replaced by $n
    QStringList names;  // names in order of first appearance; $n is names[n-1]
    bool single = true; // no ";" outside literals, identifiers and comments: one statement at most

    // The caller's 1-based character position for a 1-based character position in `text`, as the
    // server reports it (it counts characters, not UTF-16 units); 0 stays 0.
    int originalPosition(int position) const;

    struct Replacement {
        qsizetype at;             // index in `text`
        qsizetype length;         // of the $n
        qsizetype originalAt;     // index in `original`
        qsizetype originalLength; // of the :name
    };
    std::vector<Replacement> replacements; // in text order
};

// Leaves "::" casts, string literals (E'' and dollar-quoted too), quoted identifiers, comments and
// array slices such as a[1:2] or a[lo:hi] untouched. Names are case-insensitive, as in the rest of
// the layer. Linear in the length of the text.
ParsedSql parseSqlParams(const QString &sql);

// The text as it is, for TextMode::Raw.
ParsedSql rawSql(const QString &sql);

ParsedSql parseSql(const QString &sql, TextMode mode);

// Index in `s` of the 1-based character position `position` (surrogate pairs count once).
qsizetype indexOfPosition(const QString &s, int position);
// The 1-based character position of index `index` in `s`.
int positionOfIndex(const QString &s, qsizetype index);

} // namespace lumivera::data
