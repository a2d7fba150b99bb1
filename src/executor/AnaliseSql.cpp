// The PostgreSQL grammar's reading of a command text, in bounded time and memory for any input.
#include "executor/AnaliseSql.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <memory>
#include <pg_query.h>

namespace {

// Past this size a text is not judged: the parse tree of a text grows with its length, and a 1 MB
// text of a+a+... already yields a tree half a million levels deep and tens of megabytes of JSON.
constexpr qsizetype kMaxBytes = 2 * 1024 * 1024;

// libpg_query walks its tree recursively when writing it out, about a hundred bytes of stack per
// level: a thread of its own with this much stack reads the deepest tree the size limit allows.
constexpr uint kParserStack = 512u * 1024u * 1024u;

struct TResultadoParse {
    bool lido = false;
    QByteArray arvore;
};

TResultadoParse Analisar(const QByteArray &ATexto) {
    TResultadoParse LResultado;
    PgQueryParseResult LParse = pg_query_parse(ATexto.constData());
    LResultado.lido = LParse.error == nullptr && LParse.parse_tree != nullptr;
    if (LResultado.lido)
        LResultado.arvore = QByteArray(LParse.parse_tree);
    pg_query_free_parse_result(LParse);
    return LResultado;
}

} // namespace

TLeituraSql LerComandoSql(const QString &ATexto, QJsonArray &AComandos) {
    const QByteArray LTexto = ATexto.toUtf8();
    // libpq and the parser both stop at a NUL, but the audit record would not: never judge a
    // different text from the one recorded.
    if (LTexto.size() > kMaxBytes || LTexto.contains('\0'))
        return TLeituraSql::SemJulgamento;

    TResultadoParse LResultado;
    const std::unique_ptr<QThread> LThread(QThread::create([&] { LResultado = Analisar(LTexto); }));
    LThread->setStackSize(kParserStack);
    LThread->start();
    LThread->wait();
    if (!LResultado.lido)
        return TLeituraSql::NaoLida;

    // Qt's reader refuses nesting deeper than 1024 levels: a statement that deep is not judged.
    QJsonParseError LErro{};
    const QJsonDocument LDocumento = QJsonDocument::fromJson(LResultado.arvore, &LErro);
    if (LErro.error != QJsonParseError::NoError || !LDocumento.isObject())
        return TLeituraSql::SemJulgamento;
    AComandos = LDocumento.object().value(QLatin1String("stmts")).toArray();
    return TLeituraSql::Lida;
}
