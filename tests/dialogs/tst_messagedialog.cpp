// The message dialog service, driven through the real message boxes on the offscreen platform.
#include "dialogs/MessageDialog.h"
#include "dialogs/MessageDialogVCL.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

namespace {

// What the technician does to the dialog.
enum class TUserAction { Enter, Esc, Close, EscThenClose };

// Decodes each literal as UTF-8, so that accented captions such as "&Não" arrive as proper text.
// The order is kept, because the tests compare the lists position by position.
QStringList Strings(std::initializer_list<const char *> ATexts) {
    QStringList LList;
    for (const char *LText : ATexts)
        LList << QString::fromUtf8(LText);
    return LList;
}

// The key goes to the focused widget, as from a real keyboard, so Enter reaches the button that
// has the focus. The box itself gets it only when no widget has the focus.
void PressKey(QMessageBox &ABox, Qt::Key AKey) {
    QWidget *LFocus = QApplication::focusWidget();
    QTest::keyClick(LFocus != nullptr ? LFocus : &ABox, AKey);
}

void Perform(QMessageBox &ABox, TUserAction AAction) {
    switch (AAction) {
    case TUserAction::Enter:
        PressKey(ABox, Qt::Key_Return);
        break;
    case TUserAction::Esc:
        PressKey(ABox, Qt::Key_Escape);
        break;
    case TUserAction::Close:
        ABox.close();
        break;
    // For a box in which Esc has no effect: the close is what ends it. Both steps run in one call,
    // so LeftOpen tells the state after the close, not after Esc.
    case TUserAction::EscThenClose:
        PressKey(ABox, Qt::Key_Escape);
        ABox.close();
        break;
    }
}

// Waits for the next message box, records what it shows once it has the keyboard, then acts on it.
// It lives on the test's stack, so it stops looking when the test ends; a box that the action leaves
// open it ends itself, so that a failing test ends instead of hanging.
class TBoxDriver : public QObject {
public:
    // Starts looking at construction, so the driver must exist before the call that shows the box.
    // That call blocks, and the timer fires inside the box's own event loop.
    explicit TBoxDriver(std::function<void(QMessageBox &)> AAct)
        : FAct(std::move(AAct)) {
        Poll();
    }
    // The action is captured by value, because the function object runs long after this
    // constructor's parameter is gone.
    explicit TBoxDriver(TUserAction AAction)
        : TBoxDriver([AAction](QMessageBox &ABox) { Perform(ABox, AAction); }) {}

    // Tells a box with empty contents from no box at all; freshBuilder needs this, since it
    // expects an empty text and no buttons.
    bool Seen = false;
    bool LeftOpen = false; // the action did not end the dialog
    QString Title;
    QString Text;
    // Starts at a value other than the expected PlainText, so a comparison fails if no box was
    // recorded.
    Qt::TextFormat Format = Qt::AutoText;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Names;    // the buttons' names, left to right
    QStringList Captions; // their captions, left to right
    QString Focused;      // the name of the button with the keyboard focus

private:
    // A single shot that arms itself again until a box is ready and then stops, so one driver
    // handles one box. Passing this as the context object makes Qt drop a pending shot when the
    // driver is destroyed.
    void Poll() {
        QTimer::singleShot(10, this, [this] {
            auto *LBox = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // Being modal is not enough: until the window is active, the focus widget may not be
            // one of the box's buttons, and both Record and PressKey depend on it.
            if (LBox == nullptr || !LBox->isActiveWindow()) {
                Poll();
                return;
            }
            // Recording comes first, because the action normally ends the dialog and takes the
            // focus away from its buttons.
            Record(*LBox);
            FAct(*LBox);
            // The box still exists here, as this callback runs inside its event loop. The flag is
            // stored before the reject, so the test still fails on it after the box is gone.
            LeftOpen = LBox->isVisible();
            if (LeftOpen)
                LBox->reject();
        });
    }

