// The stand-in vendor service itself: bad requests get a fault and leave the service answering and
// the log untouched, a silent client holds it up only briefly, and the admin mode keeps technicians
// with salted hashes.
#include "NetProbe.h"
#include "VendorEnv.h"
#include "connection/WebServices.h"
#include "platform/Settings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using lumivera::test::auditRecords;
using lumivera::test::httpPost;
using lumivera::test::HttpReply;
using lumivera::test::vendorAdmin;
using lumivera::test::vendorServer;

namespace {

const QString kPath = "/lumivera/webservices/QMWServices.jws";

// An audit record for Chave %KEY% whose content is the given XML text, in a SOAP envelope after prolog.
QByteArray auditEnvelope(const QByteArray &content, const QByteArray &prolog = {}) {
    return prolog +
           R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" )"
           R"(xmlns:ns="http://DefaultNamespace"><SOAP-ENV:Body><ns:Wsgravalogpglumivera><Chave>%KEY%</Chave>)"
           R"(<Contrato>1</Contrato><BancoDados>vendas</BancoDados><Tipo>C</Tipo><Conteudo>)" +
           content + "</Conteudo></ns:Wsgravalogpglumivera></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

HttpReply exchange(const QByteArray &request) {
    const auto &s = vendorServer();
    return lumivera::test::httpsExchange(s.host, s.port, s.caFile, request);
}

} // namespace

class TestVendorService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void badRequestGetsAFault_data();
    void badRequestGetsAFault();
    void bodyStreamedPastTheLimitIsCut();
    void silentClientHoldsTheServiceBriefly();
    void wsdlNamesTheServiceAndItsAddress();
    void technicianIsAddedAndChanged();
    void badTechnicianIsRefused_data();
    void badTechnicianIsRefused();
    void storeKeepsNoPassword();

private:
    static QString login(const QString &user, const QString &password);
    static QString openSession(); // a fresh Chave of technician 1
};

void TestVendorService::initTestCase() {
    auto &s = lumivera::platform::settings();
    s.setValue("webservice/host", vendorServer().hostAndPort());
    s.setValue("webservice/cafile", vendorServer().caFile);
}

QString TestVendorService::login(const QString &user, const QString &password) {
    return GetQMWServices()->Wsloginpglumivera(user, password, "127.0.0.1", "5432");
}

QString TestVendorService::openSession() {
    const auto &t = vendorServer().technicians.at(0);
    return login(t.user, t.password).chopped(2);
}

void TestVendorService::badRequestGetsAFault_data() {
    QTest::addColumn<QByteArray>("request"); // %KEY% stands for an open session's Chave
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("fault");
    const QByteArray laughs =
        R"(<?xml version="1.0"?><!DOCTYPE l [<!ENTITY a "hahahahahahahahahaha">)"
        R"(<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;">]>)";
    QTest::newRow("malformed XML") << httpPost(kPath, auditEnvelope("<unclosed>")) << 500 << QByteArray();
    QTest::newRow("not XML") << httpPost(kPath, "Wsgravalogpglumivera(%KEY%)") << 500 << QByteArray();
    QTest::newRow("DOCTYPE with entities")
        << httpPost(kPath, auditEnvelope("&c;", laughs)) << 500 << QByteArray("DTDs e entidades");
    QTest::newRow("external entity")
        << httpPost(kPath, auditEnvelope("&x;", R"(<!DOCTYPE d [<!ENTITY x SYSTEM "file:///etc/passwd">]>)"))
        << 500 << QByteArray("DTDs e entidades");
    QTest::newRow("unknown operation")
        << httpPost(kPath, QByteArray(auditEnvelope("x")).replace("Wsgravalogpglumivera", "Apagarlog")) << 500
        << QByteArray("Apagarlog");
    QTest::newRow("missing part") << httpPost(kPath,
                                              QByteArray(auditEnvelope("x")).replace("<Tipo>C</Tipo>", ""))
                                  << 500 << QByteArray();
    QTest::newRow("announced body over the limit")
        << QByteArray(
               "POST " + kPath.toUtf8() +
               " HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/xml\r\nContent-Length: 9437184\r\n\r\n")
        << 413 << QByteArray();
    QTest::newRow("compressed body") << httpPost(kPath, auditEnvelope("x"), "Content-Encoding: gzip\r\n")
                                     << 415 << QByteArray();
    QTest::newRow("another path") << httpPost("/lumivera/outro.jws", auditEnvelope("x")) << 404
                                  << QByteArray();
}

void TestVendorService::badRequestGetsAFault() {
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, fault);
    const QString key = openSession();
    const HttpReply reply = exchange(QByteArray(request).replace("%KEY%", key.toUtf8()));
    QCOMPARE(reply.status, status);
    QVERIFY2(reply.body.contains("<SOAP-ENV:Fault>") && reply.body.contains(fault), reply.body.constData());
    QVERIFY(auditRecords(key).isEmpty());
    // Still serving: the same session can write a good record.
    GetQMWServices()->Wsgravalogpglumivera(key, "1", "vendas", "C", "depois");
    QCOMPARE(auditRecords(key).size(), 1);
}

