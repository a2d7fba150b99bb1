// How a screen lives inside the main window's host panel: one instance each, the one shown last on
// top, the backup screen framed and the others filling the panel.
#include "session/TelaHospedada.h"

#include <QApplication>
#include <QEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>

namespace {

// Closes the frame once its form has closed itself (its "X" panel, its "Fechar" button), so that no
// empty frame stays behind; the frame then destroys the form with it.
class TFecharMoldura : public QObject {
public:
    TFecharMoldura(QWidget &AForm, QMdiSubWindow &AMoldura)
        : QObject(&AMoldura)
        , FForm(&AForm)
        , FMoldura(AMoldura) {
        AForm.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override {
        if (AEvent->type() == QEvent::Close)
            QTimer::singleShot(0, &FMoldura, [this] {
                if (FForm && !FForm->isVisible() && FMoldura.isVisible())
                    FMoldura.close();
            });
        return false;
    }

private:
    QPointer<QWidget> FForm;
    QMdiSubWindow &FMoldura;
};

QMdiSubWindow &Moldura(QWidget &AForm) {
    auto *LMoldura = qobject_cast<QMdiSubWindow *>(AForm.parentWidget());
    Q_ASSERT(LMoldura);
    return *LMoldura;
}

// A screen that fills the panel is the one hosted without a frame.
bool Preenchida(const QMdiSubWindow &AMoldura) {
    return AMoldura.windowFlags().testFlag(Qt::FramelessWindowHint);
}

} // namespace

void PrepararPainel(QMdiArea &APanel) {
    APanel.setOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    // Qt's panel filters every key of the program and swallows Ctrl+Tab to cycle its windows. It
    // still follows its own window's activation without that filter.
    qApp->removeEventFilter(&APanel);
}

void HospedarTela(QWidget &AForm, QMdiArea &APanel, TModoTela AModo) {
    const QSize LCliente = AForm.size(); // the design client size, before the frame takes the form
    const Qt::WindowFlags LFlags =
        AModo == TModoTela::Preenchida ? Qt::SubWindow | Qt::FramelessWindowHint : Qt::SubWindow;
    QMdiSubWindow *LMoldura = APanel.addSubWindow(&AForm, LFlags);
    LMoldura->setAttribute(Qt::WA_DeleteOnClose);
    LMoldura->setWindowTitle(AForm.windowTitle());
    new TFecharMoldura(AForm, *LMoldura);
    if (AModo == TModoTela::Preenchida) {
        LMoldura->setWindowState(Qt::WindowMaximized);
    } else {
        LMoldura->resize(LCliente.grownBy(LMoldura->contentsMargins()));
        LMoldura->move(0, 0);
    }
}

void MostrarTela(QWidget &AForm) {
    QMdiSubWindow &LMoldura = Moldura(AForm);
    if (Preenchida(LMoldura))
        LMoldura.showMaximized();
    else
        LMoldura.show();
    AForm.show();
    LMoldura.raise();
    LMoldura.mdiArea()->setActiveSubWindow(&LMoldura);
}

void MaximizarTela(QWidget &AForm) {
    QMdiSubWindow &LMoldura = Moldura(AForm);
    QMdiArea &LPainel = *LMoldura.mdiArea();
    const QList<QMdiSubWindow *> LOrdem = LPainel.subWindowList(QMdiArea::StackingOrder);
    QMdiSubWindow *const LAtiva = LPainel.activeSubWindow();
    // Qt raises and activates the window it maximises: put the panel back as it was.
    LMoldura.showMaximized();
    for (QMdiSubWindow *LJanela : LOrdem)
        LJanela->raise();
    if (LAtiva)
        LPainel.setActiveSubWindow(LAtiva);
}
