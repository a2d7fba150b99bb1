// The database connection: a named parameter list, connect/disconnect, automatic reconnection,
// command execution with error classification, the command monitor and the busy hook.
#include "data/Connection.h"

#include "data/Field.h"
#include "data/Query.h"
#include "platform/SocketWait.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <map>
#include <utility>

namespace lumivera::data {
namespace {

constexpr int kDefaultLoginTimeoutSeconds = 10;
const QString kObjectName = QStringLiteral("Connection");

// Our parameter names and the libpq keywords they become.
struct Keyword {
    const char *param;
    const char *libpq;
};
constexpr Keyword kKeywords[] = {
    {"User_Name", "user"},
    {"Password", "password"},
    {"Server", "host"},
    {"Port", "port"},
    {"Database", "dbname"},
    {"KeepAliveIdle", "keepalives_idle"},
    {"KeepAliveInterval", "keepalives_interval"},
    {"KeepAliveCount", "keepalives_count"},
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

bool succeeded(const PGresult *r) {
    const ExecStatusType s = PQresultStatus(r);
    return r && (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK);
}

bool failedWith(const PGresult *r, const char *sqlState) {
    return r && PQresultStatus(r) == PGRES_FATAL_ERROR &&
           qstrcmp(PQresultErrorField(r, PG_DIAG_SQLSTATE), sqlState) == 0;
}

// The rows a technician's statement affected; for one that returns rows (SHOW, EXPLAIN, a SELECT
// after a comment), the rows it returned.
qint64 affectedRows(PGresult *result) {
    if (!result)
        return 0;
    if (PQresultStatus(result) == PGRES_TUPLES_OK)
        return PQntuples(result);
    return QByteArray(PQcmdTuples(result)).toLongLong();
}

} // namespace

Connection::Connection() {
    setParam(QStringLiteral("DriverID"), QStringLiteral("PG"));
    // A server that vanished is noticed after about 90 s of silence instead of never.
    setParam(QStringLiteral("KeepAliveIdle"), QStringLiteral("60"));
    setParam(QStringLiteral("KeepAliveInterval"), QStringLiteral("10"));
    setParam(QStringLiteral("KeepAliveCount"), QStringLiteral("3"));
}

Connection::~Connection() {
    dropSession(false);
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

QString Connection::sessionOption(const char *keyword) const {
    if (!conn_)
        return {};
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfo(conn_.get()),
                                                                         &PQconninfoFree);
    for (const PQconninfoOption *o = options.get(); o && o->keyword; ++o)
        if (qstrcmp(o->keyword, keyword) == 0)
            return QString::fromUtf8(o->val);
    return {};
}

bool Connection::extendedMetadata() const {
    return param(QStringLiteral("ExtendedMetadata")).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

bool Connection::connected() const {
    return conn_ && PQstatus(conn_.get()) == CONNECTION_OK;
}

void Connection::setConnected(bool on) {
    ensureIdle();
    lostInTransaction_ = false; // a session closed or opened on purpose starts afresh
    if (!on) {
        dropSession(false);
        return;
    }
    if (!connected())
        open();
}

void Connection::open() {
    dropSession(false);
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
    keys.insert(keys.end(), {"application_name", "client_encoding", "keepalives"});
    values.insert(values.end(), {"PGLumivera", "UTF8", "1"});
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
            monitor_.reportError(kObjectName, error.message());
            throw error;
        }
        poll = PQconnectPoll(c.get());
    }
    if (PQstatus(c.get()) != CONNECTION_OK) {
        const auto error = DatabaseError::fromConnectFailure(QString::fromUtf8(PQerrorMessage(c.get())));
        monitor_.reportError(kObjectName, error.message());
        throw error;
    }
    PQsetErrorVerbosity(c.get(), PQERRORS_DEFAULT);
    conn_ = std::move(c);
    lastStatus_ = PQTRANS_IDLE;
}

void Connection::dropSession(bool lost) {
    ahead_.query = nullptr; // closing the session discards what is on its way
    if (arrival_)
        arrival_->setEnabled(false);
    for (Query *q : std::vector<Query *>(queries_))
        q->sessionClosed(lost);
    pendingCloses_.clear();
    catalog_.clear();
    conn_.reset();
}

void Connection::sessionLost() {
    lostInTransaction_ =
        lostInTransaction_ || lastStatus_ == PQTRANS_INTRANS || lastStatus_ == PQTRANS_INERROR;
    dropSession(true);
}

PGconn *Connection::handle() {
    ensureIdle();
    finishReadAhead();
    if (conn_ && PQstatus(conn_.get()) == CONNECTION_BAD)
        sessionLost();
    if (!conn_) {
        open();
        // Running the command now would split the technician's work: what came before was rolled
        // back with the lost session, and what follows would run, and commit, on its own.
        if (std::exchange(lostInTransaction_, false)) {
            const auto error = DatabaseError::client(
                ekServerGone,
                QStringLiteral("The connection to the server was lost while a transaction was open: the "
                               "server rolled that transaction back. The session has been reopened; this "
                               "command was not run."));
            monitor_.reportError(kObjectName, error.message());
            throw error;
        }
    }
    return conn_.get();
}

bool Connection::inTransaction() const {
    return conn_ && PQtransactionStatus(conn_.get()) == PQTRANS_INTRANS;
}

QString Connection::newCursorName() {
    return QStringLiteral("lumivera_cursor_%1").arg(++cursorCounter_);
}

void Connection::attach(Query *query) {
    queries_.push_back(query);
}

void Connection::detach(Query *query) {
    if (ahead_.query == query)
        finishReadAhead();
    std::erase(queries_, query);
}

void Connection::deferClose(const QString &cursor) {
    if (conn_)
        pendingCloses_.push_back(cursor);
}

DatabaseError Connection::failure(const QString &objectName, const PGresult *result,
                                  const StatementSource &source) {
    auto error =
        result
            ? DatabaseError::fromResult(result, conn_.get(), source)
            : DatabaseError::client(conn_ && PQstatus(conn_.get()) == CONNECTION_BAD ? ekServerGone : ekOther,
                                    QString::fromUtf8(conn_ ? PQerrorMessage(conn_.get()) : "").trimmed());
    if (timedOut_ && failedWith(result, "57014"))
        // The server says only that it was asked to stop; the reason is ours.
        error = error.followedBy(DatabaseError::client(
            ekOther, QStringLiteral("statement timeout of %1 s reached")
                         .arg(static_cast<double>(statementTimeout_.count()) / 1000.0)));
    monitor_.reportError(objectName, error.message());
    return error;
}

void Connection::noteTechnicianResult(const PGresult *result) {
    const QByteArray tag(PQcmdStatus(const_cast<PGresult *>(result)));
    const bool rolledBack = tag.startsWith("ROLLBACK") || tag.startsWith("PREPARE TRANSACTION");
    if (rolledBack || tag == "COMMIT")
        for (Query *q : std::vector<Query *>(queries_))
            q->transactionEnded(rolledBack);
    if (rolledBack || tag.startsWith("ALTER") || tag.startsWith("CREATE") || tag.startsWith("DROP"))
        catalog_.clear();
}

Connection::Round Connection::prepare(std::vector<Statement> statements) {
    Round r;
    r.statements = std::move(statements);
    r.guarded = inTransaction();
    r.closes = std::exchange(pendingCloses_, {});
    const bool layers =
        std::any_of(r.statements.begin(), r.statements.end(), [](const Statement &s) { return s.layers; });
    const bool savepoint = r.guarded && (layers || !r.closes.empty());
    if (savepoint)
        r.all.push_back(own("SAVEPOINT lumivera_guard"));
    r.closesAt = r.all.size();
    for (const QString &cursor : r.closes)
        r.all.push_back(own("CLOSE " + cursor.toUtf8()));
    // Before a technician's statement the CLOSEs commit on their own, so that one that fails stops
    // nothing of theirs; before the layer's own they share its transaction (and a failed one sends
    // the round again).
    if (!r.closes.empty() && !r.statements.empty() && !r.statements.front().layers)
        r.all.back().sent.syncAfter = true;
    for (std::size_t i = 0; i < r.statements.size(); ++i) {
        if (savepoint && !r.statements[i].layers && r.guardEnd == 0) {
            r.all.push_back(own("RELEASE SAVEPOINT lumivera_guard"));
            r.guardEnd = r.all.size();
        }
        r.callers.push_back(r.all.size());
        r.all.push_back(r.statements[i]);
    }
    if (savepoint && r.guardEnd == 0) {
        r.all.push_back(own("RELEASE SAVEPOINT lumivera_guard"));
        r.guardEnd = r.all.size();
    }
    if (r.guarded)
        for (Statement &s : r.all)
            s.sent.syncAfter = false; // inside a transaction block a failure stops everything after it
    return r;
}

void Connection::launch(Pipeline &pipeline, const Round &round) {
    std::vector<Pipeline::Statement> sent;
    for (const Statement &s : round.all)
        sent.push_back(s.sent);
    if (pipeline.send(conn_.get(), sent))
        return;
    // The session cannot take a round trip: whatever state it is in, it is no longer ours to use.
    const auto error = failure(kObjectName, nullptr, {});
    pendingCloses_.clear();
    sessionLost();
    throw DatabaseError::client(ekServerGone, error.message());
}

void Connection::leavePipeline(Pipeline &pipeline) {
    if (pipeline.finish(conn_.get(), [this](PGconn *c) { return awaitResult(c); }))
        return;
    const auto error =
        DatabaseError::client(ekOther, QStringLiteral("could not leave pipeline mode: %1")
                                           .arg(QString::fromUtf8(PQerrorMessage(conn_.get())).trimmed()));
    monitor_.reportError(kObjectName, error.message());
    dropSession(false);
    throw error;
}

Connection::Outcome Connection::settle(const QString &objectName, const Round &round,
                                       std::vector<Result> results, bool &retry) {
    retry = false;
    PGconn *c = conn_.get();
    Outcome out;
    // CLOSEs that never ran go out with the next round trip; one whose cursor is gone already did its job.
    std::optional<std::size_t> failed;
    bool goneClose = false;
    for (std::size_t i = 0; i < round.closes.size(); ++i) {
        const PGresult *r = results[round.closesAt + i].get();
        if (!r || PQresultStatus(r) == PGRES_PIPELINE_ABORTED)
            pendingCloses_.push_back(round.closes[i]);
        else if (failedWith(r, "34000"))
            goneClose = true;
        else if (!succeeded(r) && !failed)
            failed = round.closesAt + i;
    }
    for (std::size_t i = 0; i < round.all.size() && !failed; ++i) {
        const bool isClose = i >= round.closesAt && i < round.closesAt + round.closes.size();
        const PGresult *r = results[i].get();
        if (!isClose && !succeeded(r) && (!r || PQresultStatus(r) != PGRES_PIPELINE_ABORTED))
            failed = i;
    }
    const bool lost = PQstatus(c) == CONNECTION_BAD;
    const bool aborted = std::any_of(results.begin(), results.end(), [](const Result &r) {
        return r && PQresultStatus(r.get()) == PGRES_PIPELINE_ABORTED;
    });
    if (!failed && goneClose && aborted && !lost) {
        // A CLOSE of a cursor that was gone aborted the round under the savepoint: nothing of it
        // took effect, so it is sent again without that CLOSE.
        failed = round.closesAt;
        retry = true;
    }
    if (failed && !retry)
        out.error = failure(objectName, results[*failed].get(), round.all[*failed].source);
    if (failed && round.guarded && !lost && *failed < round.guardEnd &&
        PQtransactionStatus(c) == PQTRANS_INERROR) {
        const Result undo(
            PQexec(c, "ROLLBACK TO SAVEPOINT lumivera_guard; RELEASE SAVEPOINT lumivera_guard"));
        if (!succeeded(undo.get())) {
            const auto later = failure(objectName, undo.get(), {});
            out.error = out.error ? out.error->followedBy(later) : later;
            retry = false;
        }
    }
    if (PQstatus(c) == CONNECTION_BAD) {
        retry = false;
        sessionLost();
    } else {
        lastStatus_ = PQtransactionStatus(c);
    }
    if (retry)
        return out;
    out.failed = 0;
    for (std::size_t k = 0; k < round.callers.size(); ++k) {
        const std::size_t i = round.callers[k];
        if (failed && *failed == i)
            out.failed = k;
        if (!round.statements[k].layers && succeeded(results[i].get()))
            noteTechnicianResult(results[i].get());
        out.results.push_back(std::move(results[i]));
    }
    return out;
}

Connection::Outcome Connection::exchange(const QString &objectName, std::vector<Statement> statements) {
    Busy busy(*this);
    handle();
    for (;;) {
        Round round = prepare(statements);
        if (round.all.empty())
            return {};
        std::vector<Result> results;
        if (plainText(round)) {
            results = sendText(objectName, round);
        } else {
            Pipeline pipeline;
            launch(pipeline, round);
            leavePipeline(pipeline);
            results = std::move(pipeline.results());
        }
        bool retry = false;
        Outcome out = settle(objectName, round, std::move(results), retry);
        if (!retry)
            return out;
    }
}

bool Connection::plainText(const Round &round) {
    // Inside a transaction, no: the server parses the whole text first, and a syntax error in the
    // caller's part would abort the transaction before the savepoint that guards it is taken.
    return !round.guarded && std::all_of(round.all.begin(), round.all.end(), [](const Statement &s) {
        return (!s.sent.wire || s.sent.wire->count() == 0) && (!s.source.parsed || s.source.parsed->single);
    });
}

// The simple protocol parses a text of several statements in one message, which costs the server
// less than as many extended-protocol statements: the cheaper way for a round outside a transaction.
// Each part before a synchronisation point commits on its own, as in a pipeline.
std::vector<Result> Connection::sendText(const QString &objectName, Round &round) {
    PGconn *c = conn_.get();
    QByteArray text;
    struct Part {
        long slot; // its index in round.all, -1 for BEGIN/COMMIT
        int from;  // character positions of its text
        int to;
    };
    std::vector<Part> parts;
    int characters = 0;
    auto add = [&](const QByteArray &sql, long slot) {
        const int from = characters;
        if (slot >= 0)
            round.all[static_cast<std::size_t>(slot)].source.offset += from;
        text += sql + "\n;\n"; // the newline ends a trailing line comment of the caller's
        characters += static_cast<int>(QString::fromUtf8(sql).size()) + 3;
        parts.push_back({slot, from, characters});
    };
    for (std::size_t i = 0; i < round.all.size(); ++i) {
        // A part that ends at a synchronisation point before the last is one transaction block.
        std::size_t end = i;
        while (end + 1 < round.all.size() && !round.all[end].sent.syncAfter)
            ++end;
        const bool block = end + 1 < round.all.size();
        if (block)
            add("BEGIN", -1);
        for (; i <= end; ++i)
            add(round.all[i].sent.sql, static_cast<long>(i));
        --i;
        if (block)
            add("COMMIT", -1);
    }
    // Whose failure: a syntax error stops the whole text before it runs and names its place in it;
    // a failing COMMIT fails what came before it in its block.
    auto owner = [&](const PGresult *r, std::size_t at) -> long {
        const int position = QByteArray(PQresultErrorField(r, PG_DIAG_STATEMENT_POSITION)).toInt();
        for (const Part &p : parts)
            if (p.slot >= 0 && position > p.from && position <= p.to)
                return p.slot;
        for (std::size_t k = at + 1; k-- > 0;)
            if (parts[k].slot >= 0)
                return parts[k].slot;
        for (const Part &p : parts)
            if (p.slot >= 0)
                return p.slot;
        return -1;
    };
    if (PQsendQuery(c, text.constData()) != 1) {
        const auto error = failure(objectName, nullptr, {});
        pendingCloses_.clear();
        sessionLost();
        throw DatabaseError::client(ekServerGone, error.message());
    }
    std::vector<Result> results(round.all.size());
    std::size_t next = 0;
    while (awaitResult(c)) {
        Result r(PQgetResult(c));
        if (!r)
            break;
        if (next >= parts.size())
            continue;
        const std::size_t at = next++;
        const long slot = succeeded(r.get()) ? parts[at].slot : owner(r.get(), at);
        if (slot >= 0 && (!results[static_cast<std::size_t>(slot)] || !succeeded(r.get())))
            results[static_cast<std::size_t>(slot)] = std::move(r);
    }
    if (PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) == PQTRANS_INERROR) {
        const Result undo(PQexec(c, "ROLLBACK"));
        if (!succeeded(undo.get()))
            throw failure(objectName, undo.get(), {});
    }
    for (Result &r : results)
        if (!r)
            r.reset(PQmakeEmptyPGresult(c, PGRES_PIPELINE_ABORTED));
    return results;
}

