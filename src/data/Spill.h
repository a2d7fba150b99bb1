// The rows of a result that no held cursor can keep (SELECT ... FOR UPDATE), written as they arrive
// to a private temporary file and read back a page at a time, so that memory stays bounded.
#pragma once

#include "data/Handles.h"

#include <QByteArray>
#include <QTemporaryFile>
#include <vector>

namespace lumivera::data {

class Spill {
public:
    // False when the temporary file cannot be created.
    bool open();
    // Appends the row of a single-row result; false when the file cannot be written.
    bool append(const PGresult *row);
    bool finish(); // writes what is still buffered
    qint64 rows() const { return rows_; }
    // Rows [start, start + count) as a result with the columns of `shape`; null when unreadable.
    Result read(const PGresult *shape, qint64 start, int count);

private:
    static constexpr qint64 kStride = 64; // rows between two remembered file offsets

    bool flush();

    QTemporaryFile file_;
    QByteArray buffer_;
    qint64 written_ = 0;
    qint64 rows_ = 0;
    std::vector<qint64> offsets_; // where rows 0, kStride, 2 kStride ... begin
};

} // namespace lumivera::data