    void Record(QMessageBox &ABox) {
        Seen = true;
        Title = ABox.windowTitle();
        Text = ABox.text();
        Format = ABox.textFormat();
        Icon = ABox.icon();
        // The search goes through all levels, since the buttons are not direct children of the box
        // but sit in its button box. The order found is that of the object tree, not that of the
        // screen, hence the sort.
        QList<QPushButton *> LButtons = ABox.findChildren<QPushButton *>();
        // Positions are mapped to the box because a button's own x() is relative to its parent.
        std::sort(LButtons.begin(), LButtons.end(), [&ABox](QPushButton *ALeft, QPushButton *ARight) {
            return ALeft->mapTo(&ABox, QPoint()).x() < ARight->mapTo(&ABox, QPoint()).x();
        });
        for (QPushButton *LButton : LButtons) {
            Names << LButton->objectName();
            Captions << LButton->text();
        }
        // Focused stays empty when nothing has the focus, as can happen in a box without buttons.
        if (QWidget *LFocus = QApplication::focusWidget())
            Focused = LFocus->objectName();
    }

    std::function<void(QMessageBox &)> FAct;
};

// Maps a table row's type to the static call under test. Any type other than error and information
// ends up at Warning, so a new kind of notice needs its own case.
void CallNotice(TMsgDlgType AType, const QString &AMessage) {
    switch (AType) {
    case mtError:
        return TMessageDialog::Error(AMessage);
    case mtInformation:
        return TMessageDialog::Info(AMessage);
    default:
        return TMessageDialog::Warning(AMessage);
    }
}

// A message that would turn bold, or into an entity, if it were read as markup.
const char *const CMarkup = "<b>Tabela</b> &amp; 100%";

} // namespace

// Lets the test tables carry these types through addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(TMsgDlgType)
Q_DECLARE_METATYPE(TMsgDlgButtons)
Q_DECLARE_METATYPE(TUserAction)

class TestMessageDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls initTestCase first and then the slots in the order declared. A slot ending in
    // _data is no test: it fills the table for the slot of the same name, which then runs once per
    // row.
    void initTestCase();
    void titles_data();
    void titles();
    void freshBuilder();
    void settersChainAndReplace();
    void notices_data();
    void notices();
    void yesNo_data();
    void yesNo();
    void buttons_data();
    void buttons();
    void helpLeavesDialogOpen();
};

// Gives the mtCustom row of titles its expected window title. The setting is application-wide and
// stays for all later tests.
void TestMessageDialog::initTestCase() {
    QApplication::setApplicationDisplayName(QStringLiteral("PGLumivera"));
}

void TestMessageDialog::titles_data() {
    QTest::addColumn<TMsgDlgType>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::newRow("warning") << mtWarning << "Aviso" << QMessageBox::Warning;
    QTest::newRow("error") << mtError << "Erro" << QMessageBox::Critical;
    QTest::newRow("information") << mtInformation << "Informação" << QMessageBox::Information;
    // A confirmation has its own title but shares the information icon; no question icon is
    // expected.
    QTest::newRow("confirmation") << mtConfirmation << "Confirmação" << QMessageBox::Information;
    QTest::newRow("custom keeps the application's title") << mtCustom << "PGLumivera" << QMessageBox::NoIcon;
}

// The only button is OK and the action is Enter, so every row must answer mrOk while title and
// icon vary with the type.
void TestMessageDialog::titles() {
    QFETCH(TMsgDlgType, type);
    QFETCH(QString, title);
    QFETCH(QMessageBox::Icon, icon);
    TBoxDriver LDriver(TUserAction::Enter);
    const TModalResult LResult =
        TMessageDialogVCL::New()->Message(QStringLiteral("x"))->Type(type)->Buttons({mbOK})->Show();
    // Checked first, because a box that the driver had to reject itself gives a result that says
    // nothing about the action.
    QVERIFY(!LDriver.LeftOpen);
    QCOMPARE(LDriver.Title, title);
    QCOMPARE(LDriver.Icon, icon);
    QCOMPARE(LResult, mrOk);
}

