// The table information screen: a table's definition and the server's sessions, inside the main window.
#pragma once

#include <QMdiArea>
#include <QPointer>
#include <QWidget>

class TFormInformacoesTabela : public QWidget {
    Q_OBJECT
public:
    explicit TFormInformacoesTabela(QWidget *AOwner = nullptr);
    // Creates the one instance inside APanel when there is none, then shows it on top.
    static void AbrirTela(QWidget *AObject, QMdiArea *APanel);
};

extern QPointer<TFormInformacoesTabela> FormInformacoesTabela;
