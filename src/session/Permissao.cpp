// The permission level's verdict on an action.
#include "session/Permissao.h"

#include "session/AppUtil.h"

// Weighs the session's permission level against the class of an action and either returns silently
// or throws the refusal; the grid check goes through the same test.
EPermissaoException::EPermissaoException(const QString &AMsg)
    : std::runtime_error(AMsg.toStdString()) {}

EPermissaoException EPermissaoException::CreateCodigoErro(const QString &AMsg, int ACodigoErro) {
    EPermissaoException e(AMsg);
    e.SetCodigoErro(ACodigoErro);
    return e;
}

QString MensagemSemPermissao() {
    return QStringLiteral("Você não tem permissão para executar esse comando!");
}

bool NivelSomenteLeitura(quint8 ANivel) {
    return ANivel != 1 && ANivel != 2;
}

void VerificarClassePermitida(int AClasse) {
    const quint8 nivel = GetNivelPermissao();
    // At level 2, class 2 passes and class 1 throws; at level 0, only class 3 passes, through the
    // first operand.
    const bool permitido =
        AClasse == ccOutros || (!NivelSomenteLeitura(nivel) && (nivel == 1 || AClasse != ccEstrutura));
    if (!permitido)
        throw EPermissaoException(MensagemSemPermissao());
}

void VerificarPermissao(const QAbstractItemView &) {
    VerificarClassePermitida(ccEstrutura);
}
