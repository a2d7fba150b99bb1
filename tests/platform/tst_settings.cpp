// The settings file holds the service password: whoever creates it, only its owner may read it.
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileIsOwnerOnly_data();
    void fileIsOwnerOnly();
};

void TestSettings::fileIsOwnerOnly_data() {
    QTest::addColumn<bool>("existsBefore");
    QTest::newRow("created by the program, also in a new folder") << false;
    QTest::newRow("left readable by others before") << true;
}

void TestSettings::fileIsOwnerOnly() {
    QFETCH(bool, existsBefore);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("nova/settings.ini");
    if (existsBefore) {
        QVERIFY(QDir().mkpath(dir.filePath("nova")));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    lumivera::platform::useSettingsFile(file);
    lumivera::platform::settings().setValue("conexao/senha", "segredo");
    lumivera::platform::settings().sync();
    QCOMPARE(lumivera::platform::settings().status(), QSettings::NoError);
    QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
    // The store goes back to the run's own file before this folder is removed.
    lumivera::platform::useSettingsFile(qEnvironmentVariable("PGLUMIVERA_SETTINGS"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
