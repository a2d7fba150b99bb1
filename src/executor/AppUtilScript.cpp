// Script files of the command editor, and the file name a dialog gives.
#include "executor/AppUtilScript.h"

#include "executor/EditorSql.h"
#include "platform/TextFile.h"

#include <QFileDialog>

namespace {

// Line breaks of any kind (CR LF, LF, CR) as CR LF, the editor's own.
QString ComQuebrasCRLF(QString ATexto) {
    ATexto.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ATexto.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    ATexto.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return ATexto;
}

} // namespace

QString ArquivoEscolhido(QFileDialog &ADialogo) {
    if (ADialogo.exec() != QDialog::Accepted)
        return {};
    return ADialogo.selectedFiles().value(0);
}

void SalvarScript(QsciScintilla &AMemo, QFileDialog &ADlgSalvarScript) {
    const QString LArquivo = ArquivoEscolhido(ADlgSalvarScript);
    if (LArquivo.isEmpty())
        return;
    lumivera::platform::writeTextFile(LArquivo + QStringLiteral(".sql"), AMemo.text());
}

void CarregarScript(QsciScintilla &AMemo, QFileDialog &ADlgOpenArquivo) {
    const QString LArquivo = ArquivoEscolhido(ADlgOpenArquivo);
    if (LArquivo.isEmpty())
        return;
    const QString LTexto = ComQuebrasCRLF(lumivera::platform::readTextFile(LArquivo));
    AMemo.setText(LTexto);
}
