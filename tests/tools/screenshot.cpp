// Drives the real program to the state the README shows and saves a picture of the screen:
// pglumivera-screenshot PG_ENV VENDOR_ENV OUT.png (run under a real X server such as Xvfb).
#include "TestEnv.h"
#include "connection/FormLogin.h"
#include "shell/Aplicacao.h"
#include "shell/FormPrincipal.h"

#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>

namespace {

// Logs in to the real main window with values from the two env files, opens the nodes vendas,
// public and clientes, and saves the primary screen to the third argument. Everything after the
// window is shown runs from timers, which also fire while the modal login form has its own event
// loop: LEntrar polls for the form, types and clicks, then each stage schedules the next. The exit
// code is 0 only when the picture was saved.
QTreeWidgetItem *Filho(QTreeWidget &ALista, QTreeWidgetItem *APai, const QString &ATexto) {
    const int LTotal = APai ? APai->childCount() : ALista.topLevelItemCount();
    for (int i = 0; i < LTotal; ++i) {
        QTreeWidgetItem *LItem = APai ? APai->child(i) : ALista.topLevelItem(i);
        if (LItem->text(0) == ATexto)
            return LItem;
    }
    throw std::runtime_error(("no tree node " + ATexto).toStdString());
}

void DuploClique(QTreeWidget &ALista, QTreeWidgetItem *AItem) {
    ALista.setCurrentItem(AItem);
    // The signal is emitted by hand, so no mouse position is needed. Directly connected slots have
    // run when this returns, and main looks for the node's children straight after.
    Q_EMIT ALista.itemDoubleClicked(AItem, 0);
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pglumivera-screenshot PG_ENV VENDOR_ENV OUT.png\n");
        return 2;
    }
    TAplicacao LAplicacao(argc, argv);
    const QString LPg = QString::fromLocal8Bit(argv[1]), LVendor = QString::fromLocal8Bit(argv[2]);
    const QString LSaida = QString::fromLocal8Bit(argv[3]);
    using lumivera::test::envFileValue;

    TFormPrincipal LJanela;
    FormPrincipal = &LJanela;
    LJanela.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    int LResultado = 1;
    std::function<void()> LEntrar = [&] {
        if (!FormLogin || !FormLogin->isVisible()) {
            // The form is not up yet, so look again in 50 ms.
            QTimer::singleShot(50, LEntrar);
            return;
        }
        QTest::keyClicks(FormLogin->EdtIP, envFileValue(LPg, "PGLUMIVERA_PG_HOST"));
        QTest::keyClicks(FormLogin->EdtPorta, envFileValue(LPg, "PGLUMIVERA_PG_PORT"));
        QTest::keyClicks(FormLogin->LbeLogin, envFileValue(LVendor, "PGLUMIVERA_VENDOR_TECH1_USER"));
        QTest::keyClicks(FormLogin->EdtSenha, envFileValue(LVendor, "PGLUMIVERA_VENDOR_TECH1_PASSWORD"));
        // After the click the modal run ends and the start-up lists the databases.
        QTimer::singleShot(0, FormLogin->BtnEntrar, &QPushButton::click);
        // Filho looks once and throws for a missing node, so the login and the database list must
        // be done within this delay.
        QTimer::singleShot(1500, [&] {
            QTreeWidget &LLista = *LJanela.tvListaBancos;
            QTreeWidgetItem *LVendas = Filho(LLista, nullptr, QStringLiteral("vendas"));
            DuploClique(LLista, LVendas);
            QTreeWidgetItem *LPublico = Filho(LLista, LVendas, QStringLiteral("public"));
            DuploClique(LLista, LPublico);
            DuploClique(LLista, Filho(LLista, LPublico, QStringLiteral("clientes")));
            // Leaves the event loop time to paint what the double-clicks opened before the screen
            // is grabbed.
            QTimer::singleShot(800, [&] {
                const bool LSalvo = QGuiApplication::primaryScreen()->grabWindow(0).save(LSaida);
                LResultado = LSalvo ? 0 : 1;
                QCoreApplication::quit();
            });
        });
    };
    QTimer::singleShot(0, LEntrar);
    LJanela.show();
    QTimer::singleShot(0, &LJanela, &TFormPrincipal::FormShow);
    TAplicacao::exec();
    FormPrincipal = nullptr;
    return LResultado;
}
