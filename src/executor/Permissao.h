// The permission check of a command text typed in the executor: the keyword classes, then the
// statement rules of RegrasComando.h, which can only refuse more. Both refuse with the same
// EPermissaoException and message as every other check (session/Permissao.h).
#pragma once

#include "executor/RegrasComando.h"
#include "session/Permissao.h"

#include <QString>

class QsciScintilla;

// Class 1, 2 or 3 of the editor's whole text (never only its selection), by the eight words.
int ClassificarComando(const QsciScintilla &AMemo);
int ClassificarTexto(const QString &ATexto);

// Returns when NivelPermissao allows the editor's command, else raises EPermissaoException. Judges the
// whole text, and also the selected text that a run would execute instead (see VerificarExecucao).
void VerificarPermissao(const QsciScintilla &AMemo, const TFuncoesVolateis *AVolateis = nullptr);

// Whether NivelPermissao lets a grid edit be written back into the table ASchema.ATabela: level 1
// anywhere, level 2 into every table but the protected ones (TabelaProtegida), the read-only levels
// nowhere.
bool GravacaoPermitida(const QString &ASchema, const QString &ATabela);

// The refusal of a text the check cannot read (too long, too deeply nested, a NUL, or syntax that
// only the server reads), which says so instead of blaming the level.
QString MensagemTextoNaoLido();

// What the check made of the text that runs.
struct TJulgamento {
    TVeredito veredito = TVeredito::Permitido; // Permitido or NaoLido: a refusal raises
    TLeituraComando leitura;                   // read only below level 1
};

// The check of one run: the keyword classes and the statement rules of the whole text ATexto, then
// the statement rules of AComando (the selection that runs instead, or ATexto itself). Each text is
// read once. Raises EPermissaoException when the level does not allow it.
TJulgamento VerificarExecucao(const QString &ATexto, const QString &AComando,
                              const TFuncoesVolateis *AVolateis);