void Connection::sendAhead(Query *query, std::vector<Statement> statements) {
    handle();
    ahead_.round = prepare(std::move(statements));
    launch(ahead_.pipeline, ahead_.round);
    ahead_.query = query;
    ahead_.arrived = false;
    const auto socket = static_cast<qintptr>(PQsocket(conn_.get()));
    if (!arrival_ || arrival_->socket() != socket) {
        arrival_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
        // Only the session's input is taken in here: the query changes at the next synchronous
        // call, never under a caller that runs a nested event loop.
        QObject::connect(arrival_.get(), &QSocketNotifier::activated, arrival_.get(), [this] {
            if (!ahead_.query || ahead_.pipeline.consume(conn_.get())) {
                ahead_.arrived = true;
                arrival_->setEnabled(false);
            }
        });
    }
    arrival_->setEnabled(true);
}

void Connection::finishReadAhead() {
    if (!ahead_.query)
        return;
    if (arrival_)
        arrival_->setEnabled(false);
    Query *q = std::exchange(ahead_.query, nullptr);
    Outcome out;
    try {
        Busy busy(*this);
        leavePipeline(ahead_.pipeline);
        bool retry = false;
        out = settle(q->name(), ahead_.round, std::move(ahead_.pipeline.results()), retry);
        if (retry)
            out = exchange(q->name(), ahead_.round.statements);
    } catch (const DatabaseError &e) {
        out.error = e;
    }
    q->takeReadAhead(std::move(out));
}

