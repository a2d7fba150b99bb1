// The backup screen: writes a pg_dump backup of the connected database or of one table.
#pragma once

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

class TFormBackup : public QWidget {
    Q_OBJECT
public:
    explicit TFormBackup(QWidget *AOwner = nullptr);
    // Creates the one instance, framed at the panel's top-left corner; an open one is maximised.
    static void AbrirTela(QWidget *AObject, QMdiArea *APanel);

    QWidget *FFormPrincipal = nullptr;
    // The archive path of a database backup, set by each backup.
    QString FLocalSalvo;

    QGroupBox *GroupBoxPrincipal;
    QLabel *LblCaminho;
    QLineEdit *EditCaminho;
    QToolButton *SpbCaminhoBackup;
    QFrame *PanelButton;
    QPushButton *btnGerarBackup;
    QPushButton *btnFechar;

    void FormShow();
    void SpbCaminhoBackupClick();
    void btnGerarBackupClick();
    void btnFecharClick();

protected:
    void showEvent(QShowEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;

private:
    void CriarComponentes();
    bool FMostrada = false;
};

extern QPointer<TFormBackup> FormBackup;
