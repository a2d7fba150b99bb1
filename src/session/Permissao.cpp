// The permission level's verdict on an action.
#include "session/Permissao.h"

#include "session/AppUtil.h"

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

void VerificarClassePermitida(int AClasse) {
    const quint8 nivel = GetNivelPermissao();
    const bool permitido = nivel == 1 || (nivel == 2 && AClasse != ccEstrutura) || AClasse == ccOutros;
    if (!permitido)
        throw EPermissaoException(MensagemSemPermissao());
}

void VerificarPermissao(const QAbstractItemView &) {
    VerificarClassePermitida(ccEstrutura);
}