void Connection::readResults(const QString &objectName, const ParsedSql &sql, bool sent,
                             const std::function<void(Result)> &each) {
    PGconn *c = conn_.get();
    std::optional<DatabaseError> error;
    if (!sent)
        error = failure(objectName, nullptr, {});
    while (sent && awaitResult(c)) {
        Result r(PQgetResult(c));
        if (!r)
            break;
        const ExecStatusType status = PQresultStatus(r.get());
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
            abandonCopy(c, status);
            error = DatabaseError::client(ekOther, QStringLiteral("COPY commands are not supported"));
            monitor_.reportError(objectName, error->message());
            break;
        }
        if (succeeded(r.get())) {
            if (!error) {
                try {
                    each(std::move(r));
                } catch (const DatabaseError &e) {
                    error = e; // the rest is still read, so that the session stays usable
                }
            }
        } else if (!error) {
            error = failure(objectName, r.get(), {&sql, 0});
        }
    }
    if (PQstatus(c) == CONNECTION_BAD)
        sessionLost();
    else
        lastStatus_ = PQtransactionStatus(c);
    if (error)
        throw *error;
}

Result Connection::runSimple(const QString &objectName, const ParsedSql &sql) {
    Busy busy(*this);
    PGconn *c = handle();
    if (!pendingCloses_.empty())
        exchange(objectName, {}).raise();
    Result last;
    readResults(objectName, sql, PQsendQuery(c, sql.text.toUtf8().constData()) == 1, [&](Result r) {
        noteTechnicianResult(r.get());
        last = std::move(r);
    });
    return last;
}

