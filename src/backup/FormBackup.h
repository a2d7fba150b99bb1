// The backup screen: writes a pg_dump backup of the connected database or of one table.
#pragma once

#include <QMdiArea>
#include <QPointer>
#include <QWidget>

class TFormBackup : public QWidget {
    Q_OBJECT
public:
    explicit TFormBackup(QWidget *AOwner = nullptr);
    // Creates the one instance, framed at the panel's top-left corner; an open one is maximised.
    static void AbrirTela(QWidget *AObject, QMdiArea *APanel);

    QWidget *FFormPrincipal = nullptr;
};

extern QPointer<TFormBackup> FormBackup;
