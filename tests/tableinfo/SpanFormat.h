// Reads back how the definition editor shows a span of a line: its colour and whether it is bold.
#pragma once

#include <QColor>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace lumivera::test {

inline const QColor kMagenta(211, 85, 186);
inline const QColor kBlue(0, 0, 255);
inline const QColor kBlack(0, 0, 0);

// True when every character of `length` from `column` on line `line` shows in `color`, bold or not.
inline bool spanIs(const QTextEdit &editor, int line, int column, int length, const QColor &color, bool bold,
                   QString *why = nullptr) {
    const QTextBlock block = editor.document()->findBlockByNumber(line);
    for (int i = column; i < column + length; ++i) {
        QTextCursor c(editor.document());
        c.setPosition(block.position() + i + 1); // the format of the character before the cursor
        const QTextCharFormat f = c.charFormat();
        const QColor shown = f.foreground().color();
        const bool isBold = f.fontWeight() >= QFont::Bold;
        if (shown != color || isBold != bold) {
            if (why)
                *why = QString("line %1 column %2 '%3': %4 %5")
                           .arg(QString::number(line), QString::number(i), block.text().mid(i, 1),
                                shown.name(), isBold ? "bold" : "regular");
            return false;
        }
    }
    return true;
}

} // namespace lumivera::test
