// The application object: the last resort for an exception that leaves an event handler.
#include "shell/Aplicacao.h"

#include "dialogs/MessageDialog.h"
#include "session/TratarExcecoes.h"

#include <exception>

TAplicacao::TAplicacao(int &argc, char **argv)
    : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("PGLumivera"));
}

bool TAplicacao::notify(QObject *AReceiver, QEvent *AEvent) {
    // Handlers catch at their own edge (TratarExcecoes): Qt does not support an exception unwinding
    // through its frames. This only keeps a throw that slipped past them from ending the program.
    try {
        return QApplication::notify(AReceiver, AEvent);
    } catch (const std::exception &E) {
        MostrarExcecao(E);
    } catch (...) {
        TMessageDialog::Error(QStringLiteral("Erro desconhecido."));
    }
    return false;
}
