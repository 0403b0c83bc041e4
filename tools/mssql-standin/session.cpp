// The per-connection protocol state machine.
#include "session.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>

#include "attention_watcher.h"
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
    : catalog_(catalog), settings_(settings), executor_(catalog, settings.identity, spid) {}

std::string SessionCore::handle(std::uint8_t type, const std::string& payload) {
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
  TokenWriter w(settings_.identity.serverName);
  switch (static_cast<PacketType>(type)) {
    case PacketType::SqlBatch:
      executor_.runBatch(parseSqlBatch(payload), w, false);
      w.finishBatch();
      return w.take();
    case PacketType::Rpc: return rpc(payload);
    case PacketType::Attention:
      // Requests run to completion before the next message is read, so there is nothing left to cancel.
      w.done(kDone, kDoneAttention, 0, 0);
      return w.take();
    case PacketType::TransactionManager:
      w.error(SqlError(8524, 16, 1, "Distributed and explicit transaction manager requests are not supported by this server."));
      w.done(kDone, kDoneError, 0, 0);
      return w.take();
    default: throw ProtocolError("unexpected message type");
  }
}

std::string SessionCore::login(const std::string& payload) {
  const Login7 l = parseLogin7(payload);
  TokenWriter w(settings_.identity.serverName);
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

std::string SessionCore::rpc(const std::string& payload) {
  TokenWriter w(settings_.identity.serverName);
  std::vector<RpcRequest> requests;
  try {
    requests = parseRpc(payload);
  } catch (const SqlError& e) {  // a parameter type the server does not take: the request is refused, the session goes on
    w.error(e);
    w.done(kDoneProc, kDoneError, 0, 0);
    return w.take();
  }
  for (const RpcRequest& r : requests) {
    bool ok = true;
    std::string returnValues;  // RETURNVALUE tokens follow RETURNSTATUS
    auto textParam = [&](std::size_t i) -> std::string {
      if (i >= r.parameters.size() || r.parameters[i].value.kind != Cell::Kind::Text) return {};
      return r.parameters[i].value.text;
    };
    auto values = [&](std::size_t from) {
      std::vector<RpcParameter> out(r.parameters.begin() + static_cast<long>(std::min(from, r.parameters.size())), r.parameters.end());
      for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i].name.empty()) out[i].name = "@P" + std::to_string(i + 1);
      }
      return out;
    };
    if (r.procedure == "sp_executesql") {
      if (r.parameters.empty() || r.parameters[0].value.kind != Cell::Kind::Text) {
        w.error(SqlError(214, 16, 2, "Procedure expects parameter '@statement' of type 'ntext/nchar/nvarchar'."));
        ok = false;
      } else {
        ok = executor_.runBatch(textParam(0), w, true, values(2));
      }
    } else if (r.procedure == "sp_prepexec" || r.procedure == "sp_prepare") {
      // Parameters: @handle output, @params, @stmt, then the values (sp_prepexec).
      prepared_.emplace_back(textParam(1), textParam(2));
      const auto handle = static_cast<std::int32_t>(prepared_.size());
      if (r.procedure == "sp_prepexec") ok = executor_.runBatch(textParam(2), w, true, values(3));
      // The handle goes back as the value of the output parameter: RETURNVALUE 0xAC.
      ByteWriter rv;
      rv.u8(0xAC);
      rv.u16le(0);
      const std::string name = utf8ToUtf16le(r.parameters.empty() ? std::string("@handle") : r.parameters[0].name);
      rv.u8(static_cast<std::uint8_t>(name.size() / 2));
      rv.raw(name);
      rv.u8(1);
      rv.u32le(0);
      rv.u16le(0);
      rv.u8(0x26);
      rv.u8(4);
      rv.u8(4);
      rv.u32le(static_cast<std::uint32_t>(handle));
      returnValues = rv.bytes();
    } else if (r.procedure == "sp_execute") {
      const std::size_t index = !r.parameters.empty() && r.parameters[0].value.kind == Cell::Kind::Integer
                                    ? static_cast<std::size_t>(r.parameters[0].value.integer)
                                    : 0;
      if (index == 0 || index > prepared_.size()) {
        w.error(SqlError(8179, 16, 2, "Could not find prepared statement with handle " + std::to_string(index) + "."));
        ok = false;
      } else {
        ok = executor_.runBatch(prepared_[index - 1].second, w, true, values(1));
      }
    } else if (r.procedure == "sp_unprepare") {
    } else {
      w.error(SqlError(2812, 16, 62, "Could not find stored procedure '" + r.procedure + "'."));
      ok = false;
    }
    w.returnStatus(ok ? 0 : 1);
    w.bytes() += returnValues;
    w.done(kDoneProc, static_cast<std::uint16_t>(ok ? kDoneFinal : kDoneError), 0, 0);
  }
  return w.take();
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
void sayWhyAndClose(Channel& channel, const SqlError& e, const ServerSettings& settings, std::size_t packetSize) {
  TokenWriter w(settings.identity.serverName);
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
          channel.setDeadline(std::nullopt);  // a logged-in client may stay idle between requests
          watcher.emplace(channel, [&core] { core.interrupt(); });
        }
        continue;
      }
      core.clearInterrupt();
      watcher->start();
      std::string reply;
      try {
        reply = core.handle(message->type, message->payload);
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
        TokenWriter w(settings.identity.serverName);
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
    sayWhyAndClose(channel, loggedIn ? closedAfterLogin(e.what()) : closedBeforeLogin(preLoginAnswered, e.what()), settings, packetSize);
  } catch (const SqlError& e) {
    std::fprintf(stderr, "connection %d closed: %s\n", terms.spid, e.what());
    sayWhyAndClose(channel, e, settings, packetSize);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "connection %d closed: %s\n", terms.spid, e.what());
  }
}

}  // namespace standin
