// The message dialog service, driven through the real message boxes on the offscreen platform.
#include "dialogs/MessageDialog.h"
#include "dialogs/MessageDialogFormat.h"
#include "dialogs/MessageDialogVCL.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

using lumivera::dialogs::FormatError;

namespace {

// Which overload of an operation a row calls.
enum class TForm { Plain, Args, Thread, ArgsThread };
// What the technician does to the dialog.
enum class TUserAction { Enter, Esc, Close, EscThenClose };

QStringList Strings(std::initializer_list<const char *> ATexts) {
    QStringList LList;
    for (const char *LText : ATexts)
        LList << QString::fromUtf8(LText);
    return LList;
}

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
    explicit TBoxDriver(std::function<void(QMessageBox &)> AAct)
        : FAct(std::move(AAct)) {
        Poll();
    }
    explicit TBoxDriver(TUserAction AAction)
        : TBoxDriver([AAction](QMessageBox &ABox) { Perform(ABox, AAction); }) {}

    bool Seen = false;
    bool LeftOpen = false; // the action did not end the dialog
    QString Title;
    QString Text;
    Qt::TextFormat Format = Qt::AutoText;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Names;    // the buttons' names, left to right
    QStringList Captions; // their captions, left to right
    QString Focused;      // the name of the button with the keyboard focus
    QThread *Thread = nullptr;

private:
    void Poll() {
        QTimer::singleShot(10, this, [this] {
            auto *LBox = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (LBox == nullptr || !LBox->isActiveWindow()) {
                Poll();
                return;
            }
            Record(*LBox);
            FAct(*LBox);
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
        Thread = ABox.thread();
        QList<QPushButton *> LButtons = ABox.findChildren<QPushButton *>();
        std::sort(LButtons.begin(), LButtons.end(), [&ABox](QPushButton *ALeft, QPushButton *ARight) {
            return ALeft->mapTo(&ABox, QPoint()).x() < ARight->mapTo(&ABox, QPoint()).x();
        });
        for (QPushButton *LButton : LButtons) {
            Names << LButton->objectName();
            Captions << LButton->text();
        }
        if (QWidget *LFocus = QApplication::focusWidget())
            Focused = LFocus->objectName();
    }

    std::function<void(QMessageBox &)> FAct;
};

// Runs AWork on a new thread and serves the GUI thread's events until it has finished.
bool RunInWorker(const std::function<void()> &AWork) {
    std::unique_ptr<QThread> LWorker(QThread::create(AWork));
    LWorker->start();
    return QTest::qWaitFor([&LWorker] { return LWorker->isFinished(); }, 20000);
}

QThread *ThreadArg(TForm AForm) {
    return AForm == TForm::Thread || AForm == TForm::ArgsThread ? QThread::currentThread() : nullptr;
}

bool HasArgs(TForm AForm) {
    return AForm == TForm::Args || AForm == TForm::ArgsThread;
}

void CallNotice(TMsgDlgType AType, TForm AForm, const QString &AMessage, const QVariantList &AArgs) {
    using TPlain = void (*)(const QString &);
    using TWithArgs = void (*)(const QString &, const QVariantList &);
    using TWithThread = void (*)(const QString &, QThread *);
    using TWithBoth = void (*)(const QString &, const QVariantList &, QThread *);
    const auto LCall = [&](TPlain APlain, TWithArgs AWithArgs, TWithThread AWithThread, TWithBoth AWithBoth) {
        switch (AForm) {
        case TForm::Plain:
            return APlain(AMessage);
        case TForm::Args:
            return AWithArgs(AMessage, AArgs);
        case TForm::Thread:
            return AWithThread(AMessage, ThreadArg(AForm));
        case TForm::ArgsThread:
            return AWithBoth(AMessage, AArgs, ThreadArg(AForm));
        }
    };
    switch (AType) {
    case mtError:
        return LCall(TMessageDialog::Error, TMessageDialog::Error, TMessageDialog::Error,
                     TMessageDialog::Error);
    case mtInformation:
        return LCall(TMessageDialog::Info, TMessageDialog::Info, TMessageDialog::Info, TMessageDialog::Info);
    default:
        return LCall(TMessageDialog::Warning, TMessageDialog::Warning, TMessageDialog::Warning,
                     TMessageDialog::Warning);
    }
}

bool CallYesNo(TForm AForm, const QString &AMessage, const QVariantList &AArgs, int AButtonDefault) {
    switch (AForm) {
    case TForm::Plain:
        return TMessageDialog::Question(AMessage, AButtonDefault);
    case TForm::Args:
        return TMessageDialog::Question(AMessage, AArgs, AButtonDefault);
    case TForm::Thread:
        return TMessageDialog::Question(AMessage, ThreadArg(AForm), AButtonDefault);
    case TForm::ArgsThread:
        break;
    }
    return TMessageDialog::Question(AMessage, AArgs, ThreadArg(AForm), AButtonDefault);
}

// Without titles, the overloads without ATitlesButtons; with titles, those with it.
TModalResult CallQuestion(TForm AForm, const QString &AMessage, const QVariantList &AArgs,
                          TMsgDlgButtons AButtons, const QStringList &ATitles, int AButtonDefault) {
    QThread *LThread = ThreadArg(AForm);
    if (ATitles.isEmpty()) {
        switch (AForm) {
        case TForm::Plain:
            return TMessageDialog::Question(AMessage, AButtons, AButtonDefault);
        case TForm::Args:
            return TMessageDialog::Question(AMessage, AArgs, AButtons, AButtonDefault);
        case TForm::Thread:
            return TMessageDialog::Question(AMessage, AButtons, LThread, AButtonDefault);
        case TForm::ArgsThread:
            return TMessageDialog::Question(AMessage, AArgs, AButtons, LThread, AButtonDefault);
        }
    }
    switch (AForm) {
    case TForm::Plain:
        return TMessageDialog::Question(AMessage, AButtons, ATitles, AButtonDefault);
    case TForm::Args:
        return TMessageDialog::Question(AMessage, AArgs, AButtons, ATitles, AButtonDefault);
    case TForm::Thread:
        return TMessageDialog::Question(AMessage, AButtons, ATitles, LThread, AButtonDefault);
    case TForm::ArgsThread:
        break;
    }
    return TMessageDialog::Question(AMessage, AArgs, AButtons, ATitles, LThread, AButtonDefault);
}

// A message that would turn bold, or into an entity, if it were read as markup.
const char *const CMarkup = "<b>Tabela</b> &amp; 100%";

} // namespace

Q_DECLARE_METATYPE(TMsgDlgType)
Q_DECLARE_METATYPE(TMsgDlgButtons)
Q_DECLARE_METATYPE(TForm)
Q_DECLARE_METATYPE(TUserAction)

class TestMessageDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
    void misfitShowsNoDialog_data();
    void misfitShowsNoDialog();
    void threadHandOver_data();
    void threadHandOver();
};

