// The sessions dashboard on the real screen against the real server and the stand-in vendor service:
// loading on page changes, column widths, the orange rows of lock waits and the stop icon, and
// terminating a session at each permission level with its "C" audit record.
#include "MainWindowEnv.h"
#include "TestConnection.h"
#include "TestEnv.h"
#include "VendorEnv.h"
#include "connection/DMConexao.h"
#include "connection/WebServices.h"
#include "platform/Settings.h"
#include "session/AppUtil.h"
#include "shell/DMPrincipal.h"
#include "shell/FormPrincipal.h"
#include "tableinfo/DataSource.h"
#include "tableinfo/FormInformacoesTabela.h"

#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <libpq-fe.h>
#include <memory>

using lumivera::test::pgAdmin;
using lumivera::test::pgServer;
using lumivera::test::vendorServer;

namespace {

const QString kBanco = "sessoes_painel_banco_comprido";
const QColor kLaranja(230, 108, 44);

// Answers each message box as it opens: "&Sim" when it has one, else Escape; or Enter, which
// presses the button that has the focus. Remembers what each box said and where the focus was.
class Respondedor : public QObject {
public:
    enum Resposta { Sim, Enter };
    explicit Respondedor(Resposta resposta)
        : resposta_(resposta) {
        connect(&timer_, &QTimer::timeout, this, &Respondedor::poll);
        timer_.start(10);
    }
    QStringList textos;
    QStringList titulos;
    QStringList focos;

private:
    void poll() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->property("respondida").toBool())
            return;
        box->setProperty("respondida", true);
        textos << box->text();
        titulos << box->windowTitle();
        focos << (box->focusWidget() ? box->focusWidget()->objectName() : QString());
        auto *sim = box->findChild<QPushButton *>("Yes");
        if (resposta_ == Sim && sim)
            sim->click();
        else if (resposta_ == Enter)
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        else
            QTest::keyClick(box, Qt::Key_Escape);
    }
    QTimer timer_;
    Resposta resposta_;
};

// A session of its own on the suite's cluster, in kBanco.
struct Sessao {
    lumivera::data::Connection c;
    int pid = 0;
    Sessao() {
        pointAtTestServer(c, kBanco);
        pid = c.execScalar("select pg_backend_pid()").toInt();
    }
};

using SessaoLibpq = std::unique_ptr<PGconn, decltype(&PQfinish)>;

// A libpq session of its own in kBanco, for what a Connection does not do: a statement left waiting,
// a superuser over the Unix socket.
SessaoLibpq conectar(const QString &host, const QString &user, const QString &password) {
    const QByteArray h = host.toUtf8(), port = pgServer().port.toUtf8(), u = user.toUtf8(),
                     pw = password.toUtf8(), db = kBanco.toUtf8();
    const char *keys[] = {"host", "port", "user", "password", "dbname", nullptr};
    const char *values[] = {h.constData(),  port.constData(), u.constData(),
                            pw.constData(), db.constData(),   nullptr};
    return SessaoLibpq(PQconnectdbParams(keys, values, 0), &PQfinish);
}

// The pid of the program's own session.
int proprio() {
    return DMConexao->DBConnection.execScalar("select pg_backend_pid()").toInt();
}

bool viva(int pid) {
    lumivera::data::Connection c;
    pointAtTestServer(c, kBanco);
    lumivera::data::Params p;
    p.byName("p").setAsInteger(pid);
    return c.execScalar("SELECT count(*) FROM pg_stat_activity WHERE pid = :p", p).toInt() == 1;
}

QString tipoEvento(int pid) {
    lumivera::data::Connection c;
    pointAtTestServer(c, kBanco);
    lumivera::data::Params p;
    p.byName("p").setAsInteger(pid);
    return c.execScalar("SELECT wait_event_type FROM pg_stat_activity WHERE pid = :p", p).toString();
}

} // namespace

class TestSessoes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void firstPageChangeLoadsTheSessions();
    void columnsGrowToTheirTexts();
    void lockWaitPaintsTheRowOrange();
    void terminate_data();
    void terminate();
    void ownSessionIsRefused();
    void serverRefusalIsShownAndNotRecorded();

private:
    TFormInformacoesTabela &tela() { return *FormInformacoesTabela; }
    QTableView &grade() { return *FormInformacoesTabela->DbgSessoes; }
    void carregar();
    void entrar(int nivel);
    int coluna(const QString &titulo);
    int linhaDe(int pid);
    void duploClique(int linha, int coluna);

    TFormPrincipal *window = nullptr;
};

