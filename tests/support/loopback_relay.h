// Test support: a TCP relay on 127.0.0.1 that forwards every connection to a server on loopback,
// and lets its owner look at (and hold back) the bytes on the way.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace dorvik::test {

class LoopbackRelay {
 public:
  // What the owner does with one connection's bytes; called on the relay's thread.
  class Watcher {
   public:
    virtual ~Watcher() = default;
    // Bytes the client sent; they always go on to the server.
    virtual void fromClient(const char* data, std::size_t size) = 0;
    // Bytes the server sent; they reach the client only when this returns true.
    virtual bool fromServer(const char* data, std::size_t size) = 0;
    // True once the connection is to be dropped, both ways, as a server that went away.
    virtual bool cut() const { return false; }
  };
  using NewWatcher = std::function<std::unique_ptr<Watcher>()>;

  // Listens on a free port of 127.0.0.1 and relays each connection to 127.0.0.1:<targetPort>,
  // with a watcher of its own made by `newWatcher`. Throws std::runtime_error naming `what`.
  LoopbackRelay(int targetPort, NewWatcher newWatcher, const std::string& what);
  // Stops the relay's thread and closes every connection.
  ~LoopbackRelay();
  LoopbackRelay(const LoopbackRelay&) = delete;
  LoopbackRelay& operator=(const LoopbackRelay&) = delete;

  int port() const { return port_; }
  // "127.0.0.1,<port>": the form of the settings' server text.
  std::string serverPort() const { return "127.0.0.1," + std::to_string(port_); }

 private:
  void serve();

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  int targetPort_ = 0;
  NewWatcher newWatcher_;
  std::thread thread_;
};

}  // namespace dorvik::test
