// A vendor call from the GUI thread of a widget program: the program waits modally while the call runs
// elsewhere, so a window repaints and timers fire during a silent peer's whole deadline, the wait window
// names the service, and its "Cancelar" ends the call at once.
#include "NetProbe.h"
#include "VendorEnv.h"
#include "WaitWindow.h"
#include "connection/WebServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using lumivera::test::vendorServer;
using lumivera::webservice::Settings;
using lumivera::webservice::Transport;

using lumivera::test::PaintCounter;
using lumivera::test::visibleWaitWindow;

class TestWebServicesWait : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowPaintsDuringASilentPeer();
    void cancelEndsTheCall();
    void answeredCallKeepsItsOrder();

private:
    static QString address(int port) {
        return QString("https://localhost:%1/lumivera/webservices/QMWServices.jws").arg(port);
    }
    static QString login(const QString &address, int timeout) {
        const auto &t = vendorServer().technicians.at(0);
        return GetQMWServices(
                   false, address,
                   std::make_unique<Transport>(Settings{"localhost", vendorServer().caFile, timeout}))
            ->Wsloginpglumivera(t.user, t.password, "127.0.0.1", "5432");
    }
};

// The peer reads the request and never answers: for the 3 s of the deadline the window keeps painting
// and a timer keeps firing; after a second the wait window shows; then the call fails in time.
void TestWebServicesWait::windowPaintsDuringASilentPeer() {
    lumivera::test::FakeTlsService mute(vendorServer().certFile, vendorServer().keyFile);
    QWidget window;
    PaintCounter counter;
    window.installEventFilter(&counter);
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        window.update();
    });
    timer.start(50);
    const lumivera::test::WaitWindowWatch watch;
    const int paintsBefore = counter.paints;
    QElapsedTimer clock;
    clock.start();
    try {
        login(address(mute.port()), 3);
        QFAIL("a silent peer answered");
    } catch (const EWebServiceException &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("não respondeu a tempo"), e.what());
    }
    QVERIFY2(clock.elapsed() >= 2900 && clock.elapsed() < 15000,
             qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(ticks >= 40, qPrintable(QString::number(ticks)));
    QVERIFY2(counter.paints - paintsBefore >= 20, qPrintable(QString::number(counter.paints - paintsBefore)));
    QVERIFY2(watch.firstSeenMs >= 950, qPrintable(QString::number(watch.firstSeenMs)));
    static const QRegularExpression form("^Aguardando o serviço do fornecedor \\([12] s\\)$");
    QVERIFY2(form.match(watch.lastText).hasMatch(), qPrintable(watch.lastText));
    QVERIFY(visibleWaitWindow() == nullptr);
}

void TestWebServicesWait::cancelEndsTheCall() {
    lumivera::test::FakeTlsService mute(vendorServer().certFile, vendorServer().keyFile);
    const lumivera::test::WaitWindowWatch watch([](QWidget &w) { QTest::keyClick(&w, Qt::Key_Escape); });
    QElapsedTimer clock;
    clock.start();
    try {
        login(address(mute.port()), 30);
        QFAIL("a silent peer answered");
    } catch (const EWebServiceException &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("foi cancelada"), e.what());
    }
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed()))); // the deadline is 30 s
}

// Through the wait, calls still return their replies in order: a login, a record on its session, a logoff.
void TestWebServicesWait::answeredCallKeepsItsOrder() {
    const QString key = login(vendorServer().endpoint(), 30).chopped(2);
    auto ws = GetQMWServices(
        false, vendorServer().endpoint(),
        std::make_unique<Transport>(Settings{vendorServer().hostAndPort(), vendorServer().caFile, 30}));
    QCOMPARE(ws->Wsgravalogpglumivera(key, "1", "vendas", "C", "pela janela"), QString("OK"));
    QCOMPARE(ws->Wslogoffpglumivera(key), QString("OK"));
    const auto records = lumivera::test::auditRecords(key);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].content, QByteArray("pela janela"));
}

QTEST_MAIN(TestWebServicesWait)
#include "tst_webservices_wait.moc"
