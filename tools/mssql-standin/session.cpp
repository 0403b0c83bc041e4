// The per-connection protocol state machine.
#include "session.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>

#include "attention_watcher.h"
#include "byte_io.h"
#include "channel.h"
#include "login7.h"
#include "packet.h"
#include "prelogin.h"
#include "rpc_reader.h"
#include "sql_error.h"
#include "text.h"
#include "token_writer.h"

namespace standin {

SessionCore::SessionCore(Catalog& catalog, const ServerSettings& settings, int spid)
    : catalog_(catalog), settings_(settings), executor_(catalog, settings.identity, spid, settings.statementCache) {
  executor_.setProcedureRunner([this](const RpcRequest& r, TokenWriter& w) { return callProcedure(r, w); });
}

namespace {

// ALL_HEADERS (TDS 7.2 on): u32 total length (including itself), then headers of u32 length,
// u16 type, data. Type 2 carries the transaction descriptor (u64) and the count
// of outstanding requests (u32).
std::uint64_t transactionOf(std::string_view payload, const TdsVersion& tds) {
  if (!tds.has72()) return 0;  // older clients name no transaction
  ByteReader r(payload);
  const std::uint32_t total = r.u32le();
  if (total < 4 || total > payload.size()) throw ProtocolError("ALL_HEADERS length outside the message");
  ByteReader headers(payload.substr(4, total - 4));
  std::uint64_t descriptor = 0;
  while (!headers.atEnd()) {
    const std::uint32_t length = headers.u32le();
    if (length < 6) throw ProtocolError("header shorter than its own fields");
    const std::uint16_t type = headers.u16le();
    ByteReader data(headers.take(length - 6));
    if (type == 2) descriptor = data.u64le();
  }
  return descriptor;
}

std::string descriptorText(std::uint64_t d) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(d));
  return buf;
}

// A transaction name in a transaction-manager request: u8 length in bytes, UTF-16LE.
std::string transactionName(ByteReader& r) {
  const std::uint8_t bytes = r.u8();
  return utf16leToUtf8(r.take(bytes));
}

// The parameter names of an sp_executesql or sp_prepare declaration ("@a int, @b decimal(9,2) output").
std::vector<std::string> declaredNames(const std::string& declarations) {
  std::vector<std::string> names;
  int depth = 0;
  bool start = true;
  for (std::size_t i = 0; i < declarations.size(); ++i) {
    const char c = declarations[i];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) start = true;
    if (start && c == '@') {
      std::size_t end = i + 1;
      while (end < declarations.size() && (std::isalnum(static_cast<unsigned char>(declarations[end])) != 0 ||
                                           declarations[end] == '_' || declarations[end] == '@' || declarations[end] == '#' ||
                                           static_cast<unsigned char>(declarations[end]) >= 0x80))
        ++end;
      names.push_back(declarations.substr(i, end - i));
      start = false;
    }
  }
  return names;
}

}  // namespace

std::string SessionCore::handle(std::uint8_t type, const std::string& payload, std::uint8_t status) {
  if (!loggedIn_) {
    if (type == static_cast<std::uint8_t>(PacketType::PreLogin) && !preLoginSeen_) {
      preLoginSeen_ = true;
      const PreLoginRequest request = parsePreLogin(payload);
      // Inside TLS from the first byte there is nothing left to agree on; without a certificate there is no TLS.
      const EncryptMode mode = settings_.tls ? settings_.encrypt : EncryptMode::Off;
      negotiated_ = tlsFromStart_ ? Negotiated{kEncryptNotSupported, Encryption::None} : negotiateEncryption(mode, request.encryption);
      return preLoginResponse(negotiated_.answer);
    }
    if (type == static_cast<std::uint8_t>(PacketType::Login7)) return login(payload);
    throw ProtocolError("expected PRELOGIN or LOGIN7");
  }
  TokenWriter w(settings_.identity.serverName, tds_);
  const auto kind = static_cast<PacketType>(type);
  if (kind == PacketType::Attention) {
    // Requests run to completion before the next message is read, so there is nothing left to cancel.
    w.done(kDone, kDoneAttention, 0, 0);
    return w.take();
  }
  try {
    request(kind, payload, status, w);
  } catch (const SqlError& e) {
    w.error(e);
    w.done(kDone, kDoneError, 0, 0);
  } catch (const ProtocolError& e) {
    // The whole message arrived, so it can be answered: the session goes on.
    w.error(SqlError(4002, 16, 1, std::string("The incoming tabular data stream (TDS) protocol stream is incorrect: ") + e.what() + "."));
    w.done(kDone, kDoneError, 0, 0);
  }
  return w.take();
}

