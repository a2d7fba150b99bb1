// The one error type of the data-access layer: the server's (or libpq's) words kept, classified by kind.
#include "data/DatabaseError.h"

#include <QRegularExpression>
#include <QStringList>

namespace lumivera::data {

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

DatabaseError DatabaseError::fromResult(const PGresult *result, const PGconn *conn) {
    auto field = [result](int code) { return QString::fromUtf8(PQresultErrorField(result, code)); };
    ErrorItem item;
    item.sqlState = field(PG_DIAG_SQLSTATE);
    item.message = field(PG_DIAG_MESSAGE_PRIMARY);
    item.detail = field(PG_DIAG_MESSAGE_DETAIL);
    item.hint = field(PG_DIAG_MESSAGE_HINT);
    item.position = field(PG_DIAG_STATEMENT_POSITION).toInt();
    item.kind = kindOfSqlState(item.sqlState, false);
    const bool lost = conn && PQstatus(conn) == CONNECTION_BAD;
    if (lost)
        item.kind = ekServerGone;
    QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : "").trimmed();
    if (text.isEmpty() && conn)
        text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    if (item.message.isEmpty())
        item.message = text;
    return DatabaseError({item}, text);
}

// libpq reports every address it tried as one "connection to server ... failed:" segment; with
// verbose errors each server line reads "SEVERITY:  SQLSTATE: message" followed by DETAIL, HINT and
// LOCATION lines. Each segment becomes one item; the shown text drops SQLSTATE and LOCATION.
DatabaseError DatabaseError::fromConnectFailure(const QString &verboseMessage) {
    static const QRegularExpression serverLine(QStringLiteral("^(.*?\\S+:  )([0-9A-Z]{5}): (.*)$"));
    static const QRegularExpression fieldLine(QStringLiteral("^(DETAIL|HINT|LOCATION):  (.*)$"));
    std::vector<ErrorItem> items;
    QStringList shown;
    for (const QString &line : verboseMessage.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto field = fieldLine.match(line);
        if (field.hasMatch()) {
            if (field.captured(1) == QLatin1String("LOCATION") || items.empty())
                continue;
            (field.captured(1) == QLatin1String("DETAIL") ? items.back().detail : items.back().hint) =
                field.captured(2);
            shown << line;
            continue;
        }
        if (line.startsWith(QLatin1Char('\t')) && !items.empty()) {
            items.back().message += QLatin1Char('\n') + line.trimmed();
            shown << line;
            continue;
        }
        ErrorItem item;
        const auto server = serverLine.match(line);
        if (server.hasMatch()) {
            item.sqlState = server.captured(2);
            item.message = server.captured(3);
            item.kind = kindOfSqlState(item.sqlState, true);
            shown << server.captured(1) + server.captured(3);
        } else {
            // No server answered: libpq could not reach it, or the parameters could not be used.
            item.message = line;
            item.kind = ekServerGone;
            shown << line;
        }
        items.push_back(item);
    }
    if (items.empty())
        items.push_back(ErrorItem{ekServerGone, {}, verboseMessage.trimmed(), {}, {}, 0});
    return DatabaseError(std::move(items), shown.join(QLatin1Char('\n')));
}

DatabaseError DatabaseError::client(ErrorKind kind, const QString &message) {
    return DatabaseError({ErrorItem{kind, {}, message, {}, {}, 0}}, message);
}

} // namespace lumivera::data
