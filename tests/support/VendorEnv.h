// The stand-in vendor service of the "vendor" fixture: where it listens, its technicians, what reached
// its audit log, and further instances of it for tests that need another certificate.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace lumivera::test {

struct Technician {
    QString user;
    QString password;
    int level = 0;
};

struct VendorServer {
    QString host; // the name in the service's certificate
    QString port;
    QString caFile;   // the CA that signed the service's certificate
    QString certFile; // the service's certificate, for the host "localhost"
    QString keyFile;
    QString untrustedCaFile; // a CA that signed nothing the service presents
    QString wrongNameCert;   // signed by caFile, for the host "vendor.invalid"
    QString wrongNameKey;
    QString binary;
    QString database;
    QList<Technician> technicians; // one per permission level, 1 to 3

    QString hostAndPort() const { return host + QLatin1Char(':') + port; }
    QString endpoint() const;
};

// The service of the "vendor" fixture; throws when it is not running.
const VendorServer &vendorServer();

// One row of the audit log, each field as the UTF-8 bytes the store holds.
struct AuditRecord {
    QByteArray sessionKey;
    QByteArray contract;
    QByteArray database;
    QByteArray kind;
    QByteArray content;
    QByteArray receivedAt;
};

// The audit records sent with one session key, oldest first, read back through the service's list mode.
QList<AuditRecord> auditRecords(const QString &sessionKey);

// Runs the service binary on the fixture's store with these arguments after the command's name and
// "--database"; input goes to its standard input. Returns the exit code; throws when it cannot run.
int vendorAdmin(const QString &command, const QStringList &arguments, const QByteArray &input = {},
                QByteArray *output = nullptr);

// One more instance of the stand-in, on a free loopback port with a store in storeDir, presenting the
// given certificate for the host name hostName; stopped when destroyed.
class VendorInstance {
public:
    VendorInstance(const QString &certFile, const QString &keyFile, const QString &hostName,
                   const QString &storeDir);
    ~VendorInstance();
    VendorInstance(const VendorInstance &) = delete;
    VendorInstance &operator=(const VendorInstance &) = delete;

    QString port() const { return port_; }

private:
    QProcess process_;
    QString port_;
};

} // namespace lumivera::test
