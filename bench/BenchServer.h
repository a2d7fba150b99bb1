// What the benchmark needs around the layer: the cluster's address, child programs run to their end
// with their peak memory, resident memory of this process, medians.
#pragma once

#include "data/Connection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <libpq-fe.h>
#include <memory>
#include <vector>

namespace bench {

struct Server {
    QString envFile; // handed on to the measuring processes, which read the password themselves
    QString host;
    QString port;
    QString user;
    QString password;
    QString psql;
};

// DIR/pg.env as scripts/pg-cluster writes it: KEY=VALUE lines.
Server readServer(const QString &envFile);
void pointAt(lumivera::data::Connection &c, const Server &s, const QString &database);
// A plain libpq session on `database`, the references' side; raises when it cannot connect.
using PlainConn = std::unique_ptr<PGconn, decltype(&PQfinish)>;
PlainConn connectPlain(const Server &s, const QString &database);

struct ChildRun {
    double ms = 0;
    double peakMiB = 0;
    QByteArray output;
};
// Runs a program to its end; the password reaches it through its environment only. GNU time
// reports the child's peak RSS from wait4, which QProcess keeps to itself.
ChildRun runChild(const Server &server, const QString &program, const QStringList &arguments);
// psql's arguments for the server and database, before the command's own.
QStringList psqlArgs(const Server &s, const QString &database);
// psql's start-up and login alone: the median of `reps` runs of SELECT 1. The layer's session is open
// before its clock starts, so this is taken out of psql's timings.
double psqlLogin(const Server &server, const QString &database, int reps);

// "1.234 s", "20.5 MiB", PASS or MISS, and "0.91 0.93 0.88 -> 0.91x" (each round's ratio, their median).
QString seconds(double ms);
QString mib(double v);
QString verdict(bool ok);
QString pairs(const std::vector<double> &ratios);

double residentMiB();
double peakResidentMiB();
double median(std::vector<double> v);
QTextStream &out();

} // namespace bench
