// Writing to a socket whose peer has hung up: an error of that write, never the end of the process.
#include "platform/BrokenPipe.h"

#include <csignal>

namespace lumivera::platform {

void ignoreBrokenPipe() {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

} // namespace lumivera::platform
