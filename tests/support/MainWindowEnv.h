// The real main window for screen tests: shown at a given size, its connection pointed at the suite's
// cluster and the server's databases listed in its tree, as after a login.
#pragma once

#include "TestEnv.h"
#include "connection/DMConexao.h"
#include "shell/DMPrincipal.h"
#include "shell/FormPrincipal.h"

#include <QSize>

namespace lumivera::test {

// The window becomes FormPrincipal; the caller owns it.
inline TFormPrincipal *mainWindowOnTheCluster(QSize size) {
    auto *window = new TFormPrincipal;
    FormPrincipal = window;
    window->resize(size);
    window->show();
    DMConexao->SetConfiguracaoConexao(pgServer().host, pgServer().port);
    DMPrincipal->ListarBancos(*window->tvListaBancos);
    return window;
}

} // namespace lumivera::test
