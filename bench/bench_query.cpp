// Benchmark of the data-access layer against psql on the same server: time to the first page with
// the exact row count, time to walk every row, peak resident memory, and no open transaction
// between fetches. bench/run creates the data and calls this program.
#include "data/Connection.h"
#include "data/Query.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QTextStream>
#include <algorithm>
#include <array>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using lumivera::data::Connection;
using lumivera::data::DatabaseError;
using lumivera::data::Params;
using lumivera::data::Query;

// The same page size for the layer, psql's cursor reference and psql's FETCH_COUNT.
constexpr int kPageSize = 1000;
// Checkpoints per walk: RSS sample plus a look at pg_stat_activity from a second session.
constexpr qint64 kCheckpoints = 20;

const std::array<QString, 2> kQueries = {QStringLiteral("SELECT * FROM big"),
                                         QStringLiteral("SELECT * FROM big ORDER BY unindexed")};

QTextStream &out() {
    static QTextStream s(stdout);
    return s;
}

struct Server {
    QString envFile; // handed on to the measuring processes, which read the password themselves
    QString host;
    QString port;
    QString user;
    QString password;
    QString psql;
};

// DIR/pg.env as scripts/pg-cluster writes it: KEY=VALUE lines.
Server readServer(const QString &envFile) {
    QFile f(envFile);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error("cannot read " + envFile.toStdString());
    Server s;
    s.envFile = envFile;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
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
    if (s.host.isEmpty() || s.port.isEmpty() || s.user.isEmpty() || s.psql.isEmpty())
        throw std::runtime_error(envFile.toStdString() + " lacks the server's address or user");
    return s;
}

void pointAt(Connection &c, const Server &s, const QString &database) {
    c.setParam(QStringLiteral("Server"), s.host);
    c.setParam(QStringLiteral("Port"), s.port);
    c.setParam(QStringLiteral("User_Name"), s.user);
    c.setParam(QStringLiteral("Password"), s.password);
    c.setParam(QStringLiteral("Database"), database);
}

double residentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    const double pages = fields.size() > 1 ? fields[1].toDouble() : 0;
    return pages * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakResidentMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0; // Linux reports KiB
}

// One measurement of the layer, in a process of its own so that its peak RSS is its own.
struct OursRun {
    double openMs = 0;
    double walkMs = 0;
    qint64 count = 0;
    qint64 bytes = 0;
    double peakMiB = 0;
    std::vector<double> rssMiB;
    int checks = 0;
    int idle = 0;
    qint64 nextRow = 0; // where the walk stands, for the report of a failed check
};

OursRun measureOurs(const Server &server, const QString &database, const QString &sql) {
    Connection c;
    pointAt(c, server, database);
    c.setConnected(true);
    Params self;
    self.byName(QStringLiteral("pid"))
        .setAsInteger(c.execScalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong());
    Connection observer;
    pointAt(observer, server, database);
    observer.setConnected(true);

    OursRun run;
    qint64 pausedNs = 0;
    QElapsedTimer clock;
    Query q(c, QStringLiteral("QryBench"));
    q.setPageSize(kPageSize);
    q.setSQL(sql);
    // Runs between two fetches; its own time is taken out of the walk.
    const auto checkpoint = [&] {
        QElapsedTimer pause;
        pause.start();
        // "Between fetches": once the page the layer asked for ahead has arrived, as it does in the
        // program's event loop while the technician reads.
        while (q.readingAhead())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        run.rssMiB.push_back(residentMiB());
        const QString state =
            observer
                .execScalar(
                    QStringLiteral("SELECT state || CASE WHEN xact_start IS NULL AND backend_xmin IS NULL"
                                   " THEN '' ELSE ' with a transaction' END"
                                   " FROM pg_stat_activity WHERE pid = :pid"),
                    self)
                .toString();
        ++run.checks;
        if (state == QLatin1String("idle"))
            ++run.idle;
        else
            QTextStream(stderr) << "bench_query: before row " << run.nextRow << " the session was '" << state
                                << "'" << Qt::endl;
        pausedNs += pause.nsecsElapsed();
    };

    clock.start();
    q.open();
    run.count = q.recordCount();
    const qint64 openNs = clock.nsecsElapsed();
    checkpoint();

    const int columns = static_cast<int>(q.fields().size());
    // A multiple of the page size, so each checkpoint falls between two fetches.
    const qint64 every = std::max<qint64>(1, run.count / kCheckpoints / kPageSize) * kPageSize;
    for (qint64 row = 0; row < run.count; ++row) {
        if (row > 0 && row % every == 0) {
            run.nextRow = row;
            checkpoint();
        }
        for (int column = 0; column < columns; ++column)
            run.bytes += q.asString(row, column).size();
    }
    const qint64 walkNs = clock.nsecsElapsed() - openNs - pausedNs;
    run.nextRow = run.count;
    checkpoint();
    run.peakMiB = peakResidentMiB();
    q.close();
    run.openMs = static_cast<double>(openNs) / 1e6;
    run.walkMs = static_cast<double>(walkNs) / 1e6;
    return run;
}

