// The application object: the last resort for an exception that leaves an event handler, of any
// type, which is shown while the program goes on; the toolkit's own texts in Brazilian Portuguese.
#include "DialogWatcher.h"
#include "shell/Aplicacao.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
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
    void standardButtonsSpeakPortuguese_data();
    void standardButtonsSpeakPortuguese();
    void fileDialogSpeaksPortuguese();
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

void TestAplicacao::standardButtonsSpeakPortuguese_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << "Cancelar";
    QTest::newRow("Save") << int(QDialogButtonBox::Save) << "Salvar";
    QTest::newRow("Open") << int(QDialogButtonBox::Open) << "Abrir";
    QTest::newRow("Close") << int(QDialogButtonBox::Close) << "Fechar";
}

void TestAplicacao::standardButtonsSpeakPortuguese() {
    QFETCH(int, button);
    QFETCH(QString, caption);
    const auto kind = static_cast<QDialogButtonBox::StandardButton>(button);
    const QDialogButtonBox box(kind);
    QCOMPARE(box.button(kind)->text().remove('&'), caption);
}

// The toolkit's own file dialog, as the executor and the backup screens show it.
void TestAplicacao::fileDialogSpeaksPortuguese() {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const auto *label = dialog.findChild<QLabel *>("fileNameLabel");
    QVERIFY(label);
    QCOMPARE(label->text().remove('&'), QString("Nome do arquivo:"));
    QStringList buttons;
    for (const QAbstractButton *b : dialog.findChild<QDialogButtonBox *>("buttonBox")->buttons())
        buttons << b->text().remove('&');
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Cancelar", "Salvar"}));
}

int main(int argc, char *argv[]) {
    TAplicacao app(argc, argv);
    TestAplicacao test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_aplicacao.moc"
