// The executor's surroundings for a test: the connection module on a database of its own in the
// suite's cluster, a vendor session at the stand-in, the executor data module and the widgets the
// executor screen hands in (editor, message memo, page control with its two pages).
#pragma once

#include "VendorEnv.h"
#include "executor/EditorSql.h"

#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>

namespace lumivera::test {

struct TelaExecutor {
    TelaExecutor();
    QsciScintilla MemComandoSQL;
    QPlainTextEdit MemMensagem;
    QTabWidget PgcResultados;
    QWidget *TabSaidaDados;
    QWidget *TabMensagem;

    // Runs AText (with the selection from ASelStart to ASelEnd, character offsets, when given).
    void Executar(const QString &AText, int ASelStart = -1, int ASelEnd = -1);
    QStringList Mensagens() const;
    QString PaginaAtiva() const;
};

// Answers every message box that a run shows and remembers its text: clicks the button with the caption
// AResposta ("&Sim", "&Não", "&OK"), or presses Enter on the box's focused button when AResposta is empty.
class Respostas : public QObject {
public:
    explicit Respostas(QString AResposta);
    const QStringList &textos() const { return FTextos; }

private:
    void verificar();
    QString FResposta;
    QStringList FTextos;
    QTimer FTimer;
};

// Makes the database ADatabase (owned by the service account, with a licence row "CT-EXEC"), points
// DMConexao at it (connecting again once the licence table exists), logs a vendor technician in (the session
// key for the audit records) and creates DMExecutorSQL. Call once, from initTestCase.
void prepararExecutor(const QString &ADatabase, QObject *AOwner);

// Runs SQL on the executor's own connection, outside any run (set-up and checks).
void sql(const QString &AText);
QVariant valor(const QString &AText);

// The audit records of this session so far.
QList<AuditRecord> registros();

// Sets the permission level and keeps the session key.
void usarNivel(int ANivel);

// While it lives, DMConexao is connected to ADatabase as a superuser (a customer's service account may
// be one); then it connects again as the service account.
class ComoSuperusuario {
public:
    explicit ComoSuperusuario(QString ADatabase);
    ~ComoSuperusuario();
    ComoSuperusuario(const ComoSuperusuario &) = delete;
    ComoSuperusuario &operator=(const ComoSuperusuario &) = delete;

private:
    QString FDatabase;
};

} // namespace lumivera::test
