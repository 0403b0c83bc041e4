// Listening, accepting and the connection threads.
#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace standin {
namespace {

// Connections beyond the limit that still get SQL Server's refusal (17809) before the close.
constexpr std::size_t kRefusalSlots = 8;

}  // namespace

// Resolves the host and port, then binds and listens (backlog 64) on the first address that works.
// It then reads back the port actually bound, which differs from the one asked for when port is 0,
// and opens the wake pipe that stop() writes to.
Server::Server(const std::string& host, std::uint16_t port, Catalog& catalog, ServerSettings settings)
    : catalog_(catalog), settings_(std::move(settings)) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    throw std::runtime_error("cannot resolve " + host + ": " + gai_strerror(rc));
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, freeaddrinfo);
  // Holds the error text of the last failed bind or listen; it stays "no address" when every
  // socket() call fails.
  std::string why = "no address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    const int one = 1;
    // Lets a restarted server bind again while old connections to the port linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 64) == 0) {
      listenFd_ = fd;
      break;
    }
    why = std::strerror(errno);
    ::close(fd);
  }
  if (listenFd_ < 0) throw std::runtime_error("cannot listen on " + host + ":" + service + ": " + why);
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &len);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  int pipeFds[2];
  // The pipe is non-blocking, so stop() cannot hang on a full pipe. On failure the listening
  // socket is closed here, because a throwing constructor never runs the destructor.
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(listenFd_);
    throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
  }
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
}

// stop() ends run(), and reapFinished(true) shuts down and joins every connection thread, before
// the descriptors they might still poll are closed.
Server::~Server() {
  stop();
  reapFinished(true);
  if (listenFd_ >= 0) ::close(listenFd_);
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

void Server::stop() {
  const char c = 1;
  // The write result is ignored: if the pipe is full, a wake byte is already pending.
  [[maybe_unused]] const auto n = ::write(wakeWrite_, &c, 1);
}

// Unlinks the connections to end while holding the mutex, then joins and closes them after
// releasing it, so the lock is held only while the list changes.
void Server::reapFinished(bool all) {
  std::list<std::unique_ptr<Connection>> done;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (all || (*it)->finished) {
        // Wakes a thread blocked in recv; its session then ends.
        if (all) ::shutdown((*it)->fd, SHUT_RDWR);
        done.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : done) {
    // Each descriptor is closed only after its thread has been joined, so no thread can use a
    // number that has been closed and reused.
    if (c->thread.joinable()) c->thread.join();
    ::close(c->fd);
  }
}

void Server::run() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    // The one-second timeout lets finished connections be reaped even when no client connects.
    const int rc = ::poll(fds, 2, 1000);
    if (rc < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) break;
    reapFinished(false);
    if (rc <= 0 || (fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    bool overLimit = false;
    {
      std::lock_guard lock(mutex_);
      // A few clients beyond the limit are told why they cannot log in; further ones are just closed.
      if (connections_.size() >= settings_.maxConnections + kRefusalSlots) {
        ::close(fd);
        continue;
      }
      // With maxConnections 10, a client arriving while 10 to 17 connections are listed is served
      // as over the limit. At 18 it is closed at once.
      overLimit = connections_.size() >= settings_.maxConnections;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto conn = std::make_unique<Connection>();
    conn->fd = fd;
    Connection* raw = conn.get();
    const int spid = nextSpid_++;
    // Session ids wrap back to 51 after 32000.
    if (nextSpid_ > 32000) nextSpid_ = 51;
    {
      std::lock_guard lock(mutex_);
      connections_.push_back(std::move(conn));
      // raw stays valid in the thread: the list owns the Connection until reapFinished removes it,
      // and reapFinished joins the thread before the Connection is destroyed.
      raw->thread = std::thread([this, raw, spid, overLimit] {
        serveConnection(raw->fd, catalog_, settings_, ConnectionTerms{spid, overLimit});
        // The slot is free before the client can see the close and come again.
        raw->finished = true;
        // The client learns at once that the session is over; the descriptor is closed when the thread is reaped.
        ::shutdown(raw->fd, SHUT_RDWR);
      });
    }
  }
  reapFinished(true);
}

}  // namespace standin
