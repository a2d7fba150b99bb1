// The writes of a ChangeLog's apply.
#include "data/ChangeLogWrites.h"

#include <QScopeGuard>
#include <algorithm>
#include <map>
#include <utility>

namespace lumivera::data {

// First all writes go as one block: the usual apply, where none fails, costs one transaction and no
// savepoints. When one fails, the block is undone and the writes go again in the round of writeEach.
std::vector<ChangeLogWrites::Written> ChangeLogWrites::execEach(const QString &objectName,
                                                                const std::vector<Write> &writes) {
    ConnectionCore::Busy busy(core_);
    PGconn *c = core_.handle();
    core_.flushCloses(objectName);
    const bool ours = PQtransactionStatus(c) == PQTRANS_IDLE;
    // One prepared statement per text and parameter types: the server parses and plans each once.
    std::map<std::pair<QString, std::vector<Oid>>, QByteArray> byText;
    std::vector<QByteArray> names;
    std::vector<Pipeline::Statement> sent;
    sent.push_back({ours ? "BEGIN" : "SAVEPOINT lumivera_apply", nullptr, false, {}});
    for (const Write &w : writes) {
        const QByteArray name = "lumivera_write_" + QByteArray::number(byText.size() + 1);
        const auto [it, fresh] = byText.try_emplace({w.sql->text, w.wire->types}, name);
        if (fresh)
            sent.push_back({w.sql->text.toUtf8(), w.wire, false, name});
        names.push_back(it->second);
    }
    const std::size_t head = sent.size();
    for (std::size_t k = 0; k < writes.size(); ++k)
        sent.push_back({{}, writes[k].wire, false, names[k]});
    sent.push_back({ours ? "COMMIT" : "RELEASE SAVEPOINT lumivera_apply", nullptr, false, {}});
    std::vector<Result> results = sendEach(objectName, sent);
    // Prepared statements outlive a rolled-back transaction: those made stay for the second round.
    std::vector<QByteArray> made;
    for (std::size_t i = 1; i < head; ++i)
        if (succeeded(results[i].get()))
            made.push_back(sent[i].prepared);
    const auto deallocate = qScopeGuard([&] {
        QByteArray text;
        for (const QByteArray &name : made)
            text += "DEALLOCATE " + name + ";";
        if (!text.isEmpty() && PQstatus(c) == CONNECTION_OK)
            Result(PQexec(c, text.constData()));
    });
    const auto failedAt = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (!succeeded(results[i].get()))
                return true;
        return false;
    };
    if (!succeeded(results.front().get()))
        throw core_.failure(objectName, results.front().get(), {});
    std::vector<Written> out;
    if (!failedAt(1, results.size())) {
        for (std::size_t k = 0; k < writes.size(); ++k)
            out.push_back({QByteArray(PQcmdTuples(results[head + k].get())).toLongLong(), {}});
        core_.noteStatus();
        return out;
    }
    if (!failedAt(1, results.size() - 1))
        failWrites(objectName, results.back().get(), ours); // the COMMIT: nothing of it was written
    for (const Result &r : results)
        if (failedWith(r.get(), "57014"))
            failWrites(objectName, r.get(), ours); // cancelled: the apply stops as a whole
    undoWrites(objectName, ours);
    for (QByteArray &name : names)
        if (std::find(made.begin(), made.end(), name) == made.end())
            name.clear(); // its text did not prepare: each of its writes reports why
    return writeEach(objectName, writes, names, ours);
}

// The round, in pipeline mode, with a synchronisation point after each write: after a failure the
// server skips what follows up to the next one, and the transaction stays aborted. So every write
// opens with ROLLBACK TO the savepoint taken after the last write that succeeded: after a success
// it undoes nothing, after a failure it undoes just the failed write and the transaction goes on.
// A write that succeeds releases that savepoint and takes the next, keeping one level at a time.
std::vector<ChangeLogWrites::Written> ChangeLogWrites::writeEach(const QString &objectName,
                                                                 const std::vector<Write> &writes,
                                                                 const std::vector<QByteArray> &names,
                                                                 bool ours) {
    std::vector<Pipeline::Statement> sent;
    const auto add = [&](const char *sql, bool syncAfter = false) {
        sent.push_back({sql, nullptr, syncAfter, {}});
    };
    add(ours ? "BEGIN" : "SAVEPOINT lumivera_apply");
    add("SAVEPOINT lumivera_row", true);
    const std::size_t head = sent.size();
    for (std::size_t k = 0; k < writes.size(); ++k) {
        add("ROLLBACK TO SAVEPOINT lumivera_row");
        if (names[k].isEmpty())
            sent.push_back({writes[k].sql->text.toUtf8(), writes[k].wire, false, {}});
        else
            sent.push_back({{}, writes[k].wire, false, names[k]});
        add("RELEASE SAVEPOINT lumivera_row");
        add("SAVEPOINT lumivera_row", true);
    }
    add("ROLLBACK TO SAVEPOINT lumivera_row");
    add("RELEASE SAVEPOINT lumivera_row");
    add(ours ? "COMMIT" : "RELEASE SAVEPOINT lumivera_apply");
    std::vector<Result> results = sendEach(objectName, sent);
    // A failure outside the writes (an aborted transaction of the caller's, the COMMIT) wrote nothing.
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const bool write = i >= head && i < head + 4 * writes.size() && (i - head) % 4 == 1;
        const PGresult *r = results[i].get();
        if ((!write && !succeeded(r) && !(r && PQresultStatus(r) == PGRES_PIPELINE_ABORTED && i > head)) ||
            failedWith(r, "57014"))
            failWrites(objectName, r, ours); // around the writes, or a cancel: the apply stops as a whole
    }
    core_.noteStatus();
    std::vector<Written> out;
    for (std::size_t k = 0; k < writes.size(); ++k) {
        const PGresult *r = results[head + 4 * k + 1].get();
        Written w;
        if (succeeded(r))
            w.rows = QByteArray(PQcmdTuples(const_cast<PGresult *>(r))).toLongLong();
        else
            w.error = core_.failure(objectName, r, {writes[k].sql, 0});
        out.push_back(std::move(w));
    }
    return out;
}

std::vector<Result> ChangeLogWrites::sendEach(const QString &objectName,
                                              const std::vector<Pipeline::Statement> &sent) {
    PGconn *c = core_.conn();
    Pipeline pipeline;
    const bool taken = pipeline.send(c, sent);
    if (taken)
        core_.leavePipeline(pipeline);
    if (!taken || PQstatus(c) == CONNECTION_BAD)
        core_.serverGone(objectName);
    return std::move(pipeline.results());
}

void ChangeLogWrites::failWrites(const QString &objectName, const PGresult *result, bool ours) {
    auto error = core_.failure(objectName, result, {});
    try {
        undoWrites(objectName, ours);
    } catch (const DatabaseError &later) {
        error = error.followedBy(later);
    }
    throw error;
}

void ChangeLogWrites::undoWrites(const QString &objectName, bool ours) {
    PGconn *c = core_.conn();
    const PGTransactionStatusType status = PQtransactionStatus(c);
    if (status == PQTRANS_INTRANS || status == PQTRANS_INERROR) {
        const Result undo(PQexec(
            c, ours ? "ROLLBACK" : "ROLLBACK TO SAVEPOINT lumivera_apply; RELEASE SAVEPOINT lumivera_apply"));
        if (!succeeded(undo.get()))
            throw core_.failure(objectName, undo.get(), {});
    }
    core_.noteStatus();
}

} // namespace lumivera::data
