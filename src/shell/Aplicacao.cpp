// The application object: the last resort for an exception that leaves an event handler, and the
// toolkit's own texts in Brazilian Portuguese.
#include "shell/Aplicacao.h"

#include "dialogs/MessageDialog.h"
#include "session/TratarExcecoes.h"

#include <QLibraryInfo>
#include <QTranslator>
#include <exception>
#include <memory>

TAplicacao::TAplicacao(int &argc, char **argv)
    : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("PGLumivera"));
    CarregarTraducoes();
}

// The program speaks Brazilian Portuguese whatever the system's language: the toolkit's own texts
// (file dialogs, standard buttons). A missing file leaves them as they are.
void TAplicacao::CarregarTraducoes() {
    auto LTraducao = std::make_unique<QTranslator>();
    if (!LTraducao->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    installTranslator(LTraducao.get());
    FTraducao = std::move(LTraducao);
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
