// Bounded random-input tests: hostile messages and random T-SQL must end in an error or a closed connection, never a crash.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "catalog.h"
#include "core/db/connection.h"
#include "core/db/statement.h"
#include "packet.h"
#include "prelogin.h"
#include "session.h"
#include "test_messages.h"
#include "tests/support/standin_server.h"

namespace standin {
namespace {

using namespace standin::testing;

// Seconds each random run lasts; STANDIN_FUZZ_SECONDS makes a longer run by hand.
double budgetSeconds(double standard) {
  // std::atof gives 0 for text that is not a number, and a negative value or 0 ends every timed
  // loop at once, so only a positive number lengthens the run.
  const char* v = std::getenv("STANDIN_FUZZ_SECONDS");
  return v != nullptr ? std::atof(v) : standard;
}

// Every random choice comes from one mt19937 with a fixed seed, so a run draws the same sequence
// of choices each time; how far along that sequence it gets depends on the time budget.
class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : rng_(seed) {}
  // Uniform in [0, n-1]. The n == 0 branch returns 0 because a distribution over (0, n-1) would
  // wrap to the largest size_t.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  std::string bytes(std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(below(256));
    return s;
  }
  // Flips, truncates, inserts or overwrites bytes of a valid message.
  std::string mutate(std::string s) {
    // One to four edits. The loop stops early once a truncation empties the string, since every
    // other edit indexes into it.
    const std::size_t edits = 1 + below(4);
    for (std::size_t e = 0; e < edits && !s.empty(); ++e) {
      switch (below(5)) {
        case 0: s[below(s.size())] ^= static_cast<char>(1u << below(8)); break;
        // below(size) is at most size-1, so a truncation always shortens the message and may empty
        // it.
        case 1: s.resize(below(s.size())); break;
        // Insert positions run from 0 to size inclusive, so bytes can also be appended at the end.
        case 2: s.insert(below(s.size() + 1), bytes(1 + below(8))); break;
        case 3: s[below(s.size())] = static_cast<char>(below(2) ? 0xFF : 0x00); break;
        default: {
          // Near the end fewer than four bytes are replaced by four, so the message grows; for
          // example, at = size-1 replaces one byte and adds three.
          const std::size_t at = below(s.size());
          s.replace(at, std::min<std::size_t>(4, s.size() - at), bytes(4));
        }
      }
    }
    return s;
  }
  // Joins 1 to 20 tokens, each followed by a space. Tokens include a lone quote, comment openers,
  // huge numerals and procedure names, so most results are invalid T-SQL that must fail as an
  // error.
  std::string randomSql() {
    static const char* const kWords[] = {
        "select", "insert", "into", "values", "update", "set", "delete", "from", "where", "(", ")", ",", "*", "=", "+", "-", "/",
        "<", ">=", "<>", "t", "a", "b", "'x'", "N'ř '", "1", "0", "2.5", "1e309", "99999999999999999999", "@P1", "@@spid",
        "@@identity", "getdate()", "datepart", "minute", "case", "when", "then", "else", "end", "null", "is", "and", "or",
        "not", "in", "like", "between", "top", "order", "by", "group", "having", "count(*)", "create", "table", "view", "as",
        "int", "nvarchar", "(max)", "(5)", "identity", "primary", "key", "default", "use", "master", "backup", "database", "to",
        "disk", "with", "init", "output", "inserted", ".", ";", "cast", "convert", "exists", "union", "all", "distinct",
        "ident_current('t')", "scope_identity()", "len", "sys.databases", "INFORMATION_SCHEMA.TABLES", "[a]", "\"b\"", "drop",
        "begin", "tran", "commit", "rollback", "SET", "NOCOUNT", "ON", "dateadd", "datediff", "day", "char(13)", "'", "--", "/*",
        "exec", "sp_executesql", "sp_prepare", "sp_execute", "sp_unprepare", "implicit_transactions", "datetimeoffset", "waitfor",
        "delay", "'00:00:00.001'"};
    std::string sql;
    const std::size_t n = 1 + below(20);
    for (std::size_t i = 0; i < n; ++i) sql += std::string(kWords[below(std::size(kWords))]) + " ";
    return sql;
  }

