// Benchmark of the executor's result export and grid against psql and the data layer on the same
// server: the export through GravarResultado (the code path of SalvarResultado) against psql's
// \copy to a ";"-separated CSV file, time and peak memory; and the time until the grid has painted
// its first rows against the data layer's own first page. bench/run creates the data and calls this.
#include "BenchServer.h"
#include "data/Query.h"
#include "executor/ExportacaoResultado.h"
#include "executor/ModeloResultado.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <libpq-fe.h>

namespace {

using namespace bench;
using lumivera::data::Connection;
using lumivera::data::Query;
using lumivera::data::TextMode;

// Our workers, the libpq floor and psql's \copy all read this one statement. It is pasted after
// "CURSOR ... FOR" and between the brackets of \copy, so it must stay a single query without a
// closing semicolon.
const QString kSql = QStringLiteral("SELECT * FROM big");
// The rows a maximised grid shows, and what the data layer's first page is compared on.
constexpr int kVisibleRows = 30;

// The common open of the export, page and grid workers, so their figures start from the same work.
// The text mode and the SQL are set before open().
void openQuery(Query &q) {
    q.setTextMode(TextMode::Raw);
    q.setSQL(kSql);
    q.open();
}

// Workers: each figure of ours in a process of its own, so that its peak RSS is its own.
double workExport(Connection &c, const QString &file) {
    // The clock starts once the connection is up, as worker() logs in first, so the figure covers
    // the open, the fetches and the file but no login.
    QElapsedTimer clock;
    clock.start();
    Query q(c, QStringLiteral("QryResultado"));
    openQuery(q);
    GravarResultado(q, file);
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// The server's own work for the export of a held result, on plain libpq with nothing done with the
// rows: the layer's open (the held cursor, its first 50 rows, its count) and then the rest in
// 1000-row FETCHes, three on their way at once, as the export reads them.
double workFloor(const Server &server, const QString &database) {
    // The session owns the connection and c only borrows it, so session has to stay in scope until
    // the last libpq call.
    const PlainConn session = connectPlain(server, database);
    PGconn *c = session.get();
    // Copies the message before PQclear, because the text belongs to the result and goes with it.
    // It then throws, so no caller goes on with the cleared result.
    const auto fail = [](const char *what, PGresult *r) {
        const std::string message = std::string(what) + ": " + PQresultErrorMessage(r);
        PQclear(r);
        throw std::runtime_error(message);
    };
    QElapsedTimer clock;
    clock.start();
    // WITH HOLD lets the cursor outlive the COMMIT, and SCROLL lets it run back after the count.
    // The last MOVE puts it on row 50 again, so the first FETCH of the walk begins at row 51.
    const QByteArray open = "BEGIN; DECLARE c SCROLL CURSOR WITH HOLD FOR " + kSql.toUtf8() +
                            "; COMMIT; FETCH FORWARD 50 FROM c; MOVE FORWARD ALL IN c; MOVE ABSOLUTE 50 IN c";
    // The simple query protocol accepts several statements in one string and returns a result for
    // each, which the loop below drains until PQgetResult gives null.
    if (PQsendQuery(c, open.constData()) != 1)
        throw std::runtime_error(PQerrorMessage(c));
    qint64 total = 0; // the count, from MOVE FORWARD ALL's tag
    qint64 rows = 0;
    while (PGresult *r = PQgetResult(c)) {
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            fail("open", r);
        // The first MOVE tag counts the rows beyond those already fetched. For 1000 rows, FETCH
        // leaves rows at 50, the tag says 950 and total becomes 1000. The tag of MOVE ABSOLUTE is
        // then skipped because total is no longer 0. An empty table leaves total at 0.
        if (qstrncmp(PQcmdStatus(r), "MOVE", 4) == 0 && total == 0)
            total = rows + QByteArray(PQcmdTuples(r)).toLongLong();
        rows += PQntuples(r);
        PQclear(r);
    }
    const char *fetch = "FETCH FORWARD 1000 FROM c";
    // Pipeline mode can be entered only on an idle connection, which the loop above ensures by
    // reading up to the final null.
    if (PQenterPipelineMode(c) != 1)
        throw std::runtime_error(PQerrorMessage(c));
    int sent = 0;
    // Pipeline mode takes no simple queries, hence PQsendQueryParams with no parameters. Each
    // FETCH gets a sync of its own, so the loop below can tell when that one is complete.
    const auto send = [&] {
        if (PQsendQueryParams(c, fetch, 0, nullptr, nullptr, nullptr, nullptr, 0) != 1 ||
            PQpipelineSync(c) != 1)
            throw std::runtime_error(PQerrorMessage(c));
        ++sent;
    };
    // The first three go out without a look at total. On a short result the surplus ones come back
    // with no rows and add nothing.
    while (sent < 3)
        send();
    // Each FETCH yields its rows, then a null, then a sync result. A null therefore does not end
    // the loop; it ends when as many syncs have arrived as were sent.
    for (int synced = 0; synced < sent;) {
        PGresult *r = PQgetResult(c);
        if (!r)
            continue; // the end of one FETCH's results
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_PIPELINE_SYNC) {
            ++synced;
            // Counts the FETCHes still on their way as full ones and sends another only if rows
            // would remain after them. With total 3050, the first sync finds rows at 1050 and two
            // on their way: 1050 + 2000 is not below 3050, so no fourth is sent.
            if (rows + 1000L * (sent - synced) < total)
                send();
        } else if (status == PGRES_TUPLES_OK) {
            rows += PQntuples(r);
        } else {
            fail("walk", r);
        }
        // Frees row results and sync results alike; the failing branch has thrown by now, after
        // freeing its own.
        PQclear(r);
    }
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    PQexitPipelineMode(c);
    // A walk that did not meet the count, or an empty table, gives -1, which worker() turns into
    // exit code 1.
    return rows == total && total > 0 ? ms : -1;
}

// Reads the display text of each cell in the first 30 rows, or of fewer if the result is shorter.
// The sum of the lengths shows that text really arrived: a page without a single character gives
// -1.
double workFirstPage(Connection &c) {
    QElapsedTimer clock;
    clock.start();
    Query q(c, QStringLiteral("QryResultado"));
    openQuery(q);
    qsizetype chars = 0;
    for (qint64 row = 0; row < std::min<qint64>(kVisibleRows, q.recordCount()); ++row)
        for (int column = 0; column < static_cast<int>(q.fields().size()); ++column)
            chars += q.displayText(row, column).size();
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return chars > 0 ? ms : -1;
}

// The view is created and shown before the clock starts, so the window's own set-up stays out of
// the figure; the open, the model and the painting are in it.
double workGrid(Connection &c) {
    QTableView view;
    view.resize(1087, 30 * kVisibleRows);
    view.show();
    QElapsedTimer clock;
    clock.start();
    Query q(c, QStringLiteral("QryResultado"));
    openQuery(q);
    // The view does not take ownership of the model. Locals go in reverse order, so the model is
    // destroyed before the query it was built on, and the view after both.
    TModeloResultado model(q);
    view.setModel(&model);
    const QPixmap painted = view.grab(); // lays the view out and paints its visible rows
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return painted.isNull() || model.rowCount() == 0 ? -1 : ms;
}

// The child's side of a measurement: it prints one "ms=" line for innerMs() and exits with 1 on a
// negative time. The floor runs before a Connection is made, since it opens its own libpq session.
// A mode other than floor, export or grid measures the first page.
int worker(const Server &server, const QString &mode, const QString &database, const QString &file) {
    if (mode == QLatin1String("floor")) {
        const double ms = workFloor(server, database);
        out() << "ms=" << ms << Qt::endl;
        return ms < 0 ? 1 : 0;
    }
    Connection c;
    pointAt(c, server, database);
    c.setConnected(true);
    const double ms = mode == QLatin1String("export") ? workExport(c, file)
                      : mode == QLatin1String("grid") ? workGrid(c)
                                                      : workFirstPage(c);
    out() << "ms=" << ms << Qt::endl;
    return ms < 0 ? 1 : 0;
}

// Starts this same program again; main() sees --worker among the arguments and goes to worker()
// instead of driver().
ChildRun runWorker(const Server &server, const QStringList &arguments) {
    return runChild(server, QCoreApplication::applicationFilePath(),
                    QStringList{QStringLiteral("--env"), server.envFile} + arguments);
}

// Drops the three characters of "ms=" that worker() printed, so "ms=412.5" becomes 412.5. Text
// that is no number would give 0.
double innerMs(const ChildRun &r) {
    return r.output.trimmed().mid(3).toDouble();
}

// Counts line feeds in pieces of 1 MiB, so a large export is not loaded whole. A last line without
// a line feed is not counted, and a line feed inside a quoted field would be.
qint64 lines(const QString &file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + file.toStdString());
    qint64 n = 0;
    while (!f.atEnd())
        n += f.read(1 << 20).count('\n');
    return n;
}

