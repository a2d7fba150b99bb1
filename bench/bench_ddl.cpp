// Benchmark of the table information screen: the time to rebuild the definition of one wide table
// (the tree's selection change on the real screen: the catalogue queries, the text, the colouring)
// against `pg_dump --schema-only -t` of that table, in a database with many tables; and with
// --sessions N, the client time of one refresh of the sessions dashboard with N sessions on the
// server, a few of them in a lock chain. bench/run-ddl creates the data and calls this program.
#include "BenchServer.h"
#include "connection/DMConexao.h"
#include "platform/Settings.h"
#include "session/AppUtil.h"
#include "shell/DMPrincipal.h"
#include "shell/FormPrincipal.h"
#include "tableinfo/AppUtilDDL.h"
#include "tableinfo/DMInformacoesTabela.h"
#include "tableinfo/FormInformacoesTabela.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTableView>
#include <algorithm>
#include <ctime>
#include <libpq-fe.h>
#include <memory>
#include <stdexcept>
#include <vector>

using bench::median;
using bench::out;

namespace {

// Drives the real main window without a display and times either the building of a table's
// definition or a refresh of the sessions dashboard. main stores the login, opens the database and
// its public schema in the tree, finding nodes through child, which throws when one is missing,
// and then opens the table screen. With --sessions it hands over to benchSessoes; otherwise each
// round pairs a selection change with a pg_dump run, and the median ratio is judged. The exit
// status is 0 for a met goal, 1 for a missed one and 2 for an exception.
QTreeWidgetItem *child(QTreeWidgetItem *parent, QTreeWidget &tree, const QString &text) {
    const int count = parent ? parent->childCount() : tree.topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem *item = parent ? parent->child(i) : tree.topLevelItem(i);
        if (item->text(0) == text)
            return item;
    }
    throw std::runtime_error("no tree node " + text.toStdString());
}

using Sessao = std::unique_ptr<PGconn, decltype(&PQfinish)>;

