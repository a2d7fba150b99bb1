// The second gate of a command text: what each permission level may run, judged statement by
// statement on the PostgreSQL grammar's reading of the text. It can only refuse what the keyword
// classes let through, never allow more.
//
// What it cannot know: what a function does inside. A user-defined function (or a trigger, a rule, a
// cast or an operator backed by one) may do anything its owner allows, also when called from a plain
// SELECT at level 2; only the built-in functions listed in RegrasComando.cpp are refused by name. At
// the read-only levels the READ ONLY transaction stops every write on the server, but not what needs
// none: a user-defined function that calls pg_terminate_backend, pg_sleep or dblink still acts. And text
// the grammar cannot read reaches the server at those levels, which (if it is newer) may read it.
#pragma once

#include <QString>

enum class TVeredito {
    Permitido,
    Recusado,
    // The grammar does not read the text: at the read-only levels it may go to the server as one
    // statement over the extended protocol inside the READ ONLY transaction, so the server's own
    // syntax error reaches the technician.
    NaoLido
};

// The verdict for ATexto at permission level ANivel (1: everything; 2: data, no structure; any other
// value: read-only).
TVeredito JulgarComando(const QString &ATexto, quint8 ANivel);
