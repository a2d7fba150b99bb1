// The login screen: server, port, vendor user name and password; the vendor service accepts the
// technician, the session is stored and the connection is pointed at the server.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

class TFormLogin : public QDialog {
    Q_OBJECT
public:
    explicit TFormLogin(QWidget *AOwner = nullptr);

    // Shows the screen modally; it is destroyed when the modal run ends, by any path. True when it
    // ended with a login, false when the technician left, which ends the program.
    static bool AbrirTela();

    QWidget *PnlGeral;
    QWidget *PnEsquerdo;
    QLabel *ImgLumivera;
    QLabel *Label2;
    QWidget *PnlDireito;
    QLabel *Label4;
    QLineEdit *EdtIP;
    QLabel *Label3;
    QLineEdit *EdtPorta;
    QLabel *LbeLoginLabel;
    QLineEdit *LbeLogin;
    QLabel *Label1;
    QLineEdit *EdtSenha;
    QWidget *PnlBotoes;
    QPushButton *BtnEntrar;
    QPushButton *BtnSair;

    void BtnEntrarClick();
    void BtnSairClick();

    void done(int AResult) override;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    void CriarComponentes();
};

extern QPointer<TFormLogin> FormLogin;
