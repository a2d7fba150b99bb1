// The second gate of a command text: what each permission level may run, statement by statement.
#include "executor/RegrasComando.h"

#include "executor/AnaliseSql.h"
#include "session/Permissao.h"

#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <iterator>

namespace {

using TCondicao = bool (*)(const QJsonObject &ANo, bool ASomenteLeitura);

bool Contem(std::initializer_list<QLatin1String> ALista, const QString &AValor) {
    return std::any_of(ALista.begin(), ALista.end(),
                       [&](QLatin1String AItem) { return AValor.compare(AItem, Qt::CaseInsensitive) == 0; });
}

// SELECT ... INTO creates a table; a locking clause writes row locks.
bool ConsultaPura(const QJsonObject &ANo, bool ASomenteLeitura) {
    return !ANo.contains(QLatin1String("intoClause")) &&
           !(ASomenteLeitura && ANo.contains(QLatin1String("lockingClause")));
}

// Settings that change who acts, or that would let the text leave the READ ONLY transaction.
bool ConfiguracaoComum(const QJsonObject &ANo, bool ASomenteLeitura) {
    const QString LNome = ANo.value(QLatin1String("name")).toString();
    // SET TRANSACTION and SET SESSION CHARACTERISTICS: read-write is still allowed before the first query.
    if (ASomenteLeitura && ANo.value(QLatin1String("kind")).toString() == QLatin1String("VAR_SET_MULTI"))
        return false;
    // session_replication_role = replica turns off triggers and foreign-key checks.
    if (Contem({QLatin1String("role"), QLatin1String("session_authorization"),
                QLatin1String("session_replication_role")},
               LNome))
        return false;
    return !ASomenteLeitura ||
           !Contem({QLatin1String("transaction_read_only"), QLatin1String("default_transaction_read_only")},
                   LNome);
}

// Two-phase commit is not transaction control of the technician's own session.
bool ControleTransacao(const QJsonObject &ANo, bool) {
    return Contem({QLatin1String("TRANS_STMT_BEGIN"), QLatin1String("TRANS_STMT_START"),
                   QLatin1String("TRANS_STMT_COMMIT"), QLatin1String("TRANS_STMT_ROLLBACK"),
                   QLatin1String("TRANS_STMT_SAVEPOINT"), QLatin1String("TRANS_STMT_RELEASE"),
                   QLatin1String("TRANS_STMT_ROLLBACK_TO")},
                  ANo.value(QLatin1String("kind")).toString());
}

// VACUUM FULL rewrites the table under an exclusive lock, like a change of structure.
bool SemFull(const QJsonObject &ANo, bool) {
    const QJsonArray LOpcoes = ANo.value(QLatin1String("options")).toArray();
    return std::none_of(LOpcoes.begin(), LOpcoes.end(), [](const QJsonValue &AOpcao) {
        return AOpcao[QLatin1String("DefElem")][QLatin1String("defname")].toString() == QLatin1String("full");
    });
}

// Who besides level 1 may run a statement kind.
enum class TAlcance { NivelDois, TodosOsNiveis };

struct TRegra {
    QLatin1String tipo; // the statement's node in libpg_query's tree
    TAlcance alcance;
    TCondicao condicao; // null: the kind alone decides
};

// Deny by default: a statement kind missing here is refused below level 1. A statement inside
// another (EXPLAIN's query, a WITH's query, INSERT's SELECT) is judged by its own line.
// clang-format off
const TRegra kRegras[] = {
    {QLatin1String("SelectStmt"),       TAlcance::TodosOsNiveis, ConsultaPura},      // SELECT, VALUES, TABLE
    {QLatin1String("VariableShowStmt"), TAlcance::TodosOsNiveis, nullptr},           // SHOW
    {QLatin1String("VariableSetStmt"),  TAlcance::TodosOsNiveis, ConfiguracaoComum}, // SET, RESET
    {QLatin1String("ExplainStmt"),      TAlcance::TodosOsNiveis, nullptr},           // also EXPLAIN ANALYZE
    {QLatin1String("InsertStmt"),       TAlcance::NivelDois,     nullptr},
    {QLatin1String("UpdateStmt"),       TAlcance::NivelDois,     nullptr},
    {QLatin1String("DeleteStmt"),       TAlcance::NivelDois,     nullptr},
    {QLatin1String("MergeStmt"),        TAlcance::NivelDois,     nullptr},
    {QLatin1String("TransactionStmt"),  TAlcance::NivelDois,     ControleTransacao},
    {QLatin1String("LockStmt"),         TAlcance::NivelDois,     nullptr},
    {QLatin1String("VacuumStmt"),       TAlcance::NivelDois,     SemFull},           // VACUUM, ANALYZE
    {QLatin1String("ListenStmt"),       TAlcance::NivelDois,     nullptr},
    {QLatin1String("NotifyStmt"),       TAlcance::NivelDois,     nullptr},
    {QLatin1String("UnlistenStmt"),     TAlcance::NivelDois,     nullptr},
};
// clang-format on

enum class TComparacao { Nome, Inicio, Trecho };

struct TFuncaoRecusada {
    QLatin1String nome;
    TComparacao comparacao;
};

// Built-in functions whose effects reach outside the rows of the database: other sessions, the
// server's files and configuration, large objects on the server, other servers, replication.
const TFuncaoRecusada kFuncoesRecusadas[] = {
    {QLatin1String("pg_terminate_backend"), TComparacao::Nome},
    {QLatin1String("pg_cancel_backend"), TComparacao::Nome},
    {QLatin1String("pg_reload_conf"), TComparacao::Nome},
    {QLatin1String("pg_rotate_logfile"), TComparacao::Nome},
    {QLatin1String("set_config"), TComparacao::Nome},
    {QLatin1String("pg_advisory_"), TComparacao::Inicio},
    {QLatin1String("pg_try_advisory_"), TComparacao::Inicio},
    {QLatin1String("lo_import"), TComparacao::Nome},
    {QLatin1String("lo_export"), TComparacao::Nome},
    {QLatin1String("lo_unlink"), TComparacao::Nome},
    {QLatin1String("dblink"), TComparacao::Inicio}, // dblink, dblink_exec, dblink_connect, ...
    {QLatin1String("pg_read_file"), TComparacao::Nome},
    {QLatin1String("pg_read_binary_file"), TComparacao::Nome},
    {QLatin1String("pg_ls_"), TComparacao::Inicio},   // pg_ls_dir, pg_ls_logdir, pg_ls_waldir, ...
    {QLatin1String("pg_file_"), TComparacao::Inicio}, // adminpack's pg_file_write, pg_file_unlink, ...
    {QLatin1String("pg_stat_file"), TComparacao::Nome},
    {QLatin1String("pg_switch_wal"), TComparacao::Nome},
    {QLatin1String("pg_promote"), TComparacao::Nome},
    {QLatin1String("pg_create_restore_point"), TComparacao::Nome},
    {QLatin1String("replication_slot"), TComparacao::Trecho}, // create, drop, copy, advance
    {QLatin1String("pg_logical_slot_"), TComparacao::Inicio}, // reading a slot consumes it
};

// The called name without its schema; quoted names arrive as typed, so letters are compared caselessly.
bool FuncaoRecusada(const QJsonObject &AChamada) {
    const QJsonArray LNome = AChamada.value(QLatin1String("funcname")).toArray();
    if (LNome.isEmpty())
        return true;
    const QString LFuncao = LNome.last()[QLatin1String("String")][QLatin1String("sval")].toString();
    return std::any_of(std::begin(kFuncoesRecusadas), std::end(kFuncoesRecusadas),
                       [&](const TFuncaoRecusada &AItem) {
                           switch (AItem.comparacao) {
                           case TComparacao::Nome:
                               return LFuncao.compare(AItem.nome, Qt::CaseInsensitive) == 0;
                           case TComparacao::Inicio:
                               return LFuncao.startsWith(AItem.nome, Qt::CaseInsensitive);
                           case TComparacao::Trecho:
                               return LFuncao.contains(AItem.nome, Qt::CaseInsensitive);
                           }
                           return true;
                       });
}

bool StatementPermitido(const QString &ATipo, const QJsonObject &ANo, bool ASomenteLeitura) {
    const auto LRegra = std::find_if(std::begin(kRegras), std::end(kRegras),
                                     [&](const TRegra &ARegra) { return ATipo == ARegra.tipo; });
    if (LRegra == std::end(kRegras) || (ASomenteLeitura && LRegra->alcance != TAlcance::TodosOsNiveis))
        return false;
    return !LRegra->condicao || LRegra->condicao(ANo, ASomenteLeitura);
}

// Every statement and every function call anywhere in the tree must pass. Qt's JSON reader bounds
// the depth of this walk.
bool ArvorePermitida(const QJsonValue &AValor, bool ASomenteLeitura) {
    if (AValor.isArray()) {
        const QJsonArray LItens = AValor.toArray();
        return std::all_of(LItens.begin(), LItens.end(),
                           [&](const QJsonValue &AItem) { return ArvorePermitida(AItem, ASomenteLeitura); });
    }
    if (!AValor.isObject())
        return true;
    const QJsonObject LObjeto = AValor.toObject();
    for (auto LMembro = LObjeto.begin(); LMembro != LObjeto.end(); ++LMembro) {
        const QString LChave = LMembro.key();
        if (LMembro.value().isObject() && !LChave.isEmpty() && LChave.front().isUpper()) {
            const QJsonObject LNo = LMembro.value().toObject();
            if (LChave.endsWith(QLatin1String("Stmt")) && !StatementPermitido(LChave, LNo, ASomenteLeitura))
                return false;
            if (LChave == QLatin1String("FuncCall") && FuncaoRecusada(LNo))
                return false;
        }
        if (!ArvorePermitida(LMembro.value(), ASomenteLeitura))
            return false;
    }
    return true;
}

} // namespace

TVeredito JulgarComando(const QString &ATexto, quint8 ANivel) {
    if (ANivel == 1)
        return TVeredito::Permitido;
    const bool LSomenteLeitura = NivelSomenteLeitura(ANivel);
    QJsonArray LComandos;
    switch (LerComandoSql(ATexto, LComandos)) {
    case TLeituraSql::NaoLida:
        return LSomenteLeitura ? TVeredito::NaoLido : TVeredito::Recusado;
    case TLeituraSql::SemJulgamento:
        return TVeredito::Recusado;
    case TLeituraSql::Lida:
        break;
    }
    return ArvorePermitida(LComandos, LSomenteLeitura) ? TVeredito::Permitido : TVeredito::Recusado;
}
