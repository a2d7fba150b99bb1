// Fuzz target: the :name tokenizer of the data layer. Every :name becomes a placeholder of a name it
// found, and the raw mode leaves the text as it is.
#include "data/SqlParams.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
    const QString LTexto =
        QString::fromUtf8(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize));
    const lumivera::data::ParsedSql LParsed = lumivera::data::parseSqlParams(LTexto);
    for (const QString &LNome : LParsed.names)
        if (LNome.isEmpty() || LNome != LNome.toLower())
            std::abort();
    if (lumivera::data::parseSql(LTexto, lumivera::data::TextMode::Raw).text != LTexto)
        std::abort();
    return 0;
}
