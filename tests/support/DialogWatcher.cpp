// Answers the message boxes a screen opens during a test and remembers what they said.
#include "DialogWatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

namespace lumivera::test {

DialogWatcher::DialogWatcher(QDialogButtonBox::StandardButton answer)
    : answer_(answer) {
    connect(&timer_, &QTimer::timeout, this, &DialogWatcher::poll);
    // The timer also fires in the nested event loop of a modal exec(), so the box is answered
    // while the code that opened it is still blocked there.
    timer_.start(10);
}

QStringList DialogWatcher::texts() const {
    QStringList out;
    for (const ShownDialog &d : shown_)
        out << d.text;
    return out;
}

void DialogWatcher::poll() {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || box->property("lumivera_answered").toBool())
        return;
    // Marked before the click, so a later tick that still finds this box active neither records
    // nor answers it twice.
    box->setProperty("lumivera_answered", true);
    shown_.append({box->windowTitle(), box->text()});
    // button() gives null for a button the box lacks, NoButton included, and Escape is pressed
    // instead.
    if (QAbstractButton *b = box->button(QMessageBox::StandardButton(int(answer_))))
        b->click();
    else
        QTest::keyClick(box, Qt::Key_Escape);
}

} // namespace lumivera::test
