// Exceptions stop at the edge of the handler that raised them: they never unwind through Qt's frames.
#include "session/TratarExcecoes.h"

#include "dialogs/MessageDialog.h"

void MostrarExcecao(const std::exception &E) {
    TMessageDialog::Error(QString::fromUtf8(E.what()));
}
