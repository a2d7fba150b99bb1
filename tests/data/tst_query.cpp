// Queries against a real server: counts and paging, held cursors, metadata, values and display text.
#include "TestConnection.h"
#include "data/Query.h"

#include <QDate>
#include <QTest>

using namespace lumivera::data;
using lumivera::test::pgAdmin;

class TestQuery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void totalCountBeforeRowsAreFetched();
    void pagesAreFetchedOnDemandAndForgotten();
    void noTransactionStaysOpenBetweenFetches();
    void commandsInterleaveWithPagesReadAhead();
    void technicianTransactionIsLeftAlone();
    void originMetadata_data();
    void originMetadata();
    void valuesAndDisplayText_data();
    void valuesAndDisplayText();
    void typedParameters();
    void forUpdateIsReadAtOnce();
    void failedOpenLeavesSessionUsable();
    void closingTheConnectionClosesResults();
    void executeReturnsAffectedRows();
    void queryOutlivingItsConnection();

private:
    QString sessionState(); // of `c`, as another session sees it in pg_stat_activity
    Connection c;
};

QString TestQuery::sessionState() {
    const qint64 pid = c.execScalar("SELECT pg_backend_pid()").toLongLong();
    Connection observer;
    pointAtTestServer(observer);
    Params p;
    p.byName("pid").setAsInteger(pid);
    return observer
        .execScalar("SELECT state FROM pg_stat_activity"
                    " WHERE pid = :pid AND xact_start IS NOT NULL",
                    p)
        .toString();
}

void TestQuery::initTestCase() {
    pointAtTestServer(c);
    c.execCommand("DROP TABLE IF EXISTS q_rows, q_pk, q_nopk, q_types;"
                  "CREATE TABLE q_rows AS SELECT g AS n, md5(g::text) AS h FROM generate_series(1, 2500) g;"
                  "CREATE TABLE q_pk (id int PRIMARY KEY, name text);"
                  "CREATE TABLE q_nopk (code int, label text);"
                  "INSERT INTO q_pk VALUES (1, 'um'), (2, 'dois');"
                  "INSERT INTO q_nopk VALUES (1, 'x');"
                  "CREATE TABLE q_types (b bool, n numeric(10,2), f float8, d date, ts timestamp, t time,"
                  " bin bytea, memo text, i int, big bigint, nul int);"
                  "INSERT INTO q_types VALUES (true, 1234.5, 0.25, '2026-12-20', '2026-12-20 10:15:30.75',"
                  " '08:05:09', '\\x00ff10', repeat('long text ', 2000), -7, 9007199254740993, NULL)");
}

void TestQuery::totalCountBeforeRowsAreFetched() {
    Query q(c);
    q.setSQL("SELECT n, h FROM q_rows ORDER BY n");
    q.open();
    QCOMPARE(q.recordCount(), 2500);
    QCOMPARE(q.cachedRows(), 1000);
    QCOMPARE(q.fields().size(), size_t(2));

    Query empty(c);
    empty.setSQL("SELECT n FROM q_rows WHERE n < 0");
    empty.open();
    QCOMPARE(empty.recordCount(), 0);
    QVERIFY(empty.eof());
    QCOMPARE(empty.fields().front().name, QString("n"));
}

void TestQuery::pagesAreFetchedOnDemandAndForgotten() {
    Query q(c);
    q.setPageSize(300);
    q.setMaxCachedPages(3);
    q.setSQL("SELECT n FROM q_rows ORDER BY n");
    q.open();
    qint64 sum = 0, walked = 0;
    for (q.first(); !q.eof(); q.next()) {
        sum += q.fieldByName("n").asInteger();
        ++walked;
        QVERIFY(q.cachedRows() <= 900);
    }
    QCOMPARE(walked, 2500);
    QCOMPARE(sum, 2500LL * 2501 / 2);
    // Random access back and forth refetches forgotten pages at the right place.
    for (qint64 row : {0, 2499, 1234, 299, 300, 1, 2100})
        QCOMPARE(q.value(row, 0).toLongLong(), row + 1);
    QVERIFY(q.cachedRows() <= 900);
}

