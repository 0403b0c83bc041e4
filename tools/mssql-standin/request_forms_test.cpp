// Request and answer forms as SQL Server has them, without a socket: the shapes of TDS 7.1 to 7.4,
// several calls in one RPC request, datetimeoffset parameters, EXEC of system procedures in SQL text.
#include <string>
#include <vector>

#include "session_fixture.h"

namespace standin {
namespace {

using namespace standin::testing;

bool has(const std::string& response, const std::string& bytes) { return response.find(bytes) != std::string::npos; }
std::string b(std::initializer_list<int> bytes) {
  std::string out;
  for (int x : bytes) out += static_cast<char>(x);
  return out;
}

class RequestForms : public SessionFixture {
 protected:
  RequestForms() : SessionFixture({"vorlak"}) {}

  // A session logged in with the TDS version the client asks for.
  std::unique_ptr<SessionCore> openAt(std::uint32_t tdsVersion, std::string* answer = nullptr) {
    auto core = std::make_unique<SessionCore>(*catalog_, settings_, 51 + sessions_++);
    const std::string ack = core->handle(static_cast<std::uint8_t>(PacketType::Login7), login7("sa", "x", "vorlak", 4096, tdsVersion));
    if (answer != nullptr) *answer = ack;
    return core;
  }
  static std::string batch(SessionCore& s, const std::string& sql, bool allHeaders = true) {
    const std::string request = sqlBatch(sql);
    return s.handle(kBatch, allHeaders ? request : withoutAllHeaders(request));
  }
};

// Each version's answer shapes: LOGINACK names the version served, user types and
// message line numbers are u16 and DONE counts u32 before 7.2, (max) types go as ntext/text/image before 7.2,
// date and time types as nvarchar texts before 7.3, and transaction ENVCHANGEs
// come from 7.2 on. A client before 7.2 sends its requests without ALL_HEADERS.
TEST_F(RequestForms, EachVersionGetsItsOwnAnswerShapes) {
  struct Case {
    const char* what;
    std::uint32_t version;
    std::string sql;
    std::vector<std::string> present, absent;
  };
  const std::string doneOneRow = b({0xFD, 0x10, 0x00, 0xC1, 0x00, 0x01, 0, 0, 0});  // DONE, count, select, 1 row
  const std::vector<Case> cases = {
      {"7.1 int column: u16 user type", 0x71000001, "select 42 as x",
       {b({0x81, 0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x26, 0x04}), doneOneRow}, {}},
      {"7.4 int column: u32 user type", 0x74000004, "select 42 as x",
       {b({0x81, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x26, 0x04}), doneOneRow + std::string(4, '\0')}, {}},
      {"7.1 nvarchar(max) as ntext", 0x71000001, "select cast(N'abc' as nvarchar(max)) as t",
       {b({0x63, 0xFE, 0xFF, 0xFF, 0x7F}), utf8ToUtf16le("abc")}, {}},
      {"7.1 varbinary(max) as image", 0x71000001, "select cast(0x0102 as varbinary(max)) as t", {b({0x22, 0xFF, 0xFF, 0xFF, 0x7F})}, {}},
      {"7.2 nvarchar(max) as PLP", 0x72090002, "select cast(N'abc' as nvarchar(max)) as t", {b({0xE7, 0xFF, 0xFF})}, {}},
      {"7.2 date as nvarchar(10)", 0x72090002, "select cast('2026-01-02' as date) as d",
       {b({0xE7, 0x14, 0x00}), utf8ToUtf16le("2026-01-02")}, {}},
      {"7.1 datetimeoffset(7) as nvarchar(34)", 0x71000001, "select cast('2026-01-02 10:11:12.1234567 +02:00' as datetimeoffset(7)) as d",
       {b({0xE7, 0x44, 0x00}), utf8ToUtf16le("2026-01-02 10:11:12.1234567 +02:00")}, {}},
      {"7.3 date as its own type", 0x730B0003, "select cast('2026-01-02' as date) as d", {b({0x03, 0x21, 0x49, 0x0B})}, {}},
      {"7.1 error line number: u16", 0x71000001, "select 1 / 0", {utf8ToUtf16le("UNIT") + b({0x00, 0x01, 0x00, 0xFD})}, {}},
      {"7.4 error line number: u32", 0x74000004, "select 1 / 0", {utf8ToUtf16le("UNIT") + b({0x00, 0x01, 0x00, 0x00, 0x00, 0xFD})}, {}},
      {"7.1 no transaction ENVCHANGE", 0x71000001, "begin transaction; commit", {}, {b({0xE3, 0x0B, 0x00, 0x08})}},
      {"7.2 transaction ENVCHANGE", 0x72090002, "begin transaction; commit", {b({0xE3, 0x0B, 0x00, 0x08})}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string ack;
    auto s = openAt(c.version, &ack);
    const std::uint8_t major = static_cast<std::uint8_t>(c.version >> 24);
    const std::string announced = c.version == 0x730B0003 ? b({0x73, 0x0B, 0x00, 0x03}) : major == 0x71 ? b({0x71, 0, 0, 1}) : major == 0x72 ? b({0x72, 0x09, 0, 2}) : b({0x74, 0, 0, 4});
    EXPECT_TRUE(has(ack, announced));
    const std::string answer = batch(*s, c.sql, major >= 0x72);
    EXPECT_FALSE(mentions(answer, "incorrect")) << "refused";  // 4002: the TDS stream is incorrect
    for (const std::string& p : c.present) EXPECT_TRUE(has(answer, p));
    for (const std::string& a : c.absent) EXPECT_FALSE(has(answer, a));
  }
}

// --tds-version caps what is served: a 7.4 client of a 7.1 server is answered in 7.1 and speaks it.
TEST_F(RequestForms, HighestVersionCapsTheAnswer) {
  settings_.highestTds = 0x71;
  std::string ack;
  auto s = openAt(0x74000004, &ack);
  EXPECT_TRUE(has(ack, b({0x71, 0, 0, 1})));
  EXPECT_TRUE(mentions(batch(*s, "select N'seven one' as x", false), "seven one"));
}

// The 7.1 forms of RPC requests: no ALL_HEADERS, calls separated by 0x80.
TEST_F(RequestForms, OlderClientsRpcRequestsRun) {
  auto s = openAt(0x71000001);
  const std::string first = withoutAllHeaders(executeSql("select @a * 2 as v", "@a int", {intParam("@a", 21)}));
  const std::string second = withoutAllHeaders(executeSql("select @a * 3 as v", "@a int", {intParam("@a", 5)}));
  const std::string answer = s->handle(kRpc, first + '\x80' + second);
  EXPECT_TRUE(has(answer, b({0xD1, 0x04, 42, 0, 0, 0})));
  EXPECT_TRUE(has(answer, b({0xD1, 0x04, 15, 0, 0, 0})));
}

// Several calls in one request: every DONEPROC but the last carries DONE_MORE (0x01), as SQL Server's do.
TEST_F(RequestForms, SeveralCallsInOneRequestSayMoreFollows) {
  auto s = open();
  const std::string answer = s->handle(kRpc, rpcBatch({executeSql("select 1 as a", "", {}), executeSql("select 2 as a", "", {}),
                                                        executeSql("select 3 as a", "", {})}));
  std::vector<int> statuses;
  const std::string marker = b({0x79, 0, 0, 0, 0, 0xFE});  // RETURNSTATUS 0, then DONEPROC
  for (std::size_t at = answer.find(marker); at != std::string::npos; at = answer.find(marker, at + 1))
    statuses.push_back(static_cast<std::uint8_t>(answer[at + marker.size()]));
  EXPECT_EQ(statuses, (std::vector<int>{0x01, 0x01, 0x00}));
}

// A datetimeoffset parameter compares with a datetime column as an instant: the
// datetime counts as +00:00, as SQL Server converts it.
TEST_F(RequestForms, DatetimeoffsetParametersCompareAsInstants) {
  auto s = open();
  batch(*s, "create table lhuta (d datetime)");
  batch(*s, "insert into lhuta values ('2026-06-01 11:00'), ('2027-06-01 12:00')");
  // 2026-06-01 12:00 +02:00 is 10:00 UTC: both rows are later.
  const std::int32_t day = 46172;  // 2026-06-01 as days since 1900-01-01
  const std::uint64_t tenUtc = 10ULL * 3600 * 10000000;
  struct Case {
    const char* condition;
    int rows;
  };
  for (const Case& c : {Case{"d > @p", 2}, Case{"d < @p", 0}, Case{"@p < d", 2}, Case{"d between @p and '2026-12-31'", 1}}) {
    SCOPED_TRACE(c.condition);
    const std::string answer = s->handle(kRpc, executeSql(std::string("select count(*) as n from lhuta where ") + c.condition, "@p datetimeoffset(7)",
                                                          {datetimeOffsetParam("@p", day, tenUtc, 120)}));
    EXPECT_TRUE(has(answer, b({0xD1, 0x04, c.rows, 0, 0, 0}))) << c.rows;
  }
}

// datetimeoffset(7) keeps its seventh digit from parameter to column to answer.
TEST_F(RequestForms, DatetimeoffsetKeepsSevenDigits) {
  auto s = open();
  batch(*s, "create table cas (o datetimeoffset(7))");
  const std::uint64_t units = (10ULL * 3600 + 11 * 60 + 12) * 10000000 + 1234567;  // 10:11:12.1234567 UTC
  s->handle(kRpc, executeSql("insert into cas values (@p)", "@p datetimeoffset(7)", {datetimeOffsetParam("@p", 46024, units, 120)}));
  const std::string text = batch(*s, "select cast(o as nvarchar(40)) as t from cas");
  EXPECT_TRUE(mentions(text, "2026-01-04 12:11:12.1234567 +02:00"));
  // Sent back as the type itself: the same 100 ns units, UTC, and the offset.
  ByteWriter expected;
  expected.u8(10);
  expected.le(units, 5);
  expected.le(46024 + 693595, 3);
  expected.u16le(120);
  EXPECT_TRUE(has(batch(*s, "select o from cas"), expected.bytes()));
}

// sp_executesql takes its statement only as a Unicode text: a varchar one is 214, as on SQL Server.
TEST_F(RequestForms, ExecutesqlRefusesAVarcharStatement) {
  auto s = open();
  const std::string answer = s->handle(kRpc, rpcCall(10, {varcharParam("", "select 1 as a")}));
  EXPECT_TRUE(mentions(answer, "Procedure expects parameter '@statement' of type 'ntext/nchar/nvarchar'."));
  EXPECT_FALSE(has(answer, b({0xD1, 0x04, 1, 0, 0, 0})));
}

// EXEC of the prepare family in SQL text, the handle in a variable of the batch.
TEST_F(RequestForms, ExecOfPrepareFamilyInSqlText) {
  auto s = open();
  const std::string answer =
      s->handle(kRpc, executeSql("exec sp_prepare @h output, N'@a int', N'select @a * 2 as v'; exec sp_execute @h, 21; exec sp_unprepare @h",
                                 "@h int output", {asOutput(intParam("@h", 0, true))}));
  EXPECT_TRUE(has(answer, b({0xD1, 0x04, 42, 0, 0, 0})));
  EXPECT_FALSE(has(answer, b({0xAA})) && mentions(answer, "Incorrect syntax"));
  // The handle (1) comes back in the output parameter, the third of the call.
  EXPECT_TRUE(has(answer, b({0xAC, 0x02, 0x00, 0x02}) + utf8ToUtf16le("@h") + b({0x01, 0, 0, 0, 0, 0x09, 0x00, 0x26, 0x04, 0x04, 0x01, 0, 0, 0})));
}

}  // namespace
}  // namespace standin