// A new builder: empty message, mtWarning, no buttons; the window can still be closed.
void TestMessageDialog::freshBuilder() {
    // With no buttons there is nothing for Enter to press, so closing the window is the way out,
    // and it must still answer mrCancel.
    TBoxDriver LDriver(TUserAction::Close);
    const TModalResult LResult = TMessageDialogVCL::New()->Show();
    QVERIFY(!LDriver.LeftOpen);
    QVERIFY(LDriver.Seen);
    QCOMPARE(LDriver.Title, QStringLiteral("Aviso"));
    QCOMPARE(LDriver.Text, QString());
    QCOMPARE(LDriver.Names, QStringList());
    QCOMPARE(LResult, mrCancel);
}

void TestMessageDialog::settersChainAndReplace() {
    const std::shared_ptr<IMessageDialog> LBuilder = TMessageDialogVCL::New();
    // The raw pointers are compared to show that a setter returns the same builder and not a copy.
    QCOMPARE(LBuilder->Message(QStringLiteral("a")).get(), LBuilder.get());
    QCOMPARE(LBuilder->Buttons({mbYes}).get(), LBuilder.get());
    QVERIFY(TMessageDialogVCL::New() != LBuilder);
    TBoxDriver LDriver(TUserAction::Enter);
    // Each setter has been given two values by the time of Show, and the last must win. The titles
    // "1" and "2", for instance, must leave no trace beside "Um" and "Dois", and the earlier mbYes
    // must not appear beside OK and Cancel.
    const TModalResult LResult = LBuilder->Type(mtError)
                                     ->Message(QStringLiteral("b"))
                                     ->Type(mtInformation)
                                     ->Buttons({mbOK, mbCancel})
                                     ->TitlesButtons(Strings({"1", "2"}))
                                     ->TitlesButtons(Strings({"Um", "Dois"}))
                                     ->ButtonDefault(1)
                                     ->ButtonDefault(0)
                                     ->Show();
    QVERIFY(!LDriver.LeftOpen);
    QCOMPARE(LDriver.Text, QStringLiteral("b"));
    QCOMPARE(LDriver.Title, QStringLiteral("Informação"));
    QCOMPARE(LDriver.Captions, Strings({"Um", "Dois"}));
    QCOMPARE(LDriver.Focused, QStringLiteral("OK"));
    QCOMPARE(LResult, mrOk);
}

// Three types times two actions give six rows, and the empty message adds a seventh.
void TestMessageDialog::notices_data() {
    QTest::addColumn<TMsgDlgType>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<TUserAction>("action");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QMessageBox::Icon>("icon");
    const QString LMarkup = QString::fromUtf8(CMarkup);
    const struct {
        TMsgDlgType Type;
        const char *Name;
        const char *Title;
        QMessageBox::Icon Icon;
    } LTypes[] = {{mtError, "Error", "Erro", QMessageBox::Critical},
                  {mtInformation, "Info", "Informação", QMessageBox::Information},
                  {mtWarning, "Warning", "Aviso", QMessageBox::Warning}};
    for (const auto &LType : LTypes) {
        const QString LTitle = QString::fromUtf8(LType.Title);
        // addRow builds the row name from a printf-style pattern, giving names such as "Info,
        // Enter"; newRow takes a finished name.
        QTest::addRow("%s, Enter", LType.Name)
            << LType.Type << LMarkup << TUserAction::Enter << LTitle << LType.Icon;
        QTest::addRow("%s, Esc", LType.Name)
            << LType.Type << LMarkup << TUserAction::Esc << LTitle << LType.Icon;
    }
    QTest::newRow("empty message") << mtError << QString() << TUserAction::Enter << "Erro"
                                   << QMessageBox::Critical;
}

