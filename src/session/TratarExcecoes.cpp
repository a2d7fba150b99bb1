// Exceptions stop at the edge of the handler that raised them: they never unwind through Qt's frames.
#include "session/TratarExcecoes.h"

#include "dialogs/MessageDialog.h"

#include <new>

void MostrarExcecao(const std::exception &E) {
    // The library's own words ("std::bad_alloc") say nothing to a technician.
    if (dynamic_cast<const std::bad_alloc *>(&E))
        TMessageDialog::Error(QStringLiteral("Memória insuficiente: a ação foi interrompida."));
    else
        TMessageDialog::Error(QString::fromUtf8(E.what()));
}
