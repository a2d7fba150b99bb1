// The database connection: a named parameter list, connect/disconnect, automatic reconnection,
// command execution with error classification, the command monitor and the busy hook.
#pragma once

#include "data/DatabaseError.h"
#include "data/Handles.h"
#include "data/Monitor.h"
#include "data/OriginCatalog.h"
#include "data/Params.h"
#include "data/Pipeline.h"
#include "data/SqlParams.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lumivera::data {

class Query;

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Parameters by name, case-insensitive: "DriverID" (must be "PG"), "User_Name", "Password",
    // "Server", "Port", "Database", "LoginTimeout" (seconds), "MonitorBy", "ExtendedMetadata",
    // "KeepAliveIdle", "KeepAliveInterval" (seconds) and "KeepAliveCount" (TCP keepalives: 60, 10, 3
    // unless set). Each reaches libpq as one keyword value, never as part of a connection string.
    QString param(const QString &name) const;
    void setParam(const QString &name, const QString &value);
    void removeParam(const QString &name);

    bool connected() const;
    // The value libpq uses for a connection keyword in the open session; empty when closed.
    QString sessionOption(const char *keyword) const;
    // false closes the session and every open result; true opens it with the current parameters.
    // A session lost on its own is reopened by the next command; when a transaction was open in it,
    // that command is not run but raises an ekServerGone error that says so.
    void setConnected(bool on);

    Monitor &monitor() { return monitor_; }
    // Called with true when database work starts and false when it ends (outermost call only).
    void setBusyHook(std::function<void(bool)> hook) { busyHook_ = std::move(hook); }

    // One wait for the server's answer, as the wait hook gets it: the hook returns once `arrived`
    // has returned true, calling it whenever `socket` is readable; `cancel` asks the server to stop.
    struct ServerWait {
        qintptr socket = -1;
        std::function<bool()> arrived;
        std::function<void()> cancel;
    };
    // Waits in a local event loop, so that the windows keep painting; false when it cannot, and the
    // layer then waits in place. While it waits, every other call on this connection raises.
    void setWaitHook(std::function<bool(const ServerWait &)> hook) { waitHook_ = std::move(hook); }
    // A limit for each piece of database work that follows (zero: none): work still waiting for the
    // server when it is reached is cancelled.
    void setStatementTimeout(std::chrono::milliseconds limit) { statementTimeout_ = limit; }
    // Asks the server to stop the command this connection waits for; nothing when none is waited for.
    void cancel();

    // A single-value statement: the first column of the first row, or a null value without rows.
    QVariant execScalar(const QString &sql, const Params &params = {});
    // A command: the number of rows it affected. Without parameters the text may hold several
    // statements; the count is that of the last one.
    qint64 execCommand(const QString &sql, const Params &params = {});
    // The text sent untouched (TextMode::Raw: no :name binding), as the technician typed it.
    qint64 execCommand(const QString &sql, TextMode mode);
    // The text sent untouched as one statement over the extended protocol: the server refuses a text
    // of several statements.
    qint64 execOneStatement(const QString &sql);

    // The planner's estimate for a text of one statement, planned and not run.
    struct PlanEstimate {
        double rows = 0;
        double width = 0; // average bytes per row
        double bytes() const { return rows * width; }
    };
    // Empty when the planner cannot explain the text (a utility statement, a syntax error); inside a
    // transaction a savepoint keeps that failure from aborting it. A cancel or a lost session raises.
    std::optional<PlanEstimate> planEstimate(const QString &sql);

