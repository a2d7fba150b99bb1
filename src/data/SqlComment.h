// The extent of an SQL block comment, for every reader of statement text: the ":name" scanner works on
// the caller's text, the executor on its UTF-8 bytes (where PostgreSQL's scanner reports positions).
#pragma once

#include <QByteArray>
#include <QString>

namespace lumivera::data {

namespace detail {
inline char16_t codeUnit(QChar c) {
    return c.unicode();
}
inline char16_t codeUnit(char c) {
    return static_cast<unsigned char>(c);
}
} // namespace detail

// Index just past the block comment that starts at `i` (on its "/*"), with the comments nested in it as
// PostgreSQL nests them; the text's size when it never ends. Text is a QString or a QByteArray.
template <typename Text> qsizetype skipBlockComment(const Text &s, qsizetype i) {
    using detail::codeUnit;
    int depth = 0;
    while (i + 1 < s.size()) {
        if (codeUnit(s[i]) == u'/' && codeUnit(s[i + 1]) == u'*') {
            ++depth;
            i += 2;
        } else if (codeUnit(s[i]) == u'*' && codeUnit(s[i + 1]) == u'/') {
            i += 2;
            if (--depth == 0)
                return i;
        } else {
            ++i;
        }
    }
    return s.size();
}

} // namespace lumivera::data
