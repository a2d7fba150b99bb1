// The modal window a running backup shows: pg_dump's progress lines and a button that stops it.
#pragma once

#include "platform/Process.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

class TFormProgressoBackup : public QDialog {
    Q_OBJECT
public:
    explicit TFormProgressoBackup(QWidget *AOwner);

    // Shows the window until AProcesso ends; "Cancelar", Esc or the frame's close button stop it.
    void Acompanhar(lumivera::platform::Process &AProcesso);

    QLabel *LblAguarde;
    QPlainTextEdit *MemProgresso;
    QPushButton *BtnCancelar;

    void BtnCancelarClick();

protected:
    // The window closes only once the program has ended, so nothing is left running behind it.
    void reject() override;

private:
    lumivera::platform::Process *FProcesso = nullptr;
};
