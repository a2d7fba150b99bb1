// Writing a result to a ";"-separated file: one header line of column labels, one line per row of
// the values as the grid shows them, every value followed by ";".
#include "executor/ExportacaoResultado.h"

#include "dialogs/MessageDialog.h"
#include "executor/AppUtilScript.h"
#include "executor/ModeloResultado.h"
#include "platform/TextFile.h"
#include "session/TratarExcecoes.h"

#include <QSaveFile>
#include <QStringEncoder>
#include <algorithm>

namespace {

// The characters that would shift a line, all below 64: one bit each, so that the scan of a value
// costs one test a character (the export looks at every character of the result).
constexpr quint64 CaracteresCercados =
    (quint64{1} << ';') | (quint64{1} << '"') | (quint64{1} << '\r') | (quint64{1} << '\n');

bool PrecisaAspas(QStringView AValor) {
    return std::any_of(AValor.begin(), AValor.end(), [](QChar LChar) {
        const char16_t LCodigo = LChar.unicode();
        return LCodigo < 64 && ((CaracteresCercados >> LCodigo) & 1) != 0;
    });
}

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
        // Encoded straight into the block: no text of its own per value.
        const QString LValor = PrecisaAspas(AValor) ? ValorExportado(AValor) : AValor;
        const qsizetype LInicio = FBloco.size();
        FBloco.resize(LInicio + 3 * LValor.size() + 1);
        char *LFim = FCodificador.appendToBuffer(FBloco.data() + LInicio, LValor);
        *LFim++ = ';';
        FBloco.truncate(LFim - FBloco.constData());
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
    QStringEncoder FCodificador{QStringConverter::Utf8};
};

} // namespace

QString ValorExportado(const QString &AValor) {
    if (!PrecisaAspas(AValor))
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
            LArquivo.Valor(TextoExibido(AQuery, LLinha, LColuna));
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
