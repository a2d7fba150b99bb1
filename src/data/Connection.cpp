// The database connection: a named parameter list, connect/disconnect, automatic reconnection,
// command execution with error classification, the command monitor and the busy hook.
#include "data/Connection.h"

#include "data/Field.h"
#include "data/Query.h"
#include "data/SqlParams.h"
#include "platform/SocketWait.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <utility>

namespace lumivera::data {
namespace {

constexpr int kDefaultLoginTimeoutSeconds = 10;

// Our parameter names and the libpq keywords they become.
struct Keyword {
    const char *param;
    const char *libpq;
};
constexpr Keyword kKeywords[] = {
    {"User_Name", "user"}, {"Password", "password"}, {"Server", "host"},
    {"Port", "port"},      {"Database", "dbname"},
};

// Drains a COPY that a command text started: this layer has no COPY data to send or receive.
void abandonCopy(PGconn *c, ExecStatusType status) {
    if (status == PGRES_COPY_IN) {
        PQputCopyEnd(c, "COPY FROM STDIN is not supported here");
    } else if (status == PGRES_COPY_OUT) {
        char *buffer = nullptr;
        while (PQgetCopyData(c, &buffer, 0) > 0)
            PQfreemem(buffer);
    }
    while (PGresult *r = PQgetResult(c))
        PQclear(r);
}

} // namespace

Connection::Connection() {
    setParam(QStringLiteral("DriverID"), QStringLiteral("PG"));
}

Connection::~Connection() {
    dropSession();
    for (Query *q : queries_)
        q->connection_ = nullptr;
}

QString Connection::param(const QString &name) const {
    for (const auto &[n, v] : params_)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

void Connection::setParam(const QString &name, const QString &value) {
    for (auto &[n, v] : params_)
        if (n.compare(name, Qt::CaseInsensitive) == 0) {
            v = value;
            return;
        }
    params_.emplace_back(name, value);
}

void Connection::removeParam(const QString &name) {
    std::erase_if(params_, [&](const auto &p) { return p.first.compare(name, Qt::CaseInsensitive) == 0; });
}

bool Connection::extendedMetadata() const {
    return param(QStringLiteral("ExtendedMetadata")).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

bool Connection::connected() const {
    return conn_ && PQstatus(conn_.get()) == CONNECTION_OK;
}

void Connection::setConnected(bool on) {
    if (!on) {
        dropSession();
        return;
    }
    if (!connected())
        open();
}

void Connection::open() {
    dropSession();
    if (param(QStringLiteral("DriverID")).compare(QLatin1String("PG"), Qt::CaseInsensitive) != 0)
        throw DatabaseError::client(
            ekOther, QStringLiteral("Unknown DriverID '%1'").arg(param(QStringLiteral("DriverID"))));

    std::vector<QByteArray> values;
    std::vector<const char *> keys;
    for (const Keyword &k : kKeywords) {
        const QString v = param(QString::fromLatin1(k.param));
        if (v.isEmpty())
            continue; // absent: libpq's default applies
        keys.push_back(k.libpq);
        values.push_back(v.toUtf8());
    }
    keys.insert(keys.end(), {"application_name", "client_encoding", "keepalives", "keepalives_idle",
                             "keepalives_interval", "keepalives_count"});
    values.insert(values.end(), {"PGLumivera", "UTF8", "1", "60", "10", "3"});
    std::vector<const char *> valuePointers;
    for (const QByteArray &v : values)
        valuePointers.push_back(v.constData());
    keys.push_back(nullptr);
    valuePointers.push_back(nullptr);

    bool timeoutOk = false;
    int timeout = param(QStringLiteral("LoginTimeout")).toInt(&timeoutOk);
    if (!timeoutOk || timeout <= 0)
        timeout = kDefaultLoginTimeoutSeconds;

    Busy busy(*this);
    Conn c(PQconnectStartParams(keys.data(), valuePointers.data(), 0));
    if (!c)
        throw DatabaseError::client(ekOther, QStringLiteral("out of memory"));
    // Verbose errors put the server's SQLSTATE into the message: the only place libpq exposes it
    // for a failed login.
    PQsetErrorVerbosity(c.get(), PQERRORS_VERBOSE);
    const QDeadlineTimer deadline{std::chrono::seconds(timeout)};
    PostgresPollingStatusType poll = PGRES_POLLING_WRITING;
    while (PQstatus(c.get()) != CONNECTION_BAD && poll != PGRES_POLLING_OK && poll != PGRES_POLLING_FAILED) {
        const auto direction =
            poll == PGRES_POLLING_READING ? platform::SocketWait::Read : platform::SocketWait::Write;
        if (PQsocket(c.get()) < 0)
            break;
        if (!platform::waitForSocket(PQsocket(c.get()), direction,
                                     static_cast<int>(deadline.remainingTime()))) {
            const auto error = DatabaseError::client(
                ekServerGone,
                QStringLiteral("connection to server at \"%1\", port %2 failed: timeout expired")
                    .arg(param(QStringLiteral("Server")), param(QStringLiteral("Port"))));
            monitor_.reportError(QStringLiteral("Connection"), error.message());
            throw error;
        }
        poll = PQconnectPoll(c.get());
    }
    if (PQstatus(c.get()) != CONNECTION_OK) {
        const auto error = DatabaseError::fromConnectFailure(QString::fromUtf8(PQerrorMessage(c.get())));
        monitor_.reportError(QStringLiteral("Connection"), error.message());
        throw error;
    }
    PQsetErrorVerbosity(c.get(), PQERRORS_DEFAULT);
    conn_ = std::move(c);
}

void Connection::dropSession() {
    readingAhead_ = nullptr; // closing the session discards what is on its way
    if (arrival_)
        arrival_->setEnabled(false);
    for (Query *q : std::vector<Query *>(queries_))
        q->invalidate();
    conn_.reset();
}

void Connection::setReadingAhead(Query *query) {
    readingAhead_ = query;
    const auto socket = static_cast<qintptr>(PQsocket(conn_.get()));
    if (!arrival_ || arrival_->socket() != socket) {
        arrival_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
        QObject::connect(arrival_.get(), &QSocketNotifier::activated, arrival_.get(), [this] {
            // A broken session also ends the wait: collecting then meets its error.
            if (!readingAhead_ || PQconsumeInput(conn_.get()) == 0 || PQisBusy(conn_.get()) == 0)
                finishReadAhead();
        });
    }
    arrival_->setEnabled(true);
}

void Connection::finishReadAhead() {
    if (arrival_)
        arrival_->setEnabled(false);
    if (Query *q = std::exchange(readingAhead_, nullptr))
        q->collectReadAhead();
}

PGconn *Connection::handle() {
    finishReadAhead();
    if (conn_ && PQstatus(conn_.get()) == CONNECTION_BAD)
        dropSession();
    if (!conn_)
        open();
    return conn_.get();
}

QString Connection::newCursorName() {
    return QStringLiteral("lumivera_cursor_%1").arg(++cursorCounter_);
}

void Connection::attach(Query *query) {
    queries_.push_back(query);
}

void Connection::detach(Query *query) {
    std::erase(queries_, query);
}

void Connection::fail(const QString &objectName, const PGresult *result) {
    auto error = DatabaseError::fromResult(result, conn_.get());
    monitor_.reportError(objectName, error.message());
    if (conn_ && PQstatus(conn_.get()) == CONNECTION_BAD)
        dropSession();
    throw error;
}

Result Connection::run(const QString &objectName, const QByteArray &sql, const WireParams *wire) {
    Busy busy(*this);
    PGconn *c = handle();
    Result r(wire ? PQexecParams(c, sql.constData(), wire->count(), wire->types.data(), wire->pointers.data(),
                                 wire->lengths.data(), wire->formats.data(), 0)
                  : PQexec(c, sql.constData()));
    const ExecStatusType status = PQresultStatus(r.get());
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
        abandonCopy(c, status);
        const auto error = DatabaseError::client(ekOther, QStringLiteral("COPY commands are not supported"));
        monitor_.reportError(objectName, error.message());
        throw error;
    }
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(objectName, r.get());
    return r;
}

QVariant Connection::execScalar(const QString &sql, const Params &params) {
    const ParsedSql parsed = parseSqlParams(sql);
    const WireParams wire = bindParams(parsed.names, params);
    const Result r = run(QStringLiteral("Connection"), parsed.text.toUtf8(), &wire);
    monitor_.reportExecute(QStringLiteral("Connection"), sql, PQntuples(r.get()));
    if (PQntuples(r.get()) == 0 || PQnfields(r.get()) == 0 || PQgetisnull(r.get(), 0, 0))
        return {};
    return valueOf(fieldTypeOf(PQftype(r.get(), 0)), PQgetvalue(r.get(), 0, 0), PQgetlength(r.get(), 0, 0));
}

qint64 Connection::execCommand(const QString &sql, const Params &params) {
    const ParsedSql parsed = parseSqlParams(sql);
    Result r;
    if (parsed.names.isEmpty()) {
        r = run(QStringLiteral("Connection"), sql.toUtf8(), nullptr);
    } else {
        const WireParams wire = bindParams(parsed.names, params);
        r = run(QStringLiteral("Connection"), parsed.text.toUtf8(), &wire);
    }
    const qint64 rows = QByteArray(PQcmdTuples(r.get())).toLongLong();
    monitor_.reportExecute(QStringLiteral("Connection"), sql, rows);
    return rows;
}

Connection::Busy::Busy(Connection &c)
    : c_(c) {
    if (c_.busyDepth_++ == 0 && c_.busyHook_)
        c_.busyHook_(true);
}

Connection::Busy::~Busy() {
    if (--c_.busyDepth_ == 0 && c_.busyHook_)
        c_.busyHook_(false);
}

} // namespace lumivera::data
