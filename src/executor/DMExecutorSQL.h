// The executor data module: owns the executor's result query and runs the technician's SQL text.
#pragma once

#include <QObject>

class TDMExecutorSQL : public QObject {
    Q_OBJECT
public:
    explicit TDMExecutorSQL(QObject *AOwner = nullptr);
};

extern TDMExecutorSQL *DMExecutorSQL;
