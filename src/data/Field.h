// Result columns: their type, origin and key metadata, and how their values read and display.
#pragma once

#include <QLocale>
#include <QString>
#include <QVariant>
#include <libpq-fe.h>

namespace lumivera::data {

enum class FieldType {
    String,
    SmallInt,
    Integer,
    LargeInt,
    Boolean,
    Float,
    Numeric,
    Date,
    Time,
    DateTime,
    Blob
};

struct Field {
    QString name;
    Oid typeOid = 0;
    int typeModifier = -1;
    FieldType type = FieldType::String;
    // Where the column comes from; 0 / empty for computed columns.
    Oid originTable = 0;
    int originColumn = 0;
    QString originSchema;
    QString originTableName;
    QString originColumnName;
    bool inKey = false; // part of the origin table's primary key
};

// Long text, JSON, arrays and every other type without a closer match read as String.
FieldType fieldTypeOf(Oid type);

// A value in libpq's text format as a typed value (QByteArray for Blob, the exact text for Numeric).
QVariant valueOf(FieldType type, const char *text, int length);

// A value as the grid shows it under `locale`: decimal separator, short date format; NULL is empty.
QString displayTextOf(FieldType type, const char *text, int length, const QLocale &locale);

} // namespace lumivera::data