// Error, Info and Warning: title, icon and one "&OK" with the focus, the text as it is; Enter and Esc close.
void TestMessageDialog::notices() {
    QFETCH(TMsgDlgType, type);
    QFETCH(QString, message);
    QFETCH(TUserAction, action);
    TBoxDriver LDriver(action);
    CallNotice(type, message);
    QVERIFY(!LDriver.LeftOpen);
    QCOMPARE(LDriver.Text, message);
    // The text comparison alone would not show how the box draws the message, since text() returns
    // the string as it was set. The plain format is what keeps "<b>" visible as typed.
    QCOMPARE(LDriver.Format, Qt::PlainText);
    QTEST(LDriver.Title, "title");
    QTEST(LDriver.Icon, "icon");
    QCOMPARE(LDriver.Names, Strings({"OK"}));
    QCOMPARE(LDriver.Captions, Strings({"&OK"}));
    QCOMPARE(LDriver.Focused, QStringLiteral("OK"));
}

void TestMessageDialog::yesNo_data() {
    QTest::addColumn<int>("buttonDefault");
    QTest::addColumn<TUserAction>("action");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<bool>("answer");
    QTest::newRow("default 0 focuses Sim, Enter") << 0 << TUserAction::Enter << "Yes" << true;
    QTest::newRow("default 1 focuses Não, Enter") << 1 << TUserAction::Enter << "No" << false;
    QTest::newRow("default 1, Esc") << 1 << TUserAction::Esc << "No" << false;
    // The focus and the Esc button are independent: Sim has the focus, yet Esc answers as Não, so
    // the answer is false.
    QTest::newRow("default 0, Esc presses Não") << 0 << TUserAction::Esc << "Yes" << false;
    // With two buttons only 0 and 1 are positions, so 2 and -1 leave the focus on Sim, as 0 does.
    QTest::newRow("default 2 changes nothing") << 2 << TUserAction::Enter << "Yes" << true;
    QTest::newRow("negative default changes nothing") << -1 << TUserAction::Enter << "Yes" << true;
    // Closing presses neither button, and Question must still turn it into false.
    QTest::newRow("closing the window") << 0 << TUserAction::Close << "Yes" << false;
}

void TestMessageDialog::yesNo() {
    QFETCH(int, buttonDefault);
    QFETCH(TUserAction, action);
    const QString LMessage = QString::fromUtf8(CMarkup);
    TBoxDriver LDriver(action);
    const bool LAnswer = TMessageDialog::Question(LMessage, buttonDefault);
    QVERIFY(!LDriver.LeftOpen);
    QCOMPARE(LDriver.Title, QStringLiteral("Confirmação"));
    QCOMPARE(LDriver.Icon, QMessageBox::Information);
    QCOMPARE(LDriver.Text, LMessage);
    QCOMPARE(LDriver.Format, Qt::PlainText);
    // The object names stay English while the captions are Portuguese, so a button can be
    // identified without its caption.
    QCOMPARE(LDriver.Names, Strings({"Yes", "No"}));
    QCOMPARE(LDriver.Captions, Strings({"&Sim", "&Não"}));
    QTEST(LDriver.Focused, "focused");
    QTEST(LAnswer, "answer");
}

