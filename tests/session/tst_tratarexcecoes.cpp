// A handler's exception stops at its edge: its message is shown through the dialog service, the
// signal's arguments still reach the handler, and nothing unwinds into Qt.
#include "DialogWatcher.h"
#include "session/TratarExcecoes.h"

#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <new>
#include <stdexcept>

class TestTratarExcecoes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shownAtTheHandlersEdge_data();
    void shownAtTheHandlersEdge();
    void argumentsReachTheHandler();
};

void TestTratarExcecoes::shownAtTheHandlersEdge_data() {
    QTest::addColumn<bool>("memory"); // out of memory, else an error of the program's own
    QTest::addColumn<QString>("shown");
    QTest::newRow("its message") << false << "Falha ao entrar";
    QTest::newRow("out of memory, in words") << true << "Memória insuficiente: a ação foi interrompida.";
}

void TestTratarExcecoes::shownAtTheHandlersEdge() {
    QFETCH(bool, memory);
    QFETCH(QString, shown);
    QPushButton button("Entrar");
    button.show();
    int after = 0;
    connect(&button, &QPushButton::clicked, this, TratarExcecoes([memory] {
        if (memory)
            throw std::bad_alloc();
        throw std::runtime_error("Falha ao entrar");
    }));
    connect(&button, &QPushButton::clicked, this, [&after] { ++after; });
    lumivera::test::DialogWatcher dialogs;
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(dialogs.texts(), QStringList{shown});
    QCOMPARE(dialogs.shown().front().title, QString("Erro"));
    QCOMPARE(after, 1); // the signal went on to its next receiver
    QVERIFY(!button.isDown());
}

void TestTratarExcecoes::argumentsReachTheHandler() {
    QSpinBox box;
    int seen = 0;
    connect(&box, &QSpinBox::valueChanged, this, TratarExcecoes([&seen](int AValue) { seen = AValue; }));
    box.setValue(7);
    QCOMPARE(seen, 7);
}

QTEST_MAIN(TestTratarExcecoes)
#include "tst_tratarexcecoes.moc"
