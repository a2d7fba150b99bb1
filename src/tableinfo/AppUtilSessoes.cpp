// How the sessions grid paints a cell: columns that grow to their texts, whole rows in orange while
// they wait on a lock, and the stop icon in the "Parar" column.
#include "tableinfo/AppUtilSessoes.h"

#include <QAbstractItemModel>
#include <QPainter>
#include <QTableView>

namespace {

QString Titulo(const QModelIndex &ACelula) {
    return ACelula.model()->headerData(ACelula.column(), Qt::Horizontal).toString();
}

// The text of the row's field named ACampo, empty when the grid has no such column.
QString TextoDoCampo(const QModelIndex &ACelula, const QString &ACampo) {
    const QAbstractItemModel &LModelo = *ACelula.model();
    for (int LColuna = 0; LColuna < LModelo.columnCount(); ++LColuna)
        if (LModelo.headerData(LColuna, Qt::Horizontal).toString() == ACampo)
            return LModelo.index(ACelula.row(), LColuna).data().toString();
    return {};
}

} // namespace

void DesenharTextoPadrao(QPainter &ACanvas, const QRect &ARect, const QModelIndex &ACelula) {
    ACanvas.fillRect(ARect, ACanvas.brush());
    const QVariant LAlinhamento = ACelula.data(Qt::TextAlignmentRole);
    const Qt::Alignment LHorizontal = LAlinhamento.isValid()
                                          ? LAlinhamento.value<Qt::Alignment>() & Qt::AlignHorizontal_Mask
                                          : Qt::AlignLeft;
    ACanvas.save();
    ACanvas.setClipRect(ARect);
    ACanvas.drawText(ARect.adjusted(2, 2, -2, 0), static_cast<int>(LHorizontal | Qt::AlignTop),
                     ACelula.data().toString());
    ACanvas.restore();
}

void AjustarLarguraColuna(QTableView &AGrade, QPainter &ACanvas, const QRect &ARect,
                          const QModelIndex &ACelula) {
    const QFontMetrics LMetrica = ACanvas.fontMetrics();
    const int LTexto = LMetrica.horizontalAdvance(ACelula.data().toString());
    const int LTitulo = LMetrica.horizontalAdvance(Titulo(ACelula));
    if (LTexto > LTitulo && LTexto > AGrade.columnWidth(ACelula.column()))
        AGrade.setColumnWidth(ACelula.column(), LTexto + 15);
    DesenharTextoPadrao(ACanvas, ARect, ACelula);
}

void DestacarSessaoLock(QTableView &AGrade, QPainter &ACanvas, const QRect &ARect,
                        const QModelIndex &ACelula) {
    AjustarLarguraColuna(AGrade, ACanvas, ARect, ACelula);
    if (TextoDoCampo(ACelula, QStringLiteral("Tipo Evento")) != QLatin1String("Lock"))
        return;
    ACanvas.setBrush(QColor(230, 108, 44));
    DesenharTextoPadrao(ACanvas, ARect, ACelula);
}

void DesenharIconeParar(QTableView &, QPainter &ACanvas, const QRect &ARect, const QModelIndex &ACelula,
                        const QList<QPixmap> &AImagens) {
    if (Titulo(ACelula) != QLatin1String("Parar") || AImagens.isEmpty())
        return;
    // 6 pixels in: where the 22-pixel icon sits in the first column, right of the row indicator.
    ACanvas.drawPixmap(QRect(ARect.left() + 6, ARect.top(), 22, 22), AImagens.first());
}

void DesenharCelulaSessao(QTableView &AGrade, QPainter &ACanvas, const QRect &ARect,
                          const QModelIndex &ACelula, const QList<QPixmap> &AImagens) {
    DestacarSessaoLock(AGrade, ACanvas, ARect, ACelula);
    DesenharIconeParar(AGrade, ACanvas, ARect, ACelula, AImagens);
}
