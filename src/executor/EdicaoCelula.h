// How a result cell is edited and shown: which values the cell editor takes whole, the value an edit
// gives (only what was typed changes), and the beginning of a value too long to show.
#pragma once

#include "data/Field.h"

#include <QString>

// The longest value, in characters, that the cell editor takes whole: past it the editor (a plain
// text editor, whose layout grows slow with long lines) opens read-only.
constexpr qint64 LimiteEdicaoCelula = 256 * 1024;
// Lines longer than this are not wrapped in the cell editor: wrapping them would make every key slow.
constexpr qsizetype LinhaLongaCelula = 10000;
// Characters of a value the grid shows at most; a longer value shows its beginning and "…".
constexpr qsizetype LimiteExibicaoCelula = 4096;

// Why a value of AType with ATamanho characters (bytes for bytea) cannot be edited whole in the cell
// editor, as the words it shows, read-only, instead; empty when it can be edited.
QString AvisoSomenteLeitura(lumivera::data::FieldType AType, qint64 ATamanho);

// AOriginal after an edit in the cell editor, whose text is ADocumento (QTextDocument::toRawText: its
// lines joined by U+2029). Only the part that differs from what the editor opened with is taken from
// the document; the rest keeps its own characters, line breaks (CR LF, CR) included, and a line
// break typed takes the form of the value's first one (LF when it has none).
QString ValorEditado(const QString &AOriginal, const QString &ADocumento);

// Whether some line of AValor is longer than LinhaLongaCelula.
bool TemLinhaLonga(const QString &AValor);

// AValor as the grid shows it: whole, or its first LimiteExibicaoCelula characters and "…".
QString TextoResumido(const QString &AValor);
// The same for a value in UTF-8 (ATexto, ATamanho bytes): only its beginning is converted.
QString TextoResumidoUtf8(const char *ATexto, qint64 ATamanho);
