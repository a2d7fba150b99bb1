// The database connection: a named parameter list, connect/disconnect, automatic reconnection,
// command execution with error classification, the command monitor and the busy hook.
#pragma once

#include "data/DatabaseError.h"
#include "data/Handles.h"
#include "data/Monitor.h"
#include "data/Params.h"

#include <QSocketNotifier>
#include <QString>
#include <QVariant>
#include <functional>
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
    // "Server", "Port", "Database", "LoginTimeout" (seconds), "MonitorBy", "ExtendedMetadata".
    // Each reaches libpq as one keyword value, never as part of a connection string.
    QString param(const QString &name) const;
    void setParam(const QString &name, const QString &value);
    void removeParam(const QString &name);

    bool connected() const;
    // false closes the session and every open result; true opens it with the current parameters.
    void setConnected(bool on);

    Monitor &monitor() { return monitor_; }
    // Called with true when database work starts and false when it ends (outermost call only).
    void setBusyHook(std::function<void(bool)> hook) { busyHook_ = std::move(hook); }

    // A single-value statement: the first column of the first row, or a null value without rows.
    QVariant execScalar(const QString &sql, const Params &params = {});
    // A command: the number of rows it affected. Without parameters the text may hold several
    // statements; the count is that of the last one.
    qint64 execCommand(const QString &sql, const Params &params = {});

    // For the layer's own classes.
    bool extendedMetadata() const;
    QString newCursorName();
    PGconn *handle();                               // the open session, connecting first when it is closed
    PGconn *session() const { return conn_.get(); } // the session as it is, null when closed
    // Runs one statement and throws on failure; `wire` null uses the simple protocol.
    Result run(const QString &objectName, const QByteArray &sql, const WireParams *wire);
    // Turns a failed result into an exception, closing the session first when it was lost.
    [[noreturn]] void fail(const QString &objectName, const PGresult *result);
    void attach(Query *query);
    void detach(Query *query);
    // A query has a FETCH on its way. It is collected before the session does anything else, and as
    // soon as it has arrived when an event loop runs: the server then never waits, with a
    // transaction open, for the client to read a page.
    void setReadingAhead(Query *query);
    void finishReadAhead();

    class Busy {
    public:
        explicit Busy(Connection &c);
        ~Busy();
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;

    private:
        Connection &c_;
    };

private:
    void open();
    void dropSession();

    std::vector<std::pair<QString, QString>> params_;
    Conn conn_;
    Monitor monitor_;
    std::function<void(bool)> busyHook_;
    int busyDepth_ = 0;
    quint64 cursorCounter_ = 0;
    std::vector<Query *> queries_;
    Query *readingAhead_ = nullptr;
    std::unique_ptr<QSocketNotifier> arrival_; // watches the session's socket while a page is on its way
};

} // namespace lumivera::data
