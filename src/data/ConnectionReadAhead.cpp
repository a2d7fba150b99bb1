// The page asked for ahead of the reader: sent at once, taken in as it arrives, handed to its query
// at the next synchronous call.
#include "data/ConnectionCore.h"
#include "data/Query.h"

#include <QSocketNotifier>
#include <utility>

namespace lumivera::data {

void ConnectionCore::sendAhead(Query *query, std::vector<RoundStatement> statements) {
    handle();
    ahead_.round = prepare(std::move(statements));
    launch(ahead_.pipeline, ahead_.round);
    // A few bytes to a session that has read all that came before: they leave at once, without a wait.
    flushOut(conn_.get());
    ahead_.query = query;
    ahead_.arrived = false;
    const auto socket = static_cast<qintptr>(PQsocket(conn_.get()));
    if (!arrival_ || arrival_->socket() != socket) {
        arrival_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
        // Only the session's input is taken in here: the query changes at the next synchronous
        // call, never under a caller that runs a nested event loop.
        QObject::connect(arrival_.get(), &QSocketNotifier::activated, arrival_.get(), [this] {
            if (!ahead_.query || ahead_.pipeline.consume(conn_.get())) {
                ahead_.arrived = true;
                arrival_->setEnabled(false);
                if (ahead_.query)
                    ahead_.query->pageCame();
            }
        });
    }
    arrival_->setEnabled(true);
}

void ConnectionCore::finishReadAhead() {
    if (!ahead_.query)
        return;
    if (arrival_)
        arrival_->setEnabled(false);
    Query *q = std::exchange(ahead_.query, nullptr);
    RoundOutcome out;
    try {
        Busy busy(*this);
        leavePipeline(ahead_.pipeline);
        bool retry = false;
        out = settle(q->name(), ahead_.round, std::move(ahead_.pipeline.results()), retry);
        if (retry)
            out = exchange(q->name(), ahead_.round.statements);
    } catch (const DatabaseError &e) {
        out.error = e;
    }
    q->takeReadAhead(std::move(out));
}

} // namespace lumivera::data