void TestMessageDialog::buttons_data() {
    QTest::addColumn<TMsgDlgButtons>("buttons");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("buttonDefault");
    QTest::addColumn<TUserAction>("action");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QString>("focused");
    // QTEST looks up a column by the type of the compared value, so this type has to match
    // TModalResult.
    QTest::addColumn<int>("result");
    const QStringList LNone;
    QTest::newRow("Sim Não Cancelar: Esc gives 2")
        << TMsgDlgButtons{mbYes, mbNo, mbCancel} << LNone << 0 << TUserAction::Esc
        << Strings({"Yes", "No", "Cancel"}) << Strings({"&Sim", "&Não", "&Cancelar"}) << "Yes" << mrCancel;
    // The twelve kinds are passed in exactly the reverse of the expected order, so a dialog that
    // followed the caller's order would fail. OK has the focus although it stands third.
    QTest::newRow("every kind, in the table's order")
        << TMsgDlgButtons{mbClose, mbHelp,  mbYesToAll, mbNoToAll, mbAll, mbIgnore,
                          mbRetry, mbAbort, mbCancel,   mbOK,      mbNo,  mbYes}
        << LNone << 0 << TUserAction::Enter
        << Strings({"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "NoToAll", "YesToAll",
                    "Help", "Close"})
        << Strings({"&Sim", "&Não", "&OK", "&Cancelar", "&Abandonar", "&Retornar", "&Ignorar", "&Todos",
                    "N&o to All", "Yes to &All", "&Ajuda", "Close"})
        << "OK" << mrOk;
    // Titles are dealt out in display order: "&Gravar" goes to OK although mbCancel is listed
    // first.
    QTest::newRow("two titles on OK and Cancel, whatever the set's order")
        << TMsgDlgButtons{mbCancel, mbOK} << Strings({"&Gravar", "&Descartar"}) << 0 << TUserAction::Esc
        << Strings({"OK", "Cancel"}) << Strings({"&Gravar", "&Descartar"}) << "OK" << mrCancel;
    // A new caption leaves the result alone: the button reading "&Gravar" is still OK and answers
    // mrOk.
    QTest::newRow("titled OK answers 1")
        << TMsgDlgButtons{mbOK, mbCancel} << Strings({"&Gravar", "&Descartar"}) << 0 << TUserAction::Enter
        << Strings({"OK", "Cancel"}) << Strings({"&Gravar", "&Descartar"}) << "OK" << mrOk;
    QTest::newRow("too few titles: the rest keep their captions")
        << TMsgDlgButtons{mbYes, mbNo, mbCancel} << Strings({"&Continuar"}) << 1 << TUserAction::Enter
        << Strings({"Yes", "No", "Cancel"}) << Strings({"&Continuar", "&Não", "&Cancelar"}) << "No" << mrNo;
    QTest::newRow("extra titles are ignored")
        << TMsgDlgButtons{mbOK} << Strings({"&Entendi", "&Sobra"}) << 0 << TUserAction::Enter
        << Strings({"OK"}) << Strings({"&Entendi"}) << "OK" << mrOk;
    // Positions count from 0 in display order, so 2 means Ignore.
    QTest::newRow("default 2 focuses the third button")
        << TMsgDlgButtons{mbYes, mbNo, mbIgnore} << LNone << 2 << TUserAction::Enter
        << Strings({"Yes", "No", "Ignore"}) << Strings({"&Sim", "&Não", "&Ignorar"}) << "Ignore" << mrIgnore;
    QTest::newRow("default past the last button")
        << TMsgDlgButtons{mbOK, mbCancel} << LNone << 2 << TUserAction::Enter << Strings({"OK", "Cancel"})
        << Strings({"&OK", "&Cancelar"}) << "OK" << mrOk;
    // Default 0 does not mean the first button: Sim stands first, but the dialog's own preference
    // gives OK the focus. A position from 1 up overrides that preference.
    QTest::newRow("OK is the default before Sim")
        << TMsgDlgButtons{mbYes, mbOK} << LNone << 0 << TUserAction::Enter << Strings({"Yes", "OK"})
        << Strings({"&Sim", "&OK"}) << "OK" << mrOk;
    // Next in the preference after OK and Sim comes Retornar, which wins here over Abandonar to
    // its left.
    QTest::newRow("without OK and Sim, Retornar is the default")
        << TMsgDlgButtons{mbAbort, mbRetry, mbIgnore} << LNone << 0 << TUserAction::Enter
        << Strings({"Abort", "Retry", "Ignore"}) << Strings({"&Abandonar", "&Retornar", "&Ignorar"})
        << "Retry" << mrRetry;
    // This row and the next two walk down the Esc order: Cancelar, then Não, then OK, then
    // nothing. Esc answers mrNo here even though OK has the focus.
    QTest::newRow("without Cancelar, Esc presses Não")
        << TMsgDlgButtons{mbYes, mbNo, mbOK} << LNone << 0 << TUserAction::Esc << Strings({"Yes", "No", "OK"})
        << Strings({"&Sim", "&Não", "&OK"}) << "OK" << mrNo;
    QTest::newRow("without Cancelar and Não, Esc presses OK")
        << TMsgDlgButtons{mbOK, mbRetry} << LNone << 0 << TUserAction::Esc << Strings({"OK", "Retry"})
        << Strings({"&OK", "&Retornar"}) << "OK" << mrOk;
    QTest::newRow("without Cancelar, Não and OK, Esc does nothing")
        << TMsgDlgButtons{mbAll} << LNone << 0 << TUserAction::EscThenClose << Strings({"All"})
        << Strings({"&Todos"}) << "All" << mrCancel;
    QTest::newRow("toolkit captions keep their results")
        << TMsgDlgButtons{mbYesToAll, mbClose} << LNone << 1 << TUserAction::Enter
        << Strings({"YesToAll", "Close"}) << Strings({"Yes to &All", "Close"}) << "Close" << mrClose;
    // Closing is not the same as Esc: on this set Esc would press Não, while closing answers
    // mrCancel.
    QTest::newRow("closing the window gives 2")
        << TMsgDlgButtons{mbYes, mbNo} << LNone << 0 << TUserAction::Close << Strings({"Yes", "No"})
        << Strings({"&Sim", "&Não"}) << "Yes" << mrCancel;
}

