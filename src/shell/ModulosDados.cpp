// The data modules of a run: created in their fixed order, destroyed in the reverse one.
#include "shell/ModulosDados.h"

namespace {

template <class TModulo> void Criar(std::unique_ptr<TModulo> &AModulo, TModulo *&AVariavel) {
    AModulo = std::make_unique<TModulo>();
    AVariavel = AModulo.get();
}

// A newer set may have taken the variable over (a window made while another still exists).
template <class TModulo> void Esquecer(const std::unique_ptr<TModulo> &AModulo, TModulo *&AVariavel) {
    if (AVariavel == AModulo.get())
        AVariavel = nullptr;
}

} // namespace

TModulosDados::TModulosDados() {
    Criar(FConexao, DMConexao);
    Criar(FPrincipal, DMPrincipal);
    Criar(FExecutorSQL, DMExecutorSQL);
    Criar(FInformacoesTabela, DMInformacoesTabela);
}

TModulosDados::~TModulosDados() {
    // Nothing reaches a module through its variable while the modules go.
    Esquecer(FInformacoesTabela, DMInformacoesTabela);
    Esquecer(FExecutorSQL, DMExecutorSQL);
    Esquecer(FPrincipal, DMPrincipal);
    Esquecer(FConexao, DMConexao);
}
