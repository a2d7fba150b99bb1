// A compact JSON writer for the change journal: objects of strings and objects, arrays of objects, no
// whitespace between tokens, every character below 32 and above 127 escaped (UTF-16 code units, upper-case
// hexadecimal) and the slash escaped.
#pragma once

#include <QString>

class TJsonObjeto {
public:
    void AddPair(const QString &ANome, const QString &AValor);
    void AddPair(const QString &ANome, const TJsonObjeto &AValor);
    QString ToJSON() const { return QLatin1Char('{') + FMembros + QLatin1Char('}'); }

private:
    void AddMembro(const QString &ANome, const QString &AJson);
    QString FMembros;
};

class TJsonLista {
public:
    void Add(const TJsonObjeto &AValor);
    QString ToJSON() const { return QLatin1Char('[') + FItens + QLatin1Char(']'); }

private:
    QString FItens;
};

// The text as a JSON string, quotation marks included.
QString TextoJson(const QString &ATexto);
