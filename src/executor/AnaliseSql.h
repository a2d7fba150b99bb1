// The PostgreSQL grammar's reading of a command text (libpg_query, the grammar of PostgreSQL 15), in
// bounded time and memory for any input.
#pragma once

#include <QJsonArray>
#include <QString>

enum class TLeituraSql {
    Lida,         // the statements are in AComandos
    NaoLida,      // the grammar does not accept the text: a syntax error or a newer server's syntax
    SemJulgamento // read, but too long, too deeply nested or holding a NUL: it cannot be judged
};

// Reads ATexto into its statements, each the JSON form of libpg_query's raw parse tree
// ({"stmt": {"<Kind>Stmt": {...}}, ...}).
TLeituraSql LerComandoSql(const QString &ATexto, QJsonArray &AComandos);