private:
    friend class Query;
    friend class ChangeLog;

    class Busy {
    public:
        explicit Busy(Connection &c);
        ~Busy();
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;

    private:
        Connection &c_;
    };

    // A statement of a round trip and what its errors speak of.
    struct Statement {
        Pipeline::Statement sent;
        StatementSource source;
        bool layers = true; // the layer's own: inside a transaction a savepoint guards it
    };
    struct Outcome {
        std::vector<Result> results; // one per statement, null where none came
        std::optional<DatabaseError> error;
        std::size_t failed = 0; // index of the statement that failed first
        void raise() const {
            if (error)
                throw *error;
        }
    };

    static Statement own(const QByteArray &sql) { return {{sql, nullptr, false, {}}, {}, true}; }
    // Raises while a command waits for the server: the one connection runs one command at a time.
    void ensureIdle() const;
    // Waits until a result can be read without blocking: the one place a command waits for the
    // server. False when the session broke.
    bool awaitResult(PGconn *c);
    void waitInPlace(PGconn *c, const std::function<bool()> &arrived);
    bool extendedMetadata() const;
    void open();
    void dropSession(bool lost);
    void sessionLost();
    PGconn *handle(); // the open session, connecting first when it is closed
    bool inTransaction() const;
    QString newCursorName();
    void attach(Query *query);
    void detach(Query *query);

    // Runs the statements in one round trip, after the CLOSEs put off until now. Inside the
    // technician's transaction the layer's statements run under a savepoint, rolled back to when
    // one fails, so that they never leave that transaction aborted.
    Outcome exchange(const QString &objectName, std::vector<Statement> statements);
    // A layer's own command with :name parameters, under a savepoint inside a transaction; its row count.
    qint64 execGuarded(const QString &objectName, const QString &sql, const Params &params);
    // What one of the writes of execEach did: its row count, or why it wrote nothing.
    struct Written {
        qint64 rows = 0;
        std::optional<DatabaseError> error;
    };
    struct Write {
        const ParsedSql *sql;
        const WireParams *wire;
    };
    // The layer's own writes in one round trip and one transaction (the caller's when one is open),
    // each under a savepoint of its own, so that one that fails undoes only itself.
    std::vector<Written> execEach(const QString &objectName, const std::vector<Write> &writes);
    // The writes again, each under its own savepoint; `names` their prepared statements (empty: none).
    std::vector<Written> writeEach(const QString &objectName, const std::vector<Write> &writes,
                                   const std::vector<QByteArray> &names, bool ours);
    std::vector<Result> sendEach(const QString &objectName, const std::vector<Pipeline::Statement> &sent);
    // Raises the failure of a statement around the writes, rolling back the transaction when it is ours.
    [[noreturn]] void failWrites(const QString &objectName, const PGresult *result, bool ours);
    // Undoes every write of the apply: the transaction when it is ours, else back to its savepoint.
    void undoWrites(const QString &objectName, bool ours);
    // Sends a page asked for ahead; only its arrival is taken in while an event loop runs, and it
    // reaches `query` at the next synchronous call.
    void sendAhead(Query *query, std::vector<Statement> statements);
    void finishReadAhead();
    // A text in the simple protocol (several statements allowed); the last result.
    Result runSimple(const QString &objectName, const ParsedSql &sql);
    // A technician's statement whose rows reach `row` one at a time (single-row mode); the final,
    // empty result, which describes the columns.
    Result stream(const QString &objectName, const ParsedSql &sql, const WireParams &wire,
                  const std::function<void(const PGresult *)> &row);
    // Reads the results of a command sent outside pipeline mode (`sent` false when sending failed),
    // handing every successful one to `each`; raises the first failure once all have been read.
    void readResults(const QString &objectName, const ParsedSql &sql, bool sent,
                     const std::function<void(Result)> &each);
    void deferClose(const QString &cursor);
    // Turns a failed result into an exception, closing the session first when it was lost.
    DatabaseError failure(const QString &objectName, const PGresult *result, const StatementSource &source);
    // After the technician's commands: what ended a transaction and what changed the catalogue.
    void noteTechnicianResult(const PGresult *result);

    // One round trip as sent: the caller's statements with the put-off CLOSEs and the guard.
    struct Round {
        std::vector<Statement> statements; // as the caller gave them
        std::vector<Statement> all;        // as sent
        std::vector<std::size_t> callers;  // index in `all` of each of `statements`
        std::vector<QString> closes;       // the CLOSEs sent, from index closesAt of `all`
        std::size_t closesAt = 0;
        std::size_t guardEnd = 0; // statements of `all` before it are under the savepoint
        bool guarded = false;
    };
    Round prepare(std::vector<Statement> statements);
    void launch(Pipeline &pipeline, const Round &round);
    // Whether the round can go as one simple-protocol text: no parameters, one statement per text.
    static bool plainText(const Round &round);
    // The round as one text; one result per statement, an aborted one for those it never reached.
    std::vector<Result> sendText(const QString &objectName, Round &round);
    // Reads the round's results; `retry` tells that nothing of it took effect and it should be sent again.
    Outcome settle(const QString &objectName, const Round &round, std::vector<Result> results, bool &retry);
    void leavePipeline(Pipeline &pipeline);

    std::vector<std::pair<QString, QString>> params_;
    Conn conn_;
    Monitor monitor_;
    std::function<void(bool)> busyHook_;
    std::function<bool(const ServerWait &)> waitHook_;
    std::chrono::milliseconds statementTimeout_{0};
    QDeadlineTimer deadline_; // of the work under way, from the outermost Busy
    bool waiting_ = false;    // a command waits for the server
    bool timedOut_ = false;   // the work under way was cancelled at its deadline
    int busyDepth_ = 0;
    quint64 cursorCounter_ = 0;
    std::vector<Query *> queries_;
    std::vector<QString> pendingCloses_;                // cursors to close in the next round trip
    PGTransactionStatusType lastStatus_ = PQTRANS_IDLE; // as last seen on the open session
    bool lostInTransaction_ = false;
    OriginCatalog catalog_;

    struct ReadAhead {
        Query *query = nullptr; // null when no page is on its way
        Pipeline pipeline;
        Round round;
        bool arrived = false; // everything has been read from the session
    } ahead_;
    std::unique_ptr<QSocketNotifier> arrival_; // watches the session's socket while a page is on its way
};

} // namespace lumivera::data
