// Owning handles for libpq's C objects: each freed once, on every path.
#pragma once

#include <libpq-fe.h>
#include <memory>

namespace lumivera::data {

struct ResultDeleter {
    void operator()(PGresult *r) const noexcept { PQclear(r); }
};
struct ConnDeleter {
    void operator()(PGconn *c) const noexcept { PQfinish(c); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;
using Conn = std::unique_ptr<PGconn, ConnDeleter>;

} // namespace lumivera::data
