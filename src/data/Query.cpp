// A query on a Connection: opened results are read through a server-side cursor in pages, with the
// total row count known at open and client memory bounded by a small cache of pages.
#include "data/Query.h"

#include "data/SqlParams.h"

#include <QStringList>
#include <algorithm>
#include <utility>

namespace lumivera::data {

bool FieldValue::isNull() const {
    return query_.isNull(row_, column_);
}
QString FieldValue::asString() const {
    return query_.asString(row_, column_);
}
qint64 FieldValue::asInteger() const {
    return query_.value(row_, column_).toLongLong();
}
QVariant FieldValue::value() const {
    return query_.value(row_, column_);
}
QString FieldValue::displayText() const {
    return query_.displayText(row_, column_);
}

Query::Query(Connection &connection, QString name)
    : connection_(&connection)
    , name_(std::move(name)) {
    connection.attach(this);
}

Query::~Query() {
    try {
        close();
    } catch (const DatabaseError &) {
        // The session is gone or broken; its cursors went with it.
    }
    if (connection_)
        connection_->detach(this);
}

Connection &Query::connection() const {
    if (!connection_)
        throw DatabaseError::client(ekOther,
                                    QStringLiteral("%1: the connection no longer exists").arg(name_));
    return *connection_;
}

void Query::open() {
    if (active_)
        return;
    const ParsedSql parsed = parseSqlParams(sql_);
    const WireParams wire = bindParams(parsed.names, params_);
    Connection::Busy busy(connection());
    connection().monitor().reportOpen(name_, sql_);
    openWithCursor(parsed.text.toUtf8(), wire);
    active_ = true;
    current_ = 0;
    try {
        if (connection().extendedMetadata())
            loadOriginMetadata();
    } catch (...) {
        close();
        throw;
    }
    connection().monitor().reportFetch(name_, pages_.empty() ? 0 : pages_.front().count);
    sendReadAhead();
}

// One round trip: the cursor is declared WITH HOLD and committed at once, so the server keeps the
// finished result and no transaction stays open while the technician reads it. Moving to the end
// gives the exact total; the first page comes back in the same pipeline.
void Query::openWithCursor(const QByteArray &sql, const WireParams &wire) {
    PGconn *c = connection().handle();
    // Inside the technician's own transaction we must neither commit nor roll it back.
    const bool ownTransaction = PQtransactionStatus(c) == PQTRANS_IDLE;
    const QByteArray cursor = connection().newCursorName().toUtf8();
    std::vector<QByteArray> commands;
    if (ownTransaction)
        commands.emplace_back("BEGIN");
    const std::size_t declare = commands.size();
    commands.push_back("DECLARE " + cursor + " SCROLL CURSOR WITH HOLD FOR " + sql);
    if (ownTransaction)
        commands.emplace_back("COMMIT");
    const std::size_t count = commands.size();
    commands.push_back("MOVE FORWARD ALL IN " + cursor);
    commands.push_back("MOVE ABSOLUTE 0 IN " + cursor);
    const std::size_t fetch = commands.size();
    commands.push_back("FETCH FORWARD " + QByteArray::number(pageSize_) + " FROM " + cursor);

    bool sent = PQenterPipelineMode(c) == 1;
    for (std::size_t i = 0; sent && i < commands.size(); ++i) {
        const bool withParams = i == declare;
        sent = PQsendQueryParams(c, commands[i].constData(), withParams ? wire.count() : 0,
                                 withParams ? wire.types.data() : nullptr,
                                 withParams ? wire.pointers.data() : nullptr,
                                 withParams ? wire.lengths.data() : nullptr,
                                 withParams ? wire.formats.data() : nullptr, 0) == 1;
    }
    sent = sent && PQpipelineSync(c) == 1;
    if (!sent) {
        const QString message = QString::fromUtf8(PQerrorMessage(c)).trimmed();
        connection().setConnected(false);
        throw DatabaseError::client(ekServerGone, message);
    }

    std::vector<Result> results;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        Result r(PQgetResult(c));
        if (!r)
            break;
        while (PGresult *end = PQgetResult(c)) // the end-of-command marker is a null result
            PQclear(end);
        results.push_back(std::move(r));
    }
    if (PQstatus(c) == CONNECTION_OK) {
        Result sync(PQgetResult(c));
        PQexitPipelineMode(c);
    }

