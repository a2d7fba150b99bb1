// The connection data module: owns the program's one database connection, points it at the server
// and database chosen by the technician, and turns connection failures into Portuguese messages.
#pragma once

#include "data/Connection.h"

#include <QDateTime>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>

class TDMConexao : public QObject {
    Q_OBJECT
public:
    explicit TDMConexao(QObject *AOwner = nullptr);

    lumivera::data::Connection DBConnection;
    // The executor's message memo while that screen is open; monitor output goes there.
    QPointer<QPlainTextEdit> MemMensagemMonitor;
    // What the executor's messages say when a command had to reopen a session that the server ended.
    static inline const QString MensagemReconexao =
        QStringLiteral("A conexão com o servidor havia sido encerrada e foi reaberta.");
    // What the progress window of a long database command says.
    QString TextoEspera = QStringLiteral("Aguardando o servidor");

    void SetConfiguracaoConexao(const QString &AIP, const QString &APorta);
    void SetNomeBanco(const QString &AValue);
    [[noreturn]] static void RaiseFireDacExceptions(const lumivera::data::DatabaseError &AException);
    QDateTime DataServidor(bool ASomenteData);
    void MonitorOutput(const QString &AClassName, const QString &AObjName, const QString &AMessage);

    // The service account, from the settings; both are needed before the first connection.
    static QString UsuarioServico();
    static QString SenhaServico();

private:
    template <typename F> void Reconectar(F ASetParams);
    void LerKeepalives();
    bool AguardarServidor(const lumivera::data::Connection::ServerWait &AEspera) const;
    QString FiltrarMensagem(const QString &AMessage) const;

    static const QStringList FiltrosMensagem;
};

extern TDMConexao *DMConexao;
