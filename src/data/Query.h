// A query on a Connection: opened results are read through a server-side cursor in pages, with the
// total row count known at open and client memory bounded by a small cache of pages.
#pragma once

#include "data/Connection.h"
#include "data/Field.h"
#include "data/Handles.h"
#include "data/Params.h"

#include <QString>
#include <QVariant>
#include <vector>

namespace lumivera::data {

class Query;

// One field of the current row, as the data modules read it.
class FieldValue {
public:
    FieldValue(Query &query, qint64 row, int column)
        : query_(query)
        , row_(row)
        , column_(column) {}
    bool isNull() const;
    QString asString() const;
    qint64 asInteger() const;
    QVariant value() const;
    QString displayText() const;

private:
    Query &query_;
    qint64 row_;
    int column_;
};

class Query {
public:
    explicit Query(Connection &connection, QString name = QStringLiteral("Query"));
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    const QString &name() const { return name_; }
    void setSQL(const QString &sql) { sql_ = sql; }
    const QString &sql() const { return sql_; }
    Param &paramByName(const QString &name) { return params_.byName(name); }
    Params &params() { return params_; }

    // Runs the statement and makes its rows readable; a no-op while already active.
    void open();
    // Drops the rows and frees the server-side cursor.
    void close();
    bool active() const { return active_; }
    // Runs the statement as a command and returns the rows it affected; the query stays closed.
    qint64 execute();

    // The total number of rows of the open result, not the number fetched so far.
    qint64 recordCount() const;
    const std::vector<Field> &fields() const { return fields_; }
    int fieldIndex(const QString &name) const; // -1 when absent; case-insensitive

    // Row access by index (0-based); a page is fetched when the row is not cached.
    bool isNull(qint64 row, int column);
    QString asString(qint64 row, int column);
    QVariant value(qint64 row, int column);
    QString displayText(qint64 row, int column);

    // The current row, walked with first() / next() until eof().
    void first();
    void next();
    bool eof() const;
    qint64 recNo() const { return current_; }
    FieldValue fieldByName(const QString &name);

    // Rows per FETCH and pages kept; pages beyond the limit are forgotten, least recently used first.
    void setPageSize(int rows) { pageSize_ = rows; }
    void setMaxCachedPages(int pages) { maxPages_ = pages; }
    qint64 cachedRows() const;
    // Whether a page asked for ahead of the reader is still on its way.
    bool readingAhead() const { return readAhead_ >= 0; }

private:
    friend class Connection;
    struct Page {
        qint64 start = 0;
        Result rows;
        int count = 0; // rows in the page, kept to spare a library call per value read
        quint64 lastUse = 0;
    };
    struct Cell {
        const PGresult *result;
        int row;
    };

    void invalidate(); // the session was closed under us
    Connection &connection() const;
    void requireActive() const;
    Cell cell(qint64 row, int column);
    std::size_t fetchPage(qint64 start); // index of the page in pages_
    // While the rows are read in order, the next page is asked for before it is needed, so that the
    // server works while the caller reads; the connection collects it before any other command.
    void sendReadAhead();
    void collectReadAhead();
    void openWithCursor(const QByteArray &sql, const WireParams &wire);
    void openPlain(const QByteArray &sql, const WireParams &wire);
    void describe(const PGresult *result);
    void loadOriginMetadata();
    void storePage(qint64 start, Result rows);

    Connection *connection_; // null once the connection is gone before the query
    QString name_;
    QString sql_;
    Params params_;
    bool active_ = false;
    QString cursor_; // empty when the whole result arrived at once
    qint64 recordCount_ = 0;
    qint64 cursorNext_ = 0; // the row the next FETCH FORWARD delivers
    qint64 current_ = 0;
    std::vector<Field> fields_;
    std::vector<Page> pages_;
    quint64 useClock_ = 0;
    int pageSize_ = 1000;
    int maxPages_ = 16;
    std::size_t lastHit_ = 0; // the page the last value came from
    qint64 readAhead_ = -1;   // first row of the page sent ahead, -1 when none is on its way
};

} // namespace lumivera::data