// In pipeline mode: libpq 15 keeps single-row mode on for the next pipeline when the query ran outside it.
Result Connection::stream(const QString &objectName, const ParsedSql &sql, const WireParams &wire,
                          const std::function<void(const PGresult *)> &row) {
    Busy busy(*this);
    PGconn *c = handle();
    if (!pendingCloses_.empty())
        exchange(objectName, {}).raise();
    std::optional<DatabaseError> error;
    Result last;
    const bool sent =
        PQenterPipelineMode(c) == 1 &&
        PQsendQueryParams(c, sql.text.toUtf8().constData(), wire.count(), wire.types.data(),
                          wire.pointers.data(), wire.lengths.data(), wire.formats.data(), 0) == 1 &&
        PQsetSingleRowMode(c) == 1 && PQpipelineSync(c) == 1;
    if (!sent)
        error = failure(objectName, nullptr, {});
    while (sent && awaitResult(c)) {
        Result r(PQgetResult(c));
        const ExecStatusType status = PQresultStatus(r.get());
        if (!r) {
            if (PQstatus(c) == CONNECTION_BAD)
                break;
        } else if (status == PGRES_PIPELINE_SYNC) {
            break;
        } else if (status == PGRES_SINGLE_TUPLE) {
            if (!error) {
                try {
                    row(r.get());
                } catch (const DatabaseError &e) {
                    error = e; // the rest is still read, so that the session stays usable
                }
            }
        } else if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            last = std::move(r);
        } else if (!error) {
            error = failure(objectName, r.get(), {&sql, 0});
        }
    }
    if (PQstatus(c) == CONNECTION_BAD) {
        sessionLost();
    } else {
        if (PQexitPipelineMode(c) != 1 && !error)
            error = DatabaseError::client(ekOther, QStringLiteral("could not leave pipeline mode: %1")
                                                       .arg(QString::fromUtf8(PQerrorMessage(c)).trimmed()));
        lastStatus_ = PQtransactionStatus(c);
    }
    if (error)
        throw *error;
    return last;
}

