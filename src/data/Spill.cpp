// The rows of a result that no held cursor can keep (SELECT ... FOR UPDATE), written as they arrive
// to a private temporary file and read back a page at a time, so that memory stays bounded.
#include "data/Spill.h"

#include <QDir>
#include <cstring>

namespace lumivera::data {
namespace {

constexpr qsizetype kBufferBytes = 1024 * 1024;

// Each row: per field a native 32-bit length (-1 for NULL) followed by the value's bytes.
void put(QByteArray &out, qint32 length, const char *value) {
    out.append(reinterpret_cast<const char *>(&length), sizeof length);
    if (length > 0)
        out.append(value, length);
}

} // namespace

bool Spill::open() {
    // QTemporaryFile creates the file readable and writable by its owner only.
    file_.setFileTemplate(QDir::tempPath() + QStringLiteral("/pglumivera-rows-XXXXXX"));
    return file_.open();
}

bool Spill::append(const PGresult *row) {
    if (rows_ % kStride == 0)
        offsets_.push_back(written_ + buffer_.size());
    for (int field = 0; field < PQnfields(row); ++field)
        put(buffer_, PQgetisnull(row, 0, field) ? -1 : PQgetlength(row, 0, field), PQgetvalue(row, 0, field));
    ++rows_;
    return buffer_.size() < kBufferBytes || flush();
}

bool Spill::flush() {
    const bool ok = file_.write(buffer_) == buffer_.size();
    written_ += buffer_.size();
    buffer_.clear();
    return ok;
}

bool Spill::finish() {
    return flush() && file_.flush();
}

Result Spill::read(const PGresult *shape, qint64 start, int count) {
    Result page(PQcopyResult(shape, PG_COPYRES_ATTRS));
    const qint64 first = start / kStride;
    if (!page || first >= static_cast<qint64>(offsets_.size()) ||
        !file_.seek(offsets_[static_cast<std::size_t>(first)]))
        return {};
    const int fields = PQnfields(shape);
    QByteArray value;
    for (qint64 row = first * kStride; row < std::min(rows_, start + count); ++row) {
        const int tuple = static_cast<int>(row - start);
        for (int field = 0; field < fields; ++field) {
            qint32 length = 0;
            if (file_.read(reinterpret_cast<char *>(&length), sizeof length) != sizeof length)
                return {};
            value.resize(std::max<qint32>(length, 0));
            if (length > 0 && file_.read(value.data(), length) != length)
                return {};
            if (row >= start && PQsetvalue(page.get(), tuple, field, value.data(), length) != 1)
                return {};
        }
    }
    return page;
}

} // namespace lumivera::data