 private:
  std::mt19937 rng_;
};

class MalformedInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named by process id, so concurrent test processes do not share a catalog.
    folder_ = std::filesystem::temp_directory_path() / ("standin-fuzz-" + std::to_string(::getpid()));
    catalog_ = std::make_unique<Catalog>(folder_);
    catalog_->create("vorlak");
    settings_.identity.serverName = "FUZZ";
    settings_.logins = {{"sa", "Heslo1"}};
  }
  void TearDown() override {
    // The catalog is destroyed before its folder and files are removed.
    catalog_.reset();
    std::filesystem::remove_all(folder_);
  }
  // tdsVersion as the client asks for it at login (0x71000001: 7.1, whose requests carry no ALL_HEADERS).
  std::unique_ptr<SessionCore> loggedIn(std::uint32_t tdsVersion = 0x74000004) {
    auto core = std::make_unique<SessionCore>(*catalog_, settings_, 60);
    // The login response is discarded; later requests rely on this login of "sa" into "vorlak"
    // having been accepted.
    core->handle(static_cast<std::uint8_t>(PacketType::Login7), login7("sa", "Heslo1", "vorlak", 4096, tdsVersion));
    return core;
  }
  std::filesystem::path folder_;
  std::unique_ptr<Catalog> catalog_;
  ServerSettings settings_;
};

// Every message either gets an answer or a ProtocolError/SqlError that closes
// the connection; anything else (a crash, another exception type) fails.
TEST_F(MalformedInput, RandomAndMutatedMessagesNeverEscapeAsCrashes) {
  Mutator m(20261211);
  std::size_t messages = 0, refused = 0;
  // The request forms of TDS 7.4 and those of 7.1 (no ALL_HEADERS, calls separated by 0x80).
  for (const std::uint32_t version : {0x74000004u, 0x71000001u}) {
    // Only TDS 7.2 and later carry ALL_HEADERS. 0x74000004 passes this check, while 0x71000001
    // gets every request stripped by form.
    const bool headers = version >= 0x72000000u;
    auto form = [&](const std::string& request) { return headers ? request : withoutAllHeaders(request); };
    auto core = loggedIn(version);
    // Creates the table that the seed statements and calls refer to, so the mutated seeds start
    // from requests that would succeed.
    core->handle(static_cast<std::uint8_t>(PacketType::SqlBatch), form(sqlBatch("create table t (a int, b nvarchar(5), d datetime)")));
    const std::string calls[] = {
        executeSql("insert into t values (@P1, @P2, null)", "@P1 int,@P2 nvarchar(4000)", {intParam("@P1", 1), nvarcharParam("@P2", "abc")}),
        executeSql("select @P1", "@P1 datetime", {datetimeParam("@P1", 45000, 300)}),
        executeSql("select a from t where d > @P1", "@P1 datetimeoffset(7)", {datetimeOffsetParam("@P1", 45000, 123456789, -90)}),
        executeSql("exec sp_prepare @h output, N'@a int', N'select @a'; exec sp_execute @h, 1", "@h int output", {asOutput(intParam("@h", 0, true))}),
    };
    const std::string seeds[] = {
        form(sqlBatch("select a, b from t where a = 1")),
        form(sqlBatch("set implicit_transactions on; exec sp_executesql N'select @x', N'@x int', 1; rollback")),
        form(calls[0]),
        form(calls[1]),
        form(calls[2]),
        form(calls[3]),
        headers ? rpcBatch({calls[0], calls[1]}) : form(calls[0]) + '\x80' + form(calls[1]),
    };
    // Besides the types the server handles, this list includes LOGIN7 and PRELOGIN sent after
    // login, and 0x07 and 0x42, which are not PacketType values.
    const std::uint8_t types[] = {0x01, 0x03, 0x06, 0x0E, 0x10, 0x12, 0x07, 0x42};
    // Each of the two versions gets half of the budget, so the loop as a whole takes about the
    // full budget.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(budgetSeconds(1.0) / 2);
    while (std::chrono::steady_clock::now() < end) {
      ++messages;
      // One message in four takes a type from the list above; the rest are split evenly between
      // SqlBatch and Rpc.
      const std::uint8_t type = m.below(4) == 0 ? types[m.below(std::size(types))] : (m.below(2) ? 0x01 : 0x03);
      std::string payload;
      switch (m.below(3)) {
        case 0: payload = m.bytes(m.below(300)); break;
        case 1: payload = m.mutate(seeds[m.below(std::size(seeds))]); break;
        // Random SQL goes into an sp_executesql call when the type is Rpc and into a batch
        // otherwise, even when the type is neither.
        default: payload = form(type == 0x03 ? executeSql(m.randomSql(), "@P1 int", {intParam("@P1", 2)}) : sqlBatch(m.randomSql()));
      }
      try {
        core->handle(type, payload);
      } catch (const ProtocolError&) {
        ++refused;
        // Any exception other than these two escapes the loop and fails the test.
        core = loggedIn(version);  // the server would close this connection; go on with a new one
      } catch (const SqlError&) {
        ++refused;
        core = loggedIn(version);
      }
    }
  }
  // Logins and prelogins before login get the same treatment.
  for (int i = 0; i < 2000; ++i) {
    SessionCore fresh(*catalog_, settings_, 61);
    // Odd iterations mutate a LOGIN7 sent as 0x10. Even ones mutate a PRELOGIN answer sent as
    // 0x12, which parsePreLogin reads with the same option-table layout as a request.
    const std::string seed = i % 2 ? login7("sa", "Heslo1", "vorlak") : preLoginResponse();
    try {
      fresh.handle(i % 2 ? 0x10 : 0x12, m.mutate(seed));
    } catch (const ProtocolError&) {
    } catch (const SqlError&) {
    }
  }
  RecordProperty("messages", static_cast<int>(messages));
  std::printf("random messages: %zu handled, %zu refused by closing the connection\n", messages, refused);
  // Guards against a run so short that it proves little, for example a budget of 0 from the
  // environment.
  EXPECT_GT(messages, 100u);
}

