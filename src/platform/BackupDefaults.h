// Where a backup finds pg_dump and where it is written unless the technician picks another folder.
#pragma once

#include <QString>

namespace lumivera::platform {

// The fixed installation path on Windows; elsewhere the pg_dump of the newest PostgreSQL client
// installed, else the one on the search path; empty when there is none.
QString defaultPgDumpPath();

// "Backup" under the program's folder where that can be written, else under the user's documents.
QString defaultBackupFolder();

// The program named `name` in the folder of `program`, with the same file-name suffix (".exe").
QString programBeside(const QString &program, const QString &name);

} // namespace lumivera::platform
