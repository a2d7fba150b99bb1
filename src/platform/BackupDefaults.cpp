// Where a backup finds pg_dump and where it is written unless the technician picks another folder.
#include "platform/BackupDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVersionNumber>

namespace lumivera::platform {
namespace {

const QString BackupFolderName = QStringLiteral("Backup");

#ifndef Q_OS_WIN
// Debian and its kin install each major version's programs in a folder of their own and put a
// wrapper on the search path; the newest version can dump every older server.
QString newestInstalledPgDump() {
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QString best;
    QVersionNumber bestVersion;
    for (const QString &entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString candidate = root.filePath(entry + QStringLiteral("/bin/pg_dump"));
        const QVersionNumber version = QVersionNumber::fromString(entry);
        if (!version.isNull() && QFileInfo(candidate).isExecutable() && version > bestVersion) {
            best = candidate;
            bestVersion = version;
        }
    }
    return best;
}
#endif

bool writableFolder(const QString &folder, const QString &parent) {
    const QFileInfo info(folder);
    return info.exists() ? info.isDir() && info.isWritable() : QFileInfo(parent).isWritable();
}

} // namespace

QString defaultPgDumpPath() {
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\Lumivera\\PGDump\\pg_dump.exe");
#else
    const QString installed = newestInstalledPgDump();
    return installed.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("pg_dump")) : installed;
#endif
}

QString defaultBackupFolder() {
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString besideProgram = QDir(programFolder).filePath(BackupFolderName);
    if (writableFolder(besideProgram, programFolder))
        return besideProgram;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(BackupFolderName);
}

QString programBeside(const QString &program, const QString &name) {
    const QFileInfo info(program);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    return info.dir().filePath(name + suffix);
}

} // namespace lumivera::platform