void SessionCore::request(PacketType kind, const std::string& payload, std::uint8_t status, TokenWriter& w) {
  if (kind != PacketType::SqlBatch && kind != PacketType::Rpc && kind != PacketType::TransactionManager) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(kind));
    throw ProtocolError(std::string("a message of type ") + hex + " is not a request this server takes after login");
  }
  // A request names the transaction it belongs to; one the server no longer has cannot be resumed.
  const std::uint64_t descriptor = transactionOf(payload, tds_);
  if (descriptor != 0 && descriptor != executor_.transactionDescriptor())
    throw SqlError(3971, 16, 1, "The server failed to resume the transaction. Desc:" + descriptorText(descriptor) + ".");
  if ((status & (kStatusResetConnection | kStatusResetConnectionSkipTran)) != 0)
    executor_.resetSession(w, (status & kStatusResetConnectionSkipTran) != 0);
  switch (kind) {
    case PacketType::SqlBatch: {
      const std::string sql = parseSqlBatch(payload, tds_.has72());
      executor_.runBatch(sql, w, false);
      w.finishBatch();
      return;
    }
    case PacketType::Rpc: return rpc(payload, w);
    default: return transactionManager(payload, w);
  }
}

// Transaction-manager request: ALL_HEADERS, u16 request type, then
//   5 begin: u8 isolation level, name
//   7 commit / 8 rollback: name, u8 flags; flag 0x01 begins a new transaction: u8 isolation level, name
//   9 save: name
void SessionCore::transactionManager(const std::string& payload, TokenWriter& w) {
  ByteReader r(payload);
  if (tds_.has72()) r.skip(r.u32le() - 4);
  const std::uint16_t request = r.u16le();
  switch (request) {
    case 5:
      r.u8();  // isolation level: every transaction here reads committed data
      executor_.beginTransaction(w, transactionName(r));
      break;
    case 7:
    case 8: {
      const std::string name = r.atEnd() ? std::string() : transactionName(r);
      const std::uint8_t flags = r.atEnd() ? 0 : r.u8();
      if (request == 7) executor_.commitTransaction(w);
      else executor_.rollbackTransaction(w, name);
      if ((flags & 0x01) != 0) {
        r.u8();
        executor_.beginTransaction(w, r.atEnd() ? std::string() : transactionName(r));
      }
      break;
    }
    case 9: executor_.saveTransaction(transactionName(r)); break;
    default:
      throw SqlError(8524, 16, 1, "Distributed transactions (transaction-manager request " + std::to_string(request) + ") are not supported by this server.");
  }
  w.done(kDone, kDoneFinal, 0, 0);
}

std::string SessionCore::login(const std::string& payload) {
  const Login7 l = parseLogin7(payload);
  // The answer and everything after it take the shapes of the version agreed here.
  tds_ = TdsVersion::negotiate(l.tdsVersion, settings_.highestTds);
  TokenWriter w(settings_.identity.serverName, tds_);
  auto refuse = [&](std::vector<SqlError> errors) {
    for (const SqlError& e : errors) w.error(e);
    w.done(kDone, kDoneError, 0, 0);
    closing_ = true;
    return w.take();
  };
  const SqlError loginFailed(18456, 14, 1, "Login failed for user '" + l.userName + "'.");
  if (negotiated_.use == Encryption::Refused) {
    return refuse({SqlError(18456, 14, 1, "Login failed for user '" + l.userName + "'. Reason: the server requires encryption and the client sent its login unencrypted.")});
  }
  if (refuseLogins_) {
    return refuse({SqlError(17809, 20, 1, "Could not connect because the maximum number of '" + std::to_string(settings_.maxConnections) +
                                              "' user connections has already been reached. The system administrator can use sp_configure to increase the maximum value. The connection has been closed.")});
  }
  if (!settings_.logins.empty()) {
    bool ok = false;
    for (const auto& [name, password] : settings_.logins) {
      // Login names compare without regard to case; passwords exactly.
      if (lowerText(name) == lowerText(l.userName) && password == l.password) ok = true;
    }
    if (!ok) return refuse({loginFailed});
  }
  const std::string wanted = l.database.empty() ? "master" : l.database;
  try {
    executor_.useDatabase(wanted);
  } catch (const SqlError&) {
    return refuse({SqlError(4060, 11, 1, "Cannot open database \"" + wanted + "\" requested by the login. The login failed."), loginFailed});
  }
  packetSize_ = l.packetSize == 0 ? 4096 : std::clamp<std::size_t>(l.packetSize, 512, 32767);
  w.envChange(1, executor_.database(), "master");
  w.info(5701, 2, "Changed database context to '" + executor_.database() + "'.");
  w.envChangeCollation();
  w.envChange(2, "us_english", "");
  w.info(5703, 1, "Changed language setting to us_english.");
  w.loginAck("mssql-standin");
  w.envChange(4, std::to_string(packetSize_), std::to_string(packetSize_));
  w.done(kDone, kDoneFinal, 0, 0);
  loggedIn_ = true;
  return w.take();
}

