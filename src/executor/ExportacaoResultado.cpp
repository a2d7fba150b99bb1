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

bool Cercado(char16_t ACodigo) {
    return ACodigo == u';' || ACodigo == u'"' || ACodigo == u'\r' || ACodigo == u'\n';
}

bool PrecisaAspas(QStringView AValor) {
    return std::any_of(AValor.begin(), AValor.end(), [](QChar LChar) { return Cercado(LChar.unicode()); });
}

// Copies a value of ASCII characters none of which needs quotes into AOut, one byte each, and says
// whether it was one. The export looks at every character of the result, and almost all of them take
// this way: one pass without branches, which the compiler turns into vector instructions.
bool CopiarAscii(QStringView AValor, char *AOut) {
    const char16_t *LIn = AValor.utf16();
    char16_t LBits = 0;
    bool LCercado = false;
    for (qsizetype i = 0; i < AValor.size(); ++i) {
        LBits |= LIn[i];
        LCercado |= Cercado(LIn[i]);
        AOut[i] = static_cast<char>(LIn[i]);
    }
    return LBits < 0x80 && !LCercado;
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

    // Encoded straight into the block: no text of its own per value.
    void Valor(const QString &AValor) {
        const qsizetype LInicio = FBloco.size();
        // Room for the worst case: every character doubled inside quotes, three bytes each, and ";".
        FBloco.resize(LInicio + 6 * AValor.size() + 7);
        char *LFim = FBloco.data() + LInicio;
        if (CopiarAscii(AValor, LFim))
            LFim += AValor.size();
        else
            LFim = FCodificador.appendToBuffer(LFim, ValorExportado(AValor));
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
    // Stateless: each value is encoded whole, nothing carries over into the next.
    QStringEncoder FCodificador{QStringConverter::Utf8, QStringConverter::Flag::Stateless};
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
