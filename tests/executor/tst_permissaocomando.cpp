// The permission check of a command text: the keyword classes, and the statement rules that refuse
// what the keywords let through, per level.
#include "executor/EditorSql.h"
#include "executor/Permissao.h"
#include "executor/RegrasComando.h"
#include "session/AppUtil.h"

#include <QTest>

class TestPermissaoComando : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void classificarComando_data();
    void classificarComando();
    void verificarPermissao_data();
    void verificarPermissao();
    void selecaoJulgadaAlemDoTextoInteiro();
    void textoExtremoTemVeredito_data();
    void textoExtremoTemVeredito();
};

namespace {
void usarNivel(int ANivel) {
    SetNivelPermissao(QStringLiteral("k|U|%1").arg(ANivel));
}

// "ok" allowed, "no" refused with the one message and code 0.
QString veredito(const QsciScintilla &AMemo) {
    try {
        VerificarPermissao(AMemo);
        return "ok";
    } catch (const EPermissaoException &e) {
        if (QString::fromStdString(e.what()) !=
                QStringLiteral("Você não tem permissão para executar esse comando!") ||
            e.CodigoErro() != 0)
            throw;
        return "no";
    }
}
} // namespace

void TestPermissaoComando::classificarComando_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("classe");
    QTest::newRow("column created_at counts as CREATE") << "select created_at from t" << 1;
    QTest::newRow("drop inside a literal") << "select 'drop' from t" << 1;
    QTest::newRow("drop inside a comment") << "select 1 -- drop it\n" << 1;
    QTest::newRow("last_update counts as UPDATE") << "select last_update from t" << 2;
    QTest::newRow("lower case like upper case") << "insert into t values (1)" << 2;
    QTest::newRow("class 1 wins over class 2") << "update t set a = 1; alter table t add b int" << 1;
    QTest::newRow("rename") << "select renamed from t" << 1;
    QTest::newRow("truncate") << "Truncate t" << 1;
    QTest::newRow("delete") << "DELETE FROM t WHERE id = 1" << 2;
    QTest::newRow("plain query") << "select 1" << 3;
    QTest::newRow("grant has none of the words") << "GRANT ALL ON t TO public" << 3;
}

void TestPermissaoComando::classificarComando() {
    QFETCH(QString, texto);
    QFETCH(int, classe);
    QsciScintilla memo;
    memo.setText(texto);
    QCOMPARE(ClassificarComando(memo), classe);
}

