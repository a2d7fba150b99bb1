// The :name tokenizer: what becomes a placeholder and what is left alone.
#include "data/Params.h"
#include "data/SqlParams.h"

#include <QTest>

using lumivera::data::parseSqlParams;

// Feeds SQL text to parseSqlParams and compares the rewritten text and the name list it returns,
// then checks that positions in the rewritten text lead back to the caller's text. Qt Test runs a
// _data slot before the slot it is named after and repeats that slot for each row, so a new case
// is normally just a new row. One further test leaves the parser aside and covers how long a
// reference into Params stays usable.
class TestSqlParams : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void paramReferenceOutlivesLaterNames();
    void parse_data();
    void parse();
    void positionsMapBack_data();
    void positionsMapBack();
};

void TestSqlParams::parse_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    // A typed empty list, so that rows without parameters still fill the QStringList column.
    const QStringList none;
    // The first colon opens a name and the double colon after it is a cast, so the name must stop
    // at banco_conectado and the cast must survive.
    QTest::newRow("cast after parameter")
        << "SELECT oid FROM pg_database WHERE datname = :banco_conectado::varchar(150)"
        << "SELECT oid FROM pg_database WHERE datname = $1::varchar(150)" << QStringList{"banco_conectado"};
    QTest::newRow("cast with capital type")
        << "select pg_terminate_backend(:pid::Integer)"
        << "select pg_terminate_backend($1::Integer)" << QStringList{"pid"};
    QTest::newRow("parameter then blank")
        << "where schemaname = :schema \norder by tablename"
        << "where schemaname = $1 \norder by tablename" << QStringList{"schema"};
    // Names match without regard to case and a repeat reuses its number: :A becomes $1 again, and
    // the list keeps the first spelling.
    QTest::newRow("same name twice, any case") << "select :a, :b, :A"
                                               << "select $1, $2, $1" << QStringList{"a", "b"};
    QTest::newRow("plain cast") << "select '1'::int"
                                << "select '1'::int" << none;
    QTest::newRow("string literal") << "select ':x', 'it''s :y'"
                                    << "select ':x', 'it''s :y'" << none;
    // In an E string the backslash escapes the quote, so the literal runs on past :x and closes at
    // the next quote.
    QTest::newRow("E string with escaped quote") << "select E'a\\' :x', :y"
                                                 << "select E'a\\' :x', $1" << QStringList{"y"};
    // Without the E prefix a backslash is an ordinary character, so the quote right after it
    // closes the literal and :y is a parameter.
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
    // A colon that follows a lower bound inside brackets separates the bounds, even when a name
    // comes after it, and with blanks, calls or a second subscript around it.
    QTest::newRow("array slice with names for bounds")
        << "select arr[lo:hi], arr[ lo : hi ], a[f(x):g(y)], m[1][i:j] from t"
        << "select arr[lo:hi], arr[ lo : hi ], a[f(x):g(y)], m[1][i:j] from t" << none;
    // Right after the opening bracket a colon with a name is a parameter. In a[:lo:hi] the first
    // colon gives $2 and the second, now behind a lower bound, stays a separator.
    QTest::newRow("parameter as a subscript or a slice bound")
        << "select a[:i], a[:lo:hi], a[1:2] = :v"
        << "select a[$1], a[$2:hi], a[1:2] = $3" << QStringList{"i", "lo", "v"};
    // A literal that never closes reaches to the end of the text, so nothing in it is replaced.
    QTest::newRow("unterminated literal") << "select ':x"
                                          << "select ':x" << none;
    QTest::newRow("non-ASCII name") << "select :ação"
                                    << "select $1" << QStringList{"ação"};
    // Hostile sizes: the work grows with the text, not with the square of the names in it.
    QString many, manySent;
    QStringList manyNames;
    // Names count from 0 and placeholders from 1, so :p0 pairs with $1 and :p99999 with $100000.
    for (int i = 0; i < 100000; ++i) {
        many += QString(":p%1,").arg(i);
        manySent += QString("$%1,").arg(i + 1);
        manyNames << QString("p%1").arg(i);
    }
    QTest::newRow("100000 distinct names") << many << manySent << manyNames;
    // The 200000 blanks part the bound x from its colon, which must still be read as a separator.
    // After 1000 nested comments have closed, :z is the first parameter and gets $1.
    const QString blanks(200000, ' ');
    QTest::newRow("long runs of blanks and comments")
        << "select a[x" + blanks + ":y]," + QString("/*").repeated(1000) + QString("*/").repeated(1000) + ":z"
        << "select a[x" + blanks + ":y]," + QString("/*").repeated(1000) + QString("*/").repeated(1000) + "$1"
        << QStringList{"z"};
}

void TestSqlParams::parse() {
    QFETCH(QString, sql);
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    const auto parsed = parseSqlParams(sql);
    QCOMPARE(parsed.text, text);
    QCOMPARE(parsed.names, names);
}

void TestSqlParams::positionsMapBack_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("sent");     // a position in the text sent
    QTest::addColumn<int>("original"); // the same place in the caller's text
    // Positions count from 1, and up to the first placeholder both texts agree.
    QTest::newRow("before any parameter") << "select nope, :a" << 8 << 8;
    // :longname has 9 characters and $1 has 2, so what follows lies 7 further on in the original:
    // 13 + 7 = 20.
    QTest::newRow("after a longer name") << "select :longname + nope" << 13 << 20;
    // Position 13 is the digit of $1. A position inside a placeholder maps to the colon of its
    // name, at 12.
    QTest::newRow("on the placeholder") << "select 1 + :longname" << 13 << 12;
    // The differences add up: 1 for :aa and 2 for :bbb, so 16 becomes 19.
    QTest::newRow("after two parameters") << "select :aa, :bbb, nope" << 16 << 19;
    // QString stores this character as two UTF-16 units, but positions count it as one. Counting
    // units would shift both numbers by one.
    QTest::newRow("non-BMP characters count once") << "select '\U0001F600', :abc, nope" << 17 << 19;
    // Zero stands for no position and must come back as zero.
    QTest::newRow("no position") << "select :a" << 0 << 0;
}

void TestSqlParams::positionsMapBack() {
    QFETCH(QString, sql);
    QFETCH(int, sent);
    QFETCH(int, original);
    QCOMPARE(parseSqlParams(sql).originalPosition(sent), original);
}

// Callers may hold the reference from byName while more names are added, so adding entries must
// not move the existing ones.
void TestSqlParams::paramReferenceOutlivesLaterNames() {
    lumivera::data::Params params;
    lumivera::data::Param &first = params.byName("primeiro");
    for (int i = 0; i < 100; ++i)
        params.byName(QStringLiteral("p%1").arg(i)).setAsInteger(i);
    // Written through the old reference after 100 additions. The lookup below, in another case,
    // must see the value in the same entry.
    first.setAsString("valor");
    QCOMPARE(params.find("PRIMEIRO")->value().toString(), QString("valor"));
    QCOMPARE(params.find("p99")->value().toInt(), 99);
}

// Makes no application object, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestSqlParams)
#include "tst_sqlparams.moc"
