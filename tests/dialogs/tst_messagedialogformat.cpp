// The printf-style formatter of dialog messages: its directives, regional settings and misfits.
#include "dialogs/MessageDialogFormat.h"

#include <QDate>
#include <QTest>
#include <limits>

using lumivera::dialogs::FormatError;
using lumivera::dialogs::formatMessage;

// Checks formatMessage with tables of patterns, arguments and locales. One table gives the exact
// text expected, the other lists calls that must throw FormatError instead of producing a partial
// text. A separate test covers the call without a locale, which follows the default QLocale.
class TestMessageDialogFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void format_data();
    void format();
    void usesDefaultLocale();
    void misfit_data();
    void misfit();
};

void TestMessageDialogFormat::format_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    const QString LBr = QStringLiteral("pt_BR");
    const QString LUs = QStringLiteral("en_US");
    QTest::newRow("no directive") << "Banco erp" << QVariantList{} << LBr << "Banco erp";
    // The number must not become "1.234.567", although the Brazilian locale groups digits by
    // default.
    QTest::newRow("text and integer, no group separator")
        << "Tabela %s tem %d linhas" << QVariantList{QStringLiteral("clientes"), 1234567} << LBr
        << "Tabela clientes tem 1234567 linhas";
    QTest::newRow("decimal comma") << "%.2f s" << QVariantList{3.14159} << LBr << "3,14 s";
    QTest::newRow("decimal point") << "%.2f s" << QVariantList{3.14159} << LUs << "3.14 s";
    QTest::newRow("six digits by default") << "%f" << QVariantList{1.5} << LBr << "1,500000";
    // A point without digits means precision 0, so 2.7 is rounded to 3.
    QTest::newRow("precision 0") << "%.f" << QVariantList{2.7} << LBr << "3";
    // An integer is accepted where a real is expected; the reverse is a misfit.
    QTest::newRow("integer for a real") << "%.1f" << QVariantList{2} << LBr << "2,0";
    QTest::newRow("exponent as the locale writes it")
        << "%.3e" << QVariantList{12345.678} << LBr << "1,235E+04";
    // With the default precision of 6, 1e6 has an exponent of 6 and so switches to the exponent
    // form, while 0.5 stays in the plain one.
    QTest::newRow("general") << "%g|%g" << QVariantList{0.5, 1e6} << LBr << "0,5|1E+06";
    // The width counts sign and comma: "-2,50" has five characters, so two zeros bring it to
    // seven.
    QTest::newRow("zeros after the sign") << "%07.2f" << QVariantList{-2.5} << LBr << "-002,50";
    QTest::newRow("width aligns right") << "[%5d]" << QVariantList{42} << LBr << "[   42]";
    QTest::newRow("minus aligns left") << "[%-5s]" << QVariantList{QStringLiteral("ab")} << LBr << "[ab   ]";
    QTest::newRow("text longer than width")
        << "[%2s]" << QVariantList{QStringLiteral("abc")} << LBr << "[abc]";
    // For text the precision is an upper limit; for %d in the next row it is the least number of
    // digits, not counting the sign.
    QTest::newRow("precision cuts text") << "%.3s" << QVariantList{QStringLiteral("abcdef")} << LBr << "abc";
    QTest::newRow("least digits") << "%.3d" << QVariantList{-7} << LBr << "-007";
    // This value does not fit a signed 64-bit integer and would come out as -1 if read as one.
    QTest::newRow("largest unsigned")
        << "%d" << QVariantList{std::numeric_limits<quint64>::max()} << LBr << "18446744073709551615";
    QTest::newRow("character") << "%s%s" << QVariantList{QChar(u'x'), QStringLiteral("y")} << LBr << "xy";
    QTest::newRow("percent sign") << "100%% de %d" << QVariantList{5} << LBr << "100% de 5";
    QTest::newRow("date in the short format")
        << "em %s" << QVariantList{QDate(2024, 3, 5)} << LBr << "em 05/03/2024";
    // Inserted text is not scanned again: the "%d" inside the argument must not ask for another
    // argument.
    QTest::newRow("markup kept as it is")
        << "%s" << QVariantList{QStringLiteral("<b>%d</b>")} << LBr << "<b>%d</b>";
}

void TestMessageDialogFormat::format() {
    QFETCH(QString, pattern);
    QFETCH(QVariantList, args);
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QCOMPARE(formatMessage(pattern, args, QLocale(locale)), text);
}

// Without a locale the user's regional settings apply, which the program reads as the default locale.
void TestMessageDialogFormat::usesDefaultLocale() {
    // A default-constructed QLocale is a copy of the current default. It is put back before the
    // comparisons, because a failing QCOMPARE leaves the function at once and would pass the
    // changed locale on to later tests.
    const QLocale LSaved;
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const QString LBr = formatMessage(QStringLiteral("%.1f"), {0.5});
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString LUs = formatMessage(QStringLiteral("%.1f"), {0.5});
    QLocale::setDefault(LSaved);
    QCOMPARE(LBr, QStringLiteral("0,5"));
    QCOMPARE(LUs, QStringLiteral("0.5"));
}

void TestMessageDialogFormat::misfit_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QVariantList>("args");
    QTest::newRow("too few arguments") << "%s e %s" << QVariantList{QStringLiteral("a")};
    // Surplus arguments are an error too, not silently dropped.
    QTest::newRow("too many arguments") << "%d" << QVariantList{1, 2};
    QTest::newRow("arguments without directives") << "Banco" << QVariantList{1};
    // Types are not converted to fit: "12" is refused for %d although it reads as a number, and so
    // is a boolean.
    QTest::newRow("text for %d") << "%d" << QVariantList{QStringLiteral("12")};
    QTest::newRow("real for %d") << "%d" << QVariantList{1.5};
    QTest::newRow("boolean for %d") << "%d" << QVariantList{true};
    QTest::newRow("number for %s") << "%s" << QVariantList{42};
    QTest::newRow("text for %f") << "%f" << QVariantList{QStringLiteral("1,5")};
    QTest::newRow("unknown directive") << "%x" << QVariantList{255};
    // A single percent sign at the end starts a directive; the literal sign is written "%%".
    QTest::newRow("unfinished directive") << "50%" << QVariantList{};
    QTest::newRow("width too large") << "%99999d" << QVariantList{1};
}

void TestMessageDialogFormat::misfit() {
    QFETCH(QString, pattern);
    QFETCH(QVariantList, args);
    QVERIFY_THROWS_EXCEPTION(FormatError,
                             formatMessage(pattern, args, QLocale(QLocale::Portuguese, QLocale::Brazil)));
}

// No application object is created, as the formatter needs neither widgets nor an event loop.
QTEST_APPLESS_MAIN(TestMessageDialogFormat)
#include "tst_messagedialogformat.moc"
