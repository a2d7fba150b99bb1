// A screen's key preview: it sees each key pressed inside the screen once, before the focused control.
#include "session/KeyPreview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QList>
#include <QPointer>
#include <algorithm>
#include <utility>

namespace {

// Qt hands a key press to the focused widget of its window (the window itself when nothing in it
// has focus) and then, while it stays unaccepted, to each of that widget's parents, through the
// application's filters every time. Only that first receiver counts as the press.
bool PrimeiroReceptor(const QWidget &AWidget) {
    const QWidget *LJanela = AWidget.window();
    const QWidget *LFoco = LJanela->focusWidget();
    return &AWidget == (LFoco ? LFoco : LJanela);
}

int Profundidade(const QWidget &AWidget) {
    int LNivel = 0;
    for (const QWidget *LPai = AWidget.parentWidget(); LPai; LPai = LPai->parentWidget())
        ++LNivel;
    return LNivel;
}

// The one application filter behind every preview. Qt walks the application's filters by their index
// in its list, and puts a filter installed meanwhile first: one installed by what the key started
// (the wait of a command does so) moves the filter that is acting one place on, and Qt then calls it
// again for the same receiver. And what the key started may move the focus up to a parent that the
// press reaches next. So the press being delivered is remembered from where it was first seen, and its
// later sightings, up the receiver's parents, do not count again. One filter for all previews, so
// that none of them is skipped or called twice when the list moves.
class TPrevisaoTeclas final : public QObject {
public:
    static TPrevisaoTeclas *Instancia() { return FInstancia; }
    static TPrevisaoTeclas &Criada() {
        if (!FInstancia)
            FInstancia = new TPrevisaoTeclas;
        return *FInstancia;
    }
    void Registrar(TKeyPreview &APreview) { FPreviews << &APreview; }
    void Remover(TKeyPreview &APreview) { FPreviews.removeAll(&APreview); }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    TPrevisaoTeclas()
        : QObject(qApp) {
        qApp->installEventFilter(this);
    }
    void Avisar(const QWidget &AReceptor, const QKeyEvent &ATecla);

    static inline QPointer<TPrevisaoTeclas> FInstancia;
    QList<TKeyPreview *> FPreviews;
    // The press being delivered and where it was first seen; forgotten at any other event.
    const QEvent *FEmEntrega = nullptr;
    QPointer<QWidget> FReceptor;
};

bool TPrevisaoTeclas::eventFilter(QObject *AWatched, QEvent *AEvent) {
    const QEvent *LEmEntrega = std::exchange(FEmEntrega, nullptr);
    if (AEvent->type() != QEvent::KeyPress || !AWatched->isWidgetType())
        return false;
    auto *LWidget = static_cast<QWidget *>(AWatched);
    const bool LMesmaTecla =
        AEvent == LEmEntrega && FReceptor && (LWidget == FReceptor || LWidget->isAncestorOf(FReceptor));
    if (LMesmaTecla) {
        FEmEntrega = AEvent;
    } else if (PrimeiroReceptor(*LWidget)) {
        Avisar(*LWidget, *static_cast<QKeyEvent *>(AEvent));
        // Set after the handlers ran: what they waited for went through here meanwhile.
        FEmEntrega = AEvent;
        FReceptor = LWidget;
    }
    return false;
}

void TPrevisaoTeclas::Avisar(const QWidget &AReceptor, const QKeyEvent &ATecla) {
    QList<QPointer<TKeyPreview>> LVeem;
    for (TKeyPreview *LPreview : std::as_const(FPreviews))
        if (&LPreview->Escopo() == &AReceptor || LPreview->Escopo().isAncestorOf(&AReceptor))
            LVeem << LPreview;
    std::stable_sort(LVeem.begin(), LVeem.end(), [](const auto &A, const auto &B) {
        return Profundidade(A->Escopo()) > Profundidade(B->Escopo());
    });
    const int LKey = ATecla.key();
    const Qt::KeyboardModifiers LShift = ATecla.modifiers();
    // A handler may close a screen, and its preview with it.
    for (const QPointer<TKeyPreview> &LPreview : std::as_const(LVeem))
        if (LPreview)
            Q_EMIT LPreview->TeclaPressionada(LKey, LShift);
}

} // namespace

TKeyPreview::TKeyPreview(QWidget &AScope)
    : QObject(&AScope)
    , FScope(AScope) {
    setObjectName(QStringLiteral("KeyPreview"));
    TPrevisaoTeclas::Criada().Registrar(*this);
}

TKeyPreview::~TKeyPreview() {
    if (TPrevisaoTeclas *LPrevisao = TPrevisaoTeclas::Instancia())
        LPrevisao->Remover(*this);
}
