// Benchmark of the data-access layer against psql and plain libpq on the same server: time to the
// first page with the exact row count, time to walk every row, peak resident memory, no open
// transaction between fetches, and the open of small results. bench/run creates the data and calls
// this program.
#include "BenchLayer.h"
#include "BenchServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcess>
#include <stdexcept>

namespace {

using namespace bench;

// The same page size for the layer's walk and psql's FETCH_COUNT.
constexpr int kPageSize = 1000;
// The layer's first fetch, before it knows how wide a row is; psql's cursor references fetch as many.
constexpr int kFirstPage = 50;
// Fixed, whatever --reps says: nine processes for each small statement, each asked for 300 opens,
// make 2700 opens behind one figure.
constexpr int kSmallRounds = 9;
constexpr int kSmallOpens = 300;

// Decides which psql run the layer's open is compared with, and whether that comparison has a
// goal.
enum class Kind {
    Walk,    // a held cursor on the layer's side
    Locking, // SELECT ... FOR UPDATE: no held cursor can carry it
};

// The kind defaults to Walk, so a list entry needs to name it only when the statement locks rows.
struct Case {
    QString sql;
    Kind kind = Kind::Walk;
};

// Run at each size given on the command line. The position in this list is also the index into the
// peaks that runDriver() gathers, so the order must not change during a run.
const std::vector<Case> kNarrow = {
    {QStringLiteral("SELECT * FROM big")},
    {QStringLiteral("SELECT * FROM big ORDER BY unindexed")},
    {QStringLiteral("SELECT b.id, b.payload, d.label FROM big b JOIN dim d ON d.k = b.unindexed % 1000")},
    {QStringLiteral("SELECT unindexed % 1000 AS k, count(*), sum(id), max(payload) FROM big GROUP BY 1")},
    {QStringLiteral("SELECT * FROM big FOR UPDATE"), Kind::Locking},
};
// Run once, in a database of its own, after all the sizes.
const std::vector<Case> kWide = {
    {QStringLiteral("SELECT * FROM wide_text")},
    {QStringLiteral("SELECT * FROM wide_bytea")},
};
const QStringList kSmall = {QStringLiteral("SELECT * FROM small WHERE id = 42"),
                            QStringLiteral("SELECT * FROM small WHERE id < 0")};

// Puts the connection arguments first and the caller's after them, so that the psql figures of
// measure() differ only in what they ask for.
ChildRun psql(const Server &s, const QString &database, const QStringList &arguments) {
    return runChild(s, s.psql, psqlArgs(s, database) + arguments);
}

// The first page and the exact count in one round trip, leaving no transaction open. SCROLL, as the
// layer declares it (a plan that cannot run backwards, the hash join, is then stored by the server);
// without it, the least work that gives the same page and count: FETCH, then MOVE FORWARD ALL.
ChildRun psqlCursor(const Server &s, const QString &database, const QString &sql, bool scroll) {
    // With SCROLL the count can come first, as the cursor can return to the start for the page.
    // Without it there is no way back, so the page is fetched first and the MOVE counts what is
    // left.
    const QString fetch =
        scroll ? QStringLiteral("BEGIN; DECLARE c SCROLL CURSOR WITH HOLD FOR %1; COMMIT;"
                                " MOVE FORWARD ALL IN c; MOVE ABSOLUTE 0 IN c; FETCH %2 FROM c")
               : QStringLiteral("BEGIN; DECLARE c CURSOR WITH HOLD FOR %1; COMMIT;"
                                " FETCH %2 FROM c; MOVE FORWARD ALL IN c");
    // The whole batch goes in one -c, which psql sends as a single request. Rows are formatted but
    // written to /dev/null, so the terminal does not slow the run. Both arguments are filled in at
    // once, so text in the SQL is not taken for a placeholder.
    return psql(s, database,
                {QStringLiteral("-At"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                 QStringLiteral("-c"), fetch.arg(sql, QString::number(kFirstPage))});
}

// Without FETCH_COUNT psql holds the whole result in memory before it prints, which is why its
// peak for the locking case grows with the table.
ChildRun psqlWhole(const Server &s, const QString &database, const QString &sql) {
    return psql(s, database,
                {QStringLiteral("-At"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                 QStringLiteral("-c"), sql});
}

// The output is kept here, unlike in the other psql runs, because measure() reads the number from
// it; -At reduces it to the bare digits.
ChildRun psqlCount(const Server &s, const QString &database, const QString &sql) {
    return psql(s, database,
                {QStringLiteral("-At"), QStringLiteral("-c"),
                 QStringLiteral("SELECT count(*) FROM (%1) s").arg(sql)});
}

// FETCH_COUNT makes psql take the result in pieces of 1000 rows rather than whole, the same step
// as the layer's walk.
ChildRun psqlWalk(const Server &s, const QString &database, const QString &sql) {
    return psql(s, database,
                {QStringLiteral("-At"), QStringLiteral("-v"), QStringLiteral("FETCH_COUNT=%1").arg(kPageSize),
                 QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-c"), sql});
}

// Runs this program again as a worker and returns what it printed, for parseWalk() or
// parseSmall(). A fresh process keeps one case's memory out of the next one's peak.
QByteArray runWorker(const Server &server, const QStringList &arguments) {
    QProcess worker;
    worker.setProgram(QCoreApplication::applicationFilePath());
    worker.setArguments(QStringList{QStringLiteral("--env"), server.envFile} + arguments);
    // The worker's errors go straight to our own stderr, so the user sees them and they do not mix
    // with the figures to be parsed.
    worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    worker.start();
    // Waits without a time limit, as a large walk may take long. A worker that did not start,
    // crashed or returned a non-zero code stops the whole benchmark.
    if (!worker.waitForFinished(-1) || worker.exitStatus() != QProcess::NormalExit || worker.exitCode() != 0)
        throw std::runtime_error("the measuring process failed");
    return worker.readAllStandardOutput();
}

// Every figure of one case at one size, one entry a counted round.
struct Rounds {
    // The five vectors run in step: index i is the same round in each, and printRounds() relies on
    // this to form its pairs.
    std::vector<WalkRun> ours;
    std::vector<ChildRun> first, held, count, walk; // psql: first page (SCROLL, or the whole result),
                                                    // first page without SCROLL, count(*), FETCH_COUNT
};

// Runs the layer and its psql counterparts one after the other in each round, so that the numbers
// later divided by each other were taken close together.
Rounds measure(const Server &server, const QString &database, const Case &c, int reps) {
    Rounds r;
    // The first round warms the page cache and the server's buffers; it is not counted.
    for (int rep = 0; rep <= reps; ++rep) {
        const WalkRun ours = parseWalk(
            runWorker(server, {QStringLiteral("--worker"), database, c.sql, QString::number(kPageSize)}));
        const bool locking = c.kind == Kind::Locking;
        const ChildRun first =
            locking ? psqlWhole(server, database, c.sql) : psqlCursor(server, database, c.sql, true);
        // A locking statement has no held cursor to compare with. The empty entry keeps this
        // vector as long as the others, and printRounds() skips it.
        const ChildRun held = locking ? ChildRun{} : psqlCursor(server, database, c.sql, false);
        const ChildRun count = psqlCount(server, database, c.sql);
        const ChildRun walk = psqlWalk(server, database, c.sql);
        // Checked in each round, the warm-up included, so a wrong count stops the run before any
        // figure of the case is printed.
        if (count.output.trimmed().toLongLong() != ours.count)
            throw std::runtime_error("the layer counted " + std::to_string(ours.count) + " rows, count(*) " +
                                     count.output.trimmed().toStdString());
        if (rep == 0)
            continue;
        r.ours.push_back(ours);
        r.first.push_back(first);
        r.held.push_back(held);
        r.count.push_back(count);
        r.walk.push_back(walk);
    }
    return r;
}

// Collects f of each element in order, which turns a vector of runs into the plain numbers that
// median() takes.
template <typename T, typename F> std::vector<double> each(const std::vector<T> &v, F f) {
    std::vector<double> out;
    for (const T &x : v)
        out.push_back(f(x));
    return out;
}

// Prints one case; returns the median peak RSS of the layer. psql's times are taken less `loginMs`,
// its start-up and login alone, since the layer's session is open before its clock starts.
double printRounds(const Case &c, const Rounds &r, double loginMs) {
    const bool locking = c.kind == Kind::Locking;
    // The lower bound of 0.001 ms keeps the ratios finite if a run comes out no longer than the
    // login alone.
    const auto net = [loginMs](const ChildRun &x) { return std::max(x.ms - loginMs, 0.001); };
    std::vector<double> a, held, b, total;
    for (std::size_t i = 0; i < r.ours.size(); ++i) {
        // An open of 120 ms against a psql run of 130 ms with a login of 20 ms gives 120 / 110,
        // about 1.09.
        a.push_back(r.ours[i].openMs / net(r.first[i]));
        if (!locking)
            held.push_back(r.ours[i].openMs / net(r.held[i]));
        // psql's one run includes executing the query, so the layer's open is added to its walk
        // before the two are compared.
        b.push_back((r.ours[i].openMs + r.ours[i].walkMs) / net(r.walk[i]));
        total.push_back(r.ours[i].openMs + r.ours[i].walkMs);
    }
    const double peak = median(each(r.ours, [](const WalkRun &w) { return w.peakMiB; }));
    // Starting values that the first sample replaces: the minimum begins far above any real size
    // and the maximum at 0.
    double rssMin = 1e9, rssMax = 0;
    int checks = 0, idle = 0;
    for (const WalkRun &w : r.ours) {
        for (double v : w.rssMiB) {
            rssMin = std::min(rssMin, v);
            rssMax = std::max(rssMax, v);
        }
        checks += w.checks;
        idle += w.idle;
    }
    // A goal of 0 means that (a) is not judged, as for a locking open, which reads every row. The
    // limits are written out in the texts below as well, so a change has to be made in both
    // places.
    const double aGoal = locking ? 0 : 1.2, bGoal = 1.5;
    out() << "\n"
          << c.sql << "   (" << r.ours.front().count << " rows, "
          << QString::number(static_cast<double>(r.ours.front().bytes) / 1e6, 'f', 0)
          << " MB of text touched)\n";
    out() << QStringLiteral("  (a) %1 ours %2 | %3 %4 | pair ratios %5%6   [count(*) %7]\n")
                 .arg(locking ? QStringLiteral("open: every row to the file ")
                              : QStringLiteral("first page + exact count  "),
                      seconds(median(each(r.ours, [](const WalkRun &w) { return w.openMs; }))),
                      locking ? QStringLiteral("psql whole result") : QStringLiteral("psql SCROLL cursor"),
                      seconds(median(each(r.first, net))), pairs(a),
                      aGoal > 0 ? QStringLiteral(" (goal <= 1.2x) ") + verdict(median(a) <= aGoal)
                                : QString(),
                      seconds(median(each(r.count, net))));
    if (!locking)
        out() << QStringLiteral("      the same page and count from a cursor without SCROLL (FETCH, then MOVE"
                                " FORWARD ALL): psql %1 | pair ratios %2\n")
                     .arg(seconds(median(each(r.held, net))), pairs(held));
    out() << QStringLiteral("  (b) every row, page by page   ours %1 | psql FETCH_COUNT %2 | pair ratios %3"
                            " (goal <= 1.5x) %4   [walk after open %5]\n")
                 .arg(seconds(median(total)), seconds(median(each(r.walk, net))), pairs(b),
                      verdict(median(b) <= bGoal),
                      seconds(median(each(r.ours, [](const WalkRun &w) { return w.walkMs; }))));
    // The first psql peak belongs to the FETCH_COUNT run, the second to whatever run (a) was
    // compared with. The goal is on the layer's own median, in MiB, and not on a ratio.
    out() << QStringLiteral(
                 "  (c) peak RSS                  ours %1 | psql FETCH_COUNT %2 | %3 %4 (goal < 64 MiB) %5\n")
                 .arg(mib(peak), mib(median(each(r.walk, [](const ChildRun &x) { return x.peakMiB; }))),
                      locking ? QStringLiteral("psql whole result") : QStringLiteral("psql cursor"),
                      mib(median(each(r.first, [](const ChildRun &x) { return x.peakMiB; }))),
                      verdict(peak < 64));
    out() << QStringLiteral(
                 "      RSS during the walk %1 .. %2; to the last row and back to the first %3 ms\n")
                 .arg(mib(rssMin), mib(rssMax),
                      QString::number(median(each(r.ours, [](const WalkRun &w) { return w.jumpMs; })), 'f',
                                      1));
    // Passes only if at least one check was made and all of them found the session idle, so a walk
    // without checks does not count as a success.
    out() << QStringLiteral("  no transaction open between fetches: %1 of %2 checks idle %3\n")
                 .arg(QString::number(idle), QString::number(checks), verdict(checks > 0 && idle == checks));
    out().flush();
    return peak;
}

// Adds one peak to peaks[i] for each case, so the caller must pass a vector with at least as many
// entries as there are cases. Each case is measured in full and printed before the next begins.
void runCases(const Server &server, const QString &database, const std::vector<Case> &cases, int reps,
              double loginMs, std::vector<std::vector<double>> &peaks) {
    for (std::size_t i = 0; i < cases.size(); ++i)
        peaks[i].push_back(printRounds(cases[i], measure(server, database, cases[i], reps), loginMs));
}

// Each round in a process and sessions of its own: the server's two backends land on other cores
// each time, which a round's pairs alone cannot even out on a busy machine.
void runSmall(const Server &server, const QString &database) {
    out() << "\nSmall results: " << kSmallRounds << " rounds, each in fresh sessions, of " << kSmallOpens
          << " opens, each next to a PQexec of the same text, the order alternating; a round's ratio is the"
             " median of its pairs. Key metadata on, as for the executor's query.\n";
    for (const QString &sql : kSmall) {
        // Pools the opens of all the rounds, so each median below is taken over single opens and
        // not over the medians of the rounds.
        SmallRun all;
        for (int round = 0; round < kSmallRounds; ++round) {
            const SmallRun r = parseSmall(runWorker(server, {QStringLiteral("--small"), database, sql}));
            all.oursUs.insert(all.oursUs.end(), r.oursUs.begin(), r.oursUs.end());
            all.referenceUs.insert(all.referenceUs.end(), r.referenceUs.begin(), r.referenceUs.end());
            all.ratios.insert(all.ratios.end(), r.ratios.begin(), r.ratios.end());
        }
        out() << QStringLiteral(
                     "  %1\n    ours %2 us | PQexec %3 us per open | pair ratios %4 (goal <= 2x) %5\n")
                     .arg(sql, QString::number(median(all.oursUs), 'f', 0),
                          QString::number(median(all.referenceUs), 'f', 0), pairs(all.ratios),
                          verdict(median(all.ratios) <= 2.0));
    }
    out().flush();
}

// Goes through the sizes first and then the wide tables. The peaks by size come in between, to
// show whether the layer's memory grows with the number of rows.
int runDriver(const Server &server, const QStringList &sizes, int reps) {
    out() << "Counted rounds: " << reps
          << " after one warm-up round; psql over TCP like the layer. First pages: " << kFirstPage
          << " rows on both sides.\n";
    // One row for each narrow case, which gains one value a size; the spread is computed from it
    // at the end.
    std::vector<std::vector<double>> peaks(kNarrow.size());
    for (const QString &size : sizes) {
        const QString database = QStringLiteral("bench_") + size;
        // Measured anew for each database, as it is taken off all the psql times of that size.
        const double login = psqlLogin(server, database, reps);
        out() << "\n== " << size << " rows (database " << database << "); psql start-up and login alone "
              << seconds(login) << ", taken out of every psql figure\n";
        // Compares addresses, not text, so the small results are measured once even if the same
        // size is given twice. This works because size is a reference into the list; a copy would
        // never match.
        if (&size == &sizes.front())
            runSmall(server, database);
        runCases(server, database, kNarrow, reps, login, peaks);
    }
    out() << "\nPeak RSS of the layer by size (" << sizes.join(QStringLiteral(", ")) << " rows):\n";
    for (std::size_t i = 0; i < kNarrow.size(); ++i) {
        QStringList cells;
        for (double v : peaks[i])
            cells << mib(v);
        // The iterators may be dereferenced because main() demands at least one size. Peaks of 41,
        // 43 and 42 MiB give a spread of 2 MiB, and a single size gives 0.
        const auto [lo, hi] = std::minmax_element(peaks[i].begin(), peaks[i].end());
        out() << "  " << kNarrow[i].sql << ": " << cells.join(QStringLiteral(" | ")) << "  spread "
              << mib(*hi - *lo) << "\n";
    }
    const QString wide = QStringLiteral("bench_wide");
    const double login = psqlLogin(server, wide, reps);
    out() << "\n== wide rows (database bench_wide); psql start-up and login alone " << seconds(login) << "\n";
    // runCases() needs a place for the peaks; with a single database there is no spread to report
    // from them.
    std::vector<std::vector<double>> widePeaks(kWide.size());
    runCases(server, wide, kWide, reps, login, widePeaks);
    out().flush();
    return 0;
}

} // namespace

// One program in three roles: --worker measures one walk, --small measures the opens of one
// statement, and without either it is the driver that starts the other two as child processes.
int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Compares the data-access layer with psql and libpq. Each ROWS names the database bench_ROWS, whose "
        "tables bench/run created, as it did bench_wide."));
    parser.addHelpOption();
    const QCommandLineOption envOption(QStringLiteral("env"), QStringLiteral("The cluster's pg.env."),
                                       QStringLiteral("file"));
    const QCommandLineOption repsOption(QStringLiteral("reps"), QStringLiteral("Counted rounds per figure."),
                                        QStringLiteral("n"), QStringLiteral("3"));
    // The option's own value is the database; the SQL and the page size follow as positional
    // arguments, in the order in which measure() passes them.
    const QCommandLineOption workerOption(
        QStringLiteral("worker"), QStringLiteral("Measure one walk: DATABASE SQL PAGESIZE (internal)."),
        QStringLiteral("database"));
    const QCommandLineOption smallOption(QStringLiteral("small"),
                                         QStringLiteral("Measure small opens: DATABASE SQL (internal)."),
                                         QStringLiteral("database"));
    parser.addOptions({envOption, repsOption, workerOption, smallOption});
    parser.addPositionalArgument(QStringLiteral("rows"), QStringLiteral("Table sizes to measure."),
                                 QStringLiteral("ROWS..."));
    parser.process(app);
    try {
        const QStringList args = parser.positionalArguments();
        // showHelp ends the process with code 2, so from here on there is at least one argument: a
        // size for the driver, the SQL for a worker.
        if (!parser.isSet(envOption) || args.isEmpty())
            parser.showHelp(2);
        const Server server = readServer(parser.value(envOption));
        if (parser.isSet(workerOption) && args.size() == 2) {
            printWalk(measureWalk(server, parser.value(workerOption), args[0], args[1].toInt()));
            return 0;
        }
        if (parser.isSet(smallOption)) {
            printSmall(measureSmall(server, parser.value(smallOption), args[0], 1, kSmallOpens));
            return 0;
        }
        // At least one counted round is run, because printRounds() reads the first entry of its
        // runs without asking whether there is one.
        return runDriver(server, args, std::max(1, parser.value(repsOption).toInt()));
    } catch (const lumivera::data::DatabaseError &e) {
        QTextStream(stderr) << "bench_query: " << e.message() << Qt::endl;
    } catch (const std::exception &e) {
        QTextStream(stderr) << "bench_query: " << e.what() << Qt::endl;
    }
    // Only a caught exception leads here, so a worker's failure reaches its parent as a non-zero
    // exit code, which runWorker() turns into an exception of its own.
    return 1;
}
