// Text files as a Windows program reads and writes them: the byte-order mark decides, else UTF-8
// when the bytes are valid UTF-8, else the user's 8-bit code page.
#include "platform/TextFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <clocale>
#include <langinfo.h>
#endif

namespace lumivera::platform {
namespace {

[[noreturn]] void fail(const QString &what, const QString &path, const QString &reason) {
    throw FileError(QStringLiteral("%1 \"%2\": %3").arg(what, path, reason).toStdString());
}

QString decodeWith(QStringConverter::Encoding encoding, QByteArrayView bytes) {
    QStringDecoder decoder(encoding);
    return decoder.decode(bytes);
}

// The bytes as UTF-8, or nothing when they are not valid UTF-8.
std::optional<QString> asUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes); // decoding happens here, so the error is known after it
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QByteArray local8BitEncoding() {
#ifdef Q_OS_WIN
    return "windows-" + QByteArray::number(GetACP());
#else
    const QByteArray codeset = nl_langinfo(CODESET);
    const QByteArray upper = codeset.toUpper();
    // The C locale's character set is ASCII; like UTF-8, it is no 8-bit code page of its own.
    if (upper == "UTF-8" || upper == "UTF8" || upper == "ANSI_X3.4-1968" || upper.isEmpty())
        return "windows-1252";
    return codeset;
#endif
}

QString decodeText(const QByteArray &bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decodeWith(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3));
    if (bytes.startsWith("\xFF\xFE"))
        return decodeWith(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return decodeWith(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(2));
    if (std::optional<QString> text = asUtf8(bytes))
        return *text;
    QStringDecoder local(local8BitEncoding().constData());
    if (!local.isValid())
        return QString::fromLatin1(bytes);
    return local.decode(bytes);
}

QString readTextFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Não foi possível abrir o arquivo"), path, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("Não foi possível ler o arquivo"), path, file.errorString());
    return decodeText(bytes);
}

void writeTextFile(const QString &path, const QString &text) {
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        fail(QStringLiteral("Não foi possível gravar o arquivo"), path, file.errorString());
}

} // namespace lumivera::platform
