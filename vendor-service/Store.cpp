// The stand-in's SQLite store: technicians, their sessions and the audit records they sent.
#include "Store.h"

namespace lumivera::vendor {
namespace {

// Keeps technicians, sessions and audit records over one SQLite connection. The constructor opens
// the file and applies the schema; each later call locks mutex_, prepares a Statement, binds its
// values in the order of the question marks and steps it. The lock covers the whole call, so the
// connection's error text and change count belong to the statement just run. SQLite failures come
// out as StoreError.
constexpr const char *kSchema = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS technicians (
    name        TEXT PRIMARY KEY,
    salt        BLOB NOT NULL,
    hash        BLOB NOT NULL,
    iterations  INTEGER NOT NULL,
    level       INTEGER NOT NULL CHECK (level IN (1, 2, 3))
);
CREATE TABLE IF NOT EXISTS sessions (
    key         TEXT PRIMARY KEY,
    technician  TEXT NOT NULL REFERENCES technicians (name),
    server      TEXT NOT NULL,
    port        TEXT NOT NULL,
    started_at  TEXT NOT NULL,
    ended_at    TEXT
);
CREATE TABLE IF NOT EXISTS audit_records (
    id           INTEGER PRIMARY KEY,
    session_key  TEXT NOT NULL,
    contract     TEXT NOT NULL,
    database     TEXT NOT NULL,
    kind         TEXT NOT NULL CHECK (kind IN ('C', 'G')),
    content      TEXT NOT NULL,
    received_at  TEXT NOT NULL
);
)sql";

// This is SQL text joined into a statement, not a bound value, so SQLite itself takes the time:
// UTC with milliseconds, in a fixed width that sorts as text in time order.
constexpr const char *kNow = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";

// One prepared statement: binds in order, steps, reads columns; finalized on every path.
class Statement {
public:
    Statement(sqlite3 *db, const std::string &sql)
        : db_(db) {
        sqlite3_stmt *s = nullptr;
        check(sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr));
        stmt_.reset(s);
    }
    Statement &bind(const std::string &text) {
        // Parameters count from 1, hence the increment before use. SQLITE_TRANSIENT makes SQLite
        // copy the bytes, so the caller's string need not live until step.
        check(sqlite3_bind_text(stmt_.get(), ++index_, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement &bind(const std::vector<unsigned char> &blob) {
        check(sqlite3_bind_blob(stmt_.get(), ++index_, blob.data(), static_cast<int>(blob.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement &bind(int value) {
        check(sqlite3_bind_int(stmt_.get(), ++index_, value));
        return *this;
    }
    // True while there is a row to read.
    bool step() {
        const int rc = sqlite3_step(stmt_.get());
        // check takes anything but SQLITE_OK for an error, so the two normal results of a step
        // must not reach it.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            check(rc);
        return rc == SQLITE_ROW;
    }
    std::string text(int column) const {
        // A NULL column reads as an empty string. The length is asked for after the conversion to
        // text, and using it keeps zero bytes inside the value.
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_.get(), column));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column)))
                 : std::string();
    }
    std::vector<unsigned char> blob(int column) const {
        const auto *p = static_cast<const unsigned char *>(sqlite3_column_blob(stmt_.get(), column));
        // For an empty blob SQLite gives a null pointer and a length of 0, which makes an empty
        // range and so an empty vector.
        return std::vector<unsigned char>(p, p + sqlite3_column_bytes(stmt_.get(), column));
    }
    int integer(int column) const { return sqlite3_column_int(stmt_.get(), column); }

private:
    void check(int rc) const {
        if (rc != SQLITE_OK)
            throw StoreError(std::string("vendor store: ") + sqlite3_errmsg(db_));
    }
    struct Finalize {
        void operator()(sqlite3_stmt *s) const noexcept { sqlite3_finalize(s); }
    };
    // Borrowed from the Store for its error text; the statement owns only stmt_.
    sqlite3 *db_;
    std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
    int index_ = 0;
};

} // namespace

Store::Store(const std::string &path) {
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    db_.reset(db); // closes even a handle that failed to open
    // sqlite3_errstr needs just the code, so it works even when no handle was made.
    if (rc != SQLITE_OK)
        throw StoreError("vendor store: cannot open " + path + ": " + sqlite3_errstr(rc));
    // The service writes while the list mode reads from another process.
    sqlite3_busy_timeout(db_.get(), 5000);
    char *error = nullptr;
    // Runs at every open: tables are created only where missing, but foreign_keys holds per
    // connection and has to be set each time.
    if (sqlite3_exec(db_.get(), kSchema, nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite allocated the message, so it is copied and freed before the throw.
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError("vendor store: " + message);
    }
}

// Adds or replaces in one statement. An existing row is updated in place, so sessions that refer
// to the name keep their foreign key satisfied.
void Store::setTechnician(const Technician &t) {
    const std::lock_guard lock(mutex_);
    Statement(db_.get(),
              "INSERT INTO technicians (name, salt, hash, iterations, level) VALUES (?, ?, ?, ?, ?) "
              "ON CONFLICT (name) DO UPDATE SET salt = excluded.salt, hash = excluded.hash, "
              "iterations = excluded.iterations, level = excluded.level")
        .bind(t.name)
        .bind(t.password.salt)
        .bind(t.password.hash)
        .bind(t.password.iterations)
        .bind(t.level)
        .step();
}

std::optional<Technician> Store::technician(const std::string &name) const {
    const std::lock_guard lock(mutex_);
    Statement s(db_.get(), "SELECT salt, hash, iterations, level FROM technicians WHERE name = ?");
    if (!s.bind(name).step())
        return std::nullopt;
    // Columns count from 0 in the order of the SELECT list.
    return Technician{name, PasswordHash{s.blob(0), s.blob(1), s.integer(2)}, s.integer(3)};
}

// Leaves ended_at NULL, which is what marks a session as open. A user missing from technicians
// breaks the foreign key and a key already present breaks the primary key; either one throws.
void Store::openSession(const std::string &key, const std::string &user, const std::string &server,
                        const std::string &port) {
    const std::lock_guard lock(mutex_);
    Statement(db_.get(), std::string("INSERT INTO sessions (key, technician, server, port, started_at) "
                                     "VALUES (?, ?, ?, ?, ") +
                             kNow + ")")
        .bind(key)
        .bind(user)
        .bind(server)
        .bind(port)
        .step();
}

// The technician must match as well as the key, so a key opened by someone else reads as not open.
bool Store::sessionIsOpen(const std::string &key, const std::string &technician) const {
    const std::lock_guard lock(mutex_);
    return Statement(db_.get(),
                     "SELECT 1 FROM sessions WHERE key = ? AND technician = ? AND ended_at IS NULL")
        .bind(key)
        .bind(technician)
        .step();
}

bool Store::endSession(const std::string &key, const std::string &technician) {
    const std::lock_guard lock(mutex_);
    Statement(db_.get(), std::string("UPDATE sessions SET ended_at = ") + kNow +
                             " WHERE key = ? AND technician = ? AND ended_at IS NULL")
        .bind(key)
        .bind(technician)
        .step();
    // The count is 1 when this call closed the session and 0 when the key is unknown, belongs to
    // another technician or was already ended, so a second call returns false.
    return sqlite3_changes(db_.get()) == 1;
}

// The time comes from SQLite, and r.receivedAt is not used. A kind other than C or G fails the
// table's CHECK and throws.
void Store::addAuditRecord(const AuditRecord &r) {
    const std::lock_guard lock(mutex_);
    Statement(db_.get(), std::string("INSERT INTO audit_records "
                                     "(session_key, contract, database, kind, content, received_at) "
                                     "VALUES (?, ?, ?, ?, ?, ") +
                             kNow + ")")
        .bind(r.sessionKey)
        .bind(r.contract)
        .bind(r.database)
        .bind(r.kind)
        .bind(r.content)
        .step();
}

std::vector<AuditRecord> Store::auditRecords() const {
    const std::lock_guard lock(mutex_);
    // SQLite hands out rising ids here, so sorting by id keeps arrival order even for records
    // stamped with the same millisecond.
    Statement s(db_.get(), "SELECT session_key, contract, database, kind, content, received_at "
                           "FROM audit_records ORDER BY id");
    std::vector<AuditRecord> records;
    while (s.step())
        records.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5)});
    return records;
}

} // namespace lumivera::vendor
