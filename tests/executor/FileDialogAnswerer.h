// Answers the file dialogs a screen opens during a test: records which dialog it was, then accepts it
// with a chosen file or cancels it; and reads back the files a screen wrote.
#pragma once

#include <QFileDialog>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace lumivera::test {

class FileDialogAnswerer : public QObject {
public:
    FileDialogAnswerer();
    // The file the next dialogs are accepted with; empty cancels them.
    void setAnswer(const QString &path) { answer_ = path; }
    // Runs right after a dialog was accepted, before the screen reads the chosen name.
    void setAfterAccept(std::function<void()> action) { afterAccept_ = std::move(action); }
    // The object names of the dialogs shown, in order.
    const QStringList &shown() const { return shown_; }
    void clear() { shown_.clear(); }

private:
    void poll();
    QTimer timer_;
    QString answer_;
    std::function<void()> afterAccept_;
    QStringList shown_;
};

// The file's bytes, or "<missing>" when it cannot be read.
QByteArray readFile(const QString &path);

} // namespace lumivera::test
