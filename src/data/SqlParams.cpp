// Turns ":name" parameters of a statement into libpq's "$n" placeholders.
#include "data/SqlParams.h"

namespace lumivera::data {
namespace {

bool isIdentStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_');
}
bool isIdentChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Index just past a quoted run that starts at `i` with `quote`; a doubled quote stays inside.
// With `backslashes`, a backslash escapes the next character (E'' strings).
qsizetype skipQuoted(const QString &s, qsizetype i, QChar quote, bool backslashes) {
    for (++i; i < s.size(); ++i) {
        if (backslashes && s[i] == QLatin1Char('\\')) {
            ++i;
        } else if (s[i] == quote) {
            if (i + 1 < s.size() && s[i + 1] == quote)
                ++i;
            else
                return i + 1;
        }
    }
    return s.size();
}

// A dollar quote's tag ("$$" or "$tag$") starting at `i`, or an empty string when `i` starts none.
QString dollarTag(const QString &s, qsizetype i) {
    qsizetype j = i + 1;
    if (j < s.size() && isIdentStart(s[j]))
        while (j < s.size() && isIdentChar(s[j]) && s[j] != QLatin1Char('$'))
            ++j;
    if (j < s.size() && s[j] == QLatin1Char('$'))
        return s.mid(i, j - i + 1);
    return {};
}

qsizetype skipBlockComment(const QString &s, qsizetype i) {
    int depth = 0;
    while (i < s.size()) {
        if (s.mid(i, 2) == QLatin1String("/*")) {
            ++depth;
            i += 2;
        } else if (s.mid(i, 2) == QLatin1String("*/")) {
            i += 2;
            if (--depth == 0)
                return i;
        } else {
            ++i;
        }
    }
    return s.size();
}

} // namespace

ParsedSql parseSqlParams(const QString &sql) {
    ParsedSql out;
    out.text.reserve(sql.size());
    qsizetype i = 0;
    auto copyTo = [&](qsizetype end) {
        out.text += QStringView(sql).mid(i, end - i);
        i = end;
    };
    while (i < sql.size()) {
        const QChar c = sql[i];
        const QChar next = i + 1 < sql.size() ? sql[i + 1] : QChar();
        const bool wordBefore = i > 0 && isIdentChar(sql[i - 1]);
        if (c == QLatin1Char('\'')) {
            const bool escaped = i > 0 &&
                                 (sql[i - 1] == QLatin1Char('E') || sql[i - 1] == QLatin1Char('e')) &&
                                 !(i > 1 && isIdentChar(sql[i - 2]));
            copyTo(skipQuoted(sql, i, c, escaped));
        } else if (c == QLatin1Char('"')) {
            copyTo(skipQuoted(sql, i, c, false));
        } else if (c == QLatin1Char('$') && !wordBefore && !dollarTag(sql, i).isEmpty()) {
            const QString tag = dollarTag(sql, i);
            const qsizetype close = sql.indexOf(tag, i + tag.size());
            copyTo(close < 0 ? sql.size() : close + tag.size());
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            const qsizetype eol = sql.indexOf(QLatin1Char('\n'), i);
            copyTo(eol < 0 ? sql.size() : eol);
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            copyTo(skipBlockComment(sql, i));
        } else if (c == QLatin1Char(':') && next == QLatin1Char(':')) {
            copyTo(i + 2);
        } else if (c == QLatin1Char(':') && isIdentStart(next)) {
            qsizetype end = i + 1;
            while (end < sql.size() && isIdentChar(sql[end]) && sql[end] != QLatin1Char('$'))
                ++end;
            const QString name = sql.mid(i + 1, end - i - 1).toLower();
            qsizetype index = out.names.indexOf(name);
            if (index < 0) {
                out.names << name;
                index = out.names.size() - 1;
            }
            out.text += QLatin1Char('$') + QString::number(index + 1);
            i = end;
        } else {
            copyTo(i + 1);
        }
    }
    return out;
}

} // namespace lumivera::data
