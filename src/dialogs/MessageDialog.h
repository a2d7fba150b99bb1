// The one way the program shows errors, information and warnings and asks questions.
#pragma once

#include "dialogs/MessageDialogInterfaces.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

class QThread;

// Every operation comes in four forms:
// - plain, on the GUI thread;
// - with AArgs: AMessage is a printf-style pattern that AArgs are merged into first, with the user's
//   regional settings (lumivera::dialogs::formatMessage); a pattern that does not fit its arguments
//   throws lumivera::dialogs::FormatError in the caller, before any dialog is built;
// - with AThread, for a worker thread (AThread is the calling thread, or null): the dialog is shown on
//   the GUI thread while the caller waits; called on the GUI thread, it is shown at once;
// - with both.
// AButtonDefault is the position (from 0, left to right) of the button that gets the keyboard focus,
// so that Enter presses it; 0 and positions past the last button keep the dialog's default button.
class TMessageDialog final {
public:
    TMessageDialog() = delete;

    // Title "Erro", one button "&OK".
    static void Error(const QString &AMessage);
    static void Error(const QString &AMessage, const QVariantList &AArgs);
    static void Error(const QString &AMessage, QThread *AThread);
    static void Error(const QString &AMessage, const QVariantList &AArgs, QThread *AThread);

    // Title "Informação", one button "&OK".
    static void Info(const QString &AMessage);
    static void Info(const QString &AMessage, const QVariantList &AArgs);
    static void Info(const QString &AMessage, QThread *AThread);
    static void Info(const QString &AMessage, const QVariantList &AArgs, QThread *AThread);

    // Title "Aviso", one button "&OK".
    static void Warning(const QString &AMessage);
    static void Warning(const QString &AMessage, const QVariantList &AArgs);
    static void Warning(const QString &AMessage, QThread *AThread);
    static void Warning(const QString &AMessage, const QVariantList &AArgs, QThread *AThread);

    // Title "Confirmação", buttons "&Sim" and "&Não"; true exactly when "&Sim" is pressed.
    static bool Question(const QString &AMessage, int AButtonDefault);
    static bool Question(const QString &AMessage, const QVariantList &AArgs, int AButtonDefault);
    static bool Question(const QString &AMessage, QThread *AThread, int AButtonDefault);
    static bool Question(const QString &AMessage, const QVariantList &AArgs, QThread *AThread,
                         int AButtonDefault);

    // Title "Confirmação" with the given buttons; the pressed button's result, mrCancel when closed.
    static TModalResult Question(const QString &AMessage, TMsgDlgButtons AButtons, int AButtonDefault);
    static TModalResult Question(const QString &AMessage, const QVariantList &AArgs, TMsgDlgButtons AButtons,
                                 int AButtonDefault);
    static TModalResult Question(const QString &AMessage, TMsgDlgButtons AButtons, QThread *AThread,
                                 int AButtonDefault);
    static TModalResult Question(const QString &AMessage, const QVariantList &AArgs, TMsgDlgButtons AButtons,
                                 QThread *AThread, int AButtonDefault);

    // As above, with the buttons' captions given left to right in ATitlesButtons.
    static TModalResult Question(const QString &AMessage, TMsgDlgButtons AButtons,
                                 const QStringList &ATitlesButtons, int AButtonDefault);
    static TModalResult Question(const QString &AMessage, const QVariantList &AArgs, TMsgDlgButtons AButtons,
                                 const QStringList &ATitlesButtons, int AButtonDefault);
    static TModalResult Question(const QString &AMessage, TMsgDlgButtons AButtons,
                                 const QStringList &ATitlesButtons, QThread *AThread, int AButtonDefault);
    static TModalResult Question(const QString &AMessage, const QVariantList &AArgs, TMsgDlgButtons AButtons,
                                 const QStringList &ATitlesButtons, QThread *AThread, int AButtonDefault);
};
