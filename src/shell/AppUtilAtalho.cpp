// The main window's one global shortcut.
#include "shell/AppUtilAtalho.h"

#include "session/AppUtil.h"

// Checks the key, its modifiers, the mouse and the connection in turn, then calls the action
// synchronously.
void VerificarAtalhoExecutor(const int &AKey, Qt::KeyboardModifiers AShift, Qt::MouseButtons AMouse,
                             const std::function<void(QObject *)> &AAction) {
    const Qt::KeyboardModifiers LRelevantes =
        Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier;
    // The mask drops flags such as KeypadModifier, which would otherwise defeat this exact
    // comparison.
    if (AKey != Qt::Key_Q || (AShift & LRelevantes) != (Qt::ShiftModifier | Qt::AltModifier) ||
        AMouse != Qt::NoButton)
        return;
    if (GetBancoConectado().isEmpty())
        return;
    AAction(nullptr);
}