void TestPermissaoComando::verificarPermissao_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("nivel1");
    QTest::addColumn<QString>("nivel2");
    QTest::addColumn<QString>("nivel3"); // 0 and 4 must agree with 3
    // The keyword classes.
    QTest::newRow("created_at") << "select created_at from t"
                                << "ok"
                                << "no"
                                << "no";
    QTest::newRow("last_update") << "select last_update from t"
                                 << "ok"
                                 << "ok"
                                 << "no";
    QTest::newRow("plain select") << "select a, b from t where a > 1"
                                  << "ok"
                                  << "ok"
                                  << "ok";
    QTest::newRow("update with where") << "UPDATE t SET a = 1 WHERE id = 2"
                                       << "ok"
                                       << "ok"
                                       << "no";
    // What the keywords let through and the statement rules refuse.
    QTest::newRow("grant") << "GRANT ALL ON t TO public"
                           << "ok"
                           << "no"
                           << "no";
    QTest::newRow("revoke") << "REVOKE SELECT ON t FROM public"
                            << "ok"
                            << "no"
                            << "no";
    QTest::newRow("do") << "DO $$ BEGIN PERFORM 1; END $$"
                        << "ok"
                        << "no"
                        << "no";
    QTest::newRow("call") << "CALL p()"
                          << "ok"
                          << "no"
                          << "no";
    QTest::newRow("copy to program") << "COPY t TO PROGRAM 'sh -c id'"
                                     << "ok"
                                     << "no"
                                     << "no";
    QTest::newRow("copy from file") << "COPY t FROM '/etc/passwd'"
                                    << "ok"
                                    << "no"
                                    << "no";
    QTest::newRow("security label") << "SECURITY LABEL ON TABLE t IS 'x'"
                                    << "ok"
                                    << "no"
                                    << "no";
    QTest::newRow("set role") << "SET ROLE postgres"
                              << "ok"
                              << "no"
                              << "no";
    QTest::newRow("reset role") << "RESET ROLE"
                                << "ok"
                                << "no"
                                << "no";
    QTest::newRow("set session authorization") << "SET SESSION AUTHORIZATION postgres"
                                               << "ok"
                                               << "no"
                                               << "no";
    QTest::newRow("set session characteristics") << "SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE"
                                                 << "ok"
                                                 << "ok"
                                                 << "no";
    QTest::newRow("set transaction read write") << "SET TRANSACTION READ WRITE"
                                                << "ok"
                                                << "ok"
                                                << "no";
    QTest::newRow("set transaction_read_only") << "SET transaction_read_only = off"
                                               << "ok"
                                               << "ok"
                                               << "no";
    QTest::newRow("set default_transaction_read_only") << "set default_transaction_read_only to off"
                                                       << "ok"
                                                       << "ok"
                                                       << "no";
    QTest::newRow("set replication role") << "SET session_replication_role = replica"
                                          << "ok"
                                          << "no"
                                          << "no";
    QTest::newRow("ordinary setting") << "SET search_path = public"
                                      << "ok"
                                      << "ok"
                                      << "ok";
    QTest::newRow("reset ordinary setting") << "RESET work_mem"
                                            << "ok"
                                            << "ok"
                                            << "ok";
    QTest::newRow("show") << "SHOW work_mem"
                          << "ok"
                          << "ok"
                          << "ok";
    QTest::newRow("values") << "VALUES (1), (2)"
                            << "ok"
                            << "ok"
                            << "ok";
    QTest::newRow("table") << "TABLE t"
                           << "ok"
                           << "ok"
                           << "ok";
    QTest::newRow("select into") << "SELECT 1 AS a INTO t2"
                                 << "ok"
                                 << "no"
                                 << "no";
    QTest::newRow("select for share") << "SELECT * FROM t FOR SHARE"
                                      << "ok"
                                      << "ok"
                                      << "no";
    QTest::newRow("locking in a subquery") << "SELECT * FROM (SELECT * FROM t FOR UPDATE) s"
                                           << "ok"
                                           << "ok"
                                           << "no";
    QTest::newRow("terminate backend") << "SELECT pg_terminate_backend(42)"
                                       << "ok"
                                       << "no"
                                       << "no";
    QTest::newRow("schema-qualified") << "select pg_catalog.pg_cancel_backend(42)"
                                      << "ok"
                                      << "no"
                                      << "no";
    QTest::newRow("quoted name") << "SELECT \"pg_reload_conf\"()"
                                 << "ok"
                                 << "no"
                                 << "no";
    QTest::newRow("in a FROM clause") << "SELECT * FROM pg_ls_dir('.')"
                                      << "ok"
                                      << "no"
                                      << "no";
    QTest::newRow("in a WHERE clause") << "SELECT 1 FROM t WHERE pg_try_advisory_lock(1)"
                                       << "ok"
                                       << "no"
                                       << "no";
    QTest::newRow("set_config") << "SELECT set_config('transaction_read_only', 'off', true)"
                                << "ok"
                                << "no"
                                << "no";
    QTest::newRow("advisory lock") << "SELECT pg_advisory_lock(1)"
                                   << "ok"
                                   << "no"
                                   << "no";
    QTest::newRow("lo_import") << "SELECT lo_import('/etc/passwd')"
                               << "ok"
                               << "no"
                               << "no";
    QTest::newRow("lo_export") << "SELECT lo_export(1, '/tmp/x')"
                               << "ok"
                               << "no"
                               << "no";
    QTest::newRow("lo_unlink") << "SELECT lo_unlink(1)"
                               << "ok"
                               << "no"
                               << "no";
    QTest::newRow("dblink_exec") << "SELECT dblink_exec('dbname=x', 'x')"
                                 << "ok"
                                 << "no"
                                 << "no";
    QTest::newRow("dblink") << "SELECT * FROM dblink('dbname=x', 'x') AS r(a int)"
                            << "ok"
                            << "no"
                            << "no";
    QTest::newRow("read file") << "SELECT pg_read_file('postgresql.conf')"
                               << "ok"
                               << "no"
                               << "no";
    QTest::newRow("read binary file") << "SELECT pg_read_binary_file('x')"
                                      << "ok"
                                      << "no"
                                      << "no";
    QTest::newRow("list the log folder") << "SELECT * FROM pg_ls_logdir()"
                                         << "ok"
                                         << "no"
                                         << "no";
    QTest::newRow("adminpack writes a file") << "SELECT pg_file_write('x', 'y', false)"
                                             << "ok"
                                             << "no"
                                             << "no";
    QTest::newRow("stat file") << "SELECT pg_stat_file('x')"
                               << "ok"
                               << "no"
                               << "no";
    QTest::newRow("rotate log") << "SELECT pg_rotate_logfile()"
                                << "ok"
                                << "no"
                                << "no";
    QTest::newRow("switch wal") << "SELECT pg_switch_wal()"
                                << "ok"
                                << "no"
                                << "no";
    QTest::newRow("promote") << "SELECT pg_promote()"
                             << "ok"
                             << "no"
                             << "no";
    QTest::newRow("restore point") << "SELECT pg_create_restore_point('x')"
                                   << "ok"
                                   << "no"
                                   << "no";
    QTest::newRow("replication slot") << "SELECT pg_create_logical_replication_slot('s', 'test_decoding')"
                                      << "ok"
                                      << "no"
                                      << "no";
    QTest::newRow("drop slot has a class-1 word") << "SELECT pg_drop_replication_slot('s')"
                                                  << "ok"
                                                  << "no"
                                                  << "no";
    QTest::newRow("slot changes") << "SELECT * FROM pg_logical_slot_get_changes('s', NULL, NULL)"
                                  << "ok"
                                  << "no"
                                  << "no";
    QTest::newRow("explain analyze of a write") << "EXPLAIN ANALYZE DELETE FROM t"
                                                << "ok"
                                                << "ok"
                                                << "no";
    QTest::newRow("explain analyze of a select") << "EXPLAIN ANALYZE SELECT * FROM t"
                                                 << "ok"
                                                 << "ok"
                                                 << "ok";
    QTest::newRow("explain of select into") << "EXPLAIN SELECT 1 INTO t2"
                                            << "ok"
                                            << "no"
                                            << "no";
    QTest::newRow("writing CTE")
        << "WITH d AS (MERGE INTO t USING s ON t.a = s.a WHEN MATCHED THEN DO NOTHING) SELECT 1"
        << "ok"
        << "ok"
        << "no";
    QTest::newRow("harmless statement then COMMIT and more") << "SELECT 1; COMMIT; GRANT ALL ON t TO public"
                                                             << "ok"
                                                             << "no"
                                                             << "no";
    QTest::newRow("commit at a read-only level") << "SELECT 1; COMMIT"
                                                 << "ok"
                                                 << "ok"
                                                 << "no";
    QTest::newRow("savepoint") << "SAVEPOINT a; RELEASE a"
                               << "ok"
                               << "ok"
                               << "no";
    QTest::newRow("prepare transaction") << "PREPARE TRANSACTION 'x'"
                                         << "ok"
                                         << "no"
                                         << "no";
    QTest::newRow("prepare") << "PREPARE p AS SELECT 1"
                             << "ok"
                             << "no"
                             << "no";
    QTest::newRow("execute") << "EXECUTE p"
                             << "ok"
                             << "no"
                             << "no";
    QTest::newRow("comment on") << "COMMENT ON TABLE t IS 'x'"
                                << "ok"
                                << "no"
                                << "no";
    QTest::newRow("reindex") << "REINDEX TABLE t"
                             << "ok"
                             << "no"
                             << "no";
    QTest::newRow("cluster") << "CLUSTER t USING i"
                             << "ok"
                             << "no"
                             << "no";
    QTest::newRow("vacuum") << "VACUUM t"
                            << "ok"
                            << "ok"
                            << "no";
    QTest::newRow("vacuum full") << "VACUUM FULL t"
                                 << "ok"
                                 << "no"
                                 << "no";
    QTest::newRow("vacuum (full)") << "VACUUM (FULL, VERBOSE) t"
                                   << "ok"
                                   << "no"
                                   << "no";
    QTest::newRow("analyze") << "ANALYZE t"
                             << "ok"
                             << "ok"
                             << "no";
    QTest::newRow("lock") << "LOCK TABLE t IN SHARE MODE"
                          << "ok"
                          << "ok"
                          << "no";
    QTest::newRow("listen notify unlisten") << "LISTEN c; NOTIFY c; UNLISTEN c"
                                            << "ok"
                                            << "ok"
                                            << "no";
    QTest::newRow("merge") << "MERGE INTO t USING s ON t.a = s.a WHEN MATCHED THEN DO NOTHING"
                           << "ok"
                           << "ok"
                           << "no";
    QTest::newRow("discard") << "DISCARD ALL"
                             << "ok"
                             << "no"
                             << "no";
    QTest::newRow("checkpoint") << "CHECKPOINT"
                                << "ok"
                                << "no"
                                << "no";
    QTest::newRow("load") << "LOAD 'x'"
                          << "ok"
                          << "no"
                          << "no";
    QTest::newRow("declare cursor") << "DECLARE c CURSOR FOR SELECT 1"
                                    << "ok"
                                    << "no"
                                    << "no";
    // Text the grammar cannot read: refused at level 2, left to the server at the read-only levels.
    QTest::newRow("syntax error") << "SELEC 1"
                                  << "ok"
                                  << "no"
                                  << "ok";
    QTest::newRow("comment only") << "-- nothing"
                                  << "ok"
                                  << "ok"
                                  << "ok";
}

