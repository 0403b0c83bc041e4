// POSIX face of shutdownSocket.
#include <sys/socket.h>

#include "platform/socket_drop.h"

namespace dorvik::platform {

void shutdownSocket(std::uintptr_t socket) { (void)::shutdown(static_cast<int>(socket), SHUT_RDWR); }

}  // namespace dorvik::platform
