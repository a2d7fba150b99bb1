// The one error type of the data-access layer: the server's (or libpq's) words kept, classified by kind.
#pragma once

#include "data/SqlParams.h"

#include <QString>
#include <libpq-fe.h>
#include <stdexcept>
#include <vector>

namespace lumivera::data {

// What a caller can do about an error; every error maps to exactly one kind.
enum ErrorKind {
    ekOther,          // anything else: shown in the server's words
    ekUserPwdInvalid, // the server rejected the user name or password (28P01, 28000)
    ekServerGone,     // the server cannot be reached or the connection was lost
    ekNoDataFound,    // no data (02000); on connecting also a database that does not exist (3D000)
};

struct ErrorItem {
    ErrorKind kind = ekOther;
    QString sqlState; // empty for errors raised by libpq itself
    QString message;  // primary message
    QString detail;
    QString hint;
    int position = 0; // 1-based character position in the caller's text, 0 when none
};

// Where the caller's text stands in a statement the layer sent, so that an error's position and
// excerpt speak of the caller's text and never of the layer's wrapping.
struct StatementSource {
    const ParsedSql *parsed = nullptr; // null: the statement holds no text of the caller's
    int offset = 0;                    // characters the layer put before parsed->text
};

class DatabaseError : public std::runtime_error {
public:
    DatabaseError(std::vector<ErrorItem> items, const QString &text);

    // The kind of the first item that is not ekOther.
    ErrorKind kind() const;
    const std::vector<ErrorItem> &items() const { return items_; }
    // The text shown: severity, message, the caller's line with a caret, detail, hint, context.
    QString message() const { return QString::fromUtf8(what()); }

    // A failed command's result. A lost connection counts as ekServerGone whatever the server said.
    static DatabaseError fromResult(const PGresult *result, const PGconn *conn,
                                    const StatementSource &source = {});
    // A failed connection attempt whose message libpq built with verbose error fields. Whatever
    // listens at the address wrote it: only its first kMaxConnectText characters are kept.
    static DatabaseError fromConnectFailure(const QString &verboseMessage);
    // An error of the layer itself (no server involved).
    static DatabaseError client(ErrorKind kind, const QString &message);

    // This error followed by `later`, one that arose while recovering from it.
    DatabaseError followedBy(const DatabaseError &later) const;

    static constexpr qsizetype kMaxConnectText = 4096;

private:
    std::vector<ErrorItem> items_;
};

// The kind of one SQLSTATE; `connecting` tells whether it arose while opening a session.
ErrorKind kindOfSqlState(const QString &sqlState, bool connecting);

} // namespace lumivera::data
