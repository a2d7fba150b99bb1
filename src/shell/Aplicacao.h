// The application object: an exception that leaves an event handler is shown, not fatal.
#pragma once

#include <QApplication>

class TAplicacao : public QApplication {
    Q_OBJECT
public:
    TAplicacao(int &argc, char **argv);
    bool notify(QObject *AReceiver, QEvent *AEvent) override;
};
