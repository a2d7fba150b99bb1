// Appending messages to a memo, shared by the executor and the connection's command monitor.
#pragma once

#include <QPlainTextEdit>
#include <QString>

// Appends the text as a new line (several lines when it holds line breaks); an empty text adds nothing.
void AdicionarMensagem(QPlainTextEdit &AMemo, const QString &AText);
