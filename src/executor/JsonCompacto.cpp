// A compact JSON writer for the change journal.
#include "executor/JsonCompacto.h"

QString TextoJson(const QString &ATexto) {
    QString LSaida;
    LSaida.reserve(ATexto.size() + 2);
    LSaida += QLatin1Char('"');
    for (const QChar LChar : ATexto) {
        const char16_t LCodigo = LChar.unicode();
        switch (LCodigo) {
        case u'"':
            LSaida += QLatin1String("\\\"");
            break;
        case u'\\':
            LSaida += QLatin1String("\\\\");
            break;
        case u'/':
            LSaida += QLatin1String("\\/");
            break;
        case 8:
            LSaida += QLatin1String("\\b");
            break;
        case 9:
            LSaida += QLatin1String("\\t");
            break;
        case 10:
            LSaida += QLatin1String("\\n");
            break;
        case 12:
            LSaida += QLatin1String("\\f");
            break;
        case 13:
            LSaida += QLatin1String("\\r");
            break;
        default:
            if (LCodigo < 32 || LCodigo > 127)
                LSaida += QLatin1String("\\u") +
                          QString::number(LCodigo, 16).rightJustified(4, QLatin1Char('0')).toUpper();
            else
                LSaida += LChar;
        }
    }
    LSaida += QLatin1Char('"');
    return LSaida;
}

void TJsonObjeto::AddMembro(const QString &ANome, const QString &AJson) {
    // Names are not checked for repeats: a second pair of the same name is appended after the
    // first.
    if (!FMembros.isEmpty())
        FMembros += QLatin1Char(',');
    // AJson goes in as it is, so callers must pass finished JSON; only the name is quoted here.
    FMembros += TextoJson(ANome) + QLatin1Char(':') + AJson;
}

void TJsonObjeto::AddPair(const QString &ANome, const QString &AValor) {
    AddMembro(ANome, TextoJson(AValor));
}

void TJsonObjeto::AddPair(const QString &ANome, const TJsonObjeto &AValor) {
    AddMembro(ANome, AValor.ToJSON());
}

void TJsonLista::Add(const TJsonObjeto &AValor) {
    if (!FItens.isEmpty())
        FItens += QLatin1Char(',');
    // The object is serialised now, so changes made to it after Add do not reach the list.
    FItens += AValor.ToJSON();
}
