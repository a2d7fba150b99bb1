// Writing to a socket whose peer has hung up: an error of that write, never the end of the process.
#pragma once

namespace lumivera::platform {

// Where the OS signals a write to a closed socket (SIGPIPE), ignores that signal process-wide, so
// that the write fails with an error the caller reports. Elsewhere it does nothing.
void ignoreBrokenPipe();

} // namespace lumivera::platform
