// The executor data module: owns the executor's result query and runs the technician's SQL text.
#include "executor/DMExecutorSQL.h"

TDMExecutorSQL *DMExecutorSQL = nullptr;

TDMExecutorSQL::TDMExecutorSQL(QObject *AOwner)
    : QObject(AOwner) {
    setObjectName(QStringLiteral("DMExecutorSQL"));
}
