// Program entry: the application object, the main window, the message loop.
#include "session/TratarExcecoes.h"
#include "shell/Aplicacao.h"
#include "shell/FormPrincipal.h"

#include <QTimer>
#include <memory>

int main(int argc, char *argv[]) {
    TAplicacao LAplicacao(argc, argv);
    auto LJanela = std::make_unique<TFormPrincipal>();
    FormPrincipal = LJanela.get();
    LJanela->showMaximized();
    // Once the window is on screen, so that the modal login opens over it.
    QTimer::singleShot(0, LJanela.get(), TratarExcecoes([&LJanela] { LJanela->FormShow(); }));
    const int LResultado = TAplicacao::exec();
    LJanela.reset(); // ends the vendor session, then the screens, then the data modules
    FormPrincipal = nullptr;
    return LResultado;
}