// One call of a system procedure, by RPC or by EXEC in SQL text: runs it and
// gives the new values of its output parameters (the handle of sp_prepare and
// sp_prepexec, the statement's parameters of sp_executesql and the others).
ProcedureOutcome SessionCore::callProcedure(const RpcRequest& r, TokenWriter& w) {
  ProcedureOutcome outcome;
  outcome.outputs.resize(r.parameters.size());
  auto textParam = [&](std::size_t i) -> std::string {
    if (i >= r.parameters.size() || r.parameters[i].value.kind != Cell::Kind::Text) return {};
    return r.parameters[i].value.text;
  };
  // sp_executesql takes its statement and declarations only as Unicode texts (214, as SQL Server).
  auto requireUnicode = [&](std::size_t i, const char* name) {
    if (i >= r.parameters.size()) return;
    const RpcParameter& p = r.parameters[i];
    if (p.value.kind != Cell::Kind::Null && !(p.value.kind == Cell::Kind::Text && p.type.isUnicode()))
      throw SqlError(214, 16, 2, std::string("Procedure expects parameter '") + name + "' of type 'ntext/nchar/nvarchar'.");
  };
  // The statement's parameters from index from on; one sent without a name
  // takes the name declared at its position, as SQL Server binds them.
  std::size_t firstValue = r.parameters.size();
  std::vector<std::string> declared;
  auto values = [&](std::size_t from, const std::string& declarations, const std::string& sql) {
    firstValue = std::min(from, r.parameters.size());
    declared = declaredNames(declarations);
    std::vector<RpcParameter> out(r.parameters.begin() + static_cast<long>(firstValue), r.parameters.end());
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i].name.empty()) out[i].name = i < declared.size() ? declared[i] : "@P" + std::to_string(i + 1);
    }
    for (const std::string& d : declared) {
      const bool given = std::any_of(out.begin(), out.end(), [&](const RpcParameter& p) { return lowerText(p.name) == lowerText(d); });
      if (!given)
        throw SqlError(8178, 16, 1, "The parameterized query '(" + declarations + ")" + sql.substr(0, 100) + "' expects the parameter '" + d +
                                        "', which was not supplied.");
    }
    return out;
  };
  std::optional<std::int32_t> handle;  // sp_prepare and sp_prepexec give one back
  try {
    if (r.procedure == "sp_executesql") {
      if (r.parameters.empty() || r.parameters[0].value.kind == Cell::Kind::Null)
        throw SqlError(214, 16, 2, "Procedure expects parameter '@statement' of type 'ntext/nchar/nvarchar'.");
      requireUnicode(0, "@statement");
      requireUnicode(1, "@params");
      outcome.ok = executor_.runBatch(textParam(0), w, true, values(2, textParam(1), textParam(0)));
    } else if (r.procedure == "sp_prepexec" || r.procedure == "sp_prepare") {
      // Parameters: @handle output, @params, @stmt, then the values (sp_prepexec).
      prepared_.emplace_back(textParam(1), textParam(2));
      handle = static_cast<std::int32_t>(prepared_.size());
      if (r.procedure == "sp_prepexec") outcome.ok = executor_.runBatch(textParam(2), w, true, values(3, textParam(1), textParam(2)));
    } else if (r.procedure == "sp_execute") {
      const std::size_t index = !r.parameters.empty() && r.parameters[0].value.kind == Cell::Kind::Integer
                                    ? static_cast<std::size_t>(r.parameters[0].value.integer)
                                    : 0;
      if (index == 0 || index > prepared_.size())
        throw SqlError(8179, 16, 2, "Could not find prepared statement with handle " + std::to_string(index) + ".");
      outcome.ok = executor_.runBatch(prepared_[index - 1].second, w, true, values(1, prepared_[index - 1].first, prepared_[index - 1].second));
    } else if (r.procedure != "sp_unprepare") {
      throw SqlError(2812, 16, 62, "Could not find stored procedure '" + r.procedure + "'.");
    }
  } catch (const SqlError& e) {
    w.error(e);
    outcome.ok = false;
  }
  const std::vector<Cell>& after = executor_.parameterValues();
  for (std::size_t i = 0; i < r.parameters.size(); ++i) {
    if (!r.parameters[i].output) continue;
    if (handle && i == 0) {
      Cell c;
      c.kind = Cell::Kind::Integer;
      c.integer = *handle;
      outcome.outputs[i] = c;
    } else if (i >= firstValue) {
      const std::size_t k = i - firstValue;
      outcome.outputs[i] = k < after.size() ? after[k] : r.parameters[i].value;
    }
  }
  outputNames_.clear();
  for (std::size_t i = 0; i < r.parameters.size(); ++i) {
    const RpcParameter& p = r.parameters[i];
    if (handle && i == 0) {
      outputNames_.push_back(p.name.empty() ? std::string("@handle") : p.name);
    } else if (i >= firstValue) {
      const std::size_t k = i - firstValue;
      outputNames_.push_back(!p.name.empty() ? p.name : k < declared.size() ? declared[k] : "@P" + std::to_string(k + 1));
    } else {
      outputNames_.push_back(p.name);
    }
  }
  return outcome;
}