void TestPermissaoComando::verificarPermissao() {
    QFETCH(QString, texto);
    QFETCH(QString, nivel1);
    QFETCH(QString, nivel2);
    QFETCH(QString, nivel3);
    QsciScintilla memo;
    memo.setText(texto);
    const QList<std::pair<int, QString>> esperado = {
        {1, nivel1}, {2, nivel2}, {3, nivel3}, {0, nivel3}, {4, nivel3}};
    for (const auto &[nivel, resultado] : esperado) {
        usarNivel(nivel);
        QVERIFY2(veredito(memo) == resultado, qPrintable(QStringLiteral("level %1").arg(nivel)));
    }
}

void TestPermissaoComando::selecaoJulgadaAlemDoTextoInteiro() {
    // The whole text is one harmless SELECT of a literal, but the selection that would run is a GRANT.
    QsciScintilla memo;
    memo.setText("SELECT '; GRANT ALL ON t TO public; '");
    usarNivel(2);
    QCOMPARE(veredito(memo), QString("ok"));
    memo.setSelection(0, 10, 0, 34);
    QCOMPARE(memo.selectedText(), QString("GRANT ALL ON t TO public"));
    QCOMPARE(veredito(memo), QString("no"));
    usarNivel(1);
    QCOMPARE(veredito(memo), QString("ok"));
    // A class-1 word anywhere in the memo refuses a harmless selection.
    memo.setText("DROP TABLE t;\nSELECT 1");
    memo.setSelection(1, 0, 1, 8);
    usarNivel(2);
    QCOMPARE(veredito(memo), QString("no"));
}

