// Answers the message boxes a screen opens during a test and remembers what they said.
#pragma once

#include <QDialogButtonBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

namespace lumivera::test {

struct ShownDialog {
    QString title;
    QString text;
};

class DialogWatcher : public QObject {
public:
    // Each message box that becomes the active modal window is recorded and answered with `answer`
    // (a standard button of the box; NoButton presses Escape).
    explicit DialogWatcher(QDialogButtonBox::StandardButton answer = QDialogButtonBox::NoButton);
    const QList<ShownDialog> &shown() const { return shown_; }
    QStringList texts() const;
    void clear() { shown_.clear(); }

private:
    void poll();
    QTimer timer_;
    QDialogButtonBox::StandardButton answer_;
    QList<ShownDialog> shown_;
};

} // namespace lumivera::test