// An empty title list keeps the standard captions, so rows without titles go through the same
// chain of setters.
void TestMessageDialog::buttons() {
    QFETCH(TMsgDlgButtons, buttons);
    QFETCH(QStringList, titles);
    QFETCH(int, buttonDefault);
    QFETCH(TUserAction, action);
    TBoxDriver LDriver(action);
    const TModalResult LResult = TMessageDialogVCL::New()
                                     ->Message(QString::fromUtf8(CMarkup))
                                     ->Type(mtConfirmation)
                                     ->Buttons(buttons)
                                     ->TitlesButtons(titles)
                                     ->ButtonDefault(buttonDefault)
                                     ->Show();
    QVERIFY(!LDriver.LeftOpen);
    QCOMPARE(LDriver.Title, QStringLiteral("Confirmação"));
    QCOMPARE(LDriver.Text, QString::fromUtf8(CMarkup));
    QCOMPARE(LDriver.Format, Qt::PlainText);
    QTEST(LDriver.Names, "names");
    QTEST(LDriver.Captions, "captions");
    QTEST(LDriver.Focused, "focused");
    QTEST(LResult, "result");
}

void TestMessageDialog::helpLeavesDialogOpen() {
    bool LOpenAfterHelp = false;
    // Capturing the local by reference works because the driver calls this only while Show below
    // is still running.
    TBoxDriver LDriver([&LOpenAfterHelp](QMessageBox &ABox) {
        // Clicked by object name, as the focus is on another button and a key press would not
        // reach Help.
        QTest::mouseClick(ABox.findChild<QPushButton *>(QStringLiteral("Help")), Qt::LeftButton);
        LOpenAfterHelp = ABox.isVisible();
        // OK must end the box here, otherwise the driver would set LeftOpen.
        QTest::mouseClick(ABox.findChild<QPushButton *>(QStringLiteral("OK")), Qt::LeftButton);
    });
    const TModalResult LResult = TMessageDialogVCL::New()->Buttons({mbOK, mbHelp})->Show();
    QVERIFY(!LDriver.LeftOpen);
    QCOMPARE(LDriver.Captions, Strings({"&OK", "&Ajuda"}));
    QVERIFY(LOpenAfterHelp);
    QCOMPARE(LResult, mrOk);
}

// Creates the QApplication that message boxes need before any test runs.
QTEST_MAIN(TestMessageDialog)
#include "tst_messagedialog.moc"