// The number of rows serves twice: it names the database, as 1000 gives bench_1000, and it is the
// row count the files are checked against.
int driver(const Server &server, qint64 rows, int reps) {
    const QString database = QStringLiteral("bench_%1").arg(rows);
    // The folder and whatever is left in it are removed when dir goes out of scope, also when a
    // round throws.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    const QString ours = dir.filePath(QStringLiteral("ours.csv"));
    const QString theirs = dir.filePath(QStringLiteral("psql.csv"));
    const QStringList copy{
        QStringLiteral("-c"),
        QStringLiteral("\\copy (%1) TO '%2' WITH (FORMAT csv, DELIMITER ';', HEADER)").arg(kSql, theirs)};
    // Both sides less their start-up and login: the program's session is open when F8 is pressed.
    const double login = psqlLogin(server, database, std::max(3, reps));
    // A psql run of 520 ms with a login of 20 ms counts as 500 ms. The lower bound of 0.001 keeps
    // the divisor of the ratios above zero when noise makes the login look longer than the run.
    const auto copyMs = [login](const ChildRun &r) { return std::max(r.ms - login, 0.001); };
    // One entry a counted round in each. The ratios are formed inside a round, from runs made
    // close together, so a slow spell of the machine weighs on both sides.
    std::vector<double> floorMs, floorRatio, oursFloor, time, timeRatio, peak, peakRatio, psqlTime, psqlPeak,
        inner, copyNet, grid, page, gridRatio;
    for (int round = 0; round <= reps; ++round) { // round 0 warms the server's cache and is not counted
        const ChildRun a =
            runWorker(server, {QStringLiteral("--worker"), QStringLiteral("export"), database, ours});
        const ChildRun b = runChild(server, server.psql, psqlArgs(server, database) + copy);
        const ChildRun f = runWorker(server, {QStringLiteral("--worker"), QStringLiteral("floor"), database});
        const ChildRun g = runWorker(server, {QStringLiteral("--worker"), QStringLiteral("grid"), database});
        const ChildRun p = runWorker(server, {QStringLiteral("--worker"), QStringLiteral("page"), database});
        // The warm-up round checks the work instead of timing it: 1000 rows must give 1001 lines
        // in both files, the header being the extra one.
        if (round == 0) {
            const qint64 n = lines(ours);
            if (n != rows + 1 || lines(theirs) != rows + 1)
                throw std::runtime_error("the files do not hold one line a row and a header");
            out() << "files: ours " << QFile(ours).size() / (1024 * 1024)
                  << " MiB (UTF-8 with its mark), psql " << QFile(theirs).size() / (1024 * 1024) << " MiB; "
                  << n << " lines each\n";
        } else {
            time.push_back(a.ms);
            psqlTime.push_back(b.ms);
            copyNet.push_back(copyMs(b));
            // Ours is the worker's inner clock, which starts after login, so psql's time is taken
            // net of its login. 600 ms against 520 ms with a login of 20 ms gives 600 / 500 = 1.2.
            timeRatio.push_back(innerMs(a) / copyMs(b));
            peak.push_back(a.peakMiB);
            psqlPeak.push_back(b.peakMiB);
            peakRatio.push_back(a.peakMiB / b.peakMiB);
            inner.push_back(innerMs(a));
            floorMs.push_back(innerMs(f));
            floorRatio.push_back(innerMs(f) / copyMs(b));
            oursFloor.push_back(innerMs(a) / innerMs(f));
            grid.push_back(innerMs(g));
            page.push_back(innerMs(p));
            gridRatio.push_back(innerMs(g) / innerMs(p));
        }
        // Both files go after each round, so the next one writes new files and the folder holds
        // one pair at a time.
        QFile::remove(ours);
        QFile::remove(theirs);
    }
    out() << QStringLiteral("\n%1 (%2 rows, database %3), %4 counted rounds, one warm-up\n")
                 .arg(kSql, QString::number(rows), database, QString::number(reps));
    // The verdict is on the median of the pair ratios, not on the ratio of the two medians shown.
    // The whole-process times in brackets include start-up and login and are not judged.
    out() << QStringLiteral("  export time   ours (open and file) %1 | psql \\copy less its start-up and"
                            " login (%2) %3 | pair ratios %4 (goal <= 1.5x) %5   [whole processes: ours %6,"
                            " psql %7]\n")
                 .arg(seconds(median(inner)), seconds(login), seconds(median(copyNet)), pairs(timeRatio),
                      verdict(median(timeRatio) <= 1.5), seconds(median(time)), seconds(median(psqlTime)));
    out() << QStringLiteral("  the server's floor for a held result: libpq, the same open and every row"
                            " fetched as the export fetches them, nothing done with the rows, %1 | pair"
                            " ratios floor/\\copy %2 | ours/floor %3\n")
                 .arg(seconds(median(floorMs)), pairs(floorRatio), pairs(oursFloor));
    out() << QStringLiteral("  export peak   ours %1 | psql \\copy %2 | pair ratios %3 (goal < 64 MiB) %4\n")
                 .arg(mib(median(peak)), mib(median(psqlPeak)), pairs(peakRatio), verdict(median(peak) < 64));
    // "About 1x" is judged as a median ratio of at most 1.2.
    out() << QStringLiteral("  first rows    grid painted %1 | data layer's first page %2 | pair ratios %3"
                            " (goal about 1x) %4\n")
                 .arg(seconds(median(grid)), seconds(median(page)), pairs(gridRatio),
                      verdict(median(gridRatio) <= 1.2));
    out().flush();
    // A missed goal shows in the printed verdict alone; the exit code stays 0.
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    // The grid worker paints without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin in this constructor, so the variable has to be set before it. A
    // QApplication is needed because the grid worker creates a widget.
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Compares the executor's export and grid with psql and the data layer. ROWS names the "
                       "database bench_ROWS, whose table big bench/run created."));
    parser.addHelpOption();
    const QCommandLineOption envOption(QStringLiteral("env"), QStringLiteral("The cluster's pg.env."),
                                       QStringLiteral("file"));
    const QCommandLineOption repsOption(QStringLiteral("reps"), QStringLiteral("Counted rounds."),
                                        QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption workerOption(
        QStringLiteral("worker"),
        QStringLiteral("Measure once: export|floor|grid|page DATABASE [FILE] (internal)."),
        QStringLiteral("mode"));
    parser.addOptions({envOption, repsOption, workerOption});
    parser.addPositionalArgument(QStringLiteral("rows"), QStringLiteral("The table size to measure."),
                                 QStringLiteral("ROWS"));
    parser.process(app);
    try {
        const QStringList args = parser.positionalArguments();
        // showHelp ends the process with code 2, so args[0] exists from here on.
        if (!parser.isSet(envOption) || args.isEmpty())
            parser.showHelp(2);
        const Server server = readServer(parser.value(envOption));
        if (parser.isSet(workerOption))
            return worker(server, parser.value(workerOption), args[0], args.value(1));
        // At least one counted round is run, so the medians have an entry to work on. Text that is
        // no number reads as 0 and thus becomes one round.
        return driver(server, args[0].toLongLong(), std::max(1, parser.value(repsOption).toInt()));
    } catch (const lumivera::data::DatabaseError &e) {
        QTextStream(stderr) << "bench_export: " << e.message() << Qt::endl;
    } catch (const std::exception &e) {
        QTextStream(stderr) << "bench_export: " << e.what() << Qt::endl;
    }
    // Reached only after one of the handlers above has printed its message.
    return 1;
}
