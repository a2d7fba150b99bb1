// How a screen lives inside the main window's host panel: one instance each, the one shown last on
// top, the backup screen framed and the others filling the panel.
#pragma once

#include <QMdiArea>
#include <QPointer>
#include <QWidget>

enum class TModoTela {
    Preenchida, // borderless and maximised: covers the whole panel
    Emoldurada, // a sizeable frame with its caption, first at the panel's top-left corner
};

// Makes APanel a host of screens: a screen opened or activated keeps its own state (a maximised one
// does not maximise the next), and Ctrl+Tab is left to the focused screen instead of cycling them.
void PrepararPainel(QMdiArea &APanel);
// Makes AForm a child window of APanel. The form is destroyed once it or its frame is closed.
void HospedarTela(QWidget &AForm, QMdiArea &APanel, TModoTela AModo);
// Shows the hosted form and brings it to the front of its panel; a filling screen fills it again.
void MostrarTela(QWidget &AForm);
// Maximises the hosted form inside its panel, leaving the panel's order and active screen as they are.
void MaximizarTela(QWidget &AForm);

// The screen's one instance: created into AVariavel, owned by AObject's window and hosted in
// APanel, when it is closed. True when it was created by this call.
template <class TForm>
bool CriarTela(QPointer<TForm> &AVariavel, QWidget *AObject, QMdiArea &APanel, TModoTela AModo) {
    if (AVariavel)
        return false;
    AVariavel = new TForm(AObject);
    HospedarTela(*AVariavel, APanel, AModo);
    return true;
}