QVariant Connection::execScalar(const QString &sql, const Params &params) {
    const ParsedSql parsed = parseSqlParams(sql);
    const WireParams wire = bindParams(parsed.names, params);
    Outcome out =
        exchange(kObjectName, {Statement{{parsed.text.toUtf8(), &wire, false, {}}, {&parsed, 0}, false}});
    out.raise();
    PGresult *r = out.results.front().get();
    monitor_.reportExecute(kObjectName, sql, PQntuples(r));
    if (PQntuples(r) == 0 || PQnfields(r) == 0 || PQgetisnull(r, 0, 0))
        return {};
    return valueOf(fieldTypeOf(PQftype(r, 0)), PQgetvalue(r, 0, 0), PQgetlength(r, 0, 0));
}

qint64 Connection::execCommand(const QString &sql, const Params &params) {
    const ParsedSql parsed = parseSqlParams(sql);
    Result r;
    if (parsed.names.isEmpty()) {
        r = runSimple(kObjectName, parsed);
    } else {
        const WireParams wire = bindParams(parsed.names, params);
        Outcome out =
            exchange(kObjectName, {Statement{{parsed.text.toUtf8(), &wire, false, {}}, {&parsed, 0}, false}});
        out.raise();
        r = std::move(out.results.front());
    }
    const qint64 rows = r ? QByteArray(PQcmdTuples(r.get())).toLongLong() : 0;
    monitor_.reportExecute(kObjectName, sql, rows);
    return rows;
}

