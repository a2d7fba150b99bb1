// The one error type of the data-access layer: the server's (or libpq's) words kept, classified by kind.
#include "data/DatabaseError.h"

#include <QStringList>

namespace lumivera::data {
namespace {

constexpr qsizetype kExcerptWidth = 60; // characters of a long line shown around the error

// "LINE n: <the line>" and a caret under the position, as psql shows it.
QString excerpt(const QString &text, int position) {
    const qsizetype index = std::min(indexOfPosition(text, position), text.size());
    const qsizetype lineStart = index == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), index - 1) + 1;
    qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), index);
    if (lineEnd < 0)
        lineEnd = text.size();
    QString line = text.mid(lineStart, lineEnd - lineStart);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    line.replace(QLatin1Char('\t'), QLatin1Char(' '));
    qsizetype column = index - lineStart;
    QString prefix = QStringLiteral("LINE %1: ").arg(text.left(lineStart).count(QLatin1Char('\n')) + 1);
    if (line.size() > kExcerptWidth) {
        const qsizetype from =
            std::clamp<qsizetype>(column - kExcerptWidth / 2, 0, line.size() - kExcerptWidth);
        const bool cutEnd = from + kExcerptWidth < line.size();
        line = line.mid(from, kExcerptWidth);
        if (from > 0) {
            prefix += QStringLiteral("...");
            column -= from;
        }
        if (cutEnd)
            line += QStringLiteral("...");
    }
    return prefix + line + QLatin1Char('\n') + QString(prefix.size() + column, QLatin1Char(' ')) +
           QLatin1Char('^');
}

bool isSqlStateChar(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// In "connection to ... failed: FATAL:  28P01: message": the index of the ":  " that ends the
// severity and is followed by a SQLSTATE and ": ", or -1. One pass over the line.
qsizetype sqlStateAt(const QString &line) {
    for (qsizetype at = line.indexOf(QLatin1String(":  ")); at >= 0;
         at = line.indexOf(QLatin1String(":  "), at + 1)) {
        if (at == 0 || line[at - 1].isSpace() || at + 10 > line.size())
            continue;
        bool code = line[at + 8] == QLatin1Char(':') && line[at + 9] == QLatin1Char(' ');
        for (qsizetype k = at + 3; code && k < at + 8; ++k)
            code = isSqlStateChar(line[k]);
        if (code)
            return at;
    }
    return -1;
}

} // namespace

ErrorKind kindOfSqlState(const QString &sqlState, bool connecting) {
    if (sqlState == QLatin1String("28P01") || sqlState == QLatin1String("28000"))
        return ekUserPwdInvalid;
    if (sqlState.startsWith(QLatin1String("08")) || sqlState == QLatin1String("57P01") ||
        sqlState == QLatin1String("57P02") || sqlState == QLatin1String("57P03"))
        return ekServerGone;
    if (sqlState == QLatin1String("02000"))
        return ekNoDataFound;
    // A database missing at login or when switching is what "no databases at this address" means to
    // a technician; later, on a live session, the same code is an ordinary command error.
    if (connecting && sqlState == QLatin1String("3D000"))
        return ekNoDataFound;
    return ekOther;
}

DatabaseError::DatabaseError(std::vector<ErrorItem> items, const QString &text)
    : std::runtime_error(text.toStdString())
    , items_(std::move(items)) {}

ErrorKind DatabaseError::kind() const {
    for (const ErrorItem &item : items_)
        if (item.kind != ekOther)
            return item.kind;
    return ekOther;
}

