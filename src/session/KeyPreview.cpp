// A screen's key preview: it sees each key pressed inside the screen once, before the focused control.
#include "session/KeyPreview.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

// Qt hands a key press to the focused widget of its window (the window itself when nothing in it
// has focus) and then, while it stays unaccepted, to each of that widget's parents, through the
// application's filters every time. Only that first receiver counts as the press.
bool PrimeiroReceptor(const QWidget &AWidget) {
    const QWidget *LJanela = AWidget.window();
    const QWidget *LFoco = LJanela->focusWidget();
    return &AWidget == (LFoco ? LFoco : LJanela);
}

} // namespace

TKeyPreview::TKeyPreview(QWidget &AScope)
    : QObject(&AScope)
    , FScope(AScope) {
    setObjectName(QStringLiteral("KeyPreview"));
    qApp->installEventFilter(this);
}

TKeyPreview::~TKeyPreview() {
    qApp->removeEventFilter(this);
}

bool TKeyPreview::eventFilter(QObject *AWatched, QEvent *AEvent) {
    if (AEvent->type() == QEvent::KeyPress && AWatched->isWidgetType()) {
        const auto *LWidget = static_cast<QWidget *>(AWatched);
        if ((LWidget == &FScope || FScope.isAncestorOf(LWidget)) && PrimeiroReceptor(*LWidget)) {
            const auto *LTecla = static_cast<QKeyEvent *>(AEvent);
            Q_EMIT TeclaPressionada(LTecla->key(), LTecla->modifiers());
        }
    }
    return false;
}
