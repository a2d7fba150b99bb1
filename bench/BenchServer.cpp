// What the benchmark needs around the layer: the cluster's address, child programs run to their end
// with their peak memory, resident memory of this process, medians.
#include "BenchServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <algorithm>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {

// Gives the bench programs their shared ground: the server's address, sessions on it, timed child
// programs and the median of samples. A Server filled by readServer feeds pointAt for the layer's
// Connection, connectPlain for libpq and psqlArgs for psql, so all of them reach the same cluster.
// Failures to read, connect or run are thrown as runtime_error, while residentMiB answers 0 when
// it cannot open its source. The output stream is a static local, so text from different callers
// stays in order in one buffer.
QTextStream &out() {
    static QTextStream s(stdout);
    return s;
}

Server readServer(const QString &envFile) {
    QFile f(envFile);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error("cannot read " + envFile.toStdString());
    Server s;
    s.envFile = envFile;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        // The first equals sign alone divides the line, so KEY=a=b gives the value a=b; lines
        // without one are skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (key == QLatin1String("PGLUMIVERA_PG_HOST"))
            s.host = value;
        else if (key == QLatin1String("PGLUMIVERA_PG_PORT"))
            s.port = value;
        else if (key == QLatin1String("PGLUMIVERA_PG_USER"))
            s.user = value;
        else if (key == QLatin1String("PGLUMIVERA_PG_PASSWORD"))
            s.password = value;
        else if (key == QLatin1String("PGLUMIVERA_PG_BIN"))
            s.psql = value + QStringLiteral("/psql");
    }
    // The password may be empty, since a server can admit a user without one; the other four are
    // needed to connect or to start psql.
    if (s.host.isEmpty() || s.port.isEmpty() || s.user.isEmpty() || s.psql.isEmpty())
        throw std::runtime_error(envFile.toStdString() + " lacks the server's address or user");
    return s;
}

void pointAt(lumivera::data::Connection &c, const Server &s, const QString &database) {
    c.setParam(QStringLiteral("Server"), s.host);
    c.setParam(QStringLiteral("Port"), s.port);
    c.setParam(QStringLiteral("User_Name"), s.user);
    c.setParam(QStringLiteral("Password"), s.password);
    c.setParam(QStringLiteral("Database"), database);
}

PlainConn connectPlain(const Server &s, const QString &database) {
    const QByteArray host = s.host.toUtf8(), port = s.port.toUtf8(), user = s.user.toUtf8(),
                     password = s.password.toUtf8(), dbname = database.toUtf8();
    const char *keys[] = {"host", "port", "user", "password", "dbname", nullptr};
    // These are pointers into the byte arrays above, which must live until the connect call
    // returns. Both lists end with a null, and a new key needs its value at the same index.
    const char *values[] = {host.constData(),     port.constData(),   user.constData(),
                            password.constData(), dbname.constData(), nullptr};
    // Ownership is taken before the status check because libpq wants PQfinish even for a failed
    // connection. The 0 keeps the database name literal instead of expanding it as a connection
    // string.
    PlainConn c(PQconnectdbParams(keys, values, 0), &PQfinish);
    if (PQstatus(c.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("plain session: ") + PQerrorMessage(c.get()));
    return c;
}

ChildRun runChild(const Server &server, const QString &program, const QStringList &arguments) {
    QTemporaryFile usage;
    if (!usage.open())
        throw std::runtime_error("cannot create a temporary file");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), server.password);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(QStringLiteral("/usr/bin/time"));
    // GNU time runs the program and writes its peak in KiB to the temporary file, which keeps the
    // figure apart from the program's own output.
    p.setArguments(QStringList{QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"),
                               usage.fileName(), program} +
                   arguments);
    ChildRun run;
    QElapsedTimer clock;
    clock.start();
    p.start();
    // The wait has no time limit. GNU time passes on the program's exit code, so a failed program
    // ends here and yields no timing.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(program.toStdString() +
                                 " failed: " + p.readAllStandardError().toStdString());
    run.ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    run.output = p.readAllStandardOutput();
    run.peakMiB = usage.readAll().trimmed().toDouble() / 1024.0;
    return run;
}

QStringList psqlArgs(const Server &s, const QString &database) {
    // -X leaves out the user's psqlrc, and ON_ERROR_STOP gives a failed script a non-zero exit
    // code, which runChild turns into an exception.
    return {QStringLiteral("-X"), QStringLiteral("-q"),
            QStringLiteral("-h"), s.host,
            QStringLiteral("-p"), s.port,
            QStringLiteral("-U"), s.user,
            QStringLiteral("-d"), database,
            QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")};
}

double psqlLogin(const Server &server, const QString &database, int reps) {
    std::vector<double> login;
    for (int rep = 0; rep < reps; ++rep)
        login.push_back(runChild(server, server.psql,
                                 psqlArgs(server, database) +
                                     QStringList{QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                                 QStringLiteral("-c"), QStringLiteral("SELECT 1")})
                            .ms);
    return median(login);
}

double residentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field of statm is the resident size in pages: 5120 pages of 4096 bytes are 20
    // MiB.
    const double pages = fields.size() > 1 ? fields[1].toDouble() : 0;
    return pages * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakResidentMiB() {
    rusage u{};
    // The kernel keeps this as a high-water mark for the life of the process, so earlier work
    // counts in it and it does not fall when memory is freed.
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0; // Linux reports KiB
}

// Sorts its own copy, so callers keep their samples in round order. An even count averages the
// middle two: 3, 1, 2, 10 gives 2.5, and no samples give 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty())
        return 0;
    const std::size_t mid = v.size() / 2;
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

QString seconds(double ms) {
    return QString::number(ms / 1000.0, 'f', 3) + QStringLiteral(" s");
}

QString mib(double v) {
    return QString::number(v, 'f', 1) + QStringLiteral(" MiB");
}

QString verdict(bool ok) {
    return ok ? QStringLiteral("PASS") : QStringLiteral("MISS");
}

QString pairs(const std::vector<double> &ratios) {
    QStringList items;
    for (double v : ratios)
        items << QString::number(v, 'f', 2);
    return items.join(QLatin1Char(' ')) + QStringLiteral(" -> ") + QString::number(median(ratios), 'f', 2) +
           QLatin1Char('x');
}

} // namespace bench
