// Windows face of shutdownSocket.
#include <winsock2.h>

#include "platform/socket_drop.h"

namespace dorvik::platform {

void shutdownSocket(std::uintptr_t socket) { (void)::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

}  // namespace dorvik::platform
