// Text files as a Windows program reads and writes them: the byte-order mark decides, else UTF-8
// when the bytes are valid UTF-8, else the user's 8-bit code page.
#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace lumivera::platform {

// A file that could not be read or written, with the system's reason.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user's 8-bit code page: Windows' ANSI code page; elsewhere the locale's character set, or
// windows-1252 (what a Brazilian Windows uses) when the locale is UTF-8 and has none.
QByteArray local8BitEncoding();

// The bytes of a text file as text. A byte-order mark selects UTF-8, UTF-16 LE or UTF-16 BE and is
// not part of the text; without one, bytes that are valid UTF-8 read as UTF-8 and others in the
// 8-bit code page, so that accented letters survive either way.
QString decodeText(const QByteArray &bytes);

// The whole file through decodeText; throws FileError.
QString readTextFile(const QString &path);

// Writes the text as UTF-8 without a byte-order mark. The file is replaced only once the new text is
// written whole; throws FileError.
void writeTextFile(const QString &path, const QString &text);

} // namespace lumivera::platform
