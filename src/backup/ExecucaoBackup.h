// Running a backup: pg_dump found and its version checked, its run shown with its progress, the
// archive checked with pg_restore before it takes its place, and the audit record of a backup made.
#pragma once

#include "backup/ComandoBackup.h"
#include "platform/Process.h"

#include <QTreeWidget>
#include <QWidget>

// The "backup/pg_dump" setting, by default the platform's pg_dump.
QString CaminhoPgDump();

// The command of a backup into APasta with APgDump: of the table chosen in the tree when the tree's
// selected item is that table's name, else of the connected database. Asks the server for its time.
TComandoBackup MontarComandoBackup(const QString &APgDump, const QString &APasta, const QTreeWidget *ALista);

// Refuses, with a message that says why, a pg_dump older than the server's major version.
void VerificarVersaoPgDump(const QString &APgDump, int AVersaoServidor);

// Runs the command with its progress in a modal window over AJanela; the window's "Cancelar" stops it.
lumivera::platform::ProcessResult
ExecutarProcessoEAguardar(const lumivera::platform::ProcessCommand &AComando, QWidget *AJanela);

// Runs pg_dump into a file of its own beside the archive, reads it back with pg_restore --list and
// only then puts it in the archive's place. False when the technician stopped it; throws with
// pg_dump's own words when it failed. Nothing partial is left behind either way.
bool ExecutarLote(const TComandoBackup &AComando, QWidget *AJanela);

// The whole backup: version check, run, and the audit record once the archive is in place; a record
// that fails then throws with the archive's path as well as the reason.
// False when the technician stopped it.
bool GerarBackup(const TComandoBackup &AComando, QWidget *AJanela);
