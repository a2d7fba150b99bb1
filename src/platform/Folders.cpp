// Where the program's file dialogs start.
#include "platform/Folders.h"

#include <QDir>

namespace lumivera::platform {

QString defaultDialogFolder() {
    return QDir::homePath();
}

} // namespace lumivera::platform
