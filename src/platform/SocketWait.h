// Waiting for a socket to become readable or writable, the one OS call the database layer needs.
#pragma once

namespace lumivera::platform {

// ReadOrWrite: while sending, a peer that is itself blocked sending to us reads nothing more until
// we take its data in.
enum class SocketWait { Read, Write, ReadOrWrite };

// True when the socket is ready (or has failed, which the caller then reads), false on timeout.
bool waitForSocket(long long socket, SocketWait direction, int timeoutMs);

} // namespace lumivera::platform