    const auto failed = std::find_if(results.begin(), results.end(), [](const Result &r) {
        const ExecStatusType s = PQresultStatus(r.get());
        return s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK;
    });
    if (results.size() < commands.size() || failed != results.end()) {
        const PGresult *error = failed != results.end() ? failed->get() : nullptr;
        if (ownTransaction && PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) == PQTRANS_INERROR)
            Result(PQexec(c, "ROLLBACK"));
        // A held cursor cannot carry FOR UPDATE and a few other forms: read those at once instead.
        const bool unsupported = error && static_cast<std::size_t>(failed - results.begin()) == declare &&
                                 QByteArray(PQresultErrorField(error, PG_DIAG_SQLSTATE)) == "0A000";
        if (unsupported && PQstatus(c) == CONNECTION_OK) {
            openPlain(sql, wire);
            return;
        }
        connection().fail(name_, error);
    }
    cursor_ = QString::fromUtf8(cursor);
    recordCount_ = QByteArray(PQcmdTuples(results[count].get())).toLongLong();
    describe(results[fetch].get());
    storePage(0, std::move(results[fetch]));
    cursorNext_ = pages_.front().count;
}

void Query::openPlain(const QByteArray &sql, const WireParams &wire) {
    Result r = connection().run(name_, sql, &wire);
    cursor_.clear();
    recordCount_ = PQntuples(r.get());
    describe(r.get());
    storePage(0, std::move(r));
}

void Query::describe(const PGresult *result) {
    fields_.clear();
    for (int i = 0; i < PQnfields(result); ++i) {
        Field f;
        f.name = QString::fromUtf8(PQfname(result, i));
        f.typeOid = PQftype(result, i);
        f.typeModifier = PQfmod(result, i);
        f.type = fieldTypeOf(f.typeOid);
        f.originTable = PQftable(result, i);
        f.originColumn = PQftablecol(result, i);
        fields_.push_back(f);
    }
}

// Names the origin table and column of each field and flags the columns of its primary key.
void Query::loadOriginMetadata() {
    QStringList tables, columns;
    for (const Field &f : fields_)
        if (f.originTable != InvalidOid && f.originColumn > 0) {
            tables << QString::number(f.originTable);
            columns << QString::number(f.originColumn);
        }
    if (tables.isEmpty())
        return;
    Params p;
    p.byName(QStringLiteral("t"))
        .setAsString(QLatin1Char('{') + tables.join(QLatin1Char(',')) + QLatin1Char('}'));
    p.byName(QStringLiteral("c"))
        .setAsString(QLatin1Char('{') + columns.join(QLatin1Char(',')) + QLatin1Char('}'));
    const WireParams wire = bindParams({QStringLiteral("t"), QStringLiteral("c")}, p);
    const Result r = connection().run(
        name_,
        "SELECT a.attrelid, a.attnum, n.nspname, c.relname, a.attname,"
        " EXISTS (SELECT 1 FROM pg_catalog.pg_index i"
        "         WHERE i.indrelid = a.attrelid AND i.indisprimary AND a.attnum = ANY (i.indkey))"
        " FROM pg_catalog.pg_attribute a"
        " JOIN pg_catalog.pg_class c ON c.oid = a.attrelid"
        " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
        " WHERE (a.attrelid, a.attnum) IN (SELECT * FROM unnest($1::oid[], $2::int2[]))",
        &wire);
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        const Oid table = QByteArray(PQgetvalue(r.get(), row, 0)).toUInt();
        const int column = QByteArray(PQgetvalue(r.get(), row, 1)).toInt();
        for (Field &f : fields_)
            if (f.originTable == table && f.originColumn == column) {
                f.originSchema = QString::fromUtf8(PQgetvalue(r.get(), row, 2));
                f.originTableName = QString::fromUtf8(PQgetvalue(r.get(), row, 3));
                f.originColumnName = QString::fromUtf8(PQgetvalue(r.get(), row, 4));
                f.inKey = QByteArray(PQgetvalue(r.get(), row, 5)) == "t";
            }
    }
}

void Query::close() {
    if (readAhead_ >= 0 && connection_)
        connection_->finishReadAhead();
    const bool hadCursor = active_ && !cursor_.isEmpty();
    const QString cursor = cursor_;
    invalidate();
    if (hadCursor && connection_ && connection_->connected()) {
        connection().run(name_, "CLOSE " + cursor.toUtf8(), nullptr);
        connection().monitor().reportClose(name_);
    }
}

void Query::invalidate() {
    active_ = false;
    cursor_.clear();
    pages_.clear();
    recordCount_ = 0;
    cursorNext_ = 0;
    current_ = 0;
    lastHit_ = 0;
    readAhead_ = -1;
}

qint64 Query::execute() {
    close();
    const qint64 rows = connection().execCommand(sql_, params_);
    return rows;
}

void Query::requireActive() const {
    if (!active_)
        throw DatabaseError::client(
            ekOther, QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(name_));
}

qint64 Query::recordCount() const {
    requireActive();
    return recordCount_;
}

