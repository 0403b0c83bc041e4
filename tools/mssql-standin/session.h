// One client connection: PRELOGIN, LOGIN7, then SQL batches, RPC requests and attention signals.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalog.h"
#include "executor.h"
#include "prelogin.h"
#include "tls_context.h"
#include "packet.h"

namespace standin {

struct ServerSettings {
  ServerIdentity identity;
  // Accepted logins; when empty every login is accepted.
  std::vector<std::pair<std::string, std::string>> logins;
  // TLS: what PRELOGIN offers, and the certificate (needed unless encrypt is Off).
  EncryptMode encrypt = EncryptMode::Off;
  std::shared_ptr<TlsContext> tls;
  // A client has this long from connecting to logging in; then it is dropped.
  int loginTimeoutSeconds = 30;
  // Sessions served at once; a few more clients are told so (17809), further ones are closed.
  std::size_t maxConnections = 256;
  // Translated batches and prepared statements each session keeps for reuse; 0 keeps none.
  std::size_t statementCache = kDefaultStatementCache;
  // The newest TDS version served (0x71 to 0x74): a newer client is answered in this one, as an older SQL Server would.
  std::uint8_t highestTds = 0x74;
};

// How the server hands a connection over.
struct ConnectionTerms {
  int spid = 0;
  bool overLimit = false;  // every slot is taken: the login is refused with SQL Server's 17809
};

// Serves the connection on fd until the client leaves or sends something
// malformed; never throws. The caller owns and closes fd.
void serveConnection(int fd, Catalog& catalog, const ServerSettings& settings, ConnectionTerms terms);

// Handles one already-read client message, for tests of the message handling
// without a socket: returns the response payload (type 4), empty if none.
class SessionCore {
 public:
  SessionCore(Catalog& catalog, const ServerSettings& settings, int spid);
  // status is the first packet's status byte (the reset-connection flags).
  // Throws ProtocolError when the connection must be closed; after login a
  // request the server cannot take is answered with an error instead.
  std::string handle(std::uint8_t type, const std::string& payload, std::uint8_t status = 0);
  bool loggedIn() const { return loggedIn_; }
  bool closing() const { return closing_; }
  std::size_t packetSize() const { return packetSize_; }
  // The TDS version agreed at login (7.4 before it).
  const TdsVersion& tds() const { return tds_; }
  // The encryption agreed in PRELOGIN.
  const Negotiated& negotiated() const { return negotiated_; }
  // The connection is TLS from its first byte (TDS 8.0): PRELOGIN negotiates nothing more.
  void setTlsFromStart() { tlsFromStart_ = true; }
  // A client refused for not encrypting started TLS after all: the whole session is encrypted.
  void encryptAfterAll() { negotiated_.use = Encryption::Session; }
  // Logins are refused with 17809: every slot is taken.
  void refuseLogins() { refuseLogins_ = true; }
  // Stops the running request (from another thread; the client cancelled or left).
  void interrupt() { executor_.interrupt(); }
  // Before each request: forgets the last cancel.
  void clearInterrupt() { executor_.clearInterrupt(); }
  // What the session's statement caches saved.
  Executor::Work work() const { return executor_.work(); }

 private:
  std::string login(const std::string& payload);
  void request(PacketType type, const std::string& payload, std::uint8_t status, TokenWriter& w);
  void rpc(const std::string& payload, TokenWriter& w);
  ProcedureOutcome callProcedure(const RpcRequest& r, TokenWriter& w);
  void transactionManager(const std::string& payload, TokenWriter& w);

  Catalog& catalog_;
  const ServerSettings& settings_;
  Executor executor_;
  bool preLoginSeen_ = false;
  bool tlsFromStart_ = false;
  bool refuseLogins_ = false;
  Negotiated negotiated_;
  bool loggedIn_ = false;
  bool closing_ = false;
  std::size_t packetSize_ = 4096;
  TdsVersion tds_;
  std::vector<std::string> outputNames_;  // of the last call's parameters, for its RETURNVALUE tokens
  std::vector<std::pair<std::string, std::string>> prepared_;  // handle -> (declarations, text) of sp_prepare
};

}  // namespace standin
