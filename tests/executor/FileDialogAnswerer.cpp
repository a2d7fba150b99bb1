// Answers the file dialogs a screen opens during a test.
#include "FileDialogAnswerer.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

namespace lumivera::test {

FileDialogAnswerer::FileDialogAnswerer() {
    connect(&timer_, &QTimer::timeout, this, &FileDialogAnswerer::poll);
    timer_.start(10);
}

void FileDialogAnswerer::poll() {
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible() || dialog->property("lumivera_answered").toBool())
        return;
    dialog->setProperty("lumivera_answered", true);
    shown_ << dialog->objectName();
    // The mark goes once the dialog has closed, so that the next showing counts again.
    connect(
        dialog, &QDialog::finished, dialog, [dialog] { dialog->setProperty("lumivera_answered", false); },
        Qt::SingleShotConnection);
    if (answer_.isEmpty()) {
        dialog->reject();
        return;
    }
    // Typed as the technician would: selectFile() leaves the name field alone while it has the focus.
    const QFileInfo chosen(answer_);
    dialog->setDirectory(chosen.absolutePath());
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    Q_ASSERT(name);
    name->setText(chosen.fileName());
    static_cast<QDialog *>(dialog)->accept(); // the file dialog checks the name as its own button would
    if (afterAccept_)
        afterAccept_();
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

} // namespace lumivera::test
