// The writes of a ChangeLog's apply.
#include "data/ChangeLogWrites.h"

#include <QScopeGuard>
#include <algorithm>
#include <map>
#include <utility>

namespace lumivera::data {

namespace {

// Writes sent before the results that have come are taken in: the server runs the first ones while
// the rest are sent, and the results do not pile up in the client.
constexpr std::size_t kChunk = 500;

} // namespace

// First all writes go as one block: the usual apply, where none fails, costs one transaction and no
// savepoints. When one fails, the block is undone and the writes go again in the round of writeEach.
std::vector<ChangeLogWrites::Written> ChangeLogWrites::execEach(const QString &objectName,
                                                                const std::vector<Write> &writes) {
    ConnectionCore::Busy busy(core_);
    PGconn *c = core_.handle();
    core_.flushCloses(objectName);
    const bool ours = PQtransactionStatus(c) == PQTRANS_IDLE;
    // One prepared statement per text: the server parses and plans each once.
    std::map<const ParsedSql *, QByteArray> byText;
    std::vector<QByteArray> names;
    for (const Write &w : writes)
        names.push_back(byText.try_emplace(w.sql, "lumivera_write_" + QByteArray::number(byText.size() + 1))
                            .first->second);
    Block block = sendBlock(objectName, writes, names, ours);
    // Prepared statements outlive a rolled-back transaction: those made stay for the second round.
    // The second round may lose the session, and the handle with it: the owner is asked again.
    const auto deallocate = qScopeGuard([&] {
        QByteArray text;
        for (const QByteArray &name : block.made)
            text += "DEALLOCATE " + name + ";";
        if (PGconn *now = core_.conn(); !text.isEmpty() && now && PQstatus(now) == CONNECTION_OK)
            Result(PQexec(now, text.constData()));
    });
    if (block.begin)
        throw core_.failure(objectName, block.begin.get(), {});
    if (!block.failed) {
        std::vector<Written> out;
        for (const qint64 rows : block.rows)
            out.push_back({rows, {}});
        finish(objectName, writes, out, ours);
        return out;
    }
    if (block.cancelled)
        failWrites(objectName, block.cancelled.get(), ours); // the apply stops as a whole
    undoWrites(objectName, ours);
    for (QByteArray &name : names)
        if (std::find(block.made.begin(), block.made.end(), name) == block.made.end())
            name.clear(); // its text did not prepare: each of its writes reports why
    std::vector<Written> out = writeEach(objectName, writes, names, ours);
    finish(objectName, writes, out, ours);
    return out;
}

ChangeLogWrites::Block ChangeLogWrites::sendBlock(const QString &objectName, const std::vector<Write> &writes,
                                                  const std::vector<QByteArray> &names, bool ours) {
    PGconn *c = core_.conn();
    Block b;
    b.rows.assign(writes.size(), -1);
    // What each statement sent is: a write's index, kBegin, or a preparation (-2 - its index in `prepares`).
    constexpr long kBegin = -1;
    std::vector<long> sent;
    std::vector<QByteArray> prepares;
    std::size_t current = 0; // the statement whose results are read now
    bool synced = false;
    const auto take = [&](PGresult *raw) {
        Result r(raw);
        if (!r) {
            ++current; // the end of a statement's results
            return;
        }
        if (PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC) {
            synced = true;
            return;
        }
        const long what = sent[current];
        const bool ok = succeeded(r.get());
        b.failed = b.failed || !ok;
        if (what >= 0 && ok)
            b.rows[static_cast<std::size_t>(what)] = QByteArray(PQcmdTuples(r.get())).toLongLong();
        else if (what < kBegin && ok)
            b.made.push_back(prepares[static_cast<std::size_t>(-2 - what)]);
        if (what == kBegin && !ok)
            b.begin = std::move(r);
        else if (failedWith(r.get(), "57014") && !b.cancelled)
            b.cancelled = std::move(r);
    };
    if (PQenterPipelineMode(c) != 1 || PQsendQueryParams(c, ours ? "BEGIN" : "SAVEPOINT lumivera_apply", 0,
                                                         nullptr, nullptr, nullptr, nullptr, 0) != 1)
        core_.serverGone(objectName);
    sent.push_back(kBegin);
    for (std::size_t k = 0; k < writes.size() && !b.failed; ++k) {
        const WireParams &w = *writes[k].wire;
        if (std::find(prepares.begin(), prepares.end(), names[k]) == prepares.end()) {
            if (PQsendPrepare(c, names[k].constData(), writes[k].sql->text.toUtf8().constData(), w.count(),
                              w.types.data()) != 1)
                core_.serverGone(objectName);
            sent.push_back(-2 - static_cast<long>(prepares.size()));
            prepares.push_back(names[k]);
        }
        if (PQsendQueryPrepared(c, names[k].constData(), w.count(), w.pointers.data(), w.lengths.data(),
                                w.formats.data(), 0) != 1)
            core_.serverGone(objectName);
        sent.push_back(static_cast<long>(k));
        if ((k + 1) % kChunk == 0) {
            if (PQflush(c) != 0 || PQconsumeInput(c) != 1)
                core_.serverGone(objectName);
            while (current < sent.size() && PQisBusy(c) == 0)
                take(PQgetResult(c));
        }
    }
    if (PQpipelineSync(c) != 1)
        core_.serverGone(objectName);
    while (!synced && core_.awaitResult(c))
        take(PQgetResult(c));
    if (PQstatus(c) == CONNECTION_BAD)
        core_.serverGone(objectName);
    if (PQexitPipelineMode(c) != 1)
        core_.pipelineStuck();
    return b;
}

void ChangeLogWrites::finish(const QString &objectName, const std::vector<Write> &writes,
                             const std::vector<Written> &out, bool ours) {
    for (std::size_t k = 0; k < writes.size(); ++k)
        if (writes[k].keyed && out[k].rows > 1) {
            // The table changed since its keys were read (another session dropped the unique index).
            const auto error = DatabaseError::client(
                ekOther,
                QStringLiteral("A key of the table matched %1 rows; nothing was written").arg(out[k].rows));
            core_.monitor().reportError(objectName, error.message());
            undoWrites(objectName, ours);
            throw error;
        }
    const Result done = run(objectName, ours ? "COMMIT" : "RELEASE SAVEPOINT lumivera_apply");
    if (!succeeded(done.get()))
        failWrites(objectName, done.get(), ours); // nothing of it was written
    core_.noteStatus();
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
    std::vector<Result> results = sendEach(objectName, sent);
    // A failure outside the writes (an aborted transaction of the caller's) wrote nothing.
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const bool write = i >= head && i < head + 4 * writes.size() && (i - head) % 4 == 1;
        const PGresult *r = results[i].get();
        if ((!write && !succeeded(r) && !(r && PQresultStatus(r) == PGRES_PIPELINE_ABORTED && i > head)) ||
            failedWith(r, "57014"))
            failWrites(objectName, r, ours); // around the writes, or a cancel: the apply stops as a whole
    }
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

Result ChangeLogWrites::run(const QString &objectName, const char *sql) {
    PGconn *c = core_.conn();
    if (PQsendQuery(c, sql) != 1)
        core_.serverGone(objectName);
    Result last;
    while (core_.awaitResult(c)) {
        Result r(PQgetResult(c));
        if (!r)
            break;
        last = std::move(r);
    }
    if (PQstatus(c) == CONNECTION_BAD)
        core_.serverGone(objectName);
    return last;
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
