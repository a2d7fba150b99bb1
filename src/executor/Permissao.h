// The permission check of a command text typed in the executor: the keyword classes, then the
// statement rules of RegrasComando.h, which can only refuse more. Both refuse with the same
// EPermissaoException and message as every other check (session/Permissao.h).
#pragma once

#include "session/Permissao.h"

#include <QString>

class QsciScintilla;

// Class 1, 2 or 3 of the editor's whole text (never only its selection), by the eight words.
int ClassificarComando(const QsciScintilla &AMemo);
int ClassificarTexto(const QString &ATexto);

// Returns when NivelPermissao allows the editor's command, else raises EPermissaoException. Judges the
// whole text, and also the selected text that a run would execute instead (see VerificarTexto).
void VerificarPermissao(const QsciScintilla &AMemo);
// The same verdict for one text, for callers without an editor.
void VerificarTexto(const QString &ATexto);
