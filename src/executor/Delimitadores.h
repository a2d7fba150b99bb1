// Typing quote and bracket pairs in the command editor.
#pragma once

#include <QChar>
#include <array>

class QsciScintilla;

// Row 0 holds the openers and row 1 the matching closers: column j pairs opener j with closer j.
inline constexpr std::array<std::array<char16_t, 4>, 2> ParesDelimitadores{
    {{u'\'', u'[', u'(', u'{'}, {u'\'', u']', u')', u'}'}}};

// When AKey is an opener or a closer, types the whole pair instead (around the selection when there is
// one, else with the caret between the two) and sets AKey to the null character; any other character
// is left as it is, to be typed as usual.
void CompletarDelimitadores(QsciScintilla &AMemo, QChar &AKey);
