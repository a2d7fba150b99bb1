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

// The cluster of the "pg" fixture; fails the calling test when it is not running.
const PgServer &pgServer();

// Runs one statement as the superuser over the Unix socket (test set-up only); throws on failure.
void pgAdmin(const QString &sql, const QString &database = QStringLiteral("postgres"));

// Reads KEY=VALUE lines of a file written by a fixture script.
QString envFileValue(const QString &file, const QString &key);

// The folder the fixtures put their servers in.
QString runDir();

} // namespace lumivera::test
