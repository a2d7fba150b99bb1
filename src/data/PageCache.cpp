// The pages of one result held in client memory: the least recently used forgotten first, bounded
// in pages and in bytes. It learns how wide the rows are, so that the next FETCH asks for no more
// rows than fit a fair share of the budget.
#include "data/PageCache.h"

#include <algorithm>

namespace lumivera::data {
namespace {

constexpr qint64 kCellOverhead = 16; // libpq's value descriptor: a length and a pointer
constexpr qint64 kRowOverhead = 8;   // the row's pointer

} // namespace

qint64 PageCache::sizeOf(const PGresult *r) {
    const int rows = PQntuples(r);
    const int fields = PQnfields(r);
    qint64 bytes = rows * (kRowOverhead + fields * kCellOverhead);
    for (int row = 0; row < rows; ++row)
        for (int field = 0; field < fields; ++field)
            bytes += PQgetlength(r, row, field) + 1;
    return bytes;
}

void PageCache::clear() {
    pages_.clear();
    bytes_ = 0;
    rowsSeen_ = 0;
    bytesSeen_ = 0;
}

int PageCache::search(qint64 row) const {
    const auto found = std::find_if(pages_.begin(), pages_.end(), [row](const Page &p) {
        return row >= p.start && row < p.start + p.count;
    });
    return found == pages_.end() ? -1 : static_cast<int>(found - pages_.begin());
}

int PageCache::store(qint64 start, Result rows) {
    const qint64 size = sizeOf(rows.get());
    while (!pages_.empty() && (static_cast<int>(pages_.size()) >= maxPages_ || bytes_ + size > budget_)) {
        const auto oldest = std::min_element(
            pages_.begin(), pages_.end(), [](const Page &a, const Page &b) { return a.lastUse < b.lastUse; });
        bytes_ -= oldest->bytes;
        pages_.erase(oldest);
    }
    const int count = PQntuples(rows.get());
    rowsSeen_ += count;
    bytesSeen_ += size;
    bytes_ += size;
    pages_.push_back(Page{start, count, size, std::move(rows), ++clock_, ++stored_});
    return static_cast<int>(pages_.size()) - 1;
}

int PageCache::fetchSize(int maxRows) const {
    if (rowsSeen_ == 0)
        return maxRows;
    const qint64 perRow = std::max<qint64>(1, bytesSeen_ / rowsSeen_);
    return static_cast<int>(std::clamp<qint64>(budget_ / kPagesPerBudget / perRow, 1, maxRows));
}

qint64 PageCache::rows() const {
    qint64 n = 0;
    for (const Page &p : pages_)
        n += p.count;
    return n;
}

} // namespace lumivera::data