void TestVendorService::bodyStreamedPastTheLimitIsCut() {
    const QString key = openSession();
    const QByteArray body = auditEnvelope(QByteArray(9 * 1024 * 1024, 'a')).replace("%KEY%", key.toUtf8());
    QByteArray request =
        "POST " + kPath.toUtf8() +
        " HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";
    request += QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
    QVERIFY(exchange(request).status != 200);
    QVERIFY(auditRecords(key).isEmpty());
    GetQMWServices()->Wsgravalogpglumivera(key, "1", "vendas", "C", "depois");
    QCOMPARE(auditRecords(key).size(), 1);
}

void TestVendorService::silentClientHoldsTheServiceBriefly() {
    // The fixture's service waits at most 3 s for a read; a client of ours waits up to 30 s.
    lumivera::test::IdleConnection silent(vendorServer().port.toInt());
    QElapsedTimer clock;
    clock.start();
    const QString key = openSession();
    QVERIFY2(!key.isEmpty() && !key.contains("ERRO"), qPrintable(key));
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
}

void TestVendorService::wsdlNamesTheServiceAndItsAddress() {
    const HttpReply reply = exchange("GET " + kPath.toUtf8() + "?wsdl HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.body.contains(R"(<service name="QMWServicesService">)"));
    QVERIFY(reply.body.contains(R"(<port name="QMWServices")"));
    QVERIFY(reply.body.contains("location=\"" + vendorServer().endpoint().toUtf8() + "\""));
    QVERIFY(reply.body.contains(R"(soapAction="")"));
    QVERIFY(reply.body.contains(R"(style="rpc")"));
}

void TestVendorService::technicianIsAddedAndChanged() {
    const QString user = "TECNICO_NOVO";
    QCOMPARE(vendorAdmin("set-technician", {user, "2"}, "primeira-senha\n"), 0);
    QVERIFY(login(user, "primeira-senha").endsWith("|" + user + "|2"));
    QCOMPARE(vendorAdmin("set-technician", {user, "3"}, "segunda-senha\r\n"), 0);
    QVERIFY(login(user, "primeira-senha").startsWith("ERRO: "));
    QVERIFY(login(user, "segunda-senha").endsWith("|" + user + "|3"));
}

void TestVendorService::badTechnicianIsRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("level 4") << QStringList{"TECNICO_NIVEL4", "4"} << QByteArray("senha\n");
    QTest::newRow("level not a number") << QStringList{"TECNICO_NIVELX", "x"} << QByteArray("senha\n");
    QTest::newRow("no password on standard input") << QStringList{"TECNICO_SEMSENHA", "1"} << QByteArray();
    QTest::newRow("separator in the name") << QStringList{"TECNICO|1", "1"} << QByteArray("senha\n");
    QTest::newRow("password as an argument")
        << QStringList{"TECNICO_ARG", "1", "senha"} << QByteArray("senha\n");
}

void TestVendorService::badTechnicianIsRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QVERIFY(vendorAdmin("set-technician", arguments, input) != 0);
    QVERIFY(login(arguments[0], "senha").startsWith("ERRO: "));
}

void TestVendorService::storeKeepsNoPassword() {
    const QByteArray password = "senha-que-nao-pode-aparecer-1f3a";
    QCOMPARE(vendorAdmin("set-technician", {"TECNICO_HASH", "1"}, password + "\n"), 0);
    QVERIFY(login("TECNICO_HASH", QString::fromUtf8(password)).endsWith("|TECNICO_HASH|1"));
    for (const QString suffix : {"", "-wal"}) {
        QFile f(vendorServer().database + suffix);
        if (f.open(QIODevice::ReadOnly))
            QVERIFY2(!f.readAll().contains(password), qPrintable(f.fileName()));
    }
}

QTEST_GUILESS_MAIN(TestVendorService)
#include "tst_vendorservice.moc"
