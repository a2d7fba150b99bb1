// Waiting for a socket to become readable or writable, the one OS call the database layer needs.
#include "platform/SocketWait.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#include <poll.h>
#endif

namespace lumivera::platform {

bool waitForSocket(long long socket, SocketWait direction, int timeoutMs) {
#ifdef _WIN32
    WSAPOLLFD p{};
    p.fd = static_cast<SOCKET>(socket);
    p.events = static_cast<SHORT>((direction != SocketWait::Write ? POLLRDNORM : 0) |
                                  (direction != SocketWait::Read ? POLLWRNORM : 0));
    return WSAPoll(&p, 1, timeoutMs) != 0;
#else
    pollfd p{};
    p.fd = static_cast<int>(socket);
    p.events = static_cast<short>((direction != SocketWait::Write ? POLLIN : 0) |
                                  (direction != SocketWait::Read ? POLLOUT : 0));
    int rc;
    do {
        rc = poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc != 0;
#endif
}

} // namespace lumivera::platform
