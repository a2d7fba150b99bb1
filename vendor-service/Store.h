// The stand-in's SQLite store: technicians, their sessions and the audit records they sent.
#pragma once

#include "Crypto.h"

#include <memory>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumivera::vendor {

struct Technician {
    std::string name;
    PasswordHash password;
    int level = 0; // 1 every command, 2 data changes, 3 read-only
};

struct AuditRecord {
    std::string sessionKey; // as the program sent it: "<key>|<technician>"
    std::string contract;
    std::string database;
    std::string kind; // "C" command or action text, "G" journal of grid edits
    std::string content;
    std::string receivedAt; // UTC, ISO 8601; set by the store
};

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One connection, shared by the service's workers: each call holds it alone, so that a check and the
// write that follows it, and the count of changes a write made, are never mixed with another's.
class Store {
public:
    // Opens the file, creating it and its tables when missing.
    explicit Store(const std::string &path);

    void setTechnician(const Technician &technician);
    std::optional<Technician> technician(const std::string &name) const;

    void openSession(const std::string &key, const std::string &user, const std::string &server,
                     const std::string &port);
    bool sessionIsOpen(const std::string &key, const std::string &technician) const;
    // Ends an open session; false when there is no open session of that key and technician.
    bool endSession(const std::string &key, const std::string &technician);

    void addAuditRecord(const AuditRecord &record);
    std::vector<AuditRecord> auditRecords() const;

private:
    struct Close {
        void operator()(sqlite3 *db) const noexcept { sqlite3_close_v2(db); }
    };
    std::unique_ptr<sqlite3, Close> db_;
    mutable std::mutex mutex_;
};

} // namespace lumivera::vendor
