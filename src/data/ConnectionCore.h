// What a Connection is made of: the session, its guarded round trips, the page read ahead, the waits.
// Internal to the layer: Query and ChangeLog work through it, everyone else through Connection.
#pragma once

#include "data/Connection.h"
#include "data/DatabaseError.h"
#include "data/Handles.h"
#include "data/Monitor.h"
#include "data/OriginCatalog.h"
#include "data/Pipeline.h"
#include "data/SqlParams.h"

#include <QDeadlineTimer>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class QSocketNotifier;

namespace lumivera::data {

class Query;

// The object name of the connection's own commands, as the monitor shows them.
inline const QString kConnectionName = QStringLiteral("Connection");

inline bool succeeded(const PGresult *r) {
    const ExecStatusType s = PQresultStatus(r);
    return r && (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK);
}

inline bool failedWith(const PGresult *r, const char *sqlState) {
    return r && PQresultStatus(r) == PGRES_FATAL_ERROR &&
           qstrcmp(PQresultErrorField(r, PG_DIAG_SQLSTATE), sqlState) == 0;
}

// A statement of a round trip and what its errors speak of.
struct RoundStatement {
    Pipeline::Statement sent;
    StatementSource source;
    bool layers = true; // the layer's own: inside a transaction a savepoint guards it

    static RoundStatement own(const QByteArray &sql) { return {{sql, nullptr, false, {}}, {}, true}; }
};

struct RoundOutcome {
    std::vector<Result> results; // one per statement, null where none came
    std::optional<DatabaseError> error;
    std::size_t failed = 0; // index of the statement that failed first
    void raise() const {
        if (error)
            throw *error;
    }
};

class ConnectionCore {
public:
    ConnectionCore();
    ~ConnectionCore();
    ConnectionCore(const ConnectionCore &) = delete;
    ConnectionCore &operator=(const ConnectionCore &) = delete;

    // The outermost one starts the work's deadline and tells the busy hook.
    class Busy {
    public:
        explicit Busy(ConnectionCore &c);
        ~Busy();
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;

    private:
        ConnectionCore &c_;
    };

    // The session.
    QString param(const QString &name) const;
    void setParam(const QString &name, const QString &value);
    bool connected() const;
    QString sessionOption(const char *keyword) const;
    QString parameterStatus(const char *name) const;
    void setConnected(bool on);
    bool extendedMetadata() const;
    PGconn *handle(); // the open session, connecting first when it is closed
    PGconn *conn() const { return conn_.get(); }
    bool inTransaction() const;
    // Notes the session's transaction status, as the next lost session needs it.
    void noteStatus() { lastStatus_ = PQtransactionStatus(conn_.get()); }
    QString newCursorName();
    void attach(Query *query);
    void detach(Query *query);
    void deferClose(const QString &cursor);
    Monitor &monitor() { return monitor_; }
    OriginCatalog &catalog() { return catalog_; }
    // Turns a failed result into an exception, closing the session first when it was lost.
    DatabaseError failure(const QString &objectName, const PGresult *result, const StatementSource &source);
    // The session could not take a command: whatever state it is in, it is no longer ours to use.
    [[noreturn]] void serverGone(const QString &objectName);
    // After the technician's commands: what ended a transaction and what changed the catalogue.
    void noteTechnicianResult(const PGresult *result);

    // Runs the statements in one round trip, after the CLOSEs put off until now. Inside the
    // technician's transaction the layer's statements run under a savepoint, rolled back to when
    // one fails, so that they never leave that transaction aborted.
    RoundOutcome exchange(const QString &objectName, std::vector<RoundStatement> statements);
    // Sends the CLOSEs put off until now, when there are any, before a command of another kind.
    void flushCloses(const QString &objectName);
    // Waits for the rest of a round and leaves pipeline mode; the session is dropped when it cannot.
    void leavePipeline(Pipeline &pipeline);
    // Pipeline mode could not be left: the session is dropped and the error raised.
    [[noreturn]] void pipelineStuck();

    // Sends a page asked for ahead; only its arrival is taken in while an event loop runs, and it
    // reaches `query` at the next synchronous call.
    void sendAhead(Query *query, std::vector<RoundStatement> statements);
    void finishReadAhead();
    // Whether the page of `query` asked for ahead is still arriving.
    bool readingAhead(const Query *query) const { return ahead_.query == query && !ahead_.arrived; }
    // Whether it has come whole: taking it in waits for nothing.
    bool aheadArrived(const Query *query) const { return ahead_.query == query && ahead_.arrived; }
    bool aheadInFlight() const { return ahead_.query != nullptr; }
    // Whether the page on its way, of whichever query, has come whole.
    bool anyAheadArrived() const { return ahead_.query != nullptr && ahead_.arrived; }
    // A text in the simple protocol (several statements allowed); the last result.
    Result runSimple(const QString &objectName, const ParsedSql &sql);
    // A technician's statement whose rows reach `row` one at a time (single-row mode); the final,
    // empty result, which describes the columns.
    Result stream(const QString &objectName, const ParsedSql &sql, const WireParams &wire,
                  const std::function<void(const PGresult *)> &row);
    // Runs `fetch` (a FETCH of the layer's) `count` times in a row, a few on their way at once so
    // that the server never waits for the client, and hands each page to `page` as it arrives. Each
    // FETCH commits on its own: outside the technician's transaction only. What `page` throws stops
    // the stream and is raised once the session is settled, like the first failure of a FETCH.
    void fetchPages(const QString &objectName, const QByteArray &fetch, qint64 count,
                    const std::function<void(Result)> &page);