void TestMessageDialog::initTestCase() {
    QApplication::setApplicationDisplayName(QStringLiteral("PGLumivera"));
    // The user's regional settings: the arguments' numbers must come out with a decimal comma.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

void TestMessageDialog::titles_data() {
    QTest::addColumn<TMsgDlgType>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::newRow("warning") << mtWarning << "Aviso" << QMessageBox::Warning;
    QTest::newRow("error") << mtError << "Erro" << QMessageBox::Critical;
    QTest::newRow("information") << mtInformation << "Informação" << QMessageBox::Information;
    QTest::newRow("confirmation") << mtConfirmation << "Confirmação" << QMessageBox::Information;
    QTest::newRow("custom keeps the application's title") << mtCustom << "PGLumivera" << QMessageBox::NoIcon;
}

void TestMessageDialog::titles() {
    QFETCH(TMsgDlgType, type);
    QFETCH(QString, title);
    QFETCH(QMessageBox::Icon, icon);
    TBoxDriver LDriver(TUserAction::Enter);
    const TModalResult LResult =
        TMessageDialogVCL::New()->Message(QStringLiteral("x"))->Type(type)->Buttons({mbOK})->Show();
    QVERIFY(!LDriver.LeftOpen);
    QCOMPARE(LDriver.Title, title);
    QCOMPARE(LDriver.Icon, icon);
    QCOMPARE(LResult, mrOk);
}

// A new builder: empty message, mtWarning, no buttons; the window can still be closed.
void TestMessageDialog::freshBuilder() {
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
    QCOMPARE(LBuilder->Message(QStringLiteral("a")).get(), LBuilder.get());
    QCOMPARE(LBuilder->Buttons({mbYes}).get(), LBuilder.get());
    QVERIFY(TMessageDialogVCL::New() != LBuilder);
    TBoxDriver LDriver(TUserAction::Enter);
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

void TestMessageDialog::notices_data() {
    QTest::addColumn<TMsgDlgType>("type");
    QTest::addColumn<TForm>("form");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<TUserAction>("action");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QMessageBox::Icon>("icon");
    const QString LPattern = QStringLiteral("Tabela %s: %.2f MB");
    const QVariantList LArgs{QStringLiteral("<i>clientes</i>"), 3.5};
    const QString LFormatted = QStringLiteral("Tabela <i>clientes</i>: 3,50 MB");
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
        const auto LRow = [&](const char *AForm) -> QTestData & {
            return QTest::addRow("%s %s", LType.Name, AForm) << LType.Type;
        };
        LRow("plain, Enter") << TForm::Plain << LMarkup << QVariantList{} << TUserAction::Enter << LMarkup
                             << LTitle << LType.Icon;
        LRow("with args, Esc") << TForm::Args << LPattern << LArgs << TUserAction::Esc << LFormatted << LTitle
                               << LType.Icon;
        LRow("with thread, Esc") << TForm::Thread << LMarkup << QVariantList{} << TUserAction::Esc << LMarkup
                                 << LTitle << LType.Icon;
        LRow("with args and thread, Enter") << TForm::ArgsThread << LPattern << LArgs << TUserAction::Enter
                                            << LFormatted << LTitle << LType.Icon;
    }
    QTest::newRow("empty message") << mtError << TForm::Plain << QString() << QVariantList{}
                                   << TUserAction::Enter << QString() << "Erro" << QMessageBox::Critical;
}

// Error, Info and Warning: title, icon and one "&OK" with the focus, the text as it is; Enter and Esc close.
void TestMessageDialog::notices() {
    QFETCH(TMsgDlgType, type);
    QFETCH(TForm, form);
    QFETCH(QString, message);
    QFETCH(QVariantList, args);
    QFETCH(TUserAction, action);
    TBoxDriver LDriver(action);
    CallNotice(type, form, message, args);
    QVERIFY(!LDriver.LeftOpen);
    QTEST(LDriver.Text, "text");
    QCOMPARE(LDriver.Format, Qt::PlainText);
    QTEST(LDriver.Title, "title");
    QTEST(LDriver.Icon, "icon");
    QCOMPARE(LDriver.Names, Strings({"OK"}));
    QCOMPARE(LDriver.Captions, Strings({"&OK"}));
    QCOMPARE(LDriver.Focused, QStringLiteral("OK"));
    QCOMPARE(LDriver.Thread, qApp->thread());
}

void TestMessageDialog::yesNo_data() {
    QTest::addColumn<TForm>("form");
    QTest::addColumn<int>("buttonDefault");
    QTest::addColumn<TUserAction>("action");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<bool>("answer");
    QTest::newRow("default 0 focuses Sim, Enter") << TForm::Plain << 0 << TUserAction::Enter << "Yes" << true;
    QTest::newRow("default 1 focuses Não, Enter") << TForm::Plain << 1 << TUserAction::Enter << "No" << false;
    QTest::newRow("default 1, Esc") << TForm::Args << 1 << TUserAction::Esc << "No" << false;
    QTest::newRow("default 0, Esc presses Não") << TForm::Thread << 0 << TUserAction::Esc << "Yes" << false;
    QTest::newRow("default 2 changes nothing")
        << TForm::ArgsThread << 2 << TUserAction::Enter << "Yes" << true;
    QTest::newRow("negative default changes nothing")
        << TForm::Args << -1 << TUserAction::Enter << "Yes" << true;
    QTest::newRow("closing the window") << TForm::Plain << 0 << TUserAction::Close << "Yes" << false;
}

void TestMessageDialog::yesNo() {
    QFETCH(TForm, form);
    QFETCH(int, buttonDefault);
    QFETCH(TUserAction, action);
    const QString LMessage =
        HasArgs(form) ? QStringLiteral("Encerrar a sessão %d?") : QStringLiteral("Aplicar?");
    TBoxDriver LDriver(action);
    const bool LAnswer = CallYesNo(form, LMessage, {4242}, buttonDefault);
    QVERIFY(!LDriver.LeftOpen);
    QCOMPARE(LDriver.Title, QStringLiteral("Confirmação"));
    QCOMPARE(LDriver.Icon, QMessageBox::Information);
    QCOMPARE(LDriver.Text, HasArgs(form) ? QStringLiteral("Encerrar a sessão 4242?") : LMessage);
    QCOMPARE(LDriver.Names, Strings({"Yes", "No"}));
    QCOMPARE(LDriver.Captions, Strings({"&Sim", "&Não"}));
    QTEST(LDriver.Focused, "focused");
    QTEST(LAnswer, "answer");
}

void TestMessageDialog::buttons_data() {
    QTest::addColumn<TForm>("form");
    QTest::addColumn<TMsgDlgButtons>("buttons");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("buttonDefault");
    QTest::addColumn<TUserAction>("action");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<int>("result");
    const QStringList LNone;
    QTest::newRow("Sim Não Cancelar: Esc gives 2")
        << TForm::Plain << TMsgDlgButtons{mbYes, mbNo, mbCancel} << LNone << 0 << TUserAction::Esc
        << Strings({"Yes", "No", "Cancel"}) << Strings({"&Sim", "&Não", "&Cancelar"}) << "Yes" << mrCancel;
    QTest::newRow("every kind, in the table's order")
        << TForm::Args << TMsgDlgButtons{mbClose, mbHelp,  mbYesToAll, mbNoToAll, mbAll, mbIgnore,
                                         mbRetry, mbAbort, mbCancel,   mbOK,      mbNo,  mbYes}
        << LNone << 0 << TUserAction::Enter
        << Strings({"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "NoToAll", "YesToAll",
                    "Help", "Close"})
        << Strings({"&Sim", "&Não", "&OK", "&Cancelar", "&Abandonar", "&Retornar", "&Ignorar", "&Todos",
                    "N&o to All", "Yes to &All", "&Ajuda", "Close"})
        << "OK" << mrOk;
    QTest::newRow("two titles on OK and Cancel, whatever the set's order")
        << TForm::Plain << TMsgDlgButtons{mbCancel, mbOK} << Strings({"&Gravar", "&Descartar"}) << 0
        << TUserAction::Esc << Strings({"OK", "Cancel"}) << Strings({"&Gravar", "&Descartar"}) << "OK"
        << mrCancel;
    QTest::newRow("titled OK answers 1")
        << TForm::ArgsThread << TMsgDlgButtons{mbOK, mbCancel} << Strings({"&Gravar", "&Descartar"}) << 0
        << TUserAction::Enter << Strings({"OK", "Cancel"}) << Strings({"&Gravar", "&Descartar"}) << "OK"
        << mrOk;
    QTest::newRow("too few titles: the rest keep their captions")
        << TForm::Thread << TMsgDlgButtons{mbYes, mbNo, mbCancel} << Strings({"&Continuar"}) << 1
        << TUserAction::Enter << Strings({"Yes", "No", "Cancel"})
        << Strings({"&Continuar", "&Não", "&Cancelar"}) << "No" << mrNo;
    QTest::newRow("extra titles are ignored")
        << TForm::Args << TMsgDlgButtons{mbOK} << Strings({"&Entendi", "&Sobra"}) << 0 << TUserAction::Enter
        << Strings({"OK"}) << Strings({"&Entendi"}) << "OK" << mrOk;
    QTest::newRow("default 2 focuses the third button")
        << TForm::Plain << TMsgDlgButtons{mbYes, mbNo, mbIgnore} << LNone << 2 << TUserAction::Enter
        << Strings({"Yes", "No", "Ignore"}) << Strings({"&Sim", "&Não", "&Ignorar"}) << "Ignore" << mrIgnore;
    QTest::newRow("default past the last button")
        << TForm::Thread << TMsgDlgButtons{mbOK, mbCancel} << LNone << 2 << TUserAction::Enter
        << Strings({"OK", "Cancel"}) << Strings({"&OK", "&Cancelar"}) << "OK" << mrOk;
    QTest::newRow("OK is the default before Sim")
        << TForm::Plain << TMsgDlgButtons{mbYes, mbOK} << LNone << 0 << TUserAction::Enter
        << Strings({"Yes", "OK"}) << Strings({"&Sim", "&OK"}) << "OK" << mrOk;
    QTest::newRow("without OK and Sim, Retornar is the default")
        << TForm::Plain << TMsgDlgButtons{mbAbort, mbRetry, mbIgnore} << LNone << 0 << TUserAction::Enter
        << Strings({"Abort", "Retry", "Ignore"}) << Strings({"&Abandonar", "&Retornar", "&Ignorar"})
        << "Retry" << mrRetry;
    QTest::newRow("without Cancelar, Esc presses Não")
        << TForm::Plain << TMsgDlgButtons{mbYes, mbNo, mbOK} << LNone << 0 << TUserAction::Esc
        << Strings({"Yes", "No", "OK"}) << Strings({"&Sim", "&Não", "&OK"}) << "OK" << mrNo;
    QTest::newRow("without Cancelar and Não, Esc presses OK")
        << TForm::Plain << TMsgDlgButtons{mbOK, mbRetry} << LNone << 0 << TUserAction::Esc
        << Strings({"OK", "Retry"}) << Strings({"&OK", "&Retornar"}) << "OK" << mrOk;
    QTest::newRow("without Cancelar, Não and OK, Esc does nothing")
        << TForm::Plain << TMsgDlgButtons{mbAll} << LNone << 0 << TUserAction::EscThenClose
        << Strings({"All"}) << Strings({"&Todos"}) << "All" << mrCancel;
    QTest::newRow("toolkit captions keep their results")
        << TForm::Plain << TMsgDlgButtons{mbYesToAll, mbClose} << LNone << 1 << TUserAction::Enter
        << Strings({"YesToAll", "Close"}) << Strings({"Yes to &All", "Close"}) << "Close" << mrClose;
    QTest::newRow("closing the window gives 2")
        << TForm::ArgsThread << TMsgDlgButtons{mbYes, mbNo} << LNone << 0 << TUserAction::Close
        << Strings({"Yes", "No"}) << Strings({"&Sim", "&Não"}) << "Yes" << mrCancel;
}

void TestMessageDialog::buttons() {
    QFETCH(TForm, form);
    QFETCH(TMsgDlgButtons, buttons);
    QFETCH(QStringList, titles);
    QFETCH(int, buttonDefault);
    QFETCH(TUserAction, action);
    TBoxDriver LDriver(action);
    const TModalResult LResult = CallQuestion(form, QString::fromUtf8(HasArgs(form) ? "%s" : CMarkup),
                                              {QString::fromUtf8(CMarkup)}, buttons, titles, buttonDefault);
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
    TBoxDriver LDriver([&LOpenAfterHelp](QMessageBox &ABox) {
        QTest::mouseClick(ABox.findChild<QPushButton *>(QStringLiteral("Help")), Qt::LeftButton);
        LOpenAfterHelp = ABox.isVisible();
        QTest::mouseClick(ABox.findChild<QPushButton *>(QStringLiteral("OK")), Qt::LeftButton);
    });
    const TModalResult LResult = TMessageDialogVCL::New()->Buttons({mbOK, mbHelp})->Show();
    QVERIFY(!LDriver.LeftOpen);
    QCOMPARE(LDriver.Captions, Strings({"&OK", "&Ajuda"}));
    QVERIFY(LOpenAfterHelp);
    QCOMPARE(LResult, mrOk);
}

void TestMessageDialog::misfitShowsNoDialog_data() {
    QTest::addColumn<bool>("inWorker");
    QTest::newRow("on the GUI thread") << false;
    QTest::newRow("in a worker, before the hand-over") << true;
}

// A pattern that does not fit its arguments throws in the caller; no dialog is built.
void TestMessageDialog::misfitShowsNoDialog() {
    QFETCH(bool, inWorker);
    const QString LPattern = QStringLiteral("%d linhas");
    const QVariantList LArgs{QStringLiteral("dez")};
    TBoxDriver LDriver(TUserAction::Close);
    int LThrown = 0;
    const auto LCallAll = [&] {
        const auto LCount = [&LThrown](const std::function<void()> &ACall) {
            try {
                ACall();
            } catch (const FormatError &) {
                ++LThrown;
            }
        };
        QThread *LSelf = QThread::currentThread();
        LCount([&] { TMessageDialog::Error(LPattern, LArgs, LSelf); });
        LCount([&] { TMessageDialog::Info(LPattern, LArgs, LSelf); });
        LCount([&] { TMessageDialog::Warning(LPattern, LArgs, LSelf); });
        LCount([&] { TMessageDialog::Question(LPattern, LArgs, LSelf, 0); });
        LCount([&] { TMessageDialog::Question(LPattern, LArgs, {mbOK}, QStringList(), LSelf, 0); });
    };
    if (inWorker)
        QVERIFY(RunInWorker(LCallAll));
    else
        LCallAll();
    QCOMPARE(LThrown, 5);
    QVERIFY(!LDriver.Seen);
}

void TestMessageDialog::threadHandOver_data() {
    QTest::addColumn<bool>("inWorker");
    QTest::newRow("from a worker thread") << true;
    QTest::newRow("on the GUI thread, at once") << false;
}

// The dialog is built and shown on the GUI thread; the caller gets the answer.
void TestMessageDialog::threadHandOver() {
    QFETCH(bool, inWorker);
    TBoxDriver LDriver(TUserAction::Enter);
    TModalResult LResult = mrNone;
    QThread *LCaller = nullptr;
    const auto LAsk = [&LResult, &LCaller] {
        LCaller = QThread::currentThread();
        LResult = TMessageDialog::Question(QStringLiteral("Encerrar %d sessões?"), {3},
                                           {mbYes, mbNo, mbCancel}, LCaller, 1);
    };
    if (inWorker)
        QVERIFY(RunInWorker(LAsk));
    else
        LAsk();
    QVERIFY(!LDriver.LeftOpen);
    QCOMPARE(LCaller != qApp->thread(), inWorker);
    QCOMPARE(LDriver.Thread, qApp->thread());
    QCOMPARE(LDriver.Text, QStringLiteral("Encerrar 3 sessões?"));
    QCOMPARE(LDriver.Focused, QStringLiteral("No"));
    QCOMPARE(LResult, mrNo);
}

QTEST_MAIN(TestMessageDialog)
#include "tst_messagedialog.moc"