qint64 Connection::execCommand(const QString &sql, TextMode mode) {
    if (mode == TextMode::Named)
        return execCommand(sql, Params());
    const Result r = runSimple(kObjectName, rawSql(sql));
    const qint64 rows = affectedRows(r.get());
    monitor_.reportExecute(kObjectName, sql, rows);
    return rows;
}

qint64 Connection::execOneStatement(const QString &sql) {
    const ParsedSql parsed = rawSql(sql);
    const WireParams none;
    Outcome out =
        exchange(kObjectName, {Statement{{parsed.text.toUtf8(), &none, false, {}}, {&parsed, 0}, false}});
    out.raise();
    PGresult *r = out.results.front().get();
    if (r)
        noteTechnicianResult(r);
    const qint64 rows = affectedRows(r);
    monitor_.reportExecute(kObjectName, sql, rows);
    return rows;
}

std::optional<Connection::PlanEstimate> Connection::planEstimate(const QString &sql) {
    static const QString kExplain = QStringLiteral("EXPLAIN (FORMAT JSON) ");
    const ParsedSql parsed = rawSql(sql);
    const WireParams none;
    Outcome out = exchange(kObjectName, {Statement{{(kExplain + parsed.text).toUtf8(), &none, false, {}},
                                                   {&parsed, static_cast<int>(kExplain.size())},
                                                   true}});
    if (out.error) {
        const auto &items = out.error->items();
        if (out.error->kind() == ekServerGone ||
            std::any_of(items.begin(), items.end(),
                        [](const ErrorItem &i) { return i.sqlState == QLatin1String("57014"); }))
            out.raise(); // cancelled or gone: the run ends here
        return std::nullopt;
    }
    PGresult *r = out.results.front().get();
    if (!r || PQntuples(r) == 0 || PQnfields(r) == 0)
        return std::nullopt;
    const QJsonObject plan = QJsonDocument::fromJson(QByteArray(PQgetvalue(r, 0, 0)))
                                 .array()
                                 .at(0)
                                 .toObject()
                                 .value(QLatin1String("Plan"))
                                 .toObject();
    if (!plan.contains(QLatin1String("Plan Rows")) || !plan.contains(QLatin1String("Plan Width")))
        return std::nullopt;
    return PlanEstimate{plan.value(QLatin1String("Plan Rows")).toDouble(),
                        plan.value(QLatin1String("Plan Width")).toDouble()};
}

qint64 Connection::execGuarded(const QString &objectName, const QString &sql, const Params &params) {
    const ParsedSql parsed = parseSqlParams(sql);
    const WireParams wire = bindParams(parsed.names, params);
    Outcome out =
        exchange(objectName, {Statement{{parsed.text.toUtf8(), &wire, false, {}}, {&parsed, 0}, true}});
    out.raise();
    PGresult *r = out.results.front().get();
    return r ? QByteArray(PQcmdTuples(r)).toLongLong() : 0;
}

void Connection::ensureIdle() const {
    if (waiting_)
        throw DatabaseError::client(ekOther,
                                    QStringLiteral("another command is still running on this connection"));
}

bool Connection::awaitResult(PGconn *c) {
    if (PQisBusy(c) == 0)
        return true;
    bool broken = false;
    const auto arrived = [&] {
        broken = PQconsumeInput(c) == 0;
        return broken || PQisBusy(c) == 0;
    };
    waiting_ = true;
    const auto idle = qScopeGuard([this] { waiting_ = false; });
    bool waited = false;
    if (waitHook_) {
        QTimer limit;
        limit.setSingleShot(true);
        limit.setTimerType(Qt::PreciseTimer); // a coarse timer may fire up to 5 % before the limit
        QObject::connect(&limit, &QTimer::timeout, [this] {
            timedOut_ = true;
            cancel();
        });
        if (!deadline_.isForever() && !timedOut_)
            limit.start(std::chrono::milliseconds(std::max<qint64>(0, deadline_.remainingTime())));
        waited = waitHook_({static_cast<qintptr>(PQsocket(c)), arrived, [this] { cancel(); }});
    }
    if (!waited)
        waitInPlace(c, arrived);
    return !broken;
}

