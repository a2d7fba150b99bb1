// A table's definition as the "SQL" page shows it: the template filled from the catalogue, then
// coloured line by line.
#pragma once

#include <QStringList>
#include <QTextCursor>

class QTextEdit;
class QTreeWidget;

// The type names that are coloured, in the order they are looked for on a line.
extern const QStringList TiposDDL;
// The keywords that are coloured, in the order they are looked for on a line.
extern const QStringList PalavrasChaveDDL;

// While the table information screen is open and the tree's selected item is a table of
// SchemaSelecionado: makes it TabelaSelecionada and shows its definition, coloured, preceded by the
// CREATE SEQUENCE of each sequence its defaults read, so that the text runs as it stands. Otherwise
// it does nothing. A failing query leaves the bare template in the editor and passes on.
void MontarDDLTabela(QTreeWidget &ALista);
// Colours the table's first line ("CREATE TABLE IF NOT EXISTS" and the table name), then every line
// from the one after "(" on; the CREATE SEQUENCE lines before the table take the same keyword colour up
// to their "EXISTS" and the per-line rules. The editor's selection ends on the span coloured last.
void ColorirDDL(QTextEdit &AEditor);
// The first occurrence on line ALinha (from 0) of each type name of TiposDDL, unless it is part
// of "<name> varying" or the line holds both "_<name>" and "<name>_". Returns the span coloured
// last (a null cursor when none), which ColorirDDL leaves selected.
QTextCursor ColorirTiposDDL(QTextEdit &AEditor, int ALinha);
// The first occurrence on line ALinha of each keyword of PalavrasChaveDDL; returns as above.
QTextCursor ColorirPalavrasChaveDDL(QTextEdit &AEditor, int ALinha);

// Replaces the editor's text; the new text shows in the editor's font, black and regular.
void DefinirTextoDDL(QTextEdit &AEditor, const QString &ATexto);
// The template with its placeholders filled in one pass, so that a name or a default holding a
// placeholder's text is written as it is. Each list line is followed by a line break.
QString PreencherModeloDDL(const QString &AModelo, const QString &ASchema, const QString &ATabela,
                           const QStringList &AColunas, const QStringList &AConstraints);
// The lines less the comma that ends the last one, and the blanks after it: the comma of the last
// constraint, or of the last column when no constraint follows it.
QStringList CortarVirgulaFinal(const QStringList &ALinhas);
