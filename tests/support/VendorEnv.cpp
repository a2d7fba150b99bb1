// The stand-in vendor service of the "vendor" fixture: where it listens, its technicians, what reached
// its audit log, and further instances of it for tests that need another certificate.
#include "VendorEnv.h"

#include "TestEnv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <stdexcept>

namespace lumivera::test {

QString VendorServer::endpoint() const {
    return QStringLiteral("https://%1/lumivera/webservices/QMWServices.jws").arg(hostAndPort());
}

const VendorServer &vendorServer() {
    // Read on the first call and kept for the whole run. A missing file or key throws out of the
    // initialiser, which leaves the static unset, so the next call tries again.
    static const VendorServer server = [] {
        const QString file = runDir() + QStringLiteral("/vendor/vendor.env");
        auto v = [&](const QString &key) {
            return envFileValue(file, QStringLiteral("PGLUMIVERA_VENDOR_") + key);
        };
        VendorServer s{v("HOST"),
                       v("PORT"),
                       v("CAFILE"),
                       v("CERT"),
                       v("KEY"),
                       v("UNTRUSTED_CAFILE"),
                       v("WRONG_NAME_CERT"),
                       v("WRONG_NAME_KEY"),
                       v("BINARY"),
                       v("DATABASE"),
                       {}};
        // Level 2, for example, reads PGLUMIVERA_VENDOR_TECH2_USER, _PASSWORD and _LEVEL; the
        // stored level comes from the file, not from the loop counter.
        for (int level = 1; level <= 3; ++level) {
            const QString prefix = QStringLiteral("TECH%1_").arg(level);
            s.technicians.append({v(prefix + "USER"), v(prefix + "PASSWORD"), v(prefix + "LEVEL").toInt()});
        }
        return s;
    }();
    return server;
}

int vendorAdmin(const QString &command, const QStringList &arguments, const QByteArray &input,
                QByteArray *output) {
    QProcess p;
    p.start(vendorServer().binary,
            QStringList{command, QStringLiteral("--database"), vendorServer().database} + arguments);
    if (!p.waitForStarted())
        throw std::runtime_error("cannot run the vendor service binary");
    p.write(input);
    // Signals end of input once the pending bytes are written; a command that reads its input to
    // the end would otherwise wait until the timeout below.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        throw std::runtime_error("the vendor service's admin mode did not finish");
    if (output)
        *output = p.readAllStandardOutput();
    // A crash has no exit code of its own, so it is reported as -1 and fails a caller's check for
    // 0.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QList<AuditRecord> auditRecords(const QString &sessionKey) {
    QByteArray out;
    if (vendorAdmin(QStringLiteral("list-audit"), {}, {}, &out) != 0)
        throw std::runtime_error("the vendor service's list mode failed");
    QList<AuditRecord> records;
    // Output that ends in a newline splits into one empty last piece, which is skipped rather than
    // parsed as JSON.
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
        if (error.error != QJsonParseError::NoError)
            throw std::runtime_error(("bad list-audit line: " + error.errorString()).toStdString());
        // A key that is absent or not a string gives empty bytes, not an error.
        auto field = [&](const char *key) { return o.value(QLatin1String(key)).toString().toUtf8(); };
        // The listing is not limited to one session, so the filter is applied here; matching
        // records keep the order of the lines.
        if (field("session_key") == sessionKey.toUtf8())
            records.append({field("session_key"), field("contract"), field("database"), field("kind"),
                            field("content"), field("received_at")});
    }
    return records;
}

VendorInstance::VendorInstance(const QString &certFile, const QString &keyFile, const QString &hostName,
                               const QString &storeDir) {
    // Errors go straight to the test's own error output, while standard output stays readable here
    // for the port.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(vendorServer().binary,
                   {"serve", "--database", storeDir + "/vendor.db", "--cert", certFile, "--key", keyFile,
                    "--host", hostName, "--port", "0", "--timeout", "3"});
    static const QRegularExpression listening(QStringLiteral("^listening on https://[^:]+:(\\d+)/"));
    // The ten seconds apply to each wait for output, not to the whole start; the wait also ends
    // when the process exits. A partly received line stays buffered until canReadLine() sees its
    // end.
    while (port_.isEmpty() && process_.waitForReadyRead(10000)) {
        while (process_.canReadLine()) {
            const auto match = listening.match(QString::fromUtf8(process_.readLine()));
            if (match.hasMatch())
                port_ = match.captured(1);
        }
    }
    // The destructor does not run after this throw; process_, already constructed, is destroyed
    // and kills a process still running.
    if (port_.isEmpty())
        throw std::runtime_error("the extra vendor service instance did not start");
}

VendorInstance::~VendorInstance() {
    // Asks the process to end and gives it five seconds; the destruction of process_ then kills it
    // if it is still running.
    process_.terminate();
    process_.waitForFinished(5000);
}

} // namespace lumivera::test
