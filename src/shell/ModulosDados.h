// The data modules of a run: created in their fixed order, destroyed in the reverse one.
#pragma once

#include "connection/DMConexao.h"
#include "executor/DMExecutorSQL.h"
#include "shell/DMPrincipal.h"
#include "tableinfo/DMInformacoesTabela.h"

#include <memory>

// Owns DMConexao, DMPrincipal, DMExecutorSQL and DMInformacoesTabela and sets their instance
// variables; the modules built on the connection go before it, and no variable outlives its module.
class TModulosDados {
public:
    TModulosDados();
    ~TModulosDados();
    TModulosDados(const TModulosDados &) = delete;
    TModulosDados &operator=(const TModulosDados &) = delete;

private:
    // Declared in creation order, so that they are destroyed last created first.
    std::unique_ptr<TDMConexao> FConexao;
    std::unique_ptr<TDMPrincipal> FPrincipal;
    std::unique_ptr<TDMExecutorSQL> FExecutorSQL;
    std::unique_ptr<TDMInformacoesTabela> FInformacoesTabela;
};
