// The writes of a ChangeLog's apply: every row in one round trip and one transaction, each row able
// to fail alone. Internal to the layer.
#pragma once

#include "data/ConnectionCore.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace lumivera::data {

class ChangeLogWrites {
public:
    struct Write {
        const ParsedSql *sql;
        const WireParams *wire;
    };
    // What one of the writes did: its row count, or why it wrote nothing.
    struct Written {
        qint64 rows = 0;
        std::optional<DatabaseError> error;
    };

    explicit ChangeLogWrites(ConnectionCore &core)
        : core_(core) {}

    // The writes in one round trip and one transaction (the caller's when one is open), each under
    // a savepoint of its own, so that one that fails undoes only itself.
    std::vector<Written> execEach(const QString &objectName, const std::vector<Write> &writes);

private:
    // The writes again, each under its own savepoint; `names` their prepared statements (empty: none).
    std::vector<Written> writeEach(const QString &objectName, const std::vector<Write> &writes,
                                   const std::vector<QByteArray> &names, bool ours);
    std::vector<Result> sendEach(const QString &objectName, const std::vector<Pipeline::Statement> &sent);
    // Raises the failure of a statement around the writes, rolling back the transaction when it is ours.
    [[noreturn]] void failWrites(const QString &objectName, const PGresult *result, bool ours);
    // Undoes every write of the apply: the transaction when it is ours, else back to its savepoint.
    void undoWrites(const QString &objectName, bool ours);

    ConnectionCore &core_;
};

} // namespace lumivera::data
