// The main window: tool strip, database tree, host panel of the embedded screens, the one global
// shortcut, and the start and end of a session.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

class TModulosDados;

class TFormPrincipal : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormPrincipal(QWidget *AParent = nullptr);
    ~TFormPrincipal() override;

    QWidget *PnlMenuAcoes;
    QToolButton *BtnAbrirExecutorSQL;
    QLabel *LblNomeBancoConectado;
    QTreeWidget *tvListaBancos;
    QMdiArea *PnlExecutor;
    QStatusBar *StatusBar1;
    QMenu *pmListaBancos;
    QAction *MnuInfosTabela;
    QAction *MnuGerarBackup;

    void FormCreate();
    // Run by the program entry once the window is on screen: the login, then the databases.
    void FormShow();
    void FormDestroy();
    void FormKeyDown(int AKey, Qt::KeyboardModifiers AShift);
    void tvListaBancosChange();
    void tvListaBancosDblClick();
    void BtnAbrirExecutorSQLClick(QObject *ASender);
    void MnuInfosTabelaClick();
    void MnuGerarBackupClick();

protected:
    // The tree's mouse: what a right-click and a click beside the nodes do.
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void CriarComponentes();
    std::unique_ptr<TModulosDados> FModulos;
};

extern TFormPrincipal *FormPrincipal;
