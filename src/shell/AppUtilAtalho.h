// The main window's one global shortcut.
#pragma once

#include <QObject>
#include <Qt>
#include <functional>

// Runs AAction with no sender for Alt+Shift+Q (nothing else held) once a database is connected.
void VerificarAtalhoExecutor(const int &AKey, Qt::KeyboardModifiers AShift, Qt::MouseButtons AMouse,
                             const std::function<void(QObject *)> &AAction);