void SessionCore::rpc(const std::string& payload, TokenWriter& w) {
  std::vector<RpcRequest> requests;
  try {
    requests = parseRpc(payload, tds_.has72());
  } catch (const SqlError& e) {  // a parameter type the server does not take: the request is refused, the session goes on
    w.error(e);
    w.done(kDoneProc, kDoneError, 0, 0);
    return;
  }
  for (std::size_t n = 0; n < requests.size(); ++n) {
    const RpcRequest& r = requests[n];
    const ProcedureOutcome outcome = callProcedure(r, w);
    w.returnStatus(outcome.ok ? 0 : 1);
    // Output parameters go back as RETURNVALUE tokens, in the order they were sent.
    for (std::size_t i = 0; i < r.parameters.size(); ++i) {
      const RpcParameter& p = r.parameters[i];
      if (!p.output || !outcome.outputs[i]) continue;
      const bool isHandle = (r.procedure == "sp_prepare" || r.procedure == "sp_prepexec") && i == 0;
      w.returnValue(static_cast<std::uint16_t>(i), outputNames_[i], isHandle ? SqlType::of(SqlType::Base::Int) : p.type, *outcome.outputs[i]);
    }
    // Several calls in one request: every DONEPROC but the last says more follows, as SQL Server's do.
    const bool last = n + 1 == requests.size();
    w.done(kDoneProc, static_cast<std::uint16_t>((outcome.ok ? kDoneFinal : kDoneError) | (last ? 0 : kDoneMore)), 0, 0);
    // A cancel ends the rest of the request too.
    if (executor_.interrupted()) return;
  }
}

