// The connected server's volatile functions, read once per connection of a database.
#include "executor/FuncoesVolateis.h"

#include "connection/DMConexao.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

struct TCache {
    quint64 serie = 0; // DMConexao's connection it was read on; 0: never read
    TFuncoesVolateis funcoes;
};

} // namespace

const TFuncoesVolateis &FuncoesVolateisDaSessao() {
    static TCache LCache;
    if (LCache.serie != 0 && LCache.serie == DMConexao->SerieConexao())
        return LCache.funcoes;
    // pg_catalog's oid is fixed (11) in every release.
    const QVariant LLista = DMConexao->DBConnection.execScalar(QStringLiteral(
        "SELECT pg_catalog.json_agg(pg_catalog.json_build_array(p.pronamespace OPERATOR(pg_catalog.=) 11, "
        "p.proname))::pg_catalog.text FROM pg_catalog.pg_proc p WHERE p.provolatile OPERATOR(pg_catalog.=) "
        "'v'"));
    TFuncoesVolateis LFuncoes;
    const QJsonArray LNomes = QJsonDocument::fromJson(LLista.toString().toUtf8()).array();
    for (const QJsonValue &LNome : LNomes) {
        const QJsonArray LPar = LNome.toArray();
        (LPar.at(0).toBool() ? LFuncoes.catalogo : LFuncoes.outras).insert(LPar.at(1).toString());
    }
    LCache = {DMConexao->SerieConexao(), std::move(LFuncoes)};
    return LCache.funcoes;
}
