// Test support: a TCP proxy on 127.0.0.1 that records every request a client sends to the SQL Server
// stand-in, so that a test can count round trips and see which statements were sent how often.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_relay.h"

namespace dorvik::test {

// One client request, as read off the wire.
struct TdsRequest {
  enum class Kind { Batch, Rpc, Transaction, Other };
  Kind kind = Kind::Other;
  // RPC: "sp_executesql", "sp_prepare", "sp_execute", "sp_prepexec", "sp_unprepare", or the procedure's name.
  std::string procedure;
  // The statement the request runs: a batch's text, the statement of sp_executesql, sp_prepare and
  // sp_prepexec, and for sp_execute the statement its handle was prepared from.
  std::string sql;
  // Whether the request carried the statement's text; sp_execute names it by its handle only.
  bool textSent = false;
  // The prepared statement's handle: sp_execute's, or the one the server gave back to sp_prepexec
  // and sp_prepare; -1 otherwise.
  long long handle = -1;
  // The values bound to the statement's parameters (after the handle, declarations and statement),
  // integers in decimal and texts as UTF-8; "?" for a type not decoded here.
  std::vector<std::string> values;
};

// Forwards every connection to 127.0.0.1:<targetPort> byte for byte both ways and records the
// requests clients send. It reads plain TDS only: start the stand-in with "--encrypt off".
class TdsRequestLog {
 public:
  explicit TdsRequestLog(int targetPort);

  int port() const { return relay_.port(); }
  // "127.0.0.1,<port>": the form of the settings' server text.
  std::string serverPort() const { return relay_.serverPort(); }

  // The requests recorded so far (logins and pre-logins left out), in the order they were sent.
  std::vector<TdsRequest> requests() const;
  void clear();

 private:
  class Watcher;

  mutable std::mutex mutex_;
  std::vector<TdsRequest> requests_;
  std::size_t shownFrom_ = 0;  // requests() starts here since the last clear()
  LoopbackRelay relay_;        // last: its thread stops before the members it uses go
};

}  // namespace dorvik::test
