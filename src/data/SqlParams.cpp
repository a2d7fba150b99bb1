// Turns ":name" parameters of a statement into libpq's "$n" placeholders, and maps positions in the
// text sent back to the text the caller gave.
#include "data/SqlParams.h"

#include "data/SqlComment.h"

#include <QHash>

namespace lumivera::data {
namespace {

bool isIdentStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_');
}
bool isIdentChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}
// What can stand just before the ':' of an array slice: the end of its lower bound.
bool endsOperand(QChar c) {
    return isIdentChar(c) || c == QLatin1Char(']') || c == QLatin1Char(')') || c == QLatin1Char('\'') ||
           c == QLatin1Char('"');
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

// The length of the dollar quote's tag ("$$" or "$tag$") starting at `i`, 0 when `i` starts none.
qsizetype dollarTagLength(const QString &s, qsizetype i) {
    qsizetype j = i + 1;
    if (j < s.size() && isIdentStart(s[j]))
        while (j < s.size() && isIdentChar(s[j]) && s[j] != QLatin1Char('$'))
            ++j;
    return j < s.size() && s[j] == QLatin1Char('$') ? j - i + 1 : 0;
}

// The last character before `i` that is not blank, or a null character.
QChar previousNonBlank(const QString &s, qsizetype i) {
    while (i > 0 && s[i - 1].isSpace())
        --i;
    return i > 0 ? s[i - 1] : QChar();
}

// With `bind`, every :name becomes $n; without, the text is only looked through.
ParsedSql scan(const QString &sql, bool bind) {
    ParsedSql out;
    out.original = sql;
    out.text.reserve(sql.size());
    QHash<QString, qsizetype> numbers; // name -> $n
    int brackets = 0;                  // depth of [ ] subscripts, where ':' separates slice bounds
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
        } else if (const qsizetype tag = c == QLatin1Char('$') && !wordBefore ? dollarTagLength(sql, i) : 0;
                   tag > 0) {
            const qsizetype close = sql.indexOf(QStringView(sql).mid(i, tag), i + tag);
            copyTo(close < 0 ? sql.size() : close + tag);
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            const qsizetype eol = sql.indexOf(QLatin1Char('\n'), i);
            copyTo(eol < 0 ? sql.size() : eol);
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            copyTo(skipBlockComment(sql, i));
        } else if (c == QLatin1Char(':') && next == QLatin1Char(':')) {
            copyTo(i + 2);
        } else if (c == QLatin1Char(';')) {
            out.single = false;
            copyTo(i + 1);
        } else if (bind && c == QLatin1Char(':') && isIdentStart(next) &&
                   !(brackets > 0 && endsOperand(previousNonBlank(sql, i)))) {
            qsizetype end = i + 1;
            while (end < sql.size() && isIdentChar(sql[end]) && sql[end] != QLatin1Char('$'))
                ++end;
            const QString name = sql.mid(i + 1, end - i - 1).toLower();
            auto found = numbers.constFind(name);
            if (found == numbers.cend()) {
                out.names << name;
                found = numbers.insert(name, out.names.size());
            }
            const QString placeholder = QLatin1Char('$') + QString::number(*found);
            out.replacements.push_back({out.text.size(), placeholder.size(), i, end - i});
            out.text += placeholder;
            i = end;
        } else {
            if (c == QLatin1Char('['))
                ++brackets;
            else if (c == QLatin1Char(']') && brackets > 0)
                --brackets;
            copyTo(i + 1);
        }
    }
    return out;
}

} // namespace

ParsedSql parseSqlParams(const QString &sql) {
    return scan(sql, true);
}

ParsedSql rawSql(const QString &sql) {
    return scan(sql, false);
}

ParsedSql parseSql(const QString &sql, TextMode mode) {
    return mode == TextMode::Raw ? rawSql(sql) : parseSqlParams(sql);
}

qsizetype indexOfPosition(const QString &s, int position) {
    qsizetype index = 0;
    for (int p = 1; p < position && index < s.size(); ++p)
        index += s[index].isHighSurrogate() && index + 1 < s.size() ? 2 : 1;
    return index;
}

int positionOfIndex(const QString &s, qsizetype index) {
    int position = 1;
    for (qsizetype i = 0; i < index && i < s.size(); ++i)
        if (!s[i].isLowSurrogate())
            ++position;
    return position;
}

int ParsedSql::originalPosition(int position) const {
    if (position <= 0)
        return 0;
    const qsizetype index = indexOfPosition(text, position);
    qsizetype shift = 0; // original index minus text index after the replacements passed so far
    for (const Replacement &r : replacements) {
        if (index < r.at)
            break;
        if (index < r.at + r.length)
            return positionOfIndex(original, r.originalAt);
        shift = r.originalAt + r.originalLength - (r.at + r.length);
    }
    return positionOfIndex(original, index + shift);
}

} // namespace lumivera::data
