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
    QString binDir;
};

// The cluster of the "pg" fixture, or the private one that PGLUMIVERA_TEST_PG_CLUSTER names (a folder
// of the run folder, started by a fixture of its own); fails the calling test when it is not running.
const PgServer &pgServer();

// Restarts that cluster (a fast shutdown: every session is ended) and waits until it takes
// connections again. Only for a private cluster: the suite's tests share the "pg" one.
void restartPgServer();

// Runs one statement as the superuser over the Unix socket (test set-up only); throws on failure.
void pgAdmin(const QString &sql, const QString &database = QStringLiteral("postgres"));

// Reads KEY=VALUE lines of a file written by a fixture script.
QString envFileValue(const QString &file, const QString &key);

// The folder the fixtures put their servers in.
QString runDir();

} // namespace lumivera::test