void TestPermissaoComando::textoExtremoTemVeredito_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("veredito");
    const auto repetir = [](const QString &AParte, int AVezes) { return AParte.repeated(AVezes); };
    QTest::newRow("1 MB of a+a+...") << "SELECT " + repetir("1+", 500000) + "1" << int(TVeredito::Recusado);
    QTest::newRow("deep parentheses")
        << "SELECT " + repetir("(", 100000) + "1" + repetir(")", 100000) << int(TVeredito::NaoLido);
    QTest::newRow("nested deeper than 1024 levels of JSON")
        << "SELECT " + repetir("ARRAY[", 600) + "1" + repetir("]", 600) << int(TVeredito::Recusado);
    QTest::newRow("invalid UTF-8 becomes replacement characters")
        << QString::fromUtf8("SELECT '\xff\xfe'") << int(TVeredito::Permitido);
    QTest::newRow("NUL hides a statement")
        << QString("SELECT 1") + QChar(0) + "; GRANT ALL ON t TO public" << int(TVeredito::Recusado);
    QTest::newRow("over the size limit")
        << "SELECT " + repetir("1,", 1500000) + "1" << int(TVeredito::Recusado);
}

void TestPermissaoComando::textoExtremoTemVeredito() {
    QFETCH(QString, texto);
    QFETCH(int, veredito);
    QCOMPARE(int(JulgarComando(texto, 3)), veredito);
}

QTEST_MAIN(TestPermissaoComando)
#include "tst_permissaocomando.moc"
