// Shared routines that reach the database or the vendor service for the session context.
#include "connection/AppUtilBanco.h"

#include "connection/DMConexao.h"
#include "connection/WebServices.h"
#include "data/Query.h"
#include "platform/Settings.h"
#include "session/AppUtil.h"

void SetBancoConectado(QLabel &ALabel, const QString &AValue) {
    ALabel.setText(QStringLiteral("Banco: ") + AValue);
    GravarBancoConectado(AValue);
    ExibirOidBanco(ALabel);
}

void ExibirOidBanco(QLabel &ALabel) {
    lumivera::data::Params LParams;
    LParams.byName(QStringLiteral("banco_conectado")).setAsString(GetBancoConectado());
    const QVariant LOid = DMConexao->DBConnection.execScalar(
        QStringLiteral("SELECT oid FROM pg_database WHERE datname = :banco_conectado::varchar(150)"),
        LParams);
    ALabel.setText(ALabel.text() + QStringLiteral(" - ") + LOid.toString());
}

void EncerrarSessao() {
    if (GetChaveSessao().trimmed().isEmpty())
        return;
    // The program is ending: the logoff waits a few seconds at most (a setting), not a whole call's time.
    lumivera::webservice::Settings LAjustes = lumivera::webservice::readSettings();
    bool LOk = false;
    const int LSegundos =
        lumivera::platform::settings().value(QStringLiteral("webservice/timeoutLogoff")).toInt(&LOk);
    LAjustes.timeout = LOk && LSegundos > 0 ? LSegundos : 3;
    GetQMWServices(false, QString(), std::make_unique<lumivera::webservice::Transport>(LAjustes))
        ->Wslogoffpglumivera(GetChaveSessao());
}

QString ObterContrato() {
    // Read as the server writes it, so that a long numeric contract keeps every digit.
    lumivera::data::Query LQuery(DMConexao->DBConnection, QStringLiteral("QryContrato"));
    LQuery.setSQL(QStringLiteral("SELECT contrato FROM licenciamento"));
    LQuery.open();
    return LQuery.eof() ? QString() : LQuery.fieldByName(QStringLiteral("contrato")).asString();
}

void GravarLogComando(const QString &ATexto) {
    GetQMWServices(false)->Wsgravalogpglumivera(GetChaveSessao(), ObterContrato(), GetBancoConectado(),
                                                QStringLiteral("C"), ATexto);
}
