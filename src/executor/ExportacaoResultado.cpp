// Writing a result to a ";"-separated file: one header line of column labels, one line per row of
// the values as the grid shows them, every value followed by ";".
#include "executor/ExportacaoResultado.h"

#include "dialogs/MessageDialog.h"
#include "executor/AppUtilScript.h"
#include "platform/TextFile.h"
#include "session/TratarExcecoes.h"

#include <QSaveFile>

namespace {

// Written out whenever this much has gathered: few system calls, little memory.
constexpr qsizetype TamanhoBloco = 1 << 20;

class TArquivoExportado {
public:
    explicit TArquivoExportado(const QString &AArquivo)
        : FArquivo(AArquivo) {
        if (!FArquivo.open(QIODevice::WriteOnly))
            Falhar();
        FBloco.reserve(TamanhoBloco + 4096);
        FBloco.append("\xEF\xBB\xBF");
    }

    void Valor(const QString &AValor) {
        FBloco.append(ValorExportado(AValor).toUtf8());
        FBloco.append(';');
    }

    void FimLinha() {
        FBloco.append("\r\n");
        if (FBloco.size() >= TamanhoBloco)
            Escrever();
    }

    void Concluir() {
        Escrever();
        if (!FArquivo.commit())
            Falhar();
    }

private:
    void Escrever() {
        if (FArquivo.write(FBloco) != FBloco.size())
            Falhar();
        FBloco.clear();
    }

    [[noreturn]] void Falhar() {
        throw lumivera::platform::FileError(QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2")
                                                .arg(FArquivo.fileName(), FArquivo.errorString())
                                                .toStdString());
    }

    QSaveFile FArquivo;
    QByteArray FBloco;
};

} // namespace

QString ValorExportado(const QString &AValor) {
    const bool LCerca = AValor.contains(QLatin1Char(';')) || AValor.contains(QLatin1Char('"')) ||
                        AValor.contains(QLatin1Char('\r')) || AValor.contains(QLatin1Char('\n'));
    if (!LCerca)
        return AValor;
    QString LValor = AValor;
    LValor.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + LValor + QLatin1Char('"');
}

void GravarResultado(lumivera::data::Query &AQuery, const QString &AArquivo) {
    const qint64 LTotal = AQuery.recordCount(); // raises when no result is open, before any file exists
    const auto &LFields = AQuery.fields();
    const int LColunas = static_cast<int>(LFields.size());
    TArquivoExportado LArquivo(AArquivo);
    for (const auto &LField : LFields)
        LArquivo.Valor(LField.name);
    LArquivo.FimLinha();
    for (qint64 LLinha = 0; LLinha < LTotal; ++LLinha) {
        for (int LColuna = 0; LColuna < LColunas; ++LColuna)
            LArquivo.Valor(AQuery.displayText(LLinha, LColuna));
        LArquivo.FimLinha();
    }
    LArquivo.Concluir();
}

void SalvarResultado(lumivera::data::Query &AQryResultado, QFileDialog &ADlgSalvarScript) {
    const QString LArquivo = ArquivoEscolhido(ADlgSalvarScript);
    if (LArquivo.isEmpty())
        return;
    try {
        GravarResultado(AQryResultado, LArquivo + QStringLiteral(".csv"));
    } catch (const std::exception &E) {
        MostrarExcecao(E);
        return;
    }
    TMessageDialog::Info(QStringLiteral("Arquivo Gerado!"));
}
