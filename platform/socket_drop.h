// Ending a network connection at once, for a peer that is not waited for any more.
#pragma once
#include <cstdint>

namespace dorvik::platform {

// Shuts both directions of a connected socket down: the peer sees the
// connection end, and whatever still tries to write on it fails at once
// instead of waiting. The socket stays open; its owner closes it.
void shutdownSocket(std::uintptr_t socket);

}  // namespace dorvik::platform
