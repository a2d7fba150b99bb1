// Where the suite's throw-away servers are: read from the files their start scripts write.
#include "TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <QTextStream>
#include <libpq-fe.h>
#include <memory>
#include <stdexcept>

namespace lumivera::test {

QString runDir() {
    const QString dir = qEnvironmentVariable("PGLUMIVERA_TEST_RUN_DIR");
    // ctest sets both; without its own settings file a test would write into the user's.
    if (dir.isEmpty() || qEnvironmentVariableIsEmpty("PGLUMIVERA_SETTINGS"))
        throw std::runtime_error(
            "PGLUMIVERA_TEST_RUN_DIR or PGLUMIVERA_SETTINGS is not set: run the tests through ctest");
    return dir;
}

QString envFileValue(const QString &file, const QString &key) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error(("cannot read " + file).toStdString());
    QTextStream in(&f);
    const QString prefix = key + QLatin1Char('=');
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    throw std::runtime_error(("no " + key + " in " + file).toStdString());
}

namespace {

QString clusterDir() {
    const QString name = qEnvironmentVariable("PGLUMIVERA_TEST_PG_CLUSTER", QStringLiteral("pg"));
    return runDir() + QLatin1Char('/') + name;
}

} // namespace

const PgServer &pgServer() {
    static const PgServer server = [] {
        const QString file = clusterDir() + QStringLiteral("/pg.env");
        auto v = [&](const char *key) { return envFileValue(file, QString::fromLatin1(key)); };
        return PgServer{v("PGLUMIVERA_PG_HOST"),      v("PGLUMIVERA_PG_PORT"), v("PGLUMIVERA_PG_SOCKET"),
                        v("PGLUMIVERA_PG_SUPERUSER"), v("PGLUMIVERA_PG_USER"), v("PGLUMIVERA_PG_PASSWORD"),
                        v("PGLUMIVERA_PG_BIN")};
    }();
    return server;
}

void restartPgServer() {
    if (!qEnvironmentVariableIsSet("PGLUMIVERA_TEST_PG_CLUSTER"))
        throw std::runtime_error("restartPgServer: the test has no private cluster");
    const QString data = clusterDir() + QStringLiteral("/data");
    const QString pgCtl = pgServer().binDir + QStringLiteral("/pg_ctl");
    const QStringList arguments{QStringLiteral("-D"), data,
                                QStringLiteral("-l"), clusterDir() + QStringLiteral("/server.log"),
                                QStringLiteral("-m"), QStringLiteral("fast"),
                                QStringLiteral("-w"), QStringLiteral("-t"),
                                QStringLiteral("60"), QStringLiteral("restart")};
    // The server runs as the owner of its folder (not root, which pg_ctl refuses to be).
    QTemporaryFile mine;
    if (!mine.open())
        throw std::runtime_error("restartPgServer: no temporary file");
    const QString owner = QFileInfo(data).owner();
    QProcess p;
    if (owner == QFileInfo(mine.fileName()).owner())
        p.start(pgCtl, arguments);
    else
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), owner, QStringLiteral("--"), pgCtl} + arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("restartPgServer: pg_ctl restart failed: " +
                                 p.readAllStandardError().toStdString());
}

void pgAdmin(const QString &sql, const QString &database) {
    const PgServer &s = pgServer();
    const QByteArray host = s.socketDir.toUtf8(), port = s.port.toUtf8(), user = s.superUser.toUtf8(),
                     db = database.toUtf8();
    const char *keys[] = {"host", "port", "user", "dbname", nullptr};
    const char *values[] = {host.constData(), port.constData(), user.constData(), db.constData(), nullptr};
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdbParams(keys, values, 0), &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("admin connection failed: ") + PQerrorMessage(conn.get()));
    std::unique_ptr<PGresult, decltype(&PQclear)> res(PQexec(conn.get(), sql.toUtf8().constData()), &PQclear);
    const auto status = PQresultStatus(res.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(std::string("admin statement failed: ") + PQerrorMessage(conn.get()));
}

} // namespace lumivera::test
