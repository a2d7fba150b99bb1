// How the sessions grid paints a cell: columns that grow to their texts, whole rows in orange while
// they wait on a lock, and the stop icon in the "Parar" column.
#pragma once

#include <QList>
#include <QPixmap>

class QModelIndex;
class QPainter;
class QRect;
class QTableView;

// The whole painting of one data cell, after the grid has painted it in its own colours: the
// canvas holds the grid's font, brush and text colour for that cell.
void DesenharCelulaSessao(QTableView &AGrade, QPainter &ACanvas, const QRect &ARect,
                          const QModelIndex &ACelula, const QList<QPixmap> &AImagens);
// AjustarLarguraColuna, then, when the row's "Tipo Evento" is exactly "Lock", the cell again on orange.
void DestacarSessaoLock(QTableView &AGrade, QPainter &ACanvas, const QRect &ARect,
                        const QModelIndex &ACelula);
// Widens the column to the cell's text plus 15 pixels when that text is wider than both the title
// and the column, then paints the cell with the canvas's brush and text.
void AjustarLarguraColuna(QTableView &AGrade, QPainter &ACanvas, const QRect &ARect,
                          const QModelIndex &ACelula);
// In the "Parar" column: the first image, 22 x 22, over the cell's left part.
void DesenharIconeParar(QTableView &AGrade, QPainter &ACanvas, const QRect &ARect, const QModelIndex &ACelula,
                        const QList<QPixmap> &AImagens);
// A cell the grid's default way: the rectangle filled with the canvas's brush, the display text 2
// pixels in from the left and top edges, aligned as its field asks and clipped to the cell.
void DesenharTextoPadrao(QPainter &ACanvas, const QRect &ARect, const QModelIndex &ACelula);