namespace {

using Clock = std::chrono::steady_clock;

// SQL Server's messages for a connection it closes because of what the client sent.
SqlError closedBeforeLogin(bool preLoginAnswered, const std::string& why) {
  if (!preLoginAnswered) {
    return SqlError(17828, 20, 1, "The prelogin packet used to open the connection is structurally invalid; the connection has been closed (" + why + ").");
  }
  return SqlError(17832, 20, 1, "The login packet used to open the connection is structurally invalid; the connection has been closed (" + why + ").");
}

SqlError closedAfterLogin(const std::string& why) {
  return SqlError(4014, 20, 1, "A fatal error occurred while reading the input stream from the network. The session will be terminated (" + why + ").");
}

// Sends the reason of a close as an error the client can show, and gives the
// client time to read it: closing with its unread input would reset the
// connection and lose the message.
void sayWhyAndClose(Channel& channel, const SqlError& e, const ServerSettings& settings, std::size_t packetSize, const TdsVersion& tds) {
  TokenWriter w(settings.identity.serverName, tds);
  w.error(e);
  w.done(kDone, kDoneError, 0, 0);
  if (!writeMessage(channel, static_cast<std::uint8_t>(PacketType::TabularResult), w.take(), packetSize)) return;
  ::shutdown(channel.fd(), SHUT_WR);
  const auto until = Clock::now() + std::chrono::seconds(2);
  char discard[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd p{channel.fd(), POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return;
    if (::recv(channel.fd(), discard, sizeof discard, 0) <= 0) return;
  }
}

}  // namespace

void serveConnection(int fd, Catalog& catalog, const ServerSettings& settings, ConnectionTerms terms) {
  Channel channel(fd);
  channel.setDeadline(Clock::now() + std::chrono::seconds(settings.loginTimeoutSeconds));
  bool preLoginAnswered = false;
  bool loggedIn = false;
  std::size_t packetSize = 4096;
  TdsVersion tds;
  try {
    SessionCore core(catalog, settings, terms.spid);
    if (terms.overLimit) core.refuseLogins();
    // A TDS 8.0 client opens with a TLS handshake record (type 22) instead of PRELOGIN.
    const auto first = channel.peekFirstByte();
    if (!first) return;
    if (*first == 0x16) {
      if (settings.encrypt == EncryptMode::Off || !settings.tls) throw ProtocolError("a TLS client, and this server does not encrypt (--encrypt off)");
      channel.acceptDirect(settings.tls->newSession(true));
      core.setTlsFromStart();
    }
    std::optional<AttentionWatcher> watcher;
    std::deque<Message> early;  // sent by the client before it had its answer
    for (;;) {
      // Before login a client may send only small messages.
      const MessageLimits limits =
          loggedIn ? MessageLimits{.packetSize = kLargestPacket} : MessageLimits{.packetSize = kLargestPacketBeforeLogin, .beforeLogin = true};
      std::optional<Message> message;
      if (!early.empty()) {
        message = std::move(early.front());
        early.pop_front();
      } else {
        message = readMessage(channel, limits);
      }
      if (!message) return;
      if (!loggedIn) {
        const bool preLogin = message->type == static_cast<std::uint8_t>(PacketType::PreLogin);
        const std::string reply = core.handle(message->type, message->payload);
        // After a login-only encryption the answer to LOGIN7 goes back in plain.
        if (!preLogin && core.negotiated().use == Encryption::LoginOnly) channel.dropTls();
        if (!reply.empty() && !writeMessage(channel, static_cast<std::uint8_t>(PacketType::TabularResult), reply, packetSize)) return;
        if (preLogin) {
          preLoginAnswered = true;
          const Encryption use = core.negotiated().use;
          if (use == Encryption::LoginOnly || use == Encryption::Session) channel.acceptWrapped(settings.tls->newSession(false));
          // Told that encryption is required, some clients that said they cannot encrypt start TLS after all.
          if (use == Encryption::Refused && channel.peekFirstByte() == static_cast<std::uint8_t>(PacketType::PreLogin)) {
            channel.acceptWrapped(settings.tls->newSession(false));
            core.encryptAfterAll();
          }
        }
        if (core.closing()) return;
        if (core.loggedIn()) {
          loggedIn = true;
          packetSize = core.packetSize();
          tds = core.tds();
          channel.setDeadline(std::nullopt);  // a logged-in client may stay idle between requests
          watcher.emplace(channel, [&core] { core.interrupt(); });
        }
        continue;
      }
      core.clearInterrupt();
      watcher->start();
      std::string reply;
      try {
        reply = core.handle(message->type, message->payload, message->status);
      } catch (...) {
        watcher->finish();
        throw;
      }
      AttentionWatcher::Outcome outcome = watcher->finish();
      if (outcome.clientLeft) return;
      if (outcome.early) early.push_back(std::move(*outcome.early));
      packetSize = core.packetSize();
      if (!reply.empty() && !writeMessage(channel, static_cast<std::uint8_t>(PacketType::TabularResult), reply, packetSize)) return;
      if (outcome.attention) {
        // The acknowledgement is a message of its own: clients read the (cut short) answer to the request first.
        TokenWriter w(settings.identity.serverName, tds);
        w.done(kDone, kDoneAttention, 0, 0);
        if (!writeMessage(channel, static_cast<std::uint8_t>(PacketType::TabularResult), w.take(), packetSize)) return;
      }
      if (core.closing()) return;
    }
  } catch (const LoginTimeout& e) {
    std::fprintf(stderr, "connection %d closed: %s\n", terms.spid, e.what());
  } catch (const TlsFailure& e) {
    // Nothing readable can reach a client whose TLS failed.
    std::fprintf(stderr, "connection %d closed: %s\n", terms.spid, e.what());
  } catch (const ProtocolError& e) {
    std::fprintf(stderr, "connection %d closed: %s\n", terms.spid, e.what());
    sayWhyAndClose(channel, loggedIn ? closedAfterLogin(e.what()) : closedBeforeLogin(preLoginAnswered, e.what()), settings, packetSize, tds);
  } catch (const SqlError& e) {
    std::fprintf(stderr, "connection %d closed: %s\n", terms.spid, e.what());
    sayWhyAndClose(channel, e, settings, packetSize, tds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "connection %d closed: %s\n", terms.spid, e.what());
  }
}

}  // namespace standin