void printOurs(const OursRun &r) {
    QStringList rss;
    for (double v : r.rssMiB)
        rss << QString::number(v, 'f', 1);
    out() << "open_ms=" << r.openMs << " walk_ms=" << r.walkMs << " count=" << r.count << " bytes=" << r.bytes
          << " peak_mib=" << r.peakMiB << " checks=" << r.checks << " idle=" << r.idle
          << " rss_mib=" << rss.join(QLatin1Char(',')) << Qt::endl;
}

OursRun parseOurs(const QByteArray &line) {
    OursRun r;
    for (const QByteArray &item : line.trimmed().split(' ')) {
        const qsizetype eq = item.indexOf('=');
        const QByteArray key = item.left(eq);
        const QByteArray value = item.mid(eq + 1);
        if (key == "open_ms")
            r.openMs = value.toDouble();
        else if (key == "walk_ms")
            r.walkMs = value.toDouble();
        else if (key == "count")
            r.count = value.toLongLong();
        else if (key == "bytes")
            r.bytes = value.toLongLong();
        else if (key == "peak_mib")
            r.peakMiB = value.toDouble();
        else if (key == "checks")
            r.checks = value.toInt();
        else if (key == "idle")
            r.idle = value.toInt();
        else if (key == "rss_mib")
            for (const QByteArray &v : value.split(','))
                r.rssMiB.push_back(v.toDouble());
    }
    if (r.checks == 0)
        throw std::runtime_error("the measuring process reported nothing: " + line.toStdString());
    return r;
}

struct ChildRun {
    double ms = 0;
    double peakMiB = 0;
    QByteArray output;
};

// Runs a program to its end; the password reaches it through its environment only. GNU time
// reports the child's peak RSS from wait4, which QProcess keeps to itself.
ChildRun runChild(const Server &server, const QString &program, const QStringList &arguments) {
    QTemporaryFile usage;
    if (!usage.open())
        throw std::runtime_error("cannot create a temporary file");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), server.password);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(QStringLiteral("/usr/bin/time"));
    p.setArguments(QStringList{QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"),
                               usage.fileName(), program} +
                   arguments);
    ChildRun run;
    QElapsedTimer clock;
    clock.start();
    p.start();
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(program.toStdString() +
                                 " failed: " + p.readAllStandardError().toStdString());
    run.ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    run.output = p.readAllStandardOutput();
    run.peakMiB = usage.readAll().trimmed().toDouble() / 1024.0;
    return run;
}

