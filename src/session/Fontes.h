// The screens' fonts, given as the designs give them: a family and a height in pixels.
#pragma once

#include <QFont>
#include <QString>

QFont Fonte(const QString &AFamilia, int APixels, bool ANegrito = false);

// The same font sized in points (at the usual 96 pixels an inch), for widgets that read only a
// font's point size, as the SQL editor does: a pixel-sized font reaches them with no size at all.
QFont FonteEmPontos(const QString &AFamilia, int APixels);
