// The layer's side of the benchmark, each measurement in a process of its own so that its peak
// memory is its own: a walk through a whole result, and the open of small results against PQexec.
#include "BenchLayer.h"

#include "data/Query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <libpq-fe.h>
#include <stdexcept>

namespace bench {
namespace {

using lumivera::data::Connection;
using lumivera::data::Params;
using lumivera::data::Query;

// Times the layer's Query on a live server and passes the figures between processes as one line of
// key=value text. A measure function connects and fills a run struct, its print function writes
// that struct to standard output, and its parse function rebuilds it from the line on the reading
// side. The keys are spelled in both, so a print and its parse must change together. The walk
// watches its own session from a second one, while the small opens alternate with PQexec on a
// plain session.
constexpr qint64 kCheckpoints = 20;

} // namespace

WalkRun measureWalk(const Server &server, const QString &database, const QString &sql, int pageSize) {
    Connection c;
    pointAt(c, server, database);
    c.setConnected(true);
    Params self;
    // The backend's pid is read before the clock starts and becomes the parameter by which the
    // observer finds this session in pg_stat_activity.
    self.byName(QStringLiteral("pid"))
        .setAsInteger(c.execScalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong());
    // A query sent on the walking session would find that session active with the query itself, so
    // the state has to be read from another connection.
    Connection observer;
    pointAt(observer, server, database);
    observer.setConnected(true);

    WalkRun run;
    qint64 pausedNs = 0;
    qint64 row = 0;
    Query q(c, QStringLiteral("QryBench"));
    q.setPageSize(pageSize);
    q.setSQL(sql);
    // Runs between two fetches; its own time is taken out of the walk.
    const auto checkpoint = [&] {
        QElapsedTimer pause;
        pause.start();
        // "Between fetches": once the page asked for ahead has arrived, as it does in the program's
        // event loop while the technician reads.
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
        // The CASE adds a suffix when a transaction or snapshot is held, so a bare idle alone
        // counts; another state is reported but does not stop the walk.
        if (state == QLatin1String("idle"))
            ++run.idle;
        else
            QTextStream(stderr) << "bench_query: before row " << row << " the session was '" << state << "'"
                                << Qt::endl;
        pausedNs += pause.nsecsElapsed();
    };

    // Connecting and setting the SQL are already done, so openMs holds just the open and the
    // record count.
    QElapsedTimer clock;
    clock.start();
    q.open();
    run.count = q.recordCount();
    const qint64 openNs = clock.nsecsElapsed();
    checkpoint();
    const int columns = static_cast<int>(q.fields().size());
    // With 1000 rows a checkpoint falls every 50 rows, at 50 to 950, which with the one after the
    // open and the one after the walk gives 21 checks. Below 20 rows the division gives 0, and the
    // lower bound of 1 keeps the modulo valid.
    const qint64 every = std::max<qint64>(1, run.count / kCheckpoints);
    for (row = 0; row < run.count; ++row) {
        if (row > 0 && row % every == 0)
            checkpoint();
        for (int column = 0; column < columns; ++column)
            run.bytes += q.asString(row, column).size();
    }
    // The first checkpoint ran after openNs was taken, so its pause is in pausedNs too: 900 ms in
    // total less 40 for the open and 160 paused leaves 700. The last checkpoint comes after this
    // line and needs no subtraction.
    const qint64 walkNs = clock.nsecsElapsed() - openNs - pausedNs;
    checkpoint();
    QElapsedTimer jump;
    jump.start();
    // An empty result has no last row, and count - 1 would ask for row -1.
    if (run.count > 0) {
        for (int column = 0; column < columns; ++column)
            run.bytes += q.asString(run.count - 1, column).size() + q.asString(0, column).size();
    }
    run.jumpMs = static_cast<double>(jump.nsecsElapsed()) / 1e6;
    // This extra reading follows the jump, so rssMiB holds one entry more than checks.
    run.rssMiB.push_back(residentMiB());
    run.peakMiB = peakResidentMiB();
    q.close();
    run.openMs = static_cast<double>(openNs) / 1e6;
    run.walkMs = static_cast<double>(walkNs) / 1e6;
    return run;
}

void printWalk(const WalkRun &r) {
    QStringList rss;
    for (double v : r.rssMiB)
        rss << QString::number(v, 'f', 1);
    out() << "open_ms=" << r.openMs << " walk_ms=" << r.walkMs << " jump_ms=" << r.jumpMs
          << " count=" << r.count << " bytes=" << r.bytes << " peak_mib=" << r.peakMiB
          << " checks=" << r.checks << " idle=" << r.idle << " rss_mib=" << rss.join(QLatin1Char(','))
          << Qt::endl;
}

WalkRun parseWalk(const QByteArray &line) {
    WalkRun r;
    for (const QByteArray &item : line.trimmed().split(' ')) {
        // For walk_ms=812.5 the sign is at index 7, which gives the key walk_ms and the value
        // 812.5. A key that matches no branch is ignored.
        const qsizetype eq = item.indexOf('=');
        const QByteArray key = item.left(eq);
        const QByteArray value = item.mid(eq + 1);
        if (key == "open_ms")
            r.openMs = value.toDouble();
        else if (key == "walk_ms")
            r.walkMs = value.toDouble();
        else if (key == "jump_ms")
            r.jumpMs = value.toDouble();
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
    // measureWalk makes at least two checks even on an empty result, so zero means that no report
    // was read.
    if (r.checks == 0)
        throw std::runtime_error("the measuring process reported nothing: " + line.toStdString());
    return r;
}

SmallRun measureSmall(const Server &server, const QString &database, const QString &sql, int rounds,
                      int opens) {
    Connection c;
    pointAt(c, server, database);
    c.setParam(QStringLiteral("ExtendedMetadata"), QStringLiteral("True")); // as the executor's queries
    c.setConnected(true);
    const PlainConn session = connectPlain(server, database);
    PGconn *plain = session.get();
    const QByteArray text = sql.toUtf8();
    Query q(c, QStringLiteral("QrySmall"));
    q.setSQL(sql);
    SmallRun run;
    // Counting the values into the result gives the reads of both sides a visible effect, so the
    // compiler cannot drop them.
    qint64 &sink = run.values;
    const auto ours = [&] {
        q.close();
        q.open();
        for (qint64 row = 0; row < q.recordCount(); ++row)
            for (int column = 0; column < static_cast<int>(q.fields().size()); ++column)
                sink += !q.asString(row, column).isNull();
    };
    const auto reference = [&] {
        PGresult *r = PQexec(plain, text.constData());
        if (PQresultStatus(r) != PGRES_TUPLES_OK)
            throw std::runtime_error(std::string("PQexec: ") + PQresultErrorMessage(r));
        // PQgetvalue points into the result, so the strings are made before PQclear frees it.
        for (int row = 0; row < PQntuples(r); ++row)
            for (int column = 0; column < PQnfields(r); ++column)
                sink += !QString::fromUtf8(PQgetvalue(r, row, column), PQgetlength(r, row, column)).isNull();
        PQclear(r);
    };
    const auto timed = [](const auto &work) { // microseconds
        QElapsedTimer clock;
        clock.start();
        work();
        return static_cast<double>(clock.nsecsElapsed()) / 1e3;
    };
    for (int i = 0; i < opens; ++i) { // warm both sessions' caches (plans, catalogue, key metadata)
        ours();
        reference();
    }
    // The warm-up counted values as well; the report is to hold those of the measured rounds
    // alone.
    run.values = 0;
    // Each open is paired with the PQexec next to it, the order alternating, so that the machine's
    // load drifts alike on both sides; a round's figure is the median of its pairs.
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> mine, theirs, ratios;
        for (int i = 0; i < opens; ++i) {
            const bool oursFirst = i % 2 == 0;
            const double first = oursFirst ? timed(ours) : timed(reference);
            const double second = oursFirst ? timed(reference) : timed(ours);
            mine.push_back(oursFirst ? first : second);
            theirs.push_back(oursFirst ? second : first);
            ratios.push_back(mine.back() / theirs.back());
        }
        run.oursUs.push_back(median(mine));
        run.referenceUs.push_back(median(theirs));
        // The median of the ratios is not the ratio of the medians: pairs of 100/200, 300/100 and
        // 200/300 have a median ratio of 0.67, while both medians are 200.
        run.ratios.push_back(median(ratios));
    }
    return run;
}

namespace {

QString joined(const std::vector<double> &v) {
    QStringList items;
    for (double x : v)
        items << QString::number(x, 'f', 3);
    return items.join(QLatin1Char(','));
}

std::vector<double> split(const QByteArray &text) {
    std::vector<double> v;
    for (const QByteArray &x : text.split(','))
        v.push_back(x.toDouble());
    return v;
}

} // namespace

void printSmall(const SmallRun &r) {
    out() << "ours_us=" << joined(r.oursUs) << " reference_us=" << joined(r.referenceUs)
          << " ratios=" << joined(r.ratios) << " values=" << r.values << Qt::endl;
}

SmallRun parseSmall(const QByteArray &line) {
    SmallRun r;
    for (const QByteArray &item : line.trimmed().split(' ')) {
        const qsizetype eq = item.indexOf('=');
        if (item.left(eq) == "ours_us")
            r.oursUs = split(item.mid(eq + 1));
        else if (item.left(eq) == "reference_us")
            r.referenceUs = split(item.mid(eq + 1));
        else if (item.left(eq) == "ratios")
            r.ratios = split(item.mid(eq + 1));
        else if (item.left(eq) == "values")
            r.values = item.mid(eq + 1).toLongLong();
    }
    // Each round has one figure in each of the three lists, so a missing list or lists of unequal
    // length reject the line.
    if (r.oursUs.empty() || r.oursUs.size() != r.referenceUs.size() || r.ratios.size() != r.oursUs.size())
        throw std::runtime_error("the measuring process reported nothing: " + line.toStdString());
    return r;
}

} // namespace bench
