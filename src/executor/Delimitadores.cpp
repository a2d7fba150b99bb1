// Typing quote and bracket pairs in the command editor.
#include "executor/Delimitadores.h"

#include "executor/EditorSql.h"

namespace {

// The column of AKey in ParesDelimitadores, openers first, then closers; -1 when it is in neither row.
int ColunaPar(QChar AKey) {
    for (const auto &LLinha : ParesDelimitadores)
        for (std::size_t j = 0; j < LLinha.size(); ++j)
            if (AKey == QChar(LLinha[j]))
                return static_cast<int>(j);
    return -1;
}

} // namespace

void CompletarDelimitadores(QsciScintilla &AMemo, QChar &AKey) {
    const int j = ColunaPar(AKey);
    if (j < 0)
        return;
    const QChar LAbre(ParesDelimitadores[0][static_cast<std::size_t>(j)]);
    const QChar LFecha(ParesDelimitadores[1][static_cast<std::size_t>(j)]);
    // One undo step takes the whole pair back.
    AMemo.beginUndoAction();
    if (AMemo.hasSelectedText()) {
        // Replacing the selection leaves the caret after the inserted closer.
        AMemo.replaceSelectedText(LAbre + AMemo.selectedText() + LFecha);
    } else {
        const long LPos = AMemo.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
        AMemo.insert(QString(LAbre) + LFecha);
        // Both characters are ASCII: one byte each in the editor's positions.
        AMemo.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, LPos + 1);
    }
    AMemo.endUndoAction();
    AKey = QChar();
}
