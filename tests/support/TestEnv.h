// Where the suite's throw-away servers are: read from the files their start scripts write.
#pragma once

#include <QString>

namespace lumivera::test {

struct PgServer {
    QString host;
    QString port;
    QString socketDir;
    QString superUser;
    QString user;     // the service account
    QString password; // the service account's password
    QString binDir;   // this machine's newest client programs (pg_dump, pg_restore)
    int version = 0;  // the server's major version
};

// The cluster of the test's "pgN" fixture; fails the calling test when it is not running.
const PgServer &pgServer();

// Runs one statement as the superuser over the Unix socket (test set-up only); throws on failure.
void pgAdmin(const QString &sql, const QString &database = QStringLiteral("postgres"));

// Ends a server session as the superuser and returns once the server has no such session any more
// (pg_terminate_backend's own wait came with PostgreSQL 14).
void pgTerminate(qint64 pid);

// Reads KEY=VALUE lines of a file written by a fixture script.
QString envFileValue(const QString &file, const QString &key);

// The folder the fixtures put their servers in.
QString runDir();

} // namespace lumivera::test
