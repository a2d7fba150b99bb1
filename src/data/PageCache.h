// The pages of one result held in client memory: the least recently used forgotten first, bounded
// in pages and in bytes. It learns how wide the rows are, so that the next FETCH asks for no more
// rows than fit a fair share of the budget.
#pragma once

#include "data/Handles.h"

#include <QtGlobal>
#include <vector>

namespace lumivera::data {

class PageCache {
public:
    static constexpr qint64 kDefaultBudget = 24 * 1024 * 1024;
    static constexpr int kPagesPerBudget = 8; // a FETCH aims at this share of the budget

    struct Page {
        qint64 start = 0;
        int count = 0; // rows in the page, kept to spare a library call per value read
        qint64 bytes = 0;
        Result rows;
        quint64 lastUse = 0;
        // Distinct for every page stored: a page's index moves as older ones are forgotten.
        quint64 id = 0;
    };

    void clear(); // forgets the pages and what it learned
    // The index of the page holding `row`, -1 when none does; `hint` is tried first.
    int find(qint64 row, int hint) const {
        if (hint >= 0 && hint < static_cast<int>(pages_.size())) {
            const Page &p = pages_[static_cast<std::size_t>(hint)];
            if (row >= p.start && row < p.start + p.count)
                return hint;
        }
        return search(row);
    }
    Page &page(int index) {
        Page &p = pages_[static_cast<std::size_t>(index)];
        p.lastUse = ++clock_;
        return p;
    }
    // Keeps the page, forgetting old ones to stay within the bounds; returns its index.
    int store(qint64 start, Result rows);
    // Rows for the next FETCH: `maxRows`, or fewer when the rows seen so far are wide; at least one.
    int fetchSize(int maxRows) const;

    void setMaxPages(int pages) { maxPages_ = pages; }
    void setBudget(qint64 bytes) { budget_ = bytes; }
    qint64 rows() const;
    qint64 bytes() const { return bytes_; }

    // What a result takes in libpq's memory: its values and a cell descriptor per value.
    static qint64 sizeOf(const PGresult *r);

private:
    int search(qint64 row) const;

    std::vector<Page> pages_;
    quint64 clock_ = 0;
    quint64 stored_ = 0;
    int maxPages_ = 16;
    qint64 budget_ = kDefaultBudget;
    qint64 bytes_ = 0;
    qint64 rowsSeen_ = 0;
    qint64 bytesSeen_ = 0;
};

} // namespace lumivera::data
