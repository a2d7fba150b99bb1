// The printf-style merging of arguments into a dialog message, with the user's regional settings.
#pragma once

#include <QLocale>
#include <QString>
#include <QVariantList>
#include <stdexcept>

namespace lumivera::dialogs {

// A pattern that does not fit its arguments.
class FormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Merges `args` into `pattern`, in order. A directive is %[-][0][width][.precision]conversion:
//   s  a string or character, or a date, time or date-time in the locale's short format;
//      a precision cuts the text to that many characters
//   d  an integer; a precision is the least number of digits
//   f, e, g  a number (integers too), with 6 digits of precision unless one is given
//   %  a percent sign, taking no argument
// "-" aligns left within the width, "0" fills a number's width with zeros after its sign. Numbers use
// the locale's digits, decimal separator, minus sign and exponent symbol, and, as in printf, no group
// separators.
// Throws FormatError for an unknown or unfinished directive, an argument of another kind than its
// directive takes, and for too few or too many arguments.
QString formatMessage(const QString &pattern, const QVariantList &args, const QLocale &locale = QLocale());

} // namespace lumivera::dialogs