void TestSessoes::initTestCase() {
    auto &s = lumivera::platform::settings();
    s.setValue("conexao/senha", pgServer().password);
    s.setValue("webservice/host", vendorServer().hostAndPort());
    s.setValue("webservice/cafile", vendorServer().caFile);
    pgAdmin(QString("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(kBanco));
    pgAdmin(QString("CREATE DATABASE %1 OWNER lumivera").arg(kBanco));
    pgAdmin("SET ROLE lumivera; CREATE TABLE licenciamento (contrato varchar(20));"
            "INSERT INTO licenciamento VALUES ('CT-77'); CREATE TABLE bloqueio (id int)",
            kBanco);
    window = lumivera::test::mainWindowOnTheCluster({1200, 800});
    for (int i = 0; i < window->tvListaBancos->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = window->tvListaBancos->topLevelItem(i);
        if (item->text(0) == kBanco) {
            window->tvListaBancos->setCurrentItem(item);
            window->tvListaBancosDblClick();
        }
    }
    QCOMPARE(GetBancoConectado(), kBanco);
    window->MnuInfosTabelaClick();
    QVERIFY(FormInformacoesTabela);
}

void TestSessoes::cleanupTestCase() {
    delete window;
    FormPrincipal = nullptr;
}

// Back to "SQL" and again to "Dashboard", as the technician does to see the list anew.
void TestSessoes::carregar() {
    tela().PgcMenus->setCurrentWidget(tela().TabSQL);
    tela().PgcMenus->setCurrentWidget(tela().TabDashboard);
}

void TestSessoes::entrar(int nivel) {
    for (const auto &tech : vendorServer().technicians)
        if (tech.level == nivel) {
            const QString reply =
                GetQMWServices(false)->Wsloginpglumivera(tech.user, tech.password, "h", "1");
            SetChaveSessao(reply);
            SetNivelPermissao(reply);
        }
    QCOMPARE(int(GetNivelPermissao()), nivel);
}

int TestSessoes::coluna(const QString &titulo) {
    for (int c = 0; c < grade().model()->columnCount(); ++c)
        if (grade().model()->headerData(c, Qt::Horizontal).toString() == titulo)
            return c;
    return -1;
}

int TestSessoes::linhaDe(int pid) {
    const int pidColumn = coluna("PID");
    for (int r = 0; r < grade().model()->rowCount(); ++r)
        if (grade().model()->index(r, pidColumn).data().toInt() == pid)
            return r;
    return -1;
}

// As the technician does it: a double-click on the cell, with the mouse.
void TestSessoes::duploClique(int linha, int col) {
    const QModelIndex cell = grade().model()->index(linha, col);
    grade().scrollTo(cell);
    const QPoint at = grade().visualRect(cell).center();
    QTest::mouseClick(grade().viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grade().viewport(), Qt::LeftButton, {}, at);
}

void TestSessoes::firstPageChangeLoadsTheSessions() {
    QCOMPARE(tela().PgcMenus->currentWidget(), tela().TabSQL);
    QCOMPARE(grade().model()->rowCount(), 0); // nothing read before the first page change
    tela().PgcMenus->setCurrentWidget(tela().TabDashboard);
    QStringList titulos;
    for (int c = 0; c < grade().model()->columnCount(); ++c)
        titulos << grade().model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titulos,
             QStringList({"Parar", "PID", "Usuário", "Banco", "Cliente", "Nome Aplicação", "Início Backend",
                          "Estado", "Mudança de Estado", "Tipo Evento", "Evento"}));
    // Loaded and not yet painted (the next database wait lets the window paint): every column as
    // wide as its title plus 5 pixels.
    const QFontMetrics fm(grade().font());
    for (int c = 0; c < titulos.size(); ++c)
        QCOMPARE(grade().columnWidth(c), fm.horizontalAdvance(titulos[c]) + 5);
    const int own = proprio();
    const int row = linhaDe(own);
    QVERIFY(row >= 0);
    QCOMPARE(grade().model()->index(row, coluna("Estado")).data().toString(), QString("active"));
    QCOMPARE(grade().model()->index(row, coluna("Banco")).data().toString(), kBanco);
    QCOMPARE(grade().model()->index(row, coluna("Nome Aplicação")).data().toString(), QString("PGLumivera"));
    QCOMPARE(grade().model()->index(row, coluna("Parar")).data().toString(), QString());

    // Leaving the page reads the list again: a session that came meanwhile shows; the text stays.
    const QString texto = tela().MemEstruturaDDL->toPlainText();
    Sessao nova;
    QCOMPARE(linhaDe(nova.pid), -1);
    tela().PgcMenus->setCurrentWidget(tela().TabSQL);
    QVERIFY(linhaDe(nova.pid) >= 0);
    QCOMPARE(tela().MemEstruturaDDL->toPlainText(), texto);
}

void TestSessoes::columnsGrowToTheirTexts() {
    carregar();
    const int banco = coluna("Banco");
    const QFontMetrics fm(grade().font());
    const int titulo = fm.horizontalAdvance("Banco") + 5;
    QCOMPARE(grade().columnWidth(banco), titulo);
    grade().viewport()->grab();
    const int largura = grade().columnWidth(banco);
    QVERIFY(largura > titulo); // kBanco is much wider than its title
    QList<int> pintados;
    for (int r = 0; r < grade().model()->rowCount(); ++r)
        if (grade().visualRect(grade().model()->index(r, banco)).intersects(grade().viewport()->rect()))
            pintados << fm.horizontalAdvance(grade().model()->index(r, banco).data().toString());
    QVERIFY(pintados.contains(largura - 15));
    for (int w : pintados)
        QVERIFY(w <= largura);
    // Loading again shrinks the columns back to their titles.
    carregar();
    QCOMPARE(grade().columnWidth(banco), titulo);
}

void TestSessoes::lockWaitPaintsTheRowOrange() {
    Sessao dona;
    dona.c.execCommand("BEGIN; LOCK TABLE bloqueio IN ACCESS EXCLUSIVE MODE");
    const SessaoLibpq espera(conectar(pgServer().host, pgServer().user, pgServer().password));
    QCOMPARE(PQstatus(espera.get()), CONNECTION_OK);
    const int pidEspera = PQbackendPID(espera.get());
    QVERIFY(PQsendQuery(espera.get(), "SELECT * FROM bloqueio") == 1);
    QTRY_COMPARE(tipoEvento(pidEspera), QString("Lock"));

    carregar();
    grade().clearSelection();
    const int linha = linhaDe(pidEspera);
    const int propria = linhaDe(proprio());
    QVERIFY(linha >= 0 && propria >= 0);
    QCOMPARE(grade().model()->index(linha, coluna("Tipo Evento")).data().toString(), QString("Lock"));
    grade().scrollTo(grade().model()->index(linha, 0));
    grade().viewport()->grab(); // the columns take their widths
    const QImage image = grade().viewport()->grab().toImage();
    const auto pixel = [&](int row, int col, int dx) {
        const QRect r = grade().visualRect(grade().model()->index(row, col));
        return image.pixelColor(dx >= 0 ? r.left() + dx : r.right() + dx, r.center().y());
    };
    for (int c = 0; c < grade().model()->columnCount(); ++c) {
        if (!image.rect().contains(grade().visualRect(grade().model()->index(linha, c)).topRight()))
            continue; // scrolled out of sight
        QVERIFY2(pixel(linha, c, -2) == kLaranja,
                 qPrintable(QString::number(c))); // every cell, past its text
    }
    QCOMPARE(pixel(linha, coluna("Parar"), 2), kLaranja); // left of the icon
    // The stop icon over the "Parar" cell: red inside its frame.
    const QRect parar = grade().visualRect(grade().model()->index(linha, coluna("Parar")));
    QCOMPARE(image.pixelColor(parar.left() + 6 + 4, parar.top() + 4), QColor(244, 67, 54));
    if (grade().visualRect(grade().model()->index(propria, 0)).intersects(grade().viewport()->rect()))
        QVERIFY(pixel(propria, coluna("Evento"), -2) != kLaranja); // a session that waits on nothing

    dona.c.execCommand("ROLLBACK");
}

void TestSessoes::terminate_data() {
    QTest::addColumn<int>("nivel");
    QTest::addColumn<QString>("coluna");
    QTest::addColumn<int>("resposta");
    QTest::addColumn<QStringList>("mensagens");
    QTest::addColumn<bool>("finalizada");
    const QStringList pergunta{"Deseja finalizar essa sessão?"};
    const QStringList recusa{"Você não tem permissão para executar esse comando!"};
    QTest::newRow("level 1, Parar, Sim") << 1 << "Parar" << int(Respondedor::Sim) << pergunta << true;
    QTest::newRow("level 1, Parar, Enter answers Não")
        << 1 << "Parar" << int(Respondedor::Enter) << pergunta << false;
    QTest::newRow("level 1, another column") << 1 << "PID" << int(Respondedor::Sim) << QStringList{} << false;
    QTest::newRow("level 2, Parar") << 2 << "Parar" << int(Respondedor::Sim) << recusa << false;
    QTest::newRow("level 2, another column") << 2 << "Usuário" << int(Respondedor::Sim) << recusa << false;
    QTest::newRow("level 3, Parar") << 3 << "Parar" << int(Respondedor::Sim) << recusa << false;
}

void TestSessoes::terminate() {
    QFETCH(int, nivel);
    QFETCH(QString, coluna);
    QFETCH(int, resposta);
    QFETCH(QStringList, mensagens);
    QFETCH(bool, finalizada);
    entrar(nivel);
    Sessao vitima;
    carregar();
    const int linha = linhaDe(vitima.pid);
    QVERIFY(linha >= 0);
    Sessao depois; // not in the list until it is loaded again
    QCOMPARE(linhaDe(depois.pid), -1);

    Respondedor respondedor(static_cast<Respondedor::Resposta>(resposta));
    duploClique(linha, this->coluna(coluna));
    QCOMPARE(respondedor.textos, mensagens);
    const auto registros = lumivera::test::auditRecords(GetChaveSessao());
    if (finalizada) {
        QCOMPARE(respondedor.titulos, QStringList{"Confirmação"});
        QTRY_VERIFY(!viva(vitima.pid));
        QVERIFY(linhaDe(depois.pid) >= 0); // the list was loaded again
        QCOMPARE(registros.size(), 1);
        QCOMPARE(registros[0].kind, QByteArray("C"));
        QCOMPARE(registros[0].content, QString("select pg_terminate_backend(%1)").arg(vitima.pid).toUtf8());
        QCOMPARE(registros[0].contract, QByteArray("CT-77"));
        QCOMPARE(registros[0].database, kBanco.toUtf8());
    } else {
        if (mensagens == QStringList{"Deseja finalizar essa sessão?"})
            QCOMPARE(respondedor.focos, QStringList{"No"}); // "&Não" has the focus
        QVERIFY(viva(vitima.pid));
        QCOMPARE(vitima.c.execScalar("select 1").toInt(), 1);
        QCOMPARE(linhaDe(depois.pid), -1); // nothing was loaded
        QCOMPARE(registros.size(), 0);
    }
}

void TestSessoes::ownSessionIsRefused() {
    entrar(1);
    carregar();
    const int own = proprio();
    const int linha = linhaDe(own);
    QVERIFY(linha >= 0);
    Respondedor respondedor(Respondedor::Sim);
    duploClique(linha, coluna("Parar"));
    QCOMPARE(respondedor.titulos, QStringList{"Erro"});
    QCOMPARE(
        respondedor.textos,
        QStringList{"Essa é a sessão do próprio PGLumivera: finalizá-la encerraria a conexão do programa."});
    QCOMPARE(DMConexao->DBConnection.execScalar("select pg_backend_pid()").toInt(), own);
    QCOMPARE(lumivera::test::auditRecords(GetChaveSessao()).size(), 0);
}

// A superuser's session: the service account may not end it, and the server says so. The account
// sees other roles' sessions only with pg_read_all_stats, granted for this test alone.
void TestSessoes::serverRefusalIsShownAndNotRecorded() {
    entrar(1);
    pgAdmin("GRANT pg_read_all_stats TO lumivera");
    struct Revogar {
        ~Revogar() {
            try {
                pgAdmin("REVOKE pg_read_all_stats FROM lumivera");
            } catch (const std::exception &e) {
                qWarning("REVOKE failed: %s", e.what());
            }
        }
    } revogar;
    const SessaoLibpq super(conectar(pgServer().socketDir, pgServer().superUser, QString()));
    QCOMPARE(PQstatus(super.get()), CONNECTION_OK);
    const int pid = PQbackendPID(super.get());
    carregar();
    const int linha = linhaDe(pid);
    QVERIFY(linha >= 0);
    Sessao depois;
    Respondedor respondedor(Respondedor::Sim);
    duploClique(linha, coluna("Parar"));
    QCOMPARE(respondedor.titulos, QStringList({"Confirmação", "Erro"}));
    QVERIFY2(respondedor.textos.value(1).contains("permission denied") ||
                 respondedor.textos.value(1).contains("superuser"),
             qPrintable(respondedor.textos.value(1)));
    QVERIFY(viva(pid));
    QCOMPARE(linhaDe(depois.pid), -1); // not loaded again
    QCOMPARE(lumivera::test::auditRecords(GetChaveSessao()).size(), 0);
}

QTEST_MAIN(TestSessoes)
#include "tst_sessoes.moc"