void TestQuery::noTransactionStaysOpenBetweenFetches() {
    Query q(c);
    q.setSQL("SELECT n FROM q_rows ORDER BY n");
    q.open();
    QCOMPARE(sessionState(), QString()); // no snapshot or lock is held while the grid is read
    // A page asked for ahead arrives while the event loop runs, without another command to pull it:
    // the server is not left sending it inside an open transaction.
    q.setPageSize(100);
    q.value(2300, 0); // past the two pages in hand
    QVERIFY(q.readingAhead());
    const qint64 cached = q.cachedRows();
    QTRY_VERIFY(!q.readingAhead());
    QCOMPARE(q.cachedRows(), cached + 100);
    QCOMPARE(sessionState(), QString());
}

void TestQuery::commandsInterleaveWithPagesReadAhead() {
    Query up(c), down(c);
    for (Query *q : {&up, &down})
        q->setPageSize(100);
    up.setSQL("SELECT n FROM q_rows ORDER BY n");
    down.setSQL("SELECT n FROM q_rows ORDER BY n DESC");
    up.open();
    down.open();
    Params p;
    for (qint64 row = 0; row < 2500; row += 7) {
        QCOMPARE(up.value(row, 0).toLongLong(), row + 1);
        p.byName("r").setAsInteger(row);
        QCOMPARE(c.execScalar("SELECT :r::int8 * 2", p).toLongLong(), row * 2);
        QCOMPARE(down.value(row, 0).toLongLong(), 2500 - row);
    }
    QCOMPARE(up.value(3, 0).toLongLong(), 4); // back to a page forgotten long ago
}

void TestQuery::technicianTransactionIsLeftAlone() {
    c.execCommand("BEGIN");
    c.execCommand("INSERT INTO q_nopk VALUES (99, 'pending')");
    {
        Query q(c);
        q.setSQL("SELECT count(*) AS n FROM q_nopk");
        q.open();
        QCOMPARE(q.fieldByName("n").asInteger(), 2);
    }
    c.execCommand("ROLLBACK"); // still the technician's transaction: nothing was committed under it
    QCOMPARE(c.execScalar("SELECT count(*) FROM q_nopk").toInt(), 1);
}

void TestQuery::originMetadata_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("expected"); // per field: table.column:key
    QTest::newRow("table with primary key")
        << "SELECT id, name FROM q_pk" << QStringList{"q_pk.id:1", "q_pk.name:0"};
    QTest::newRow("table without primary key")
        << "SELECT label, code FROM q_nopk" << QStringList{"q_nopk.label:0", "q_nopk.code:0"};
    QTest::newRow("join and computed column")
        << "SELECT p.name, n.code, p.id + 1 AS next FROM q_pk p JOIN q_nopk n ON n.code = p.id"
        << QStringList{"q_pk.name:0", "q_nopk.code:0", ".:0"};
}

void TestQuery::originMetadata() {
    QFETCH(QString, sql);
    QFETCH(QStringList, expected);
    Query q(c);
    q.setSQL(sql);
    q.open();
    QStringList actual;
    for (const Field &f : q.fields())
        actual << QString("%1.%2:%3").arg(f.originTableName, f.originColumnName).arg(f.inKey ? 1 : 0);
    QCOMPARE(actual, expected);
    if (q.fields().front().originTable)
        QCOMPARE(q.fields().front().originSchema, QString("public"));
}

void TestQuery::valuesAndDisplayText_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("display");
    QTest::newRow("boolean") << "b" << int(FieldType::Boolean) << QVariant(true) << "True";
    QTest::newRow("numeric keeps its digits")
        << "n" << int(FieldType::Numeric) << QVariant(1234.5) << "1234,50";
    QTest::newRow("float") << "f" << int(FieldType::Float) << QVariant(0.25) << "0,25";
    QTest::newRow("date") << "d" << int(FieldType::Date) << QVariant(QDate(2026, 12, 20)) << "20/12/2026";
    QTest::newRow("timestamp") << "ts" << int(FieldType::DateTime)
                               << QVariant(QDateTime(QDate(2026, 12, 20), QTime(10, 15, 30, 750)))
                               << "20/12/2026 10:15:30";
    QTest::newRow("time") << "t" << int(FieldType::Time) << QVariant(QTime(8, 5, 9)) << "08:05:09";
    QTest::newRow("bytea is a blob") << "bin" << int(FieldType::Blob)
                                     << QVariant(QByteArray("\x00\xff\x10", 3)) << "(BLOB)";
    QTest::newRow("integer") << "i" << int(FieldType::Integer) << QVariant(qlonglong(-7)) << "-7";
    QTest::newRow("bigint beyond double")
        << "big" << int(FieldType::LargeInt) << QVariant(qlonglong(9007199254740993LL)) << "9007199254740993";
    QTest::newRow("null") << "nul" << int(FieldType::Integer) << QVariant() << "";
}

