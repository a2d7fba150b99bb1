// What the tests of the modal wait look at: its small window while it is shown, and the paint events
// that a window gets meanwhile.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace lumivera::test {

// The modal wait's window while it is shown, or nullptr.
inline QWidget *visibleWaitWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("FormAguarde") && w->isVisible())
            return w;
    return nullptr;
}

// Counts the paint events of the widget it is installed on.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace lumivera::test
