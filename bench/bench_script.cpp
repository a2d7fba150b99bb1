// The load of a script into the executor's editor: reading and decoding the file (away from the
// window) and filling the editor (the moment the window waits), for a script just under the default
// limit; and a script ten times larger, refused before it is read. No server.
#include "executor/EditorSql.h"
#include "platform/TextFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char *argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("grande.sql"));
    const qint64 limit = qint64(20) * 1024 * 1024;
    {
        const QByteArray line = "UPDATE clientes SET nome = 'a\xC3\xA7\xC3\xA3o' WHERE id = 12345;\r\n";
        QByteArray bytes;
        while (bytes.size() + line.size() <= limit)
            bytes += line;
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 1;
    }
    QsciScintilla editor;
    editor.setUtf8(true);
    editor.setLexer(new QsciLexerSQL(&editor));
    editor.resize(1000, 600);
    editor.show();
    QElapsedTimer clock;
    clock.start();
    const QString text = lumivera::platform::readTextFile(script, limit);
    const qint64 read = clock.restart();
    editor.setText(text);
    QApplication::processEvents(); // the first paint, as the window shows the text
    const qint64 filled = clock.elapsed();
    std::printf("20 MiB script: read and decoded in %lld ms (away from the window), editor filled and "
                "painted in %lld ms; peak resident %ld MiB\n",
                static_cast<long long>(read), static_cast<long long>(filled), peakKiB() / 1024);

    const QString huge = dir.filePath(QStringLiteral("enorme.sql"));
    QFile f(huge);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(10 * limit))
        return 1;
    f.close();
    clock.restart();
    try {
        lumivera::platform::readTextFile(huge, limit);
        std::printf("200 MiB script read: not refused\n");
        return 1;
    } catch (const lumivera::platform::FileTooLargeError &) {
        std::printf("200 MiB script: refused in %lld ms, before it is read\n",
                    static_cast<long long>(clock.elapsed()));
    }
    return 0;
}
