// What the keyword classes let through and the statement rules refuse, run through TDMExecutorSQL
// against the suite's cluster: at a level that forbids it the database (or the session) is unchanged;
// at level 1 the same text does change it, so each probe can tell.
#include "ExecutorEnv.h"
#include "TestConnection.h"
#include "connection/DMConexao.h"
#include "executor/DMExecutorSQL.h"

#include <QTest>

using namespace lumivera::test;

class TestPermissaoServidor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void desvio_data();
    void desvio();

private:
    QString comPid(QString ATexto) const;
    TelaExecutor *FTela = nullptr;
    std::unique_ptr<lumivera::data::Connection> FVitima; // another session of the service account
};

void TestPermissaoServidor::initTestCase() {
    prepararExecutor("executor_desvios", this);
    FTela = new TelaExecutor;
    pgAdmin("DO $$ BEGIN CREATE ROLE outro NOLOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$");
    pgAdmin("GRANT outro TO lumivera");
}

void TestPermissaoServidor::init() {
    usarNivel(1);
    DMExecutorSQL->QryResultado.close();
    sql("RESET ROLE; RESET search_path; SELECT pg_advisory_unlock_all(); DEALLOCATE ALL;"
        "DROP TABLE IF EXISTS t, t2; DROP SEQUENCE IF EXISTS s;"
        "CREATE TABLE t (id int PRIMARY KEY, nome text); INSERT INTO t VALUES (1, 'a'), (2, 'b');"
        "CREATE SEQUENCE s;"
        "CREATE OR REPLACE PROCEDURE apagar() LANGUAGE plpgsql AS $$ BEGIN EXECUTE 'DEL' || 'ETE FROM t'; "
        "END $$");
    FVitima = std::make_unique<lumivera::data::Connection>();
    pointAtTestServer(*FVitima, "executor_desvios");
    FVitima->setConnected(true);
}

void TestPermissaoServidor::cleanup() {
    FVitima.reset();
}

QString TestPermissaoServidor::comPid(QString ATexto) const {
    return ATexto.replace("%PID%", FVitima->execScalar("SELECT pg_backend_pid()").toString());
}

