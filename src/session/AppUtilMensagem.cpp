// Appending messages to a memo, shared by the executor and the connection's command monitor.
#include "session/AppUtilMensagem.h"

void AdicionarMensagem(QPlainTextEdit &AMemo, const QString &AText) {
    if (AText.isEmpty())
        return;
    QString LTexto = AText;
    LTexto.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    AMemo.appendPlainText(LTexto);
}
