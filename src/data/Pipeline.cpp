// One round trip of several statements in libpq's pipeline mode, read back without blocking or to
// the end. Internal to the layer.
#include "data/Pipeline.h"

namespace lumivera::data {

bool Pipeline::send(PGconn *c, const std::vector<Statement> &statements) {
    syncAfter_.clear();
    for (const Statement &s : statements)
        syncAfter_.push_back(s.syncAfter || &s == &statements.back());
    expectedSyncs_ = 0;
    syncs_ = 0;
    current_ = 0;
    atSync_ = false;
    results_.clear();
    results_.resize(statements.size());
    if (PQenterPipelineMode(c) != 1)
        return false;
    for (const Statement &s : statements) {
        const WireParams *w = s.wire;
        const int n = w ? w->count() : 0;
        const char *const *values = w ? w->pointers.data() : nullptr;
        const int *lengths = w ? w->lengths.data() : nullptr;
        const int *formats = w ? w->formats.data() : nullptr;
        const int sent =
            s.prepared.isEmpty() ? PQsendQueryParams(c, s.sql.constData(), n, w ? w->types.data() : nullptr,
                                                     values, lengths, formats, 0)
            : s.sql.isEmpty() ? PQsendQueryPrepared(c, s.prepared.constData(), n, values, lengths, formats, 0)
                              : PQsendPrepare(c, s.prepared.constData(), s.sql.constData(), n,
                                              w ? w->types.data() : nullptr);
        if (sent != 1 || (s.singleRow && PQsetSingleRowMode(c) != 1))
            return false;
        if (s.syncAfter && &s != &statements.back()) {
            if (PQpipelineSync(c) != 1)
                return false;
            ++expectedSyncs_;
        }
    }
    if (PQpipelineSync(c) != 1)
        return false;
    ++expectedSyncs_;
    return true;
}

// Results arrive as: each statement's result followed by a null end marker, and a PIPELINE_SYNC
// result at each synchronisation point. An error between a statement's end and the
// synchronisation point is the failure to commit what came before: it becomes that statement's.
void Pipeline::take(PGresult *r) {
    Result owned(r);
    if (!r) {
        if (!atSync_ && current_ < results_.size())
            atSync_ = syncAfter_[current_++];
        return;
    }
    if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
        if (rowSink_)
            rowSink_(r);
        return;
    }
    if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
        ++syncs_;
        atSync_ = false;
        return;
    }
    if (atSync_ && current_ > 0)
        results_[current_ - 1] = std::move(owned);
    else if (!atSync_ && current_ < results_.size() && !results_[current_])
        results_[current_] = std::move(owned);
}

bool Pipeline::done(PGconn *c) const {
    return syncs_ >= expectedSyncs_ || PQstatus(c) == CONNECTION_BAD;
}

bool Pipeline::consume(PGconn *c) {
    if (PQconsumeInput(c) == 0)
        return true;
    while (!done(c) && PQisBusy(c) == 0)
        take(PQgetResult(c));
    return done(c);
}

bool Pipeline::finish(PGconn *c, const Await &await) {
    while (!done(c) && await(c))
        take(PQgetResult(c));
    expectedSyncs_ = 0;
    return PQstatus(c) == CONNECTION_BAD || PQexitPipelineMode(c) == 1;
}

} // namespace lumivera::data