// Works like bench::connectPlain but also sets application_name, by which these sessions can be
// told apart in pg_stat_activity. The byte arrays must outlive the connect call, which reads
// through the pointers.
Sessao conectar(const bench::Server &s, const QString &database) {
    const QByteArray host = s.host.toUtf8(), port = s.port.toUtf8(), user = s.user.toUtf8(),
                     password = s.password.toUtf8(), db = database.toUtf8();
    const char *keys[] = {"host", "port", "user", "password", "dbname", "application_name", nullptr};
    const char *values[] = {host.constData(), port.constData(), user.constData(), password.constData(),
                            db.constData(),   "bench_sessoes",  nullptr};
    Sessao c(PQconnectdbParams(keys, values, 0), &PQfinish);
    if (PQstatus(c.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("session: ") + PQerrorMessage(c.get()));
    return c;
}

// Process time of this program (every thread), in milliseconds: the client's share of a refresh,
// whatever the server and the network take.
double cpuMs() {
    return 1000.0 * double(std::clock()) / CLOCKS_PER_SEC;
}

// N sessions on the server: one holds a table in a transaction, ten wait behind it, the rest sit
// idle; then the dashboard's refresh by itself, as its timer runs it, painted, measured.
int benchSessoes(const bench::Server &s, const QString &database, int sessions, int reps) {
    // Keeps the extra sessions open for the whole measurement; leaving the function closes them,
    // which also ends the lock holder's transaction.
    std::vector<Sessao> outras;
    outras.reserve(std::size_t(sessions));
    const auto comando = [](PGconn *c, const char *sql) {
        const std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c, sql), &PQclear);
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            throw std::runtime_error(std::string("session: ") + PQerrorMessage(c));
    };
    outras.push_back(conectar(s, database));
    // The table is created before BEGIN so that it is committed and the waiting sessions can find
    // it. It stays in the database, hence IF NOT EXISTS for the next run.
    comando(outras.back().get(), "CREATE TABLE IF NOT EXISTS bench_bloqueio (id int)");
    // The transaction stays open, and with it a lock that conflicts even with a plain SELECT.
    comando(outras.back().get(), "BEGIN; LOCK TABLE bench_bloqueio IN ACCESS EXCLUSIVE MODE");
    // With 20 sessions this adds 18 to the lock holder: those with i from 1 to 10 wait for the
    // lock and 8 sit idle.
    for (int i = 1; i < sessions - 1; ++i) { // the program's own session makes N
        outras.push_back(conectar(s, database));
        // PQsendQuery returns without waiting for the result; PQexec would block here, as the lock
        // is held until this function ends.
        if (i <= 10 && PQsendQuery(outras.back().get(), "SELECT * FROM bench_bloqueio") != 1)
            throw std::runtime_error("could not send the waiting statement");
    }
    QTableView &grade = *FormInformacoesTabela->DbgSessoes;
    QTabWidget &paginas = *FormInformacoesTabela->PgcMenus;
    paginas.setCurrentWidget(FormInformacoesTabela->TabDashboard); // loads the list once
    QCoreApplication::processEvents();
    std::vector<double> cliente, total;
    int linhas = 0;
    for (int round = 0; round <= reps; ++round) {
        QElapsedTimer t;
        t.start();
        // Two clocks run over the same stretch: processor time, which the goal is set for, and
        // wall time, which adds the waiting for the server.
        const double cpu = cpuMs();
        // A refresh that did not take place would look very fast, so a false return stops the
        // bench.
        if (!DMInformacoesTabela->AtualizarSessoes(paginas, grade))
            throw std::runtime_error("the dashboard did not refresh: is its page shown?");
        // repaint draws at once, inside the timing, while update would merely queue a paint event.
        grade.viewport()->repaint(); // the rows painted, as the next paint event does
        QCoreApplication::processEvents();
        const double cpuRound = cpuMs() - cpu;
        const double wall = double(t.nsecsElapsed()) / 1e6;
        linhas = grade.model()->rowCount();
        if (round == 0)
            continue;
        cliente.push_back(cpuRound);
        total.push_back(wall);
        out() << QStringLiteral("  round %1: %2 rows, client %3 ms of process time, %4 ms wall\n")
                     .arg(round)
                     .arg(linhas)
                     .arg(cpuRound, 0, 'f', 1)
                     .arg(wall, 0, 'f', 1);
        out().flush();
    }
    const double mediana = median(cliente);
    out() << QStringLiteral(
                 "dashboard refresh with %1 sessions listed (%2 on the server), %3 counted rounds:\n"
                 "  client (process time: the query's rows read, the grid told, the "
                 "visible rows painted) median %4 ms (goal < 100 ms) %5; wall median %6 ms\n")
                 .arg(linhas)
                 .arg(sessions)
                 .arg(reps)
                 .arg(mediana, 0, 'f', 1)
                 .arg(mediana < 100 ? QStringLiteral("PASS") : QStringLiteral("FAIL"))
                 .arg(median(total), 0, 'f', 1);
    out().flush();
    // Checked after the report is printed, so the figures can still be read. More rows than
    // sessions are accepted, since the server may hold other sessions too.
    if (linhas < sessions)
        throw std::runtime_error("the dashboard lists fewer sessions than there are");
    return mediana < 100 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    // The platform plugin is chosen when QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption(
        {QStringLiteral("env"), QStringLiteral("pg.env of the cluster"), QStringLiteral("file")});
    parser.addOption({QStringLiteral("database"), QStringLiteral("database"), QStringLiteral("name")});
    parser.addOption({QStringLiteral("table"), QStringLiteral("the wide table"), QStringLiteral("name")});
    parser.addOption({QStringLiteral("reps"), QStringLiteral("counted rounds"), QStringLiteral("n")});
    parser.addOption({QStringLiteral("sessions"),
                      QStringLiteral("the dashboard's bench with n sessions instead"), QStringLiteral("n")});
    parser.process(app);
    try {
        const bench::Server s = bench::readServer(parser.value(QStringLiteral("env")));
        const QString database = parser.value(QStringLiteral("database"));
        const QString table = parser.value(QStringLiteral("table"));
        const int reps = qMax(1, parser.value(QStringLiteral("reps")).toInt());
        // User and password go into the settings before the window exists, because
        // SetConfiguracaoConexao below receives just host and port.
        lumivera::platform::settings().setValue(QStringLiteral("conexao/usuario"), s.user);
        lumivera::platform::settings().setValue(QStringLiteral("conexao/senha"), s.password);

        // The program as the technician drives it: the database, the schema, the screen open.
        TFormPrincipal window;
        // The global pointer refers to a local object here, so it is set back to null before the
        // returns further down, ahead of the window's destruction.
        FormPrincipal = &window;
        window.resize(1200, 800);
        window.show();
        DMConexao->SetConfiguracaoConexao(s.host, s.port);
        QTreeWidget &tree = *window.tvListaBancos;
        // The tree is filled level by level: the databases here, then the schemas and the tables
        // by a double click on their parent. Each child lookup therefore has to follow the step
        // that loads its level.
        DMPrincipal->ListarBancos(tree);
        tree.setCurrentItem(child(nullptr, tree, database));
        window.tvListaBancosDblClick();
        QTreeWidgetItem *schema = child(child(nullptr, tree, database), tree, QStringLiteral("public"));
        tree.setCurrentItem(schema);
        window.tvListaBancosDblClick();
        QTreeWidgetItem *wide = child(schema, tree, table);
        out() << "tables listed under public: " << schema->childCount() << "\n";
        window.MnuInfosTabelaClick();
        if (parser.isSet(QStringLiteral("sessions"))) {
            const int status =
                benchSessoes(s, database, parser.value(QStringLiteral("sessions")).toInt(), reps);
            FormPrincipal = nullptr;
            return status;
        }
        QTextEdit &editor = *FormInformacoesTabela->MemEstruturaDDL;

        const QString pgDump = QFileInfo(s.psql).absolutePath() + QStringLiteral("/pg_dump");
        // -w forbids a password prompt, which could hang a child that is waited for without a time
        // limit. The dump goes to /dev/null, so no disk write is timed.
        const QStringList dumpArgs{QStringLiteral("--schema-only"),
                                   QStringLiteral("-t"),
                                   QStringLiteral("public.") + table,
                                   QStringLiteral("-h"),
                                   s.host,
                                   QStringLiteral("-p"),
                                   s.port,
                                   QStringLiteral("-U"),
                                   s.user,
                                   QStringLiteral("-d"),
                                   database,
                                   QStringLiteral("-w"),
                                   QStringLiteral("-f"),
                                   QStringLiteral("/dev/null")};
        const QStringList loginArgs =
            bench::psqlArgs(s, database) +
            QStringList{QStringLiteral("-w"), QStringLiteral("-c"), QStringLiteral("select 1")};
        std::vector<double> ours, colouring, queries, dump, login, ratios;
        for (int round = 0; round <= reps; ++round) { // round 0 warms up and is not counted
            // The tree signals a change of the current item, not a repeated choice of the same
            // one. Going back to the schema before the clock starts makes the timed call a real
            // change in each round.
            tree.setCurrentItem(schema);
            QElapsedTimer t;
            t.start();
            tree.setCurrentItem(wide); // the selection change: MontarDDLTabela
            const double oursMs = double(t.nsecsElapsed()) / 1e6;
            const QStringList lines = editor.toPlainText().split(QLatin1Char('\n'));
            const auto count = [&](const QString &prefix) {
                return std::count_if(lines.begin(), lines.end(),
                                     [&](const QString &l) { return l.startsWith(prefix); });
            };
            const auto constraints = count(QStringLiteral("    CONSTRAINT "));
            // Column and constraint lines share the four-space indent, so 120 such lines less 20
            // constraints are 100 columns.
            const auto columns = count(QStringLiteral("    ")) - constraints;
            const auto sequences = count(QStringLiteral("CREATE SEQUENCE "));
            // These counts describe the table in the bench's data and must change along with it. A
            // definition that is incomplete or belongs to another table stops the run before its
            // time is used.
            if (constraints != 20 || columns != 100 || sequences != 2)
                throw std::runtime_error("unexpected definition: " + editor.toPlainText().toStdString());
            t.restart();
            // The colouring and, below, the queries are run again by themselves to show their
            // share. Their cost is already within oursMs and is not added to it.
            ColorirDDL(editor);
            const double colourMs = double(t.nsecsElapsed()) / 1e6;
            t.restart();
            DMInformacoesTabela->MontarListaColunasDDL();
            DMInformacoesTabela->MontarListaConstraintsDDL();
            DMInformacoesTabela->MontarNomesDDL();
            const double queriesMs = double(t.nsecsElapsed()) / 1e6;
            // pg_dump's time includes its own start-up and login. The psql run after it shows
            // roughly how much that is, but nothing is subtracted from the ratio.
            const double dumpMs = bench::runChild(s, pgDump, dumpArgs).ms;
            const double loginMs = bench::runChild(s, s.psql, loginArgs).ms;
            if (round == 0)
                continue;
            ours.push_back(oursMs);
            colouring.push_back(colourMs);
            queries.push_back(queriesMs);
            dump.push_back(dumpMs);
            login.push_back(loginMs);
            // 60 ms against 400 ms is 0.15, within the goal of 0.25. Each ratio uses the times of
            // one round, so a slow spell of the machine tends to hit both.
            ratios.push_back(oursMs / dumpMs);
            out() << QStringLiteral("  round %1: ours %2 ms | pg_dump %3 ms | ratio %4x\n")
                         .arg(QString::number(round), QString::number(oursMs, 'f', 1),
                              QString::number(dumpMs, 'f', 1), QString::number(oursMs / dumpMs, 'f', 3));
            out().flush();
        }
        const double ratio = median(ratios);
        // The nine arguments go in by number, not by their place in the text: %9, the median of
        // the queries, is printed between %3 and %4 but is the last argument.
        out() << QStringLiteral(
                     "definition of %1 (100 columns of every kind, 2 sequences, 20 constraints), %2 counted "
                     "rounds:\n"
                     "  ours (selection change: 2 catalogue queries + names, text, colouring) "
                     "median %3 ms [the three queries alone %9 ms, colouring alone %4 ms]\n"
                     "  pg_dump --schema-only -t median %5 ms [psql start-up and login alone %6 ms]\n"
                     "  median of pair ratios %7x (goal <= 0.25x) %8\n")
                     .arg(table, QString::number(reps), QString::number(median(ours), 'f', 1),
                          QString::number(median(colouring), 'f', 1), QString::number(median(dump), 'f', 1),
                          QString::number(median(login), 'f', 1), QString::number(ratio, 'f', 3),
                          ratio <= 0.25 ? QStringLiteral("PASS") : QStringLiteral("FAIL"),
                          QString::number(median(queries), 'f', 1));
        out().flush();
        FormPrincipal = nullptr;
        return ratio <= 0.25 ? 0 : 1;
    } catch (const std::exception &e) {
        out() << "bench_ddl: " << e.what() << "\n";
        out().flush();
        return 2;
    }
}
