// The table-information data module: the queries behind a table's definition and the sessions dashboard.
#include "tableinfo/DMInformacoesTabela.h"

#include "connection/AppUtilBanco.h"
#include "connection/DMConexao.h"
#include "dialogs/MessageDialog.h"
#include "session/AppUtil.h"
#include "session/Permissao.h"
#include "tableinfo/DataSource.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <stdexcept>

TDMInformacoesTabela *DMInformacoesTabela = nullptr;

namespace {

const QString CComandoFinalizar = QStringLiteral("select pg_terminate_backend(:pid::Integer)");

} // namespace

TDMInformacoesTabela::TDMInformacoesTabela(QObject *AOwner)
    : QObject(AOwner)
    , QryListaColunasDDL(DMConexao->DBConnection, QStringLiteral("QryListaColunasDDL"))
    , QryListaConstraintsDDL(DMConexao->DBConnection, QStringLiteral("QryListaConstraintsDDL"))
    , QryNomesDDL(DMConexao->DBConnection, QStringLiteral("QryNomesDDL"))
    , QrySessoes(DMConexao->DBConnection, QStringLiteral("QrySessoes")) {
    setObjectName(QStringLiteral("DMInformacoesTabela"));
    // The columns of the one table in the selected schema; names as identifiers; a length or
    // precision only where the column has one, so that every column gives a line.
    QryListaColunasDDL.setSQL(
        QStringLiteral("SELECT '    ' || quote_ident(column_name) || ' ' \n"
                       " || CASE WHEN (data_type = 'character varying'  \n"
                       "           OR data_type = 'character') AND character_maximum_length IS NOT NULL"
                       " THEN data_type || '(' || character_maximum_length || ') '\n"
                       "         WHEN data_type = 'numeric' AND numeric_precision IS NOT NULL"
                       "   THEN data_type || '(' || numeric_precision || ',' || numeric_scale  || ') ' \n"
                       "         ELSE data_type || ' '\n"
                       "    END\n"
                       " || CASE WHEN is_nullable = 'NO' \n"
                       "         THEN 'NOT NULL ' \n"
                       "         ELSE ' ' \n"
                       "    END   \n"
                       " || CASE WHEN column_default IS NOT NULL   \n"
                       "           OR Trim(column_default) <> '' THEN 'DEFAULT ' || column_default || ', '\n"
                       "         ELSE ', '  \n"
                       "    END coluna\n"
                       "FROM information_schema.columns c\n"
                       "WHERE table_schema = :schema\n"
                       "  AND table_name = :tabela\n"
                       "ORDER BY ordinal_position;\n"));
    // Constraint names as identifiers; the table found by schema and name, so that each constraint
    // of that one table comes once.
    QryListaConstraintsDDL.setSQL(
        QStringLiteral("SELECT '    ' || 'CONSTRAINT ' || quote_ident(tc.constraint_name) || ' ' || "
                       "pg_catalog.pg_get_constraintdef(pc.oid, true) || ',' AS \"constraint\"    \n"
                       "FROM information_schema.table_constraints tc\n"
                       "INNER JOIN pg_catalog.pg_namespace nsp ON (nsp.nspname = tc.table_schema)\n"
                       "INNER JOIN pg_catalog.pg_class cls     ON (cls.relname = tc.table_name AND\n"
                       "                                           cls.relnamespace = nsp.oid)\n"
                       "INNER JOIN pg_catalog.pg_constraint pc ON (pc.conrelid = cls.oid AND\n"
                       "                                           pc.conname  = tc.constraint_name)\n"
                       "WHERE tc.table_schema = :schema\n"
                       " AND  tc.table_name   = :tabela\n"
                       "ORDER BY tc.constraint_name DESC\n"));
    QryNomesDDL.setSQL(
        QStringLiteral("SELECT quote_ident(:schema) AS schema, quote_ident(:tabela) AS tabela"));
    QrySessoes.setSQL(QStringLiteral("select '' AS \"Parar\",\n"
                                     "       pid AS \"PID\", \n"
                                     "       usename AS \"Usuário\", \n"
                                     "       datname AS\"Banco\", \n"
                                     "       client_addr::varchar(25) AS \"Cliente\", \n"
                                     "       application_name AS \"Nome Aplicação\",\n"
                                     "       backend_start AS \"Início Backend\",\n"
                                     "       state AS \"Estado\",\n"
                                     "       state_change AS \"Mudança de Estado\",\n"
                                     "       wait_event_type AS \"Tipo Evento\",\n"
                                     "       wait_event AS \"Evento\"\n"
                                     "from pg_stat_activity\n"
                                     "WHERE state IS NOT NULL"));
}

