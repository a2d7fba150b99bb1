// The :name tokenizer: what becomes a placeholder and what is left alone.
#include "data/SqlParams.h"

#include <QTest>

using lumivera::data::parseSqlParams;

class TestSqlParams : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
};

void TestSqlParams::parse_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    const QStringList none;
    QTest::newRow("cast after parameter")
        << "SELECT oid FROM pg_database WHERE datname = :banco_conectado::varchar(150)"
        << "SELECT oid FROM pg_database WHERE datname = $1::varchar(150)" << QStringList{"banco_conectado"};
    QTest::newRow("cast with capital type")
        << "select pg_terminate_backend(:pid::Integer)"
        << "select pg_terminate_backend($1::Integer)" << QStringList{"pid"};
    QTest::newRow("parameter then blank")
        << "where schemaname = :schema \norder by tablename"
        << "where schemaname = $1 \norder by tablename" << QStringList{"schema"};
    QTest::newRow("same name twice, any case") << "select :a, :b, :A"
                                               << "select $1, $2, $1" << QStringList{"a", "b"};
    QTest::newRow("plain cast") << "select '1'::int"
                                << "select '1'::int" << none;
    QTest::newRow("string literal") << "select ':x', 'it''s :y'"
                                    << "select ':x', 'it''s :y'" << none;
    QTest::newRow("E string with escaped quote") << "select E'a\\' :x', :y"
                                                 << "select E'a\\' :x', $1" << QStringList{"y"};
    QTest::newRow("backslash in standard string") << "select 'a\\', :y"
                                                  << "select 'a\\', $1" << QStringList{"y"};
    QTest::newRow("dollar quote") << "select $$ :x $$, :y"
                                  << "select $$ :x $$, $1" << QStringList{"y"};
    QTest::newRow("tagged dollar quote") << "do $f$ begin :x; end $f$"
                                         << "do $f$ begin :x; end $f$" << none;
    QTest::newRow("positional parameter left alone") << "select $1 + 1"
                                                     << "select $1 + 1" << none;
    QTest::newRow("quoted identifier") << "select \"a:b\", :y from t"
                                       << "select \"a:b\", $1 from t" << QStringList{"y"};
    QTest::newRow("line comment") << "select 1 -- :x\n, :y"
                                  << "select 1 -- :x\n, $1" << QStringList{"y"};
    QTest::newRow("nested block comment") << "select /* a /* :x */ :z */ :y"
                                          << "select /* a /* :x */ :z */ $1" << QStringList{"y"};
    QTest::newRow("array slice") << "select a[1:2], a[:3] from t"
                                 << "select a[1:2], a[:3] from t" << none;
    QTest::newRow("unterminated literal") << "select ':x"
                                          << "select ':x" << none;
    QTest::newRow("non-ASCII name") << "select :ação"
                                    << "select $1" << QStringList{"ação"};
}

void TestSqlParams::parse() {
    QFETCH(QString, sql);
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    const auto parsed = parseSqlParams(sql);
    QCOMPARE(parsed.text, text);
    QCOMPARE(parsed.names, names);
}

QTEST_APPLESS_MAIN(TestSqlParams)
#include "tst_sqlparams.moc"
