// Benchmark of the table definition against pg_dump on the same server: the time to rebuild the
// definition of one wide table (the tree's selection change on the real screen: both catalogue
// queries, the text, the colouring) and the time of `pg_dump --schema-only -t` of that table, in a
// database with many tables. bench/run-ddl creates the data and calls this program.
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
#include <algorithm>
#include <stdexcept>
#include <vector>

using bench::median;
using bench::out;

namespace {

QTreeWidgetItem *child(QTreeWidgetItem *parent, QTreeWidget &tree, const QString &text) {
    const int count = parent ? parent->childCount() : tree.topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem *item = parent ? parent->child(i) : tree.topLevelItem(i);
        if (item->text(0) == text)
            return item;
    }
    throw std::runtime_error("no tree node " + text.toStdString());
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption(
        {QStringLiteral("env"), QStringLiteral("pg.env of the cluster"), QStringLiteral("file")});
    parser.addOption({QStringLiteral("database"), QStringLiteral("database"), QStringLiteral("name")});
    parser.addOption({QStringLiteral("table"), QStringLiteral("the wide table"), QStringLiteral("name")});
    parser.addOption({QStringLiteral("reps"), QStringLiteral("counted rounds"), QStringLiteral("n")});
    parser.process(app);
    try {
        const bench::Server s = bench::readServer(parser.value(QStringLiteral("env")));
        const QString database = parser.value(QStringLiteral("database"));
        const QString table = parser.value(QStringLiteral("table"));
        const int reps = qMax(1, parser.value(QStringLiteral("reps")).toInt());
        lumivera::platform::settings().setValue(QStringLiteral("conexao/usuario"), s.user);
        lumivera::platform::settings().setValue(QStringLiteral("conexao/senha"), s.password);

        // The program as the technician drives it: the database, the schema, the screen open.
        TFormPrincipal window;
        FormPrincipal = &window;
        window.resize(1200, 800);
        window.show();
        DMConexao->SetConfiguracaoConexao(s.host, s.port);
        QTreeWidget &tree = *window.tvListaBancos;
        DMPrincipal->ListarBancos(tree);
        tree.setCurrentItem(child(nullptr, tree, database));
        window.tvListaBancosDblClick();
        QTreeWidgetItem *schema = child(child(nullptr, tree, database), tree, QStringLiteral("public"));
        tree.setCurrentItem(schema);
        window.tvListaBancosDblClick();
        QTreeWidgetItem *wide = child(schema, tree, table);
        out() << "tables listed under public: " << schema->childCount() << "\n";
        window.MnuInfosTabelaClick();
        QTextEdit &editor = *FormInformacoesTabela->MemEstruturaDDL;

        const QString pgDump = QFileInfo(s.psql).absolutePath() + QStringLiteral("/pg_dump");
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
            const auto columns = lines.size() - constraints - 7; // first line, "(", 2 empty, ")", 2 empty
            if (constraints != 20 || columns != 100)
                throw std::runtime_error("unexpected definition: " + editor.toPlainText().toStdString());
            t.restart();
            ColorirDDL(editor);
            const double colourMs = double(t.nsecsElapsed()) / 1e6;
            t.restart();
            DMInformacoesTabela->MontarListaColunasDDL();
            DMInformacoesTabela->MontarListaConstraintsDDL();
            DMInformacoesTabela->MontarNomesDDL();
            const double queriesMs = double(t.nsecsElapsed()) / 1e6;
            const double dumpMs = bench::runChild(s, pgDump, dumpArgs).ms;
            const double loginMs = bench::runChild(s, s.psql, loginArgs).ms;
            if (round == 0)
                continue;
            ours.push_back(oursMs);
            colouring.push_back(colourMs);
            queries.push_back(queriesMs);
            dump.push_back(dumpMs);
            login.push_back(loginMs);
            ratios.push_back(oursMs / dumpMs);
            out() << QStringLiteral("  round %1: ours %2 ms | pg_dump %3 ms | ratio %4x\n")
                         .arg(QString::number(round), QString::number(oursMs, 'f', 1),
                              QString::number(dumpMs, 'f', 1), QString::number(oursMs / dumpMs, 'f', 3));
            out().flush();
        }
        const double ratio = median(ratios);
        out() << QStringLiteral(
                     "definition of %1 (100 columns, 20 constraints), %2 counted rounds:\n"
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
