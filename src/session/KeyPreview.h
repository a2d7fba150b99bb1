// A screen's key preview: it sees each key pressed inside the screen once, before the focused control.
#pragma once

#include <QObject>
#include <QWidget>

class TKeyPreview : public QObject {
    Q_OBJECT
public:
    // Watches every key pressed inside AScope (the scope itself included) for as long as it lives.
    // A press counts where Qt first delivers it: the focused widget of its window (the window when
    // nothing has focus). A key sent straight to a widget without focus, as a test may, is not seen.
    // When several previews see a press, the one of the innermost scope hears of it first.
    explicit TKeyPreview(QWidget &AScope);
    ~TKeyPreview() override;

    QWidget &Escopo() const { return FScope; }

Q_SIGNALS:
    void TeclaPressionada(int AKey, Qt::KeyboardModifiers AShift);

private:
    QWidget &FScope;
};