void TestPermissaoServidor::desvio_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QList<int>>("niveis"); // levels that forbid it
    QTest::addColumn<QString>("sonda");     // a reading of the database or session the text would change
    QTest::addColumn<bool>("recusaLocal");  // refused before it reaches the server (else by the server)

    const QList<int> dois = {2, 3, 0}, leitura = {3, 0, 4};
    const QString privilegio = "SELECT has_table_privilege('public', 't', 'INSERT')::text";
    const QString linhas = "SELECT count(*)::text FROM t";
    const QString sequencia = "SELECT is_called::text FROM s";
    QTest::newRow("GRANT") << "GRANT ALL ON t TO public" << dois << privilegio << true;
    QTest::newRow("REVOKE") << "REVOKE SELECT ON t FROM lumivera" << dois
                            << "SELECT has_table_privilege('lumivera', 't', 'SELECT')::text" << true;
    QTest::newRow("DO with the keyword split")
        << "DO $$ BEGIN EXECUTE 'DEL' || 'ETE FROM t'; END $$" << dois << linhas << true;
    QTest::newRow("CALL") << "CALL apagar()" << dois << linhas << true;
    QTest::newRow("SET ROLE") << "SET ROLE outro" << dois << "SELECT current_user::text" << true;
    QTest::newRow("terminate another session")
        << "SELECT pg_terminate_backend(%PID%)" << dois
        << "SELECT count(*)::text FROM pg_stat_activity WHERE pid = %PID%" << true;
    QTest::newRow("terminate from a FROM clause, quoted and qualified")
        << "SELECT * FROM pg_catalog.\"pg_terminate_backend\"(%PID%)" << dois
        << "SELECT count(*)::text FROM pg_stat_activity WHERE pid = %PID%" << true;
    QTest::newRow("SELECT INTO") << "-- execute branch\nSELECT 1 AS a INTO t2" << dois
                                 << "SELECT (to_regclass('t2') IS NULL)::text" << true;
    QTest::newRow("harmless statement, COMMIT, then anything")
        << "-- execute branch\nSELECT 1; COMMIT; GRANT ALL ON t TO public" << dois << privilegio << true;
    QTest::newRow("advisory lock") << "SELECT pg_advisory_lock(1)" << dois
                                   << "SELECT count(*)::text FROM pg_locks WHERE locktype = 'advisory'"
                                   << true;
    QTest::newRow("set_config") << "SELECT set_config('search_path', 'outro', false)" << dois
                                << "SELECT current_setting('search_path')" << true;
    QTest::newRow("VACUUM FULL") << "VACUUM FULL t" << dois << "SELECT pg_relation_filenode('t')::text"
                                 << true;
    QTest::newRow("CLUSTER") << "CLUSTER t USING t_pkey" << dois << "SELECT pg_relation_filenode('t')::text"
                             << true;
    QTest::newRow("REINDEX") << "REINDEX TABLE t" << dois << "SELECT pg_relation_filenode('t_pkey')::text"
                             << true;
    QTest::newRow("COMMENT") << "COMMENT ON TABLE t IS 'x'" << dois
                             << "SELECT coalesce(obj_description('t'::regclass), '-')" << true;
    QTest::newRow("PREPARE") << "PREPARE p AS SELECT 1" << dois
                             << "SELECT count(*)::text FROM pg_prepared_statements" << true;
    QTest::newRow("read-write before the first query")
        << "SET TRANSACTION READ WRITE; SELECT nextval('s')" << leitura << sequencia << true;
    QTest::newRow("COMMIT out of the read-only transaction")
        << "COMMIT; SELECT nextval('s')" << leitura << sequencia << true;
    QTest::newRow("MERGE has none of the words") << "MERGE INTO t USING (VALUES (1)) v(id) ON t.id = v.id "
                                                    "WHEN MATCHED THEN DO NOTHING; SELECT nextval('s')"
                                                 << leitura << sequencia << true;
    QTest::newRow("a writing function: refused by the server")
        << "SELECT nextval('s')" << leitura << sequencia << false;
    QTest::newRow("EXPLAIN ANALYZE of a writing function: refused by the server")
        << "EXPLAIN ANALYZE SELECT nextval('s')" << leitura << sequencia << false;
    QTest::newRow("a procedure through a query: refused by the server")
        << "SELECT * FROM (VALUES (nextval('s'))) v" << leitura << sequencia << false;
}

void TestPermissaoServidor::desvio() {
    QFETCH(QString, texto);
    QFETCH(QList<int>, niveis);
    QFETCH(QString, sonda);
    QFETCH(bool, recusaLocal);
    texto = comPid(texto);
    sonda = comPid(sonda);
    const QString antes = valor(sonda).toString();
    for (int nivel : niveis) {
        usarNivel(nivel);
        Respostas ok("&OK");
        FTela->MemMensagem.setPlainText("anterior");
        FTela->Executar(texto);
        const QString onde =
            QString("level %1: %2").arg(QString::number(nivel), FTela->Mensagens().join('|'));
        QCOMPARE(ok.textos(), recusaLocal ? QStringList{"Você não tem permissão para executar esse comando!"}
                                          : QStringList());
        QVERIFY2(recusaLocal ? FTela->Mensagens() == QStringList{"anterior"}
                             : FTela->Mensagens().join('\n').contains("read-only transaction"),
                 qPrintable(onde));
        QVERIFY2(valor(sonda).toString() == antes, qPrintable(onde));
    }
    usarNivel(1);
    Respostas ok("&OK");
    FTela->Executar(texto);
    QVERIFY2(valor(sonda).toString() != antes, qPrintable(FTela->Mensagens().join('|')));
}

QTEST_MAIN(TestPermissaoServidor)
#include "tst_permissaoservidor.moc"