    // Waiting and cancel.
    void setBusyHook(std::function<void(bool)> hook) { busyHook_ = std::move(hook); }
    void setWaitHook(std::function<bool(const Connection::ServerWait &)> hook) {
        waitHook_ = std::move(hook);
    }
    void setStatementTimeout(std::chrono::milliseconds limit) { statementTimeout_ = limit; }
    void setAtRestHook(std::function<bool()> hook) { atRestHook_ = std::move(hook); }
    void setReopenedHook(std::function<void()> hook) { reopenedHook_ = std::move(hook); }
    // No database work under way and, as the program's hook tells, nothing held across an event loop.
    bool atRest() const { return busyDepth_ == 0 && !waiting_ && (!atRestHook_ || atRestHook_()); }
    // Raises while a command waits for the server: the one connection runs one command at a time.
    void ensureIdle() const;
    // Waits until a result can be read without blocking: the one place a command waits for the
    // server. False when the session broke.
    bool awaitResult(PGconn *c);
    // Waits, as awaitResult does, until libpq has sent all it holds for the server: a sender of much
    // data lets it go while the server works. False when the session broke.
    bool flushOut(PGconn *c);
    // A layer's own command that puts the session right (a rollback, a DEALLOCATE), waited for like
    // every command; its last result, null when the session could not take it. Raises nothing.
    Result recover(const char *sql);
    // Sends the server a request to stop the command waited for, from a worker thread (the request
    // connects to the server and blocks); the wait of that command ends only once it has been sent.
    void cancel();
    bool busy() const { return busyDepth_ > 0 || waiting_; }

private:
    // One round trip as sent: the caller's statements with the put-off CLOSEs and the guard.
    struct Round {
        std::vector<RoundStatement> statements; // as the caller gave them
        std::vector<RoundStatement> all;        // as sent
        std::vector<std::size_t> callers;       // index in `all` of each of `statements`
        std::vector<QString> closes;            // the CLOSEs sent, from index closesAt of `all`
        std::size_t closesAt = 0;
        std::size_t guardEnd = 0; // statements of `all` before it are under the savepoint
        bool guarded = false;
    };

    void open();
    static void noticeReceived(void *arg, const PGresult *notice);
    void dropSession(bool lost);
    void sessionLost();
    // One wait for the socket to be `ready`, until `done` says so: through the wait hook, or in place
    // when there is none; with the work's deadline and the technician's cancel.
    void awaitServer(PGconn *c, platform::SocketWait ready, const std::function<bool()> &done);
    void waitInPlace(PGconn *c, platform::SocketWait ready, const std::function<bool()> &arrived);
    // Waits for the socket of a session being opened to be ready, through the wait hook or in place;
    // false at the deadline or when the technician gave up (`gaveUp`).
    bool awaitSocket(PGconn *c, platform::SocketWait ready, const QDeadlineTimer &deadline, bool &gaveUp);
    // Waits, through the wait hook, until the cancel request sent last has gone, and reports its failure.
    void finishCancel();
    Round prepare(std::vector<RoundStatement> statements);
    void launch(Pipeline &pipeline, const Round &round);
    // Whether the round can go as one simple-protocol text: no parameters, one statement per text.
    static bool plainText(const Round &round);
    // The round as one text; one result per statement, an aborted one for those it never reached.
    std::vector<Result> sendText(const QString &objectName, Round &round);
    // Reads the round's results; `retry` tells that nothing of it took effect and it should be sent again.
    RoundOutcome settle(const QString &objectName, const Round &round, std::vector<Result> results,
                        bool &retry);
    // Reads the results of a command sent outside pipeline mode (`sent` false when sending failed),
    // handing every successful one to `each`; raises the first failure once all have been read.
    void readResults(const QString &objectName, const ParsedSql &sql, bool sent,
                     const std::function<void(Result)> &each);
    void abandonCopy(PGconn *c, ExecStatusType status);

    std::vector<std::pair<QString, QString>> params_;
    Conn conn_;
    Monitor monitor_;
    std::function<void(bool)> busyHook_;
    std::function<bool(const Connection::ServerWait &)> waitHook_;
    std::function<bool()> atRestHook_;
    std::chrono::milliseconds statementTimeout_{0};
    QDeadlineTimer deadline_; // of the work under way, from the outermost Busy
    bool waiting_ = false;    // a command waits for the server
    bool timedOut_ = false;   // the work under way was cancelled at its deadline
    int busyDepth_ = 0;
    quint64 cursorCounter_ = 0;
    std::vector<Query *> queries_;
    std::vector<QString> pendingCloses_;                // cursors to close in the next round trip
    PGTransactionStatusType lastStatus_ = PQTRANS_IDLE; // as last seen on the open session
    bool lost_ = false; // the session was lost on its own: the next one is a reopening
    bool lostInTransaction_ = false;
    std::function<void()> reopenedHook_;
    QString farewell_; // the server's last words on the open session, when it said it was ending it
    PQnoticeReceiver defaultNotice_ = nullptr;
    OriginCatalog catalog_;

    struct ReadAhead {
        Query *query = nullptr; // null when no page is on its way
        Pipeline pipeline;
        Round round;
        bool arrived = false; // everything has been read from the session
    } ahead_;
    std::unique_ptr<QSocketNotifier> arrival_; // watches the session's socket while a page is on its way

    struct CancelRequest {
        std::atomic<bool> done{false};
        bool sent = false;    // read once `done`
        char error[256] = {}; // why not
    };
    std::shared_ptr<CancelRequest> cancelling_; // the request last sent, until its wait ended
    std::jthread canceller_;
};

} // namespace lumivera::data
