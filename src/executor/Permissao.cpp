// The permission check of a command text typed in the executor.
#include "executor/Permissao.h"

#include "executor/EditorSql.h"
#include "executor/RegrasComando.h"
#include "executor/TextoComando.h"
#include "session/AppUtil.h"

namespace {

bool ContemAlguma(const QString &ATexto, std::initializer_list<QLatin1String> APalavras) {
    for (QLatin1String LPalavra : APalavras)
        if (ATexto.contains(LPalavra))
            return true;
    return false;
}

void RecusarSeNaoPermitido(const QString &ATexto) {
    if (JulgarComando(ATexto, GetNivelPermissao()) == TVeredito::Recusado)
        throw EPermissaoException(MensagemSemPermissao());
}

} // namespace

int ClassificarTexto(const QString &ATexto) {
    const QString LTexto = ATexto.toUpper();
    if (ContemAlguma(LTexto, {QLatin1String("CREATE"), QLatin1String("ALTER"), QLatin1String("DROP"),
                              QLatin1String("TRUNCATE"), QLatin1String("RENAME")}))
        return ccEstrutura;
    if (ContemAlguma(LTexto, {QLatin1String("UPDATE"), QLatin1String("INSERT"), QLatin1String("DELETE")}))
        return ccDados;
    return ccOutros;
}

int ClassificarComando(const QsciScintilla &AMemo) {
    return ClassificarTexto(AMemo.text());
}

void VerificarTexto(const QString &ATexto) {
    VerificarClassePermitida(ClassificarTexto(ATexto));
    RecusarSeNaoPermitido(ATexto);
}

void VerificarPermissao(const QsciScintilla &AMemo) {
    VerificarTexto(AMemo.text());
    // The selection is part of the whole text, so the keywords already covered it; but its statements
    // may differ from the whole text's (a selection inside a literal), and it is what would run.
    const QString LSelecao = AMemo.selectedText();
    if (!TextoEmBranco(LSelecao))
        RecusarSeNaoPermitido(LSelecao);
}