void Connection::waitInPlace(PGconn *c, const std::function<bool()> &arrived) {
    do {
        const bool limited = !deadline_.isForever() && !timedOut_;
        if (!platform::waitForSocket(PQsocket(c), platform::SocketWait::Read,
                                     limited ? static_cast<int>(deadline_.remainingTime()) : -1)) {
            timedOut_ = true;
            cancel();
        }
    } while (!arrived());
}

void Connection::cancel() {
    if (!waiting_ || !conn_)
        return;
    const std::unique_ptr<PGcancel, decltype(&PQfreeCancel)> request(PQgetCancel(conn_.get()), &PQfreeCancel);
    char error[256] = {};
    if (request && PQcancel(request.get(), error, sizeof error) == 0)
        monitor_.reportError(kObjectName, QString::fromUtf8(error));
}

// First all writes go as one block: the usual apply, where none fails, costs one transaction and no
// savepoints. When one fails, the block is undone and the writes go again in the round of writeEach.
std::vector<Connection::Written> Connection::execEach(const QString &objectName,
                                                      const std::vector<Write> &writes) {
    Busy busy(*this);
    PGconn *c = handle();
    if (!pendingCloses_.empty())
        exchange(objectName, {}).raise();
    const bool ours = PQtransactionStatus(c) == PQTRANS_IDLE;
    // One prepared statement per text and parameter types: the server parses and plans each once.
    std::map<std::pair<QString, std::vector<Oid>>, QByteArray> byText;
    std::vector<QByteArray> names;
    std::vector<Pipeline::Statement> sent;
    sent.push_back({ours ? "BEGIN" : "SAVEPOINT lumivera_apply", nullptr, false, {}});
    for (const Write &w : writes) {
        const QByteArray name = "lumivera_write_" + QByteArray::number(byText.size() + 1);
        const auto [it, fresh] = byText.try_emplace({w.sql->text, w.wire->types}, name);
        if (fresh)
            sent.push_back({w.sql->text.toUtf8(), w.wire, false, name});
        names.push_back(it->second);
    }
    const std::size_t head = sent.size();
    for (std::size_t k = 0; k < writes.size(); ++k)
        sent.push_back({{}, writes[k].wire, false, names[k]});
    sent.push_back({ours ? "COMMIT" : "RELEASE SAVEPOINT lumivera_apply", nullptr, false, {}});
    std::vector<Result> results = sendEach(objectName, sent);
    // Prepared statements outlive a rolled-back transaction: those made stay for the second round.
    std::vector<QByteArray> made;
    for (std::size_t i = 1; i < head; ++i)
        if (succeeded(results[i].get()))
            made.push_back(sent[i].prepared);
    const auto deallocate = qScopeGuard([&] {
        QByteArray text;
        for (const QByteArray &name : made)
            text += "DEALLOCATE " + name + ";";
        if (!text.isEmpty() && PQstatus(c) == CONNECTION_OK)
            Result(PQexec(c, text.constData()));
    });
    const auto failedAt = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (!succeeded(results[i].get()))
                return true;
        return false;
    };
    if (!succeeded(results.front().get()))
        throw failure(objectName, results.front().get(), {});
    std::vector<Written> out;
    if (!failedAt(1, results.size())) {
        for (std::size_t k = 0; k < writes.size(); ++k)
            out.push_back({QByteArray(PQcmdTuples(results[head + k].get())).toLongLong(), {}});
        lastStatus_ = PQtransactionStatus(c);
        return out;
    }
    if (!failedAt(1, results.size() - 1))
        failWrites(objectName, results.back().get(), ours); // the COMMIT: nothing of it was written
    for (const Result &r : results)
        if (failedWith(r.get(), "57014"))
            failWrites(objectName, r.get(), ours); // cancelled: the apply stops as a whole
    undoWrites(objectName, ours);
    for (QByteArray &name : names)
        if (std::find(made.begin(), made.end(), name) == made.end())
            name.clear(); // its text did not prepare: each of its writes reports why
    return writeEach(objectName, writes, names, ours);
}