void TDMInformacoesTabela::MontarListaColunasDDL() {
    QryListaColunasDDL.close();
    QryListaColunasDDL.paramByName(QStringLiteral("tabela")).setAsString(GetTabelaSelecionada());
    QryListaColunasDDL.paramByName(QStringLiteral("schema")).setAsString(GetSchemaSelecionado());
    QryListaColunasDDL.open();
}

void TDMInformacoesTabela::MontarListaConstraintsDDL() {
    QryListaConstraintsDDL.close();
    QryListaConstraintsDDL.paramByName(QStringLiteral("tabela")).setAsString(GetTabelaSelecionada());
    QryListaConstraintsDDL.paramByName(QStringLiteral("schema")).setAsString(GetSchemaSelecionado());
    QryListaConstraintsDDL.open();
}

void TDMInformacoesTabela::MontarNomesDDL() {
    QryNomesDDL.close();
    QryNomesDDL.paramByName(QStringLiteral("tabela")).setAsString(GetTabelaSelecionada());
    QryNomesDDL.paramByName(QStringLiteral("schema")).setAsString(GetSchemaSelecionado());
    QryNomesDDL.open();
}

void TDMInformacoesTabela::MontarEstruturaSessoes(const QTabWidget &APageControl, QTableView &ASender) {
    if (APageControl.currentIndex() != 0)
        return;
    TDataSource &LDataSource = TDataSource::De(ASender);
    LDataSource.Refresh();
    const QFontMetrics LMetrica(ASender.font());
    for (int LColuna = 0; LColuna < LDataSource.columnCount(); ++LColuna)
        ASender.setColumnWidth(
            LColuna,
            LMetrica.horizontalAdvance(LDataSource.headerData(LColuna, Qt::Horizontal).toString()) + 5);
}

void TDMInformacoesTabela::FinalizarSessao(QObject *ASender) {
    auto *LGrade = qobject_cast<QTableView *>(ASender);
    if (!LGrade)
        return;
    VerificarPermissao(*LGrade);
    TDataSource &LDataSource = TDataSource::De(*LGrade);
    const QModelIndex LAtual = LGrade->currentIndex();
    if (!LAtual.isValid() ||
        LDataSource.headerData(LAtual.column(), Qt::Horizontal).toString() != QLatin1String("Parar"))
        return;
    lumivera::data::Query &LSessoes = LDataSource.DataSet();
    const QString LPid = LSessoes.asString(LAtual.row(), LSessoes.fieldIndex(QStringLiteral("PID")));
    // Terminating our own session would cut the program off the server in the middle of its work.
    if (LPid.trimmed() ==
        DMConexao->DBConnection.execScalar(QStringLiteral("select pg_backend_pid()")).toString())
        throw std::runtime_error(
            QStringLiteral(
                "Essa é a sessão do próprio PGLumivera: finalizá-la encerraria a conexão do programa.")
                .toStdString());
    if (!TMessageDialog::Question(QStringLiteral("Deseja finalizar essa sessão?"), 1))
        return;
    lumivera::data::Params LParams;
    LParams.byName(QStringLiteral("pid")).setAsString(LPid);
    DMConexao->DBConnection.execScalar(CComandoFinalizar, LParams);
    LDataSource.Refresh();
    GravarLogComando(QString(CComandoFinalizar).replace(QStringLiteral(":pid::Integer"), LPid));
}
