// The one way the program shows errors, information and warnings and asks questions.
#pragma once

#include "dialogs/MessageDialogInterfaces.h"

#include <QString>

// Every operation runs on the GUI thread and shows AMessage as plain text.
class TMessageDialog final {
public:
    TMessageDialog() = delete;

    // Title "Erro", one button "&OK".
    static void Error(const QString &AMessage);

    // Title "Informação", one button "&OK".
    static void Info(const QString &AMessage);

    // Title "Aviso", one button "&OK".
    static void Warning(const QString &AMessage);

    // Title "Confirmação", buttons "&Sim" and "&Não"; true exactly when "&Sim" is pressed.
    // AButtonDefault is the position (from 0, left to right) of the button that gets the keyboard focus,
    // so that Enter presses it; 0 and positions past the last button keep the dialog's default button.
    static bool Question(const QString &AMessage, int AButtonDefault);
};
