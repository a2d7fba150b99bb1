// The database connection: a named parameter list, connect/disconnect, automatic reconnection,
// command execution with error classification, the command monitor and the busy hook.
#pragma once

#include "data/DatabaseError.h"
#include "data/Monitor.h"
#include "data/Params.h"
#include "data/SqlParams.h"

#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumivera::data {

class ConnectionCore;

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

    bool connected() const;
    // The value libpq uses for a connection keyword in the open session; empty when closed.
    QString sessionOption(const char *keyword) const;
    // false closes the session and every open result; true opens it with the current parameters.
    // A session lost on its own is reopened by the next command; when a transaction was open in it,
    // that command is not run but raises an ekServerGone error that says so.
    void setConnected(bool on);

    Monitor &monitor();
    // Called with true when database work starts and false when it ends (outermost call only).
    void setBusyHook(std::function<void(bool)> hook);

    // One wait for the server's answer, as the wait hook gets it: the hook returns once `arrived`
    // has returned true, calling it whenever `socket` is readable; `cancel` asks the server to stop.
    struct ServerWait {
        qintptr socket = -1;
        std::function<bool()> arrived;
        std::function<void()> cancel;
    };
    // Waits in a local event loop, so that the windows keep painting; false when it cannot, and the
    // layer then waits in place. While it waits, every other call on this connection raises.
    void setWaitHook(std::function<bool(const ServerWait &)> hook);
    // A limit for each piece of database work that follows (zero: none): work still waiting for the
    // server when it is reached is cancelled.
    void setStatementTimeout(std::chrono::milliseconds limit);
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

    // The layer's internals (data/ConnectionCore.h), for Query and ChangeLog.
    ConnectionCore &core() { return *core_; }

private:
    std::unique_ptr<ConnectionCore> core_;
};

} // namespace lumivera::data
