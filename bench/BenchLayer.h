// The layer's side of the benchmark, each measurement in a process of its own so that its peak
// memory is its own: a walk through a whole result, and the open of small results against PQexec.
#pragma once

#include "BenchServer.h"

#include <vector>

namespace bench {

struct WalkRun {
    double openMs = 0;
    double walkMs = 0;
    double jumpMs = 0; // to the last row and back to the first after the walk
    qint64 count = 0;
    qint64 bytes = 0;
    double peakMiB = 0;
    std::vector<double> rssMiB;
    int checks = 0;
    int idle = 0;
};

// Opens `sql`, reads every column of every row in order, then the last row and the first again.
// About 20 times a second session checks that the first holds no transaction between fetches.
WalkRun measureWalk(const Server &server, const QString &database, const QString &sql, int pageSize);
void printWalk(const WalkRun &r);
WalkRun parseWalk(const QByteArray &line);

struct SmallRun {
    std::vector<double> oursUs;      // per open, one figure a round
    std::vector<double> referenceUs; // per PQexec
    std::vector<double> ratios;      // the median of each round's pairs
    qint64 values = 0;               // read on both sides
};
// Pair by pair: `opens` opens of `sql` (key metadata on, every value read), each next to a PQexec
// of the same text on a plain libpq session, `rounds` times.
SmallRun measureSmall(const Server &server, const QString &database, const QString &sql, int rounds,
                      int opens);
void printSmall(const SmallRun &r);
SmallRun parseSmall(const QByteArray &line);

} // namespace bench
