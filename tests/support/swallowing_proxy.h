// Test support: a TCP proxy on 127.0.0.1 that, once told, swallows the server's answer to one request,
// as a database server that stops answering after login.
#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "tests/support/loopback_relay.h"

namespace dorvik::test {

// Forwards every connection to 127.0.0.1:<targetPort>, byte for byte both
// ways, until a client sends a request containing the armed text: from then on
// nothing the server sends on that connection reaches the client (the
// client's later requests, a cancel included, still reach the server).
class SwallowingProxy {
 public:
  explicit SwallowingProxy(int targetPort);

  int port() const { return relay_.port(); }
  // "127.0.0.1,<port>": the form of the settings' server text.
  std::string serverPort() const { return relay_.serverPort(); }

  // Arms the proxy: the answer to the next requests containing `bytes` is swallowed.
  void swallowAnswerTo(std::string bytes);
  // Arms the proxy the other way: a connection whose client sends `bytes` is
  // closed at once, as by a server that went away mid-statement.
  void cutConnectionAt(std::string bytes);
  // How many connections have had an answer swallowed so far.
  int swallowed() const { return swallowed_.load(); }

 private:
  class Watcher;

  std::shared_ptr<std::string> needle_;
  std::atomic<bool> armed_{false};
  std::atomic<bool> cutting_{false};
  std::atomic<int> swallowed_{0};
  LoopbackRelay relay_;  // last: its thread stops before the members it uses go
};

// SQL text as TDS carries it: UTF-16LE (ASCII text only).
std::string tdsText(const std::string& ascii);

}  // namespace dorvik::test
