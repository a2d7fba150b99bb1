// A screen's key preview: each key press reaches it once, before the focused control, whatever the
// focused widget's depth; keys pressed outside the screen never do.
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

QTEST_MAIN(TestKeyPreview)
#include "tst_keypreview.moc"
