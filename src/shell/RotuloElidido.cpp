// A one-line label that never asks its layout for its text's width: what does not fit is elided on
// screen, and the whole text is its tooltip.
#include "shell/RotuloElidido.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

QSize TRotuloElidido::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

bool TRotuloElidido::event(QEvent *AEvent) {
    // The text is set from outside at any time; the tooltip is taken from it when it is asked for.
    if (AEvent->type() == QEvent::ToolTip)
        setToolTip(text());
    return QLabel::event(AEvent);
}

void TRotuloElidido::paintEvent(QPaintEvent *) {
    QPainter LPintor(this);
    const QRect LArea = contentsRect();
    style()->drawItemText(&LPintor, LArea, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), fontMetrics().elidedText(text(), Qt::ElideRight, LArea.width()),
                          foregroundRole());
}
