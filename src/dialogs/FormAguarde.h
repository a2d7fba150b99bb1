// The modal wait for work that runs elsewhere (a web-service call, a long database command): input to
// the program's windows is held back while they keep painting, the wait cursor shows, and after about a
// second a small window shows the elapsed time and, when the work can be cancelled, "Cancelar".
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class QEventLoop;
class QLabel;
class QWidget;

class TFormAguarde final : public QObject {
public:
    struct TOpcoes {
        QString Texto;                  // what is being waited for, shown before the elapsed time
        std::function<void()> Cancelar; // called on the GUI thread by "Cancelar" or Esc; none: no button
        std::chrono::milliseconds Atraso{1000}; // how long the wait goes unseen but for the cursor
    };

    // Runs AJob on a worker thread and returns when it has ended, rethrowing what it threw. Without a
    // widget application, or off its GUI thread, there is no window to keep alive: AJob runs in place.
    static void Executar(const std::function<void()> &AJob, const TOpcoes &AOpcoes);

    explicit TFormAguarde(TOpcoes AOpcoes);
    ~TFormAguarde() override;

    // Waits modally until Concluir has been called, from any thread (at once if it already was).
    void Aguardar();
    // Whether a wait is under way on the GUI thread: its caller holds what it was doing across it.
    static bool EmEspera() { return FEsperas > 0; }
    void Concluir();

    bool eventFilter(QObject *AObjeto, QEvent *AEvento) override;

private:
    void Atualizar();
    bool DaJanela(QObject *AObjeto) const;

    static inline int FEsperas = 0;
    TOpcoes FOpcoes;
    bool FConcluido = false;
    QEventLoop *FLoop = nullptr;
    QElapsedTimer FRelogio;
    std::unique_ptr<QWidget> FJanela; // top-level, made when it is first shown
    QLabel *LblTempo = nullptr;
};
