// Small readings of a command text that the executor and the permission check share.
#pragma once

#include <QString>

// True when the text holds only characters with codes up to 32.
bool TextoEmBranco(const QString &ATexto);

// The text without the statement terminators at its end: "SELECT 1 ;\n" gives "SELECT 1 \n". A ";"
// inside a literal, a quoted identifier or a comment, or between two statements, stays; a text the
// scanner cannot read is returned unchanged.
QString SemTerminadoresFinais(const QString &ATexto);
