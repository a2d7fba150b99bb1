// What the tests of the modal wait look at: its small window while it is shown, and the paint events
// that a window gets meanwhile.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace lumivera::test {

// The modal wait's window while it is shown, or nullptr.
inline QWidget *visibleWaitWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("FormAguarde") && w->isVisible())
            return w;
    return nullptr;
}

// Looks for the modal wait's window every 20 ms from its construction, so that a loaded machine only
// delays what it sees: when the window was first seen, what its label said last, and an action done
// once, when it first shows.
class WaitWindowWatch : public QObject {
public:
    explicit WaitWindowWatch(std::function<void(QWidget &)> onShown = {})
        : onShown_(std::move(onShown)) {
        clock_.start();
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget *w = visibleWaitWindow();
            if (!w)
                return;
            lastText = w->findChild<QLabel *>()->text();
            if (firstSeenMs < 0) {
                firstSeenMs = clock_.elapsed();
                if (onShown_)
                    onShown_(*w);
            }
        });
        timer_.start(20);
    }
    qint64 firstSeenMs = -1;
    QString lastText;

private:
    std::function<void(QWidget &)> onShown_;
    QElapsedTimer clock_;
    QTimer timer_;
};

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