// The round, in pipeline mode, with a synchronisation point after each write: after a failure the
// server skips what follows up to the next one, and the transaction stays aborted. So every write
// opens with ROLLBACK TO the savepoint taken after the last write that succeeded: after a success
// it undoes nothing, after a failure it undoes just the failed write and the transaction goes on.
// A write that succeeds releases that savepoint and takes the next, keeping one level at a time.
std::vector<Connection::Written> Connection::writeEach(const QString &objectName,
                                                       const std::vector<Write> &writes,
                                                       const std::vector<QByteArray> &names, bool ours) {
    PGconn *c = conn_.get();
    std::vector<Pipeline::Statement> sent;
    const auto add = [&](const char *sql, bool syncAfter = false) {
        sent.push_back({sql, nullptr, syncAfter, {}});
    };
    add(ours ? "BEGIN" : "SAVEPOINT lumivera_apply");
    add("SAVEPOINT lumivera_row", true);
    const std::size_t head = sent.size();
    for (std::size_t k = 0; k < writes.size(); ++k) {
        add("ROLLBACK TO SAVEPOINT lumivera_row");
        if (names[k].isEmpty())
            sent.push_back({writes[k].sql->text.toUtf8(), writes[k].wire, false, {}});
        else
            sent.push_back({{}, writes[k].wire, false, names[k]});
        add("RELEASE SAVEPOINT lumivera_row");
        add("SAVEPOINT lumivera_row", true);
    }
    add("ROLLBACK TO SAVEPOINT lumivera_row");
    add("RELEASE SAVEPOINT lumivera_row");
    add(ours ? "COMMIT" : "RELEASE SAVEPOINT lumivera_apply");
    std::vector<Result> results = sendEach(objectName, sent);
    // A failure outside the writes (an aborted transaction of the caller's, the COMMIT) wrote nothing.
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const bool write = i >= head && i < head + 4 * writes.size() && (i - head) % 4 == 1;
        const PGresult *r = results[i].get();
        if ((!write && !succeeded(r) && !(r && PQresultStatus(r) == PGRES_PIPELINE_ABORTED && i > head)) ||
            failedWith(r, "57014"))
            failWrites(objectName, r, ours); // around the writes, or a cancel: the apply stops as a whole
    }
    lastStatus_ = PQtransactionStatus(c);
    std::vector<Written> out;
    for (std::size_t k = 0; k < writes.size(); ++k) {
        const PGresult *r = results[head + 4 * k + 1].get();
        Written w;
        if (succeeded(r))
            w.rows = QByteArray(PQcmdTuples(const_cast<PGresult *>(r))).toLongLong();
        else
            w.error = failure(objectName, r, {writes[k].sql, 0});
        out.push_back(std::move(w));
    }
    return out;
}

std::vector<Result> Connection::sendEach(const QString &objectName,
                                         const std::vector<Pipeline::Statement> &sent) {
    PGconn *c = conn_.get();
    Pipeline pipeline;
    const bool taken = pipeline.send(c, sent);
    if (taken)
        leavePipeline(pipeline);
    if (!taken || PQstatus(c) == CONNECTION_BAD) {
        const auto error = failure(objectName, nullptr, {});
        sessionLost();
        throw DatabaseError::client(ekServerGone, error.message());
    }
    return std::move(pipeline.results());
}

void Connection::failWrites(const QString &objectName, const PGresult *result, bool ours) {
    auto error = failure(objectName, result, {});
    try {
        undoWrites(objectName, ours);
    } catch (const DatabaseError &later) {
        error = error.followedBy(later);
    }
    throw error;
}

void Connection::undoWrites(const QString &objectName, bool ours) {
    PGconn *c = conn_.get();
    const PGTransactionStatusType status = PQtransactionStatus(c);
    if (status == PQTRANS_INTRANS || status == PQTRANS_INERROR) {
        const Result undo(PQexec(
            c, ours ? "ROLLBACK" : "ROLLBACK TO SAVEPOINT lumivera_apply; RELEASE SAVEPOINT lumivera_apply"));
        if (!succeeded(undo.get()))
            throw failure(objectName, undo.get(), {});
    }
    lastStatus_ = PQtransactionStatus(c);
}

Connection::Busy::Busy(Connection &c)
    : c_(c) {
    c_.ensureIdle();
    if (c_.busyDepth_++ > 0)
        return;
    c_.timedOut_ = false;
    c_.deadline_ = c_.statementTimeout_.count() > 0 ? QDeadlineTimer(c_.statementTimeout_)
                                                    : QDeadlineTimer(QDeadlineTimer::Forever);
    if (c_.busyHook_)
        c_.busyHook_(true);
}

Connection::Busy::~Busy() {
    if (--c_.busyDepth_ == 0 && c_.busyHook_)
        c_.busyHook_(false);
}

} // namespace lumivera::data
