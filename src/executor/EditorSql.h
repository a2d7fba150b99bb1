// QScintilla's editor and its SQL lexer, the executor's memo of commands. Its headers use Qt's plain
// signals/slots keywords, which our code builds without (QT_NO_KEYWORDS): they are lent for the include only.
#pragma once

#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>
#undef signals
#undef slots
