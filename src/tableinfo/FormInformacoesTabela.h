// The table information screen: a table's definition and the server's sessions, inside the main window.
#pragma once

#include <QLabel>
#include <QList>
#include <QMdiArea>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QWidget>

class QTimer;
class TDataSource;

class TFormInformacoesTabela : public QWidget {
    Q_OBJECT
public:
    explicit TFormInformacoesTabela(QWidget *AOwner = nullptr);
    // Creates the one instance inside APanel when there is none and shows the definition of the
    // table chosen in AObject's tree, then shows the screen on top.
    static void AbrirTela(QWidget *AObject, QMdiArea *APanel);

    QTabWidget *PgcMenus;
    QWidget *TabDashboard;
    QWidget *PnlAtividadeBancoDados;
    QWidget *Panel3;
    QLabel *Label3;
    QTableView *DbgSessoes;
    QWidget *TabSQL;
    QTextEdit *MemEstruturaDDL;
    QPushButton *PnlFechar;
    TDataSource *DscSessoes;
    QList<QPixmap> Ilimagens;
    // Refreshes the sessions every few seconds while the "Dashboard" page is the current one.
    QTimer *TmrSessoes;

    void FormCreate();
    void FormClose();
    void PgcMenusChange();
    void DbgSessoesDblClick();
    void DbgSessoesDrawColumnCell(QPainter &ACanvas, const QRect &ARect, const QModelIndex &ACelula);
    void PnlFecharClick();
    void TmrSessoesTimer();

protected:
    void closeEvent(QCloseEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    void CriarComponentes();

    QSet<int> FRaizesBloqueio;
};

extern QPointer<TFormInformacoesTabela> FormInformacoesTabela;
