// The connection around the SQL, through FreeTDS and raw sockets: TLS as drivers negotiate it,
// cancelling a running statement, and what the server refuses before login.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "byte_io.h"
#include "core/db/connection.h"
#include "core/db/odbc_error.h"
#include "core/db/statement.h"
#include "packet.h"
#include "prelogin.h"
#include "test_messages.h"
#include "tests/support/standin_server.h"
#include "text.h"

namespace standin {
namespace {

using dorvik::db::Connection;
using dorvik::db::DatabaseError;
using dorvik::db::Statement;
using dorvik::test::StandinServer;
using ::testing::HasSubstr;
using namespace standin::testing;
using Clock = std::chrono::steady_clock;

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("cannot connect to the stand-in");
  // No test waits for the server longer than this.
  const timeval limit{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// Everything the server sends until it closes the connection; "timed out" when it keeps it open.
std::string readUntilClosed(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      got.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return got + "timed out";
    return got;
  }
}

// The numbers of the ERROR tokens in a tabular-result message.
std::vector<std::int32_t> errorNumbers(std::string wire) {
  std::vector<std::int32_t> out;
  const auto m = parseMessage(wire, 32768);
  if (!m || m->type != 0x04) return out;
  ByteReader r(m->payload);
  while (!r.atEnd()) {
    const std::uint8_t token = r.u8();
    if (token != 0xAA && token != 0xAB) break;
    const std::uint16_t length = r.u16le();
    ByteReader body(r.take(length));
    if (token == 0xAA) out.push_back(static_cast<std::int32_t>(body.u32le()));
  }
  return out;
}

// A loopback relay between clients and the stand-in that keeps what the clients sent,
// to see what travelled readable.
class RecordingProxy {
 public:
  explicit RecordingProxy(int target) : target_(target) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 8) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("cannot start the recording proxy");
    port_ = ntohs(addr.sin_port);
    if (::pipe(stop_) != 0) throw std::runtime_error("pipe failed");
    thread_ = std::thread([this] { run(); });
  }
  ~RecordingProxy() {
    [[maybe_unused]] const auto n = ::write(stop_[1], "x", 1);
    thread_.join();
    for (int fd : {listen_, stop_[0], stop_[1]}) ::close(fd);
  }
  int port() const { return port_; }
  std::string clientBytes() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  void run() {
    struct Pair {
      int fd[2];          // client, server
      bool open[2] = {true, true};  // still sending
    };
    std::vector<Pair> pairs;
    for (;;) {
      std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
      for (const Pair& p : pairs) {
        for (int side = 0; side < 2; ++side) fds.push_back({p.open[side] ? p.fd[side] : -1, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) break;
      if (fds[0].revents != 0) break;
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        for (int side = 0; side < 2; ++side) {
          if (fds[2 + 2 * i + static_cast<std::size_t>(side)].revents == 0) continue;
          Pair& p = pairs[i];
          char buf[16384];
          const ssize_t n = ::recv(p.fd[side], buf, sizeof buf, 0);
          if (n <= 0) {
            p.open[side] = false;
            ::shutdown(p.fd[1 - side], SHUT_WR);
            continue;
          }
          if (side == 0) {
            std::lock_guard lock(mutex_);
            sent_.append(buf, static_cast<std::size_t>(n));
          }
          [[maybe_unused]] const auto w = ::send(p.fd[1 - side], buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        }
      }
      if (fds[1].revents != 0) {
        const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) pairs.push_back(Pair{{c, connectTo(target_)}});
      }
    }
    for (const Pair& p : pairs) {
      ::close(p.fd[0]);
      ::close(p.fd[1]);
    }
  }

  int target_, listen_ = -1, port_ = 0;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::string sent_;
};

StandinServer::Options withArguments(std::vector<std::string> arguments, std::string clientEncryption = {}) {
  StandinServer::Options o;
  o.login = "kontrolor";
  o.arguments = std::move(arguments);
  o.clientEncryption = std::move(clientEncryption);
  return o;
}

// What a FreeTDS client's Encryption setting gets from each server setting, seen on the wire:
// whether the server's relay could read the login and a query.
TEST(StandinTls, FreeTdsEncryptsAsTheServerAndTheClientAgree) {
  struct Case {
    const char* server;
    const char* client;
    bool loginReadable, queryReadable;
  } cases[] = {
      {"off", "request", true, true},
      {"on", "off", true, true},
      {"on", "request", false, true},  // SQL Server's default: the login travels encrypted
      {"on", "require", false, false},
      {"required", "request", false, false},
      {"required", "require", false, false},
      {"required", "off", false, false},  // FreeTDS encrypts after all when the server requires it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("--encrypt ") + c.server + ", Encryption=" + c.client);
    StandinServer server(withArguments({"--encrypt", c.server}, c.client));
    RecordingProxy proxy(server.port());
    std::string cs = server.connectionString("vorlak");
    cs.replace(cs.find(";PORT=") + 6, std::to_string(server.port()).size(), std::to_string(proxy.port()));
    Connection db;
    ASSERT_NO_THROW(db.open(cs, 10));
    Statement q(db);
    q.execute("select N'tajny obsah' as x");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field(0).asText(), "tajny obsah");
    q.close();
    db.close();
    const std::string wire = proxy.clientBytes();
    EXPECT_EQ(wire.find(utf8ToUtf16le("kontrolor")) != std::string::npos, c.loginReadable);
    EXPECT_EQ(wire.find(utf8ToUtf16le("tajny obsah")) != std::string::npos, c.queryReadable);
  }
}

