// Where the program's file dialogs start.
#pragma once

#include <QString>

namespace lumivera::platform {

// The folder a file dialog opens in first: the root of the system drive is not the place for a
// technician's scripts outside Windows, so it is the user's home folder on every system.
QString defaultDialogFolder();

} // namespace lumivera::platform