// The shown text is built from the error's fields rather than taken from libpq, whose text quotes
// the statement as sent: with the layer's cursor around it and $n in place of :name.
DatabaseError DatabaseError::fromResult(const PGresult *result, const PGconn *conn,
                                        const StatementSource &source) {
    auto field = [result](int code) { return QString::fromUtf8(PQresultErrorField(result, code)); };
    ErrorItem item;
    item.sqlState = field(PG_DIAG_SQLSTATE);
    item.message = field(PG_DIAG_MESSAGE_PRIMARY);
    item.detail = field(PG_DIAG_MESSAGE_DETAIL);
    item.hint = field(PG_DIAG_MESSAGE_HINT);
    const int sentPosition = field(PG_DIAG_STATEMENT_POSITION).toInt() - source.offset;
    if (source.parsed && sentPosition > 0)
        item.position = source.parsed->originalPosition(sentPosition);
    item.kind = kindOfSqlState(item.sqlState, false);
    if (conn && PQstatus(conn) == CONNECTION_BAD)
        item.kind = ekServerGone;
    QString text;
    if (item.message.isEmpty()) {
        // libpq's own error: no fields, and no statement text in it.
        text = QString::fromUtf8(result ? PQresultErrorMessage(result) : "").trimmed();
        if (text.isEmpty() && conn)
            text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        item.message = text;
    } else {
        QString severity = field(PG_DIAG_SEVERITY);
        if (severity.isEmpty())
            severity = QStringLiteral("ERROR");
        QStringList lines{severity + QStringLiteral(":  ") + item.message};
        if (item.position > 0)
            lines << excerpt(source.parsed->original, item.position);
        const QString internalQuery = field(PG_DIAG_INTERNAL_QUERY);
        const QString context = field(PG_DIAG_CONTEXT);
        if (!item.detail.isEmpty())
            lines << QStringLiteral("DETAIL:  ") + item.detail;
        if (!item.hint.isEmpty())
            lines << QStringLiteral("HINT:  ") + item.hint;
        if (!internalQuery.isEmpty())
            lines << QStringLiteral("QUERY:  ") + internalQuery;
        if (!context.isEmpty())
            lines << QStringLiteral("CONTEXT:  ") + context;
        text = lines.join(QLatin1Char('\n'));
    }
    return DatabaseError({item}, text);
}

// libpq reports every address it tried as one "connection to server ... failed:" segment; with
// verbose errors each server line reads "SEVERITY:  SQLSTATE: message" followed by DETAIL, HINT and
// LOCATION lines. Each segment becomes one item; the shown text drops SQLSTATE and LOCATION.
DatabaseError DatabaseError::fromConnectFailure(const QString &verboseMessage) {
    const QString kept = verboseMessage.size() > kMaxConnectText
                             ? verboseMessage.left(kMaxConnectText) + QStringLiteral("...")
                             : verboseMessage;
    std::vector<ErrorItem> items;
    QStringList shown;
    for (const QString &line : kept.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("LOCATION:  ")))
            continue;
        const bool detail = line.startsWith(QLatin1String("DETAIL:  "));
        if (detail || line.startsWith(QLatin1String("HINT:  "))) {
            if (items.empty())
                continue;
            (detail ? items.back().detail : items.back().hint) = line.mid(line.indexOf(QLatin1Char(':')) + 3);
            shown << line;
            continue;
        }
        if (line.startsWith(QLatin1Char('\t')) && !items.empty()) {
            items.back().message += QLatin1Char('\n') + line.trimmed();
            shown << line;
            continue;
        }
        ErrorItem item;
        const qsizetype at = sqlStateAt(line);
        if (at >= 0) {
            item.sqlState = line.mid(at + 3, 5);
            item.message = line.mid(at + 10);
            item.kind = kindOfSqlState(item.sqlState, true);
            shown << line.left(at + 3) + item.message;
        } else {
            // No server answered: libpq could not reach it, or the parameters could not be used.
            item.message = line;
            item.kind = ekServerGone;
            shown << line;
        }
        items.push_back(item);
    }
    if (items.empty())
        items.push_back(ErrorItem{ekServerGone, {}, kept.trimmed(), {}, {}, 0});
    return DatabaseError(std::move(items), shown.join(QLatin1Char('\n')));
}

DatabaseError DatabaseError::client(ErrorKind kind, const QString &message) {
    return DatabaseError({ErrorItem{kind, {}, message, {}, {}, 0}}, message);
}

DatabaseError DatabaseError::followedBy(const DatabaseError &later) const {
    std::vector<ErrorItem> items = items_;
    items.insert(items.end(), later.items_.begin(), later.items_.end());
    return DatabaseError(std::move(items), message() + QLatin1Char('\n') + later.message());
}

} // namespace lumivera::data