void TestQuery::valuesAndDisplayText() {
    QFETCH(QString, column);
    QFETCH(int, type);
    QFETCH(QVariant, value);
    QFETCH(QString, display);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    Query q(c);
    q.setSQL("SELECT * FROM q_types");
    q.open();
    const int col = q.fieldIndex(column);
    QCOMPARE(int(q.fields()[col].type), type);
    QCOMPARE(q.value(0, col), value);
    QCOMPARE(q.displayText(0, col), display);
    QCOMPARE(q.isNull(0, col), value.isNull());
    QLocale::setDefault(QLocale::c());
}

void TestQuery::typedParameters() {
    Query q(c);
    q.setSQL("SELECT :s AS s, :i + 1 AS i, :d AS d, :z::int IS NULL AS z, length(:bin) AS len, 'x:y' AS lit");
    q.paramByName("s").setAsString("ação ' \" ; --");
    q.paramByName("i").setAsInteger(41);
    q.paramByName("d").setValue(QDate(2026, 1, 2));
    q.paramByName("z").clear();
    q.paramByName("bin").setValue(QByteArray("\x00\x01\x02", 3));
    q.open();
    QCOMPARE(q.fieldByName("s").asString(), QString("ação ' \" ; --"));
    QCOMPARE(q.fieldByName("i").asInteger(), 42);
    QCOMPARE(q.fieldByName("d").value().toDate(), QDate(2026, 1, 2));
    QCOMPARE(q.fieldByName("z").value().toBool(), true);
    QCOMPARE(q.fieldByName("len").asInteger(), 3);
    QCOMPARE(q.fieldByName("lit").asString(), QString("x:y"));
}

void TestQuery::forUpdateIsReadAtOnce() {
    Query q(c);
    q.setSQL("SELECT id FROM q_pk ORDER BY id FOR UPDATE");
    q.open();
    QCOMPARE(q.recordCount(), 2);
    QCOMPARE(q.value(1, 0).toInt(), 2);
}

void TestQuery::failedOpenLeavesSessionUsable() {
    Query q(c);
    q.setSQL("SELECT nope FROM q_pk");
    try {
        q.open();
        QFAIL("opened");
    } catch (const DatabaseError &e) {
        QCOMPARE(e.items().front().sqlState, QString("42703"));
    }
    QVERIFY(!q.active());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q.recordCount());
    QCOMPARE(c.execScalar("SELECT 3").toInt(), 3);
    QCOMPARE(sessionState(), QString()); // no transaction, failed or otherwise, stays open
}

void TestQuery::closingTheConnectionClosesResults() {
    Query q(c);
    q.setSQL("SELECT 1");
    q.open();
    c.setConnected(false);
    QVERIFY(!q.active());
    q.open(); // and opens the connection again
    QVERIFY(c.connected());
    QCOMPARE(q.recordCount(), 1);
}

void TestQuery::executeReturnsAffectedRows() {
    Query q(c);
    q.setSQL("UPDATE q_pk SET name = name WHERE id >= :min");
    q.paramByName("min").setAsInteger(1);
    QCOMPARE(q.execute(), 2);
    QVERIFY(!q.active());
    q.setSQL("UPDATE q_nopk SET label = label; DELETE FROM q_nopk WHERE code = 12345");
    QCOMPARE(q.execute(), 0); // several statements: the last one's count
}

void TestQuery::queryOutlivingItsConnection() {
    auto own = std::make_unique<Connection>();
    pointAtTestServer(*own);
    Query q(*own);
    q.setSQL("SELECT 1");
    q.open();
    own.reset(); // as when the program's data modules are destroyed in creation order
    QVERIFY(!q.active());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q.open());
}

QTEST_GUILESS_MAIN(TestQuery)
#include "tst_query.moc"
