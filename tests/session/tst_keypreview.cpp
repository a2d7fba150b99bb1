// A screen's key preview: each key press reaches it once, before the focused control, whatever the
// focused widget's depth and whatever its handler does meanwhile; keys pressed outside the screen never
// do; the innermost screen's preview first.
#include "session/KeyPreview.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

class TestKeyPreview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachPressOnce_data();
    void eachPressOnce();
    void beforeTheFocusedControl();
    void onceWhatTheHandlerDoes_data();
    void onceWhatTheHandlerDoes();
    void innermostScreenFirst();
};

void TestKeyPreview::eachPressOnce_data() {
    QTest::addColumn<int>("depth"); // of the focused widget below the screen; -1: beside the screen
    QTest::addColumn<int>("seen");
    QTest::newRow("the screen itself") << 0 << 1;
    QTest::newRow("a child") << 1 << 1;
    QTest::newRow("six levels down") << 6 << 1;
    QTest::newRow("a widget beside the screen") << -1 << 0;
}

void TestKeyPreview::eachPressOnce() {
    QFETCH(int, depth);
    QFETCH(int, seen);
    QWidget window;
    auto *screen = new QWidget(&window);
    auto *beside = new QWidget(&window);
    QWidget *focused = depth < 0 ? beside : screen;
    for (int i = 0; i < depth; ++i)
        focused = new QWidget(focused);
    focused->setFocusPolicy(Qt::StrongFocus);
    focused->setFocus();
    TKeyPreview preview(*screen);
    QSignalSpy spy(&preview, &TKeyPreview::TeclaPressionada);
    // A plain widget ignores the key, so Qt offers it to every parent up to the window.
    QTest::keyClick(focused, Qt::Key_F5);
    QCOMPARE(spy.size(), seen);
    if (seen)
        QCOMPARE(spy.front().front().toInt(), int(Qt::Key_F5));
}

void TestKeyPreview::beforeTheFocusedControl() {
    QWidget screen;
    auto *edit = new QLineEdit(new QWidget(&screen));
    edit->setFocus();
    TKeyPreview preview(screen);
    QStringList textsSeen;
    connect(&preview, &TKeyPreview::TeclaPressionada, this, [&] { textsSeen << edit->text(); });
    QTest::keyClicks(edit, "ab");
    QCOMPARE(textsSeen, (QStringList{"", "a"}));
    QCOMPARE(edit->text(), QString("ab"));
}

void TestKeyPreview::onceWhatTheHandlerDoes_data() {
    QTest::addColumn<QString>("handler");
    // A wait started by the key installs an application filter: Qt's list of them moves under the
    // preview while it acts.
    QTest::newRow("installs an application filter") << "filter";
    QTest::newRow("installs a filter that stays") << "filter kept";
    // A page switched by the key hides the focused control, and the focus goes up to a parent that
    // the press reaches next.
    QTest::newRow("moves the focus to a parent") << "focus";
}

// Whatever the handler of the first press does meanwhile, that press is seen once, and so is the next.
void TestKeyPreview::onceWhatTheHandlerDoes() {
    QFETCH(QString, handler);
    QWidget window;
    auto *screen = new QWidget(&window);
    auto *focused = new QWidget(new QWidget(screen));
    screen->setFocusPolicy(Qt::StrongFocus);
    focused->setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    focused->setFocus();
    TKeyPreview preview(*screen);
    QObject kept;
    int seen = 0;
    connect(&preview, &TKeyPreview::TeclaPressionada, this, [&](int key) {
        if (key != Qt::Key_F5)
            return;
        ++seen;
        if (handler == "focus") {
            screen->setFocus();
            return;
        }
        QObject waiting;
        qApp->installEventFilter(handler == "filter" ? &waiting : &kept);
        qApp->removeEventFilter(&waiting);
    });
    QTest::keyClick(window.windowHandle(), Qt::Key_F5);
    QCOMPARE(seen, 1);
    QTest::keyClick(window.windowHandle(), Qt::Key_F5);
    QCOMPARE(seen, 2);
}

// The screen's preview hears of a press before the preview of the window that hosts it, each once,
// also when the window's preview came later.
void TestKeyPreview::innermostScreenFirst() {
    QWidget window;
    auto *screen = new QWidget(&window);
    auto *edit = new QLineEdit(screen);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QStringList order;
    TKeyPreview inner(*screen);
    TKeyPreview outer(window);
    connect(&outer, &TKeyPreview::TeclaPressionada, this, [&] { order << "window"; });
    connect(&inner, &TKeyPreview::TeclaPressionada, this, [&] {
        order << "screen";
        QObject waiting;
        qApp->installEventFilter(&waiting);
    });
    QTest::keyClick(window.windowHandle(), Qt::Key_F5);
    QCOMPARE(order, (QStringList{"screen", "window"}));
}

QTEST_MAIN(TestKeyPreview)
#include "tst_keypreview.moc"
