// The application object: an exception that leaves an event handler is shown, not fatal.
#include "shell/Aplicacao.h"

#include "dialogs/MessageDialog.h"

#include <exception>

TAplicacao::TAplicacao(int &argc, char **argv)
    : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("PGLumivera"));
}

bool TAplicacao::notify(QObject *AReceiver, QEvent *AEvent) {
    try {
        return QApplication::notify(AReceiver, AEvent);
    } catch (const std::exception &E) {
        TMessageDialog::Error(QString::fromUtf8(E.what()));
    }
    return false;
}
