// The per-connection protocol state machine.
#include "session.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "byte_io.h"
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

namespace {

// ALL_HEADERS: u32 total length (including itself), then headers of u32 length,
// u16 type, data. Type 2 carries the transaction descriptor (u64) and the count
// of outstanding requests (u32).
std::uint64_t transactionOf(std::string_view payload) {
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
      parsePreLogin(payload);
      return preLoginResponse();
    }
    if (type == static_cast<std::uint8_t>(PacketType::Login7)) return login(payload);
    throw ProtocolError("expected PRELOGIN or LOGIN7");
  }
  TokenWriter w(settings_.identity.serverName);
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
  const std::uint64_t descriptor = transactionOf(payload);
  if (descriptor != 0 && descriptor != executor_.transactionDescriptor())
    throw SqlError(3971, 16, 1, "The server failed to resume the transaction. Desc:" + descriptorText(descriptor) + ".");
  if ((status & (kStatusResetConnection | kStatusResetConnectionSkipTran)) != 0)
    executor_.resetSession(w, (status & kStatusResetConnectionSkipTran) != 0);
  switch (kind) {
    case PacketType::SqlBatch: {
      const std::string sql = parseSqlBatch(payload);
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
  r.skip(r.u32le() - 4);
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
  TokenWriter w(settings_.identity.serverName);
  auto refuse = [&](std::vector<SqlError> errors) {
    for (const SqlError& e : errors) w.error(e);
    w.done(kDone, kDoneError, 0, 0);
    closing_ = true;
    return w.take();
  };
  const SqlError loginFailed(18456, 14, 1, "Login failed for user '" + l.userName + "'.");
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

void SessionCore::rpc(const std::string& payload, TokenWriter& w) {
  const std::vector<RpcRequest> requests = parseRpc(payload);
  for (const RpcRequest& r : requests) {
    bool ok = true;
    auto textParam = [&](std::size_t i) -> std::string {
      if (i >= r.parameters.size() || r.parameters[i].value.kind != Cell::Kind::Text) return {};
      return r.parameters[i].value.text;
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
        if (r.parameters.empty() || r.parameters[0].value.kind != Cell::Kind::Text)
          throw SqlError(214, 16, 2, "Procedure expects parameter '@statement' of type 'ntext/nchar/nvarchar'.");
        ok = executor_.runBatch(textParam(0), w, true, values(2, textParam(1), textParam(0)));
      } else if (r.procedure == "sp_prepexec" || r.procedure == "sp_prepare") {
        // Parameters: @handle output, @params, @stmt, then the values (sp_prepexec).
        prepared_.emplace_back(textParam(1), textParam(2));
        handle = static_cast<std::int32_t>(prepared_.size());
        if (r.procedure == "sp_prepexec") ok = executor_.runBatch(textParam(2), w, true, values(3, textParam(1), textParam(2)));
      } else if (r.procedure == "sp_execute") {
        const std::size_t index = !r.parameters.empty() && r.parameters[0].value.kind == Cell::Kind::Integer
                                      ? static_cast<std::size_t>(r.parameters[0].value.integer)
                                      : 0;
        if (index == 0 || index > prepared_.size())
          throw SqlError(8179, 16, 2, "Could not find prepared statement with handle " + std::to_string(index) + ".");
        ok = executor_.runBatch(prepared_[index - 1].second, w, true, values(1, prepared_[index - 1].first, prepared_[index - 1].second));
      } else if (r.procedure != "sp_unprepare") {
        throw SqlError(2812, 16, 62, "Could not find stored procedure '" + r.procedure + "'.");
      }
    } catch (const SqlError& e) {
      w.error(e);
      ok = false;
    }
    w.returnStatus(ok ? 0 : 1);
    // Output parameters go back as RETURNVALUE tokens, in the order they were sent.
    const std::vector<Cell>& after = executor_.parameterValues();
    for (std::size_t i = 0; i < r.parameters.size(); ++i) {
      const RpcParameter& p = r.parameters[i];
      if (!p.output) continue;
      const auto ordinal = static_cast<std::uint16_t>(i);
      if (handle && i == 0) {
        Cell c;
        c.kind = Cell::Kind::Integer;
        c.integer = *handle;
        w.returnValue(ordinal, p.name.empty() ? std::string("@handle") : p.name, SqlType::of(SqlType::Base::Int), c);
      } else if (i >= firstValue) {
        const std::size_t k = i - firstValue;
        const std::string name = !p.name.empty() ? p.name : k < declared.size() ? declared[k] : "@P" + std::to_string(k + 1);
        w.returnValue(ordinal, name, p.type, k < after.size() ? after[k] : p.value);
      }
    }
    w.done(kDoneProc, static_cast<std::uint16_t>(ok ? kDoneFinal : kDoneError), 0, 0);
  }
}

void serveConnection(int fd, Catalog& catalog, const ServerSettings& settings, int spid) {
  try {
    SessionCore core(catalog, settings, spid);
    for (;;) {
      // Before login a client may send only small messages.
      const std::size_t limit = core.loggedIn() ? 32768 : 8192;
      auto message = readMessage(fd, limit);
      if (!message) return;
      const bool wasLoggedIn = core.loggedIn();
      const std::string reply = core.handle(message->type, message->payload, message->status);
      if (!wasLoggedIn && core.loggedIn()) {
        const timeval none{0, 0};  // a logged-in client may stay idle between requests
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
      }
      if (!reply.empty() && !writeMessage(fd, static_cast<std::uint8_t>(PacketType::TabularResult), reply, core.packetSize())) return;
      if (core.closing()) return;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "connection %d closed: %s\n", spid, e.what());
  }
}

}  // namespace standin