// A client that does not encrypt, against a server that requires it, gets SQL Server's login
// failure as an error token, also when it sends its login anyway.
TEST(StandinTls, RequiredEncryptionRefusesAPlainLoginWithAnError) {
  StandinServer server(withArguments({"--encrypt", "required"}));
  const int fd = connectTo(server.port());
  const std::string hello = packets(0x12, preLoginResponse(kEncryptNotSupported));
  ASSERT_EQ(::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
  char header[8];
  ASSERT_EQ(::recv(fd, header, 8, MSG_WAITALL), 8);
  std::string answer(static_cast<std::size_t>((static_cast<std::uint8_t>(header[2]) << 8 | static_cast<std::uint8_t>(header[3])) - 8), '\0');
  ASSERT_EQ(::recv(fd, answer.data(), answer.size(), MSG_WAITALL), static_cast<ssize_t>(answer.size()));
  EXPECT_EQ(parsePreLogin(answer).encryption, kEncryptRequired);
  const std::string login = packets(0x10, login7("kontrolor", "Heslo1", "vorlak"));
  ::send(fd, login.data(), login.size(), MSG_NOSIGNAL);
  const std::string reply = readUntilClosed(fd);
  ::close(fd);
  EXPECT_EQ(errorNumbers(reply), std::vector<std::int32_t>{18456});
  EXPECT_NE(reply.find(utf8ToUtf16le("requires encryption")), std::string::npos);
}

// A long statement to cancel: ten cross-joined copies of a ten-row table (10^10 rows) runs for hours.
const char* const kEndless =
    "select count(*) from n a cross join n b cross join n c cross join n d cross join n e "
    "cross join n f cross join n g cross join n h cross join n i cross join n j";

// FreeTDS cancels a statement when its query time-out passes (an attention message); the
// answer must come at once and the session go on, plain and encrypted alike.
TEST(StandinCancel, QueryTimeOutStopsARunningStatementThroughFreeTds) {
  for (const char* client : {"off", "require"}) {
    SCOPED_TRACE(std::string("Encryption=") + client);
    StandinServer server(withArguments({}, client));
    dorvik::test::runScript(server, "vorlak", "create table n (i int)\ngo\ninsert into n values (1),(2),(3),(4),(5),(6),(7),(8),(9),(10)");
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string cs = server.connectionString("vorlak");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
    std::string sql = kEndless;
    const auto started = Clock::now();
    const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR text[512];
    SQLSMALLINT length = 0;
    SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text, sizeof text, &length);
    EXPECT_FALSE(SQL_SUCCEEDED(rc));
    EXPECT_STREQ(reinterpret_cast<char*>(state), "HYT00") << text;
    // One second of time-out, then the cancel's answer: far below the statement's hours.
    EXPECT_LT(seconds, 10.0);
    std::printf("cancelled after %.2f s\n", seconds);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(0), 0);
    std::string again = "select count(*) from n a cross join n b";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(again.data()), SQL_NTS)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
    SQLINTEGER count = 0;
    SQLGetData(stmt, 1, SQL_C_SLONG, &count, 0, nullptr);
    EXPECT_EQ(count, 100);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
}

// Endless PRELOGIN or LOGIN7 data is cut off at the protocol's limit with SQL Server's error,
// not kept without bound.
TEST(StandinLimits, OversizedMessagesBeforeLoginAreRefusedWithAnError) {
  StandinServer server;
  struct Case {
    const char* what;
    bool preLoginFirst;
    std::uint8_t type;
    std::int32_t error;
  } cases[] = {
      {"endless PRELOGIN", false, 0x12, 17828},
      {"endless LOGIN7", true, 0x10, 17832},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = connectTo(server.port());
    if (c.preLoginFirst) {
      const std::string hello = packets(0x12, preLoginResponse(kEncryptNotSupported));
      ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
      char answer[256];
      ASSERT_GT(::recv(fd, answer, sizeof answer, 0), 0);
    }
    // 4 KB packets, none marked last, until the server answers or 16 MB are out.
    std::string packet(4096, 'x');
    packet.replace(0, 8, std::string{static_cast<char>(c.type), 0, 0x10, 0x00, 0, 0, 1, 0});
    std::size_t sent = 0;
    for (;;) {
      pollfd p{fd, POLLIN | POLLOUT, 0};
      ASSERT_GT(::poll(&p, 1, 20000), 0);
      if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) break;
      const ssize_t n = ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN) break;
      if (n > 0) sent += static_cast<std::size_t>(n);
      ASSERT_LT(sent, 16u << 20) << "the server keeps taking the message";
    }
    const std::string reply = readUntilClosed(fd);
    ::close(fd);
    EXPECT_EQ(errorNumbers(reply), std::vector<std::int32_t>{c.error});
  }
  Connection fine;
  EXPECT_NO_THROW(fine.open(server.connectionString("vorlak"), 10));
}

// A client that never logs in is dropped after the login time-out and its slot goes to the next
// client; while every slot is taken, a client is told so (SQL Server's 17809).
TEST(StandinLimits, SilentClientsAreDroppedAfterTheLoginTimeOutAndFreeTheirSlot) {
  StandinServer server(withArguments({"--login-timeout", "1", "--max-connections", "1"}));
  const int silent = connectTo(server.port());
  Connection refused;
  try {
    refused.open(server.connectionString("vorlak"), 10);
    ADD_FAILURE() << "a second session was let in beyond --max-connections 1";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.nativeError(), 17809) << e.what();
  }
  const auto started = Clock::now();
  EXPECT_EQ(readUntilClosed(silent), "");  // closed by the server, not timed out here
  std::printf("silent client dropped after %.2f s\n", std::chrono::duration<double>(Clock::now() - started).count());
  ::close(silent);
  Connection next;
  EXPECT_NO_THROW(next.open(server.connectionString("vorlak"), 10));
}

}  // namespace
}  // namespace standin