int Query::fieldIndex(const QString &name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

qint64 Query::cachedRows() const {
    qint64 rows = 0;
    for (const Page &p : pages_)
        rows += p.count;
    return rows;
}

void Query::storePage(qint64 start, Result rows) {
    if (!cursor_.isEmpty() && static_cast<int>(pages_.size()) >= maxPages_) {
        const auto oldest = std::min_element(
            pages_.begin(), pages_.end(), [](const Page &a, const Page &b) { return a.lastUse < b.lastUse; });
        pages_.erase(oldest);
    }
    const int count = PQntuples(rows.get());
    pages_.push_back(Page{start, std::move(rows), count, ++useClock_});
}

std::size_t Query::fetchPage(qint64 start) {
    Connection &c = connection();
    c.finishReadAhead(); // a page sent ahead lands in the cache first
    for (std::size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i].start == start) {
            sendReadAhead();
            return i;
        }
    QByteArray command = "FETCH FORWARD " + QByteArray::number(pageSize_) + " FROM " + cursor_.toUtf8();
    if (cursorNext_ != start) // MOVE ABSOLUTE n leaves the cursor on row n (1-based), so FETCH reads row n+1
        command = "MOVE ABSOLUTE " + QByteArray::number(start) + " IN " + cursor_.toUtf8() + "; " + command;
    Result r = c.run(name_, command, nullptr);
    cursorNext_ = start + PQntuples(r.get());
    storePage(start, std::move(r));
    sendReadAhead();
    return pages_.size() - 1;
}

void Query::sendReadAhead() {
    if (cursor_.isEmpty() || readAhead_ >= 0 || cursorNext_ < 0 || cursorNext_ >= recordCount_)
        return;
    const QByteArray command = "FETCH FORWARD " + QByteArray::number(pageSize_) + " FROM " + cursor_.toUtf8();
    Connection &c = connection();
    if (PQsendQuery(c.handle(), command.constData()) == 1) {
        readAhead_ = cursorNext_;
        c.setReadingAhead(this);
    }
}

void Query::collectReadAhead() {
    const qint64 start = std::exchange(readAhead_, -1);
    PGconn *c = connection().session();
    if (!c)
        return;
    Result r(PQgetResult(c));
    while (PGresult *end = PQgetResult(c))
        PQclear(end);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        cursorNext_ = -1; // the position is unknown: the next fetch moves there first
        return;           // the failure itself shows on the next command, which meets the same session
    }
    cursorNext_ = start + PQntuples(r.get());
    storePage(start, std::move(r));
}

Query::Cell Query::cell(qint64 row, int column) {
    requireActive();
    if (row < 0 || row >= recordCount_ || column < 0 || column >= static_cast<int>(fields_.size()))
        throw DatabaseError::client(
            ekOther, QStringLiteral("%1: row %2, column %3 out of range").arg(name_).arg(row).arg(column));
    auto holds = [row](const Page &p) { return row >= p.start && row < p.start + p.count; };
    if (lastHit_ >= pages_.size() || !holds(pages_[lastHit_])) {
        const auto found = std::find_if(pages_.begin(), pages_.end(), holds);
        lastHit_ = found != pages_.end() ? static_cast<std::size_t>(found - pages_.begin())
                                         : fetchPage(row - row % pageSize_);
        if (!holds(pages_[lastHit_]))
            throw DatabaseError::client(
                ekOther, QStringLiteral("%1: the result changed while it was read").arg(name_));
    }
    Page &p = pages_[lastHit_];
    p.lastUse = ++useClock_;
    return {p.rows.get(), static_cast<int>(row - p.start)};
}

bool Query::isNull(qint64 row, int column) {
    const Cell c = cell(row, column);
    return PQgetisnull(c.result, c.row, column) == 1;
}

QString Query::asString(qint64 row, int column) {
    const Cell c = cell(row, column);
    if (PQgetisnull(c.result, c.row, column))
        return {};
    return QString::fromUtf8(PQgetvalue(c.result, c.row, column), PQgetlength(c.result, c.row, column));
}

QVariant Query::value(qint64 row, int column) {
    const Cell c = cell(row, column);
    if (PQgetisnull(c.result, c.row, column))
        return {};
    return valueOf(fields_[static_cast<std::size_t>(column)].type, PQgetvalue(c.result, c.row, column),
                   PQgetlength(c.result, c.row, column));
}

QString Query::displayText(qint64 row, int column) {
    const Cell c = cell(row, column);
    if (PQgetisnull(c.result, c.row, column))
        return {};
    return displayTextOf(fields_[static_cast<std::size_t>(column)].type, PQgetvalue(c.result, c.row, column),
                         PQgetlength(c.result, c.row, column), QLocale());
}

void Query::first() {
    requireActive();
    current_ = 0;
}

void Query::next() {
    requireActive();
    if (current_ < recordCount_)
        ++current_;
}

bool Query::eof() const {
    return !active_ || current_ >= recordCount_;
}

FieldValue Query::fieldByName(const QString &name) {
    const int index = fieldIndex(name);
    if (index < 0)
        throw DatabaseError::client(ekOther, QStringLiteral("%1: Field '%2' not found").arg(name_, name));
    return FieldValue(*this, current_, index);
}

} // namespace lumivera::data
