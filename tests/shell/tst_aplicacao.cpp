// The application object as the last resort: an exception that leaves an event handler, of any type,
// is shown and the program goes on.
#include "DialogWatcher.h"
#include "shell/Aplicacao.h"

#include <QTest>
#include <stdexcept>

namespace {

// Raises what it was told to from its own event handler.
class TLancador : public QObject {
public:
    std::function<void()> Lancar;

protected:
    bool event(QEvent *AEvent) override {
        if (AEvent->type() == QEvent::User)
            Lancar();
        return QObject::event(AEvent);
    }
};

} // namespace

class TestAplicacao : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void escapedExceptionIsShown_data();
    void escapedExceptionIsShown();
};

void TestAplicacao::escapedExceptionIsShown_data() {
    QTest::addColumn<bool>("standard");
    QTest::addColumn<QString>("shown");
    QTest::newRow("std::exception") << true << "Falha no evento";
    QTest::newRow("any other type") << false << "Erro desconhecido.";
}

void TestAplicacao::escapedExceptionIsShown() {
    QFETCH(bool, standard);
    QFETCH(QString, shown);
    TLancador thrower;
    thrower.Lancar = [standard] {
        if (standard)
            throw std::runtime_error("Falha no evento");
        throw 42;
    };
    lumivera::test::DialogWatcher dialogs;
    QEvent event(QEvent::User);
    QVERIFY(!QCoreApplication::sendEvent(&thrower, &event));
    QCOMPARE(dialogs.texts(), QStringList{shown});
}

int main(int argc, char *argv[]) {
    TAplicacao app(argc, argv);
    TestAplicacao test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_aplicacao.moc"
