// The application object: the last resort for an exception that leaves an event handler, and the
// toolkit's own texts in Brazilian Portuguese.
#pragma once

#include <QApplication>
#include <QTranslator>
#include <memory>

class TAplicacao : public QApplication {
    Q_OBJECT
public:
    TAplicacao(int &argc, char **argv);
    bool notify(QObject *AReceiver, QEvent *AEvent) override;

private:
    void CarregarTraducoes();
    std::unique_ptr<QTranslator> FTraducao;
};
