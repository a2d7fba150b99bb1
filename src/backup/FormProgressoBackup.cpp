// The modal window a running backup shows: pg_dump's progress lines and a button that stops it.
#include "backup/FormProgressoBackup.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

// Holds the user in a modal window while a process runs, appending its error lines as they arrive.
// Acompanhar lends the process to the window for one call. Cancelling only asks it to stop; its
// finished signal closes the window.
TFormProgressoBackup::TFormProgressoBackup(QWidget *AOwner)
    : QDialog(AOwner) {
    setObjectName(QStringLiteral("FormProgressoBackup"));
    setWindowTitle(QStringLiteral("Backup"));
    resize(560, 300);
    auto *LColuna = new QVBoxLayout(this);
    LblAguarde = new QLabel(QStringLiteral("Aguarde! Gerando Backup..."), this);
    LblAguarde->setObjectName(QStringLiteral("LblAguarde"));
    MemProgresso = new QPlainTextEdit(this);
    MemProgresso->setObjectName(QStringLiteral("MemProgresso"));
    MemProgresso->setReadOnly(true);
    MemProgresso->setLineWrapMode(QPlainTextEdit::NoWrap);
    BtnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    BtnCancelar->setObjectName(QStringLiteral("BtnCancelar"));
    auto *LBarra = new QHBoxLayout;
    LBarra->addStretch();
    LBarra->addWidget(BtnCancelar);
    LColuna->addWidget(LblAguarde);
    LColuna->addWidget(MemProgresso, 1);
    LColuna->addLayout(LBarra);
    connect(BtnCancelar, &QPushButton::clicked, this, [this] { BtnCancelarClick(); });
}

void TFormProgressoBackup::Acompanhar(lumivera::platform::Process &AProcesso) {
    FProcesso = &AProcesso;
    const auto LLinha = connect(&AProcesso, &lumivera::platform::Process::errorLine, MemProgresso,
                                &QPlainTextEdit::appendPlainText);
    const auto LFim = connect(&AProcesso, &lumivera::platform::Process::finished, this, &QDialog::accept);
    // Connected first, then checked: a process that has already ended would not emit finished
    // again, and exec would never return. The dialog result says nothing about success, since
    // every ending accepts it.
    if (AProcesso.running())
        exec();
    // The process belongs to the caller, so no link to it outlasts this call.
    disconnect(LLinha);
    disconnect(LFim);
    FProcesso = nullptr;
}

void TFormProgressoBackup::BtnCancelarClick() {
    // Null outside Acompanhar, when there is nothing to stop.
    if (FProcesso)
        FProcesso->stop();
}

void TFormProgressoBackup::reject() {
    BtnCancelarClick();
}
