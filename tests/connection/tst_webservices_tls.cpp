// The vendor web-service transport: its settings, verified HTTPS (untrusted CA and wrong host name
// refused), and clear errors instead of a frozen window when the service is silent or absent.
#include "NetProbe.h"
#include "VendorEnv.h"
#include "connection/WebServices.h"
#include "platform/Settings.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using lumivera::test::vendorServer;
using lumivera::webservice::Settings;
using lumivera::webservice::Transport;

class TestWebServicesTls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void settingsHaveSafeDefaults_data();
    void settingsHaveSafeDefaults();
    void trustedServiceAnswers();
    void untrustedCertificateIsRefused_data();
    void untrustedCertificateIsRefused();
    void wrongHostNameIsRefused();
    void missingCaFileIsReported();
    void silentServiceTimesOut_data();
    void silentServiceTimesOut();
    void unreachableServiceFails_data();
    void unreachableServiceFails();

private:
    // The login of a technician that exists in the fixture's store, through a transport of its own.
    static QString loginThrough(const QString &address, const Settings &settings);
    // The default timeouts: the fixture's service is shared with tests running beside this one.
    static Settings trusting(const QString &caFile) {
        return {vendorServer().hostAndPort(), caFile, 10, 30, 30};
    }
    QTemporaryDir dir;
};

void TestWebServicesTls::initTestCase() {
    QVERIFY(dir.isValid());
}

QString TestWebServicesTls::loginThrough(const QString &address, const Settings &settings) {
    const auto &t = vendorServer().technicians.at(0);
    return GetQMWServices(false, address, std::make_unique<Transport>(settings))
        ->Wsloginpglumivera(t.user, t.password, "127.0.0.1", "5432");
}

void TestWebServicesTls::settingsHaveSafeDefaults_data() {
    QTest::addColumn<QString>("stored"); // the text of every timeout setting; empty: none stored
    QTest::addColumn<QList<int>>("timeouts");
    QTest::newRow("nothing stored") << "" << QList<int>{10, 30, 30};
    QTest::newRow("zero would wait for ever") << "0" << QList<int>{10, 30, 30};
    QTest::newRow("negative") << "-5" << QList<int>{10, 30, 30};
    QTest::newRow("not a number") << "abc" << QList<int>{10, 30, 30};
    QTest::newRow("seconds given") << "7" << QList<int>{7, 7, 7};
}

void TestWebServicesTls::settingsHaveSafeDefaults() {
    QFETCH(QString, stored);
    QFETCH(QList<int>, timeouts);
    auto &s = lumivera::platform::settings();
    s.remove("webservice");
    for (const char *key :
         {"webservice/connect_timeout", "webservice/send_timeout", "webservice/recv_timeout"})
        if (!stored.isEmpty())
            s.setValue(key, stored);
    const Settings read = lumivera::webservice::readSettings();
    QCOMPARE(read.host, QString("localhost"));
    QCOMPARE(read.caFile, QString());
    QCOMPARE((QList<int>{read.connectTimeout, read.sendTimeout, read.recvTimeout}), timeouts);
    s.remove("webservice");
}

// The control for the refusals below: the same call with the fixture's CA and host name succeeds.
void TestWebServicesTls::trustedServiceAnswers() {
    const QString reply = loginThrough(vendorServer().endpoint(), trusting(vendorServer().caFile));
    QVERIFY2(reply.endsWith("|1"), qPrintable(reply));
}

void TestWebServicesTls::untrustedCertificateIsRefused_data() {
    QTest::addColumn<QString>("caFile");
    QTest::newRow("a CA that did not sign it") << vendorServer().untrustedCaFile;
    QTest::newRow("the system's CAs alone") << "";
}

void TestWebServicesTls::untrustedCertificateIsRefused() {
    QFETCH(QString, caFile);
    try {
        loginThrough(vendorServer().endpoint(), trusting(caFile));
        QFAIL("the login went through");
    } catch (const EWebServiceException &e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.contains(vendorServer().endpoint()) && message.contains("certificate verify failed"),
                 e.what());
    }
}

void TestWebServicesTls::wrongHostNameIsRefused() {
    QTemporaryDir store;
    QVERIFY(store.isValid());
    // Signed by the trusted CA, but for the host vendor.invalid, while the client asks for localhost.
    lumivera::test::VendorInstance other(vendorServer().wrongNameCert, vendorServer().wrongNameKey,
                                         "vendor.invalid", store.path());
    const QString address = "https://localhost:" + other.port() + "/lumivera/webservices/QMWServices.jws";
    try {
        loginThrough(address, trusting(vendorServer().caFile));
        QFAIL("the login went through");
    } catch (const EWebServiceException &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("localhost"), e.what());
        QVERIFY2(QString::fromUtf8(e.what()).contains("host name"), e.what());
    }
}

void TestWebServicesTls::missingCaFileIsReported() {
    const QString missing = dir.filePath("sem-ca.pem");
    try {
        Transport transport(trusting(missing));
        QFAIL("a transport was made without its CA file");
    } catch (const EWebServiceException &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(missing), e.what());
    }
}

void TestWebServicesTls::silentServiceTimesOut_data() {
    QTest::addColumn<bool>("afterHandshake");
    QTest::newRow("connection accepted, no TLS handshake") << false;
    QTest::newRow("request read, no reply") << true;
}

void TestWebServicesTls::silentServiceTimesOut() {
    QFETCH(bool, afterHandshake);
    lumivera::test::SilentListener listener;
    lumivera::test::MuteTlsService mute(vendorServer().certFile, vendorServer().keyFile);
    const int port = afterHandshake ? mute.port() : listener.port();
    const QString address = QString("https://localhost:%1/lumivera/webservices/QMWServices.jws").arg(port);
    QElapsedTimer clock;
    clock.start();
    try {
        loginThrough(address, Settings{"localhost", vendorServer().caFile, 2, 2, 2});
        QFAIL("a silent service answered");
    } catch (const EWebServiceException &e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.contains(address) && message.contains("não respondeu a tempo"), e.what());
    }
    QVERIFY2(clock.elapsed() >= 1500 && clock.elapsed() < 15000,
             qPrintable(QString::number(clock.elapsed())));
}

void TestWebServicesTls::unreachableServiceFails_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");
    QTest::newRow("closed loopback port")
        << QString("https://127.0.0.1:%1/lumivera/webservices/QMWServices.jws")
               .arg(lumivera::test::closedPort())
        << "Connection refused";
    QTest::newRow("name that does not resolve")
        << "https://vendor.invalid/lumivera/webservices/QMWServices.jws"
        << "vendor.invalid";
}

void TestWebServicesTls::unreachableServiceFails() {
    QFETCH(QString, address);
    QFETCH(QString, reason);
    QElapsedTimer clock;
    clock.start();
    try {
        loginThrough(address, trusting(vendorServer().caFile));
        QFAIL("an absent service answered");
    } catch (const EWebServiceException &e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.contains(address) && message.contains(reason), e.what());
    }
    QVERIFY(clock.elapsed() < 15000);
}

QTEST_GUILESS_MAIN(TestWebServicesTls)
#include "tst_webservices_tls.moc"
