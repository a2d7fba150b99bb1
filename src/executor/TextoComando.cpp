// Small readings of a command text that the executor and the permission check share.
#include "executor/TextoComando.h"

#include "data/SqlComment.h"

#include <algorithm>
#include <pg_query.h>

bool TextoEmBranco(const QString &ATexto) {
    return std::all_of(ATexto.begin(), ATexto.end(), [](QChar AChar) { return AChar.unicode() <= 32; });
}

namespace {

// The end (in bytes) of the last statement that PostgreSQL's scanner finds, comments before its
// terminator included; -1 when the scanner finds none or cannot read the text.
qsizetype FimUltimoComando(const QByteArray &ATexto) {
    PgQuerySplitResult LDivisao = pg_query_split_with_scanner(ATexto.constData());
    qsizetype LFim = -1;
    if (!LDivisao.error && LDivisao.n_stmts > 0) {
        const PgQuerySplitStmt *LUltimo = LDivisao.stmts[LDivisao.n_stmts - 1];
        LFim = LUltimo->stmt_location + LUltimo->stmt_len;
    }
    pg_query_free_split_result(LDivisao);
    return LFim;
}

} // namespace

QString SemTerminadoresFinais(const QString &ATexto) {
    const QByteArray LTexto = ATexto.toUtf8();
    const qsizetype LFim = FimUltimoComando(LTexto);
    if (LFim < 0)
        return ATexto;
    // After the last statement only terminators, blanks and comments remain; the comments stay whole.
    QByteArray LResultado = LTexto.left(LFim);
    qsizetype LPos = LFim;
    while (LPos < LTexto.size()) {
        if (LTexto[LPos] == ';') {
            ++LPos;
        } else if (LTexto.mid(LPos, 2) == "--") {
            const qsizetype LLinha = LTexto.indexOf('\n', LPos);
            const qsizetype LAte = LLinha < 0 ? LTexto.size() : LLinha;
            LResultado += LTexto.mid(LPos, LAte - LPos);
            LPos = LAte;
        } else if (LTexto.mid(LPos, 2) == "/*") {
            const qsizetype LInicio = LPos;
            LPos = lumivera::data::skipBlockComment(LTexto, LPos);
            LResultado += LTexto.mid(LInicio, LPos - LInicio);
        } else {
            LResultado += LTexto[LPos++];
        }
    }
    return QString::fromUtf8(LResultado);
}