QStringList psqlArgs(const Server &s, const QString &database) {
    return {QStringLiteral("-X"), QStringLiteral("-q"),
            QStringLiteral("-h"), s.host,
            QStringLiteral("-p"), s.port,
            QStringLiteral("-U"), s.user,
            QStringLiteral("-d"), database,
            QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")};
}

// The least work that knows the exact count and leaves no transaction open: one round trip.
ChildRun psqlCursor(const Server &s, const QString &database, const QString &sql) {
    return runChild(s, s.psql,
                    psqlArgs(s, database) +
                        QStringList{QStringLiteral("-At"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                    QStringLiteral("-c"),
                                    QStringLiteral("BEGIN; DECLARE c CURSOR WITH HOLD FOR %1; COMMIT;"
                                                   " MOVE FORWARD ALL IN c; MOVE ABSOLUTE 0 IN c;"
                                                   " FETCH %2 FROM c")
                                        .arg(sql)
                                        .arg(kPageSize)});
}

ChildRun psqlCount(const Server &s, const QString &database, const QString &sql) {
    return runChild(s, s.psql,
                    psqlArgs(s, database) +
                        QStringList{QStringLiteral("-At"), QStringLiteral("-c"),
                                    QStringLiteral("SELECT count(*) FROM (%1) s").arg(sql)});
}

ChildRun psqlWalk(const Server &s, const QString &database, const QString &sql) {
    return runChild(s, s.psql,
                    psqlArgs(s, database) + QStringList{QStringLiteral("-At"), QStringLiteral("-v"),
                                                        QStringLiteral("FETCH_COUNT=%1").arg(kPageSize),
                                                        QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                                        QStringLiteral("-c"), sql});
}

ChildRun psqlStartup(const Server &s, const QString &database) {
    return runChild(s, s.psql,
                    psqlArgs(s, database) + QStringList{QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                                        QStringLiteral("-c"), QStringLiteral("SELECT 1")});
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The medians of the repetitions of one query at one size.
struct Figures {
    qint64 count = 0;
    qint64 bytes = 0;
    double oursOpen = 0, oursWalk = 0, oursTotal = 0, oursPeak = 0;
    double rssMin = 0, rssMax = 0;
    int checks = 0, idle = 0;
    double psqlCursor = 0, psqlCount = 0, psqlWalk = 0, psqlCursorPeak = 0, psqlWalkPeak = 0;
};

Figures measure(const Server &server, const QString &database, const QString &sql, int reps) {
    std::vector<double> open, walk, total, peak, cursor, count, psqlTotal, cursorPeak, walkPeak;
    Figures f;
    f.rssMin = 1e9;
    // The first round warms the page cache and the server's buffers; it is not counted.
    for (int rep = 0; rep <= reps; ++rep) {
        QProcess worker;
        worker.setProgram(QCoreApplication::applicationFilePath());
        worker.setArguments(
            {QStringLiteral("--env"), server.envFile, QStringLiteral("--worker"), database, sql});
        worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        worker.start();
        if (!worker.waitForFinished(-1) || worker.exitStatus() != QProcess::NormalExit ||
            worker.exitCode() != 0)
            throw std::runtime_error("the measuring process failed");
        const OursRun ours = parseOurs(worker.readAllStandardOutput());
        const ChildRun a = psqlCursor(server, database, sql);
        const ChildRun n = psqlCount(server, database, sql);
        const ChildRun b = psqlWalk(server, database, sql);
        if (n.output.trimmed().toLongLong() != ours.count)
            throw std::runtime_error("the layer counted " + std::to_string(ours.count) + " rows, count(*) " +
                                     n.output.trimmed().toStdString());
        if (rep == 0)
            continue;
        open.push_back(ours.openMs);
        walk.push_back(ours.walkMs);
        total.push_back(ours.openMs + ours.walkMs);
        peak.push_back(ours.peakMiB);
        cursor.push_back(a.ms);
        count.push_back(n.ms);
        psqlTotal.push_back(b.ms);
        cursorPeak.push_back(a.peakMiB);
        walkPeak.push_back(b.peakMiB);
        for (double v : ours.rssMiB) {
            f.rssMin = std::min(f.rssMin, v);
            f.rssMax = std::max(f.rssMax, v);
        }
        f.checks += ours.checks;
        f.idle += ours.idle;
        f.count = ours.count;
        f.bytes = ours.bytes;
    }
    f.oursOpen = median(open);
    f.oursWalk = median(walk);
    f.oursTotal = median(total);
    f.oursPeak = median(peak);
    f.psqlCursor = median(cursor);
    f.psqlCount = median(count);
    f.psqlWalk = median(psqlTotal);
    f.psqlCursorPeak = median(cursorPeak);
    f.psqlWalkPeak = median(walkPeak);
    return f;
}

QString seconds(double ms) {
    return QString::number(ms / 1000.0, 'f', 3) + QStringLiteral(" s");
}
QString mib(double v) {
    return QString::number(v, 'f', 1) + QStringLiteral(" MiB");
}
QString ratio(double ours, double ref) {
    return QString::number(ref > 0 ? ours / ref : 0, 'f', 2) + QLatin1Char('x');
}
QString verdict(bool ok) {
    return ok ? QStringLiteral("PASS") : QStringLiteral("MISS");
}

void printFigures(const QString &sql, qint64 rows, const Figures &f) {
    const double a = f.oursOpen / f.psqlCursor;
    const double b = f.oursTotal / f.psqlWalk;
    out() << "\n"
          << sql << "   (" << rows << " rows, " << QString::number(static_cast<double>(f.bytes) / 1e6, 'f', 0)
          << " MB of text touched)\n";
    out() << QStringLiteral(
                 "  (a) first page + exact count  ours %1 | psql cursor %2 | ratio %3 (goal <= 1.2x) %4"
                 "   [count(*) %5]\n")
                 .arg(seconds(f.oursOpen), seconds(f.psqlCursor), ratio(f.oursOpen, f.psqlCursor),
                      verdict(a <= 1.2), seconds(f.psqlCount));
    out() << QStringLiteral(
                 "  (b) every row, page by page   ours %1 | psql FETCH_COUNT %2 | ratio %3 (goal <= 1.5x) %4"
                 "   [walk after open %5]\n")
                 .arg(seconds(f.oursTotal), seconds(f.psqlWalk), ratio(f.oursTotal, f.psqlWalk),
                      verdict(b <= 1.5), seconds(f.oursWalk));
    out() << QStringLiteral(
                 "  (c) peak RSS                  ours %1 | psql FETCH_COUNT %2 | ratio %3 (goal < 64 MiB) %4"
                 "   [psql cursor %5]\n")
                 .arg(mib(f.oursPeak), mib(f.psqlWalkPeak), ratio(f.oursPeak, f.psqlWalkPeak),
                      verdict(f.oursPeak < 64), mib(f.psqlCursorPeak));
    out() << QStringLiteral("      RSS during the walk %1 .. %2\n").arg(mib(f.rssMin), mib(f.rssMax));
    out() << QStringLiteral("  no transaction open between fetches: %1 of %2 checks idle %3\n")
                 .arg(f.idle)
                 .arg(f.checks)
                 .arg(verdict(f.checks > 0 && f.idle == f.checks));
    out().flush();
}

int runWorker(const Server &server, const QString &database, const QString &sql) {
    printOurs(measureOurs(server, database, sql));
    return 0;
}

int runDriver(const Server &server, const QStringList &sizes, int reps) {
    out() << "Medians of " << reps << " runs after one warm-up run; psql over TCP like the layer.\n";
    // The flatness of memory as the table grows: peak RSS per size, for each query.
    std::vector<std::vector<double>> peaks(kQueries.size());
    for (const QString &size : sizes) {
        const QString database = QStringLiteral("bench_") + size;
        std::vector<double> login;
        for (int rep = 0; rep < reps; ++rep)
            login.push_back(psqlStartup(server, database).ms);
        out() << "\n== " << size << " rows (database " << database << "); psql start-up and login alone "
              << seconds(median(login)) << "\n";
        for (std::size_t i = 0; i < kQueries.size(); ++i) {
            const Figures f = measure(server, database, kQueries[i], reps);
            printFigures(kQueries[i], size.toLongLong(), f);
            peaks[i].push_back(f.oursPeak);
        }
    }
    out() << "\nPeak RSS of the layer by size (" << sizes.join(QStringLiteral(", ")) << " rows):\n";
    for (std::size_t i = 0; i < kQueries.size(); ++i) {
        QStringList cells;
        for (double v : peaks[i])
            cells << mib(v);
        const auto [lo, hi] = std::minmax_element(peaks[i].begin(), peaks[i].end());
        out() << "  " << kQueries[i] << ": " << cells.join(QStringLiteral(" | ")) << "  spread "
              << mib(*hi - *lo) << "\n";
    }
    out().flush();
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Compares the data-access layer with psql. Each ROWS names the database bench_ROWS, whose "
        "table big bench/run created."));
    parser.addHelpOption();
    const QCommandLineOption envOption(QStringLiteral("env"), QStringLiteral("The cluster's pg.env."),
                                       QStringLiteral("file"));
    const QCommandLineOption repsOption(QStringLiteral("reps"), QStringLiteral("Counted runs per figure."),
                                        QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption workerOption(QStringLiteral("worker"),
                                          QStringLiteral("Measure the layer once: DATABASE SQL (internal)."),
                                          QStringLiteral("database"));
    parser.addOptions({envOption, repsOption, workerOption});
    parser.addPositionalArgument(QStringLiteral("rows"), QStringLiteral("Table sizes to measure."),
                                 QStringLiteral("ROWS..."));
    parser.process(app);
    try {
        if (!parser.isSet(envOption) || parser.positionalArguments().isEmpty())
            parser.showHelp(2);
        const Server server = readServer(parser.value(envOption));
        if (parser.isSet(workerOption))
            return runWorker(server, parser.value(workerOption), parser.positionalArguments().front());
        return runDriver(server, parser.positionalArguments(), std::max(1, parser.value(repsOption).toInt()));
    } catch (const DatabaseError &e) {
        QTextStream(stderr) << "bench_query: " << e.message() << Qt::endl;
    } catch (const std::exception &e) {
        QTextStream(stderr) << "bench_query: " << e.what() << Qt::endl;
    }
    return 1;
}
