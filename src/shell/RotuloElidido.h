// A one-line label that never asks its layout for its text's width: what does not fit is elided on
// screen, and the whole text is its tooltip.
#pragma once

#include <QLabel>

class TRotuloElidido : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;
};
