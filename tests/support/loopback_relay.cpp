// LoopbackRelay: one poll() loop over the listener and every client/server socket pair.
#include "tests/support/loopback_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace dorvik::test {
namespace {

// One relayed connection: the accepted client socket, the socket to the target, and the watcher
// made for it.
struct Pair {
  int client = -1, server = -1;
  std::unique_ptr<LoopbackRelay::Watcher> watcher;
};

// Returns -1 when the socket or the connect fails, closing the socket, so the caller can close the
// client.
int connectTo(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (s >= 0) ::close(s);
    return -1;
  }
  return s;
}

// Loops over partial sends. MSG_NOSIGNAL turns a write to a closed socket into an error instead of
// SIGPIPE; an error or a zero write returns false.
bool sendAll(int s, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(s, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

// sin_port stays 0 from a{}, so bind picks a free port, which getsockname then reads back into
// `a`.
LoopbackRelay::LoopbackRelay(int targetPort, NewWatcher newWatcher, const std::string& what)
    : targetPort_(targetPort), newWatcher_(std::move(newWatcher)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error(what + " cannot listen on 127.0.0.1");
  }
  port_ = ntohs(a.sin_port);
  // The thread starts last, after the listener, the wake pipe and port_ are ready, since serve()
  // uses them.
  thread_ = std::thread([this] { serve(); });
}

LoopbackRelay::~LoopbackRelay() {
  // One byte on the wake pipe ends serve()'s loop. The join comes before closing the descriptors
  // the thread still polls.
  [[maybe_unused]] const ssize_t w = ::write(wake_[1], "x", 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void LoopbackRelay::serve() {
  std::vector<Pair> pairs;
  std::vector<char> buffer(65536);
  for (;;) {
    // Rebuilt each round: index 0 is the wake pipe and index 1 the listener, then pair i has its
    // client at 2+2i and its server at 3+2i, so pair 1 uses 4 and 5.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Pair& p : pairs) {
      fds.push_back({p.client, POLLIN, 0});
      fds.push_back({p.server, POLLIN, 0});
    }
    // poll waits with no timeout; a failed poll, such as one broken by EINTR, just polls again.
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    // Any event on the wake pipe ends the loop, and the pairs still open are then closed below.
    if (fds[0].revents != 0) break;
    // Only the pairs polled above have entries in `fds`; a pair accepted now waits for the next round.
    const std::size_t polled = pairs.size();
    if (fds[1].revents & POLLIN) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      const int server = client >= 0 ? connectTo(targetPort_) : -1;
      // A pair is kept only when both sides are connected, each with a fresh watcher.
      if (server >= 0) pairs.push_back(Pair{client, server, newWatcher_()});
      else if (client >= 0) ::close(client);
    }
    std::vector<bool> closed(pairs.size(), false);
    for (std::size_t i = 0; i < polled; ++i) {
      Pair& p = pairs[i];
      // Any event, including a hang-up or an error, leads to recv, which then returns 0 or -1 and
      // closes the pair.
      if (fds[2 + 2 * i].revents != 0) {
        const ssize_t n = ::recv(p.client, buffer.data(), buffer.size(), 0);
        if (n <= 0 || !sendAll(p.server, buffer.data(), static_cast<std::size_t>(n))) closed[i] = true;
        else p.watcher->fromClient(buffer.data(), static_cast<std::size_t>(n));
        // cut() is asked only after bytes from the client have passed, so a cut shows once the
        // client sends again.
        if (!closed[i] && p.watcher->cut()) closed[i] = true;
      }
      if (fds[3 + 2 * i].revents != 0 && !closed[i]) {
        const ssize_t n = ::recv(p.server, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
          closed[i] = true;
        } else if (p.watcher->fromServer(buffer.data(), static_cast<std::size_t>(n)) &&
                   !sendAll(p.client, buffer.data(), static_cast<std::size_t>(n))) {
          closed[i] = true;
        }
      }
    }
    // The pairs that stay open are moved, because each owns its watcher through a unique_ptr.
    std::vector<Pair> open;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (closed[i]) {
        ::close(pairs[i].client);
        ::close(pairs[i].server);
      } else {
        open.push_back(std::move(pairs[i]));
      }
    }
    pairs = std::move(open);
  }
  // After the wake-up, every connection still open is closed on this thread.
  for (const Pair& p : pairs) {
    ::close(p.client);
    ::close(p.server);
  }
}

}  // namespace dorvik::test
