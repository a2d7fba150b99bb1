// The executor screen: where the technician writes and runs SQL inside the main window.
#pragma once

#include <QMdiArea>
#include <QPointer>
#include <QWidget>

class TFormExecutorSQL : public QWidget {
    Q_OBJECT
public:
    explicit TFormExecutorSQL(QWidget *AOwner = nullptr);
    // Creates the one instance inside APanel when there is none, then shows it on top.
    static void AbrirTela(QWidget *AObject, QMdiArea *APanel);
};

extern QPointer<TFormExecutorSQL> FormExecutorSQL;
