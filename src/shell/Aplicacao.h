// The application object: the last resort for an exception that leaves an event handler.
#pragma once

#include <QApplication>

class TAplicacao : public QApplication {
    Q_OBJECT
public:
    TAplicacao(int &argc, char **argv);
    bool notify(QObject *AReceiver, QEvent *AEvent) override;
};