// Over TCP: garbage on some connections closes just those; a client connected
// all along and a new one are served afterwards.
TEST(MalformedConnections, GarbageClosesOnlyItsOwnConnection) {
  dorvik::test::StandinServer server;
  // Opened before any garbage arrives, so the check at the end shows that hostile connections left
  // an existing session working.
  dorvik::db::Connection steady;
  steady.open(server.connectionString("vorlak"), 10);
  Mutator m(7);
  // Seeds are a bare PRELOGIN, a bare LOGIN7, and the full exchange up to a batch, so mutations
  // reach the server in each login state.
  const std::string seeds[] = {packets(0x12, preLoginResponse()), packets(0x10, login7("sa", "Heslo1", "vorlak")),
                               packets(0x12, preLoginResponse()) + packets(0x10, login7("sa", "Heslo1", "vorlak")) +
                                   packets(0x01, sqlBatch("select 1"))};
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(budgetSeconds(1.0));
  int connections = 0;
  while (std::chrono::steady_clock::now() < end) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // One connection in three gets 1 to 2000 purely random bytes; the rest get a mutated seed.
    const std::string wire = m.below(3) == 0 ? m.bytes(1 + m.below(2000)) : m.mutate(seeds[m.below(std::size(seeds))]);
    // The result is ignored because the server may close before reading everything. MSG_NOSIGNAL
    // keeps a write to a closed socket from raising SIGPIPE.
    [[maybe_unused]] const auto sent = ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);  // a half-sent packet must not keep the server waiting
    char buf[4096];
    // Reads until the server closes the connection or an error occurs, so each iteration waits for
    // the server to finish with its garbage.
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);
    ++connections;
  }
  std::printf("hostile connections: %d\n", connections);
  // The connection opened at the start still answers a query after all the hostile ones.
  dorvik::db::Statement q(steady);
  q.execute("select @@spid");
  EXPECT_TRUE(q.next());
  dorvik::db::Connection fresh;
  fresh.open(server.connectionString("vorlak"), 10);
  EXPECT_TRUE(fresh.isOpen());
}

}  // namespace
}  // namespace standin
