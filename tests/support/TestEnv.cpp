// Where the suite's throw-away servers are: read from the files their start scripts write.
#include "TestEnv.h"

#include <QFile>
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

const PgServer &pgServer() {
    static const PgServer server = [] {
        // ctest names the server version of the run: one test program runs against each.
        const QString version = qEnvironmentVariable("PGLUMIVERA_TEST_PG_VERSION");
        if (version.isEmpty())
            throw std::runtime_error("PGLUMIVERA_TEST_PG_VERSION is not set: run the tests through ctest");
        const QString file = runDir() + QStringLiteral("/pg") + version + QStringLiteral("/pg.env");
        auto v = [&](const char *key) { return envFileValue(file, QString::fromLatin1(key)); };
        return PgServer{v("PGLUMIVERA_PG_HOST"),   v("PGLUMIVERA_PG_PORT"),
                        v("PGLUMIVERA_PG_SOCKET"), v("PGLUMIVERA_PG_SUPERUSER"),
                        v("PGLUMIVERA_PG_USER"),   v("PGLUMIVERA_PG_PASSWORD"),
                        v("PGLUMIVERA_PG_BIN"),    v("PGLUMIVERA_PG_VERSION").toInt()};
    }();
    return server;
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

void pgTerminate(qint64 pid) {
    const QString id = QString::number(pid);
    pgAdmin("DO $$ BEGIN PERFORM pg_terminate_backend(" + id +
            "); FOR i IN 1..1000 LOOP PERFORM pg_stat_clear_snapshot();"
            " EXIT WHEN NOT EXISTS (SELECT FROM pg_stat_activity WHERE pid = " +
            id +
            "); PERFORM pg_sleep(0.01); END LOOP;"
            " IF EXISTS (SELECT FROM pg_stat_activity WHERE pid = " +
            id + ") THEN RAISE 'session % outlived its end', " + id + "; END IF; END $$");
}

} // namespace lumivera::test
