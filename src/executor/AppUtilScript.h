// Script files of the command editor, and the file name a dialog gives.
#pragma once

#include <QString>

class QFileDialog;
class QsciScintilla;

// Shows the dialog; the file name the technician confirmed, empty when the dialog was cancelled or
// confirmed without one.
QString ArquivoEscolhido(QFileDialog &ADialogo);

// Writes the editor's text, as it stands, to the chosen name followed by ".sql" (appended whatever
// the name ends with), UTF-8 without a byte-order mark. Throws lumivera::platform::FileError.
void SalvarScript(QsciScintilla &AMemo, QFileDialog &ADlgSalvarScript);

// Reads the chosen file (the byte-order mark, else the pattern of UTF-16, else UTF-8 when valid, else
// the 8-bit code page) with CR LF line breaks into the editor. A file over the executor/
// limiteScriptBytes setting (20 MiB by default) is refused before it is read, and one that is no
// text (a NUL byte, a control character) once read. The editor is only replaced once the file has
// been read, so a file refused or that cannot be read leaves it as it was. Throws
// lumivera::platform::FileError.
void CarregarScript(QsciScintilla &AMemo, QFileDialog &ADlgOpenArquivo);
