// Writing a file on a disk that fills up: a tmpfs of a few kilobytes, mounted for the test (as root;
// skipped otherwise). The message says in words what failed, never Qt's "Unknown error", and the file
// that was there before stays whole.
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestDiscoCheio : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void fullDiskSaysWhatFailedAndKeepsTheFile();

private:
    QTemporaryDir dir;
    bool mounted = false;
};

void TestDiscoCheio::initTestCase() {
    QVERIFY(dir.isValid());
    mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", dir.path()}) == 0;
    if (!mounted)
        QSKIP("a small file system cannot be mounted here (the test needs root)");
}

void TestDiscoCheio::cleanupTestCase() {
    if (mounted)
        QProcess::execute("umount", {dir.path()});
}

void TestDiscoCheio::fullDiskSaysWhatFailedAndKeepsTheFile() {
    const QString path = dir.filePath("script.sql");
    lumivera::platform::writeTextFile(path, "SELECT 'antes'");
    // The rest of the disk taken, so that the new text cannot be written.
    QFile filler(dir.filePath("enche"));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    for (const qsizetype size : {4096, 1}) {
        const QByteArray block(size, 'x');
        while (filler.write(block) == block.size() && filler.flush())
            ;
    }
    try {
        lumivera::platform::writeTextFile(path, QString(100000, QLatin1Char('y')));
        QFAIL("written on a full disk");
    } catch (const lumivera::platform::FileError &e) {
        const QString said = QString::fromUtf8(e.what());
        QVERIFY2(said.startsWith("Não foi possível gravar o arquivo \"" + path + "\": "), e.what());
        QVERIFY2(!said.contains("Unknown error"), e.what());
        QVERIFY2(said.endsWith("um arquivo que já existia com esse nome ficou como estava"), e.what());
    }
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("SELECT 'antes'"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"enche", "script.sql"}));
}

QTEST_MAIN(TestDiscoCheio)
#include "tst_discocheio.moc"
