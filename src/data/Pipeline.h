// One round trip of several statements in libpq's pipeline mode, read back without blocking or to
// the end. Internal to the layer.
#pragma once

#include "data/Handles.h"
#include "data/Params.h"

#include <QByteArray>
#include <functional>
#include <utility>
#include <vector>

namespace lumivera::data {

class Pipeline {
public:
    struct Statement {
        QByteArray sql;
        const WireParams *wire = nullptr;
        bool syncAfter = false; // a synchronisation point follows: outside a transaction block, what
                                // came before it commits, and a failure stops only what follows up to it
        QByteArray prepared;    // a statement name: with `sql`, prepares it; without, runs it with `wire`
        bool singleRow = false; // its rows go to the row sink one at a time, as they arrive
    };
    using RowSink = std::function<void(const PGresult *)>;
    // Takes the rows of the single-row statements; it must not throw.
    void setRowSink(RowSink sink) { rowSink_ = std::move(sink); }

    // Enters pipeline mode and sends every statement, with a synchronisation point at the end.
    // False when the session could not take them (it is then broken or was already busy).
    bool send(PGconn *c, const std::vector<Statement> &statements);
    // Takes in what has arrived, never waiting; true once everything has arrived (or the session broke).
    bool consume(PGconn *c);
    // Waits until a result can be read without blocking; false when the session broke.
    using Await = std::function<bool(PGconn *)>;
    // Waits for the rest with `await` and leaves pipeline mode. One result per statement, null for a
    // statement the server never answered; false when pipeline mode could not be left.
    bool finish(PGconn *c, const Await &await);

    std::vector<Result> &results() { return results_; }
    bool sent() const { return expectedSyncs_ > 0; }

private:
    void take(PGresult *r);
    bool done(PGconn *c) const;

    std::vector<bool> syncAfter_; // per statement
    int expectedSyncs_ = 0;
    int syncs_ = 0;
    std::size_t current_ = 0; // the statement whose results are read now
    bool atSync_ = false;     // between a statement's end and the synchronisation point after it
    std::vector<Result> results_;
    RowSink rowSink_;
};

} // namespace lumivera::data
