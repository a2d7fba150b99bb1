// The program's settings store: one INI file per user, or the file named by PGLUMIVERA_SETTINGS.
#include "platform/Settings.h"

#include <QFile>

namespace lumivera::platform {
namespace {

std::unique_ptr<QSettings> &store() {
    static std::unique_ptr<QSettings> s;
    return s;
}

std::unique_ptr<QSettings> open(const QString &path) {
    auto s = path.isEmpty()
                 ? std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                               QStringLiteral("PGLumivera"), QStringLiteral("PGLumivera"))
                 : std::make_unique<QSettings>(path, QSettings::IniFormat);
    if (QFile::exists(s->fileName()))
        QFile::setPermissions(s->fileName(), QFile::ReadOwner | QFile::WriteOwner);
    return s;
}

} // namespace

QSettings &settings() {
    if (!store())
        store() = open(qEnvironmentVariable("PGLUMIVERA_SETTINGS"));
    return *store();
}

void useSettingsFile(const QString &path) {
    store() = open(path);
}

} // namespace lumivera::platform
