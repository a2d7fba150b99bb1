// The dialog facade: one builder chain per operation, and the hand-over from worker threads.
#include "dialogs/MessageDialog.h"

#include "dialogs/MessageDialogFormat.h"
#include "dialogs/MessageDialogVCL.h"

#include <QCoreApplication>
#include <QThread>
#include <exception>
#include <functional>

using lumivera::dialogs::formatMessage;

namespace {

void Notify(TMsgDlgType AType, const QString &AMessage) {
    TMessageDialogVCL::New()->Message(AMessage)->Type(AType)->Buttons({mbOK})->Show();
}

// Runs AClosure on the GUI thread and returns when it has run: at once when called there, else queued
// to the GUI thread while the caller blocks. An exception of the closure is rethrown in the caller,
// since it must not unwind through the GUI thread's event loop.
void Synchronize(QThread *AThread, const std::function<void()> &AClosure) {
    Q_ASSERT(AThread == nullptr || AThread == QThread::currentThread());
    QCoreApplication *LApplication = QCoreApplication::instance();
    if (QThread::currentThread() == LApplication->thread()) {
        AClosure();
        return;
    }
    std::exception_ptr LError;
    QMetaObject::invokeMethod(
        LApplication,
        [&AClosure, &LError] {
            try {
                AClosure();
            } catch (...) {
                LError = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (LError)
        std::rethrow_exception(LError);
}

} // namespace

void TMessageDialog::Error(const QString &AMessage) {
    Notify(mtError, AMessage);
}

void TMessageDialog::Error(const QString &AMessage, const QVariantList &AArgs) {
    Error(formatMessage(AMessage, AArgs));
}

void TMessageDialog::Error(const QString &AMessage, QThread *AThread) {
    Synchronize(AThread, [&AMessage] { Error(AMessage); });
}

void TMessageDialog::Error(const QString &AMessage, const QVariantList &AArgs, QThread *AThread) {
    Error(formatMessage(AMessage, AArgs), AThread);
}

void TMessageDialog::Info(const QString &AMessage) {
    Notify(mtInformation, AMessage);
}

void TMessageDialog::Info(const QString &AMessage, const QVariantList &AArgs) {
    Info(formatMessage(AMessage, AArgs));
}

void TMessageDialog::Info(const QString &AMessage, QThread *AThread) {
    Synchronize(AThread, [&AMessage] { Info(AMessage); });
}

void TMessageDialog::Info(const QString &AMessage, const QVariantList &AArgs, QThread *AThread) {
    Info(formatMessage(AMessage, AArgs), AThread);
}

void TMessageDialog::Warning(const QString &AMessage) {
    Notify(mtWarning, AMessage);
}

void TMessageDialog::Warning(const QString &AMessage, const QVariantList &AArgs) {
    Warning(formatMessage(AMessage, AArgs));
}

void TMessageDialog::Warning(const QString &AMessage, QThread *AThread) {
    Synchronize(AThread, [&AMessage] { Warning(AMessage); });
}

void TMessageDialog::Warning(const QString &AMessage, const QVariantList &AArgs, QThread *AThread) {
    Warning(formatMessage(AMessage, AArgs), AThread);
}

bool TMessageDialog::Question(const QString &AMessage, int AButtonDefault) {
    return Question(AMessage, {mbYes, mbNo}, AButtonDefault) == mrYes;
}

bool TMessageDialog::Question(const QString &AMessage, const QVariantList &AArgs, int AButtonDefault) {
    return Question(formatMessage(AMessage, AArgs), AButtonDefault);
}

bool TMessageDialog::Question(const QString &AMessage, QThread *AThread, int AButtonDefault) {
    return Question(AMessage, {mbYes, mbNo}, AThread, AButtonDefault) == mrYes;
}

bool TMessageDialog::Question(const QString &AMessage, const QVariantList &AArgs, QThread *AThread,
                              int AButtonDefault) {
    return Question(formatMessage(AMessage, AArgs), AThread, AButtonDefault);
}

TModalResult TMessageDialog::Question(const QString &AMessage, TMsgDlgButtons AButtons, int AButtonDefault) {
    return Question(AMessage, AButtons, QStringList(), AButtonDefault);
}

TModalResult TMessageDialog::Question(const QString &AMessage, const QVariantList &AArgs,
                                      TMsgDlgButtons AButtons, int AButtonDefault) {
    return Question(formatMessage(AMessage, AArgs), AButtons, AButtonDefault);
}

TModalResult TMessageDialog::Question(const QString &AMessage, TMsgDlgButtons AButtons, QThread *AThread,
                                      int AButtonDefault) {
    return Question(AMessage, AButtons, QStringList(), AThread, AButtonDefault);
}

TModalResult TMessageDialog::Question(const QString &AMessage, const QVariantList &AArgs,
                                      TMsgDlgButtons AButtons, QThread *AThread, int AButtonDefault) {
    return Question(formatMessage(AMessage, AArgs), AButtons, AThread, AButtonDefault);
}

TModalResult TMessageDialog::Question(const QString &AMessage, TMsgDlgButtons AButtons,
                                      const QStringList &ATitlesButtons, int AButtonDefault) {
    return TMessageDialogVCL::New()
        ->Message(AMessage)
        ->Type(mtConfirmation)
        ->Buttons(AButtons)
        ->TitlesButtons(ATitlesButtons)
        ->ButtonDefault(AButtonDefault)
        ->Show();
}

TModalResult TMessageDialog::Question(const QString &AMessage, const QVariantList &AArgs,
                                      TMsgDlgButtons AButtons, const QStringList &ATitlesButtons,
                                      int AButtonDefault) {
    return Question(formatMessage(AMessage, AArgs), AButtons, ATitlesButtons, AButtonDefault);
}

TModalResult TMessageDialog::Question(const QString &AMessage, TMsgDlgButtons AButtons,
                                      const QStringList &ATitlesButtons, QThread *AThread,
                                      int AButtonDefault) {
    TModalResult LResult = mrNone;
    Synchronize(AThread, [&] { LResult = Question(AMessage, AButtons, ATitlesButtons, AButtonDefault); });
    return LResult;
}

TModalResult TMessageDialog::Question(const QString &AMessage, const QVariantList &AArgs,
                                      TMsgDlgButtons AButtons, const QStringList &ATitlesButtons,
                                      QThread *AThread, int AButtonDefault) {
    return Question(formatMessage(AMessage, AArgs), AButtons, ATitlesButtons, AThread, AButtonDefault);
}
