// Statement against the SQL Server stand-in: streamed results that hold the connection only while open, and
// prepared statements whose text goes to the server once.
#include "core/db/statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/connection.h"
#include "tests/support/standin_server.h"
#include "tests/support/tds_request_log.h"

namespace dorvik::db {
namespace {

// Plain TDS, so that the request log can read what the connection sends.
test::StandinServer::Options plainServer() {
  // Encryption is turned off so that the request log can parse the TDS traffic that passes through
  // it.
  test::StandinServer::Options o;
  o.arguments = {"--encrypt", "off"};
  return o;
}

class StatementTest : public ::testing::Test {
 protected:
  // Each test starts from the same three rows: row 2 has a NULL kdy and row 3 has a NULL jmeno.
  // The expected strings below, such as "2|dvě|NULL" and "3||kdy", rest on these rows.
  void SetUp() override {
    test::runScript(server_, "vorlak",
                    "create table t (id int primary key, jmeno nvarchar(max), kdy datetime)\n"
                    "go\n"
                    "insert into t values (1, N'jedna', '2026-12-11 08:10:00')\n"
                    "insert into t values (2, N'dvě', NULL)\n"
                    "insert into t values (3, NULL, '2027-01-02 03:04:05')\n");
    // con_ connects straight to the server, so nothing it sends shows up in log_. Tests that count
    // requests use logged_ instead.
    con_.open(server_.connectionString("vorlak"), 10);
    // The test's own connection goes through the request log, so that a test can see what it sent.
    logged_.open("DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=" + std::to_string(log_.port()) +
                     ";DATABASE=vorlak;UID=sa;PWD=Heslo1;TDS_Version=7.4;ClientCharset=UTF-8",
                 10);
  }

  // Keeps every logged request whose SQL contains `text`, in the order sent. That order is why
  // requests[1] is the second execution of the same text.
  std::vector<test::TdsRequest> requestsFor(const std::string& text) const {
    std::vector<test::TdsRequest> out;
    for (const auto& r : log_.requests()) {
      if (r.sql.find(text) != std::string::npos) out.push_back(r);
    }
    return out;
  }

  // Members are built in declaration order, so server_ exists before log_ asks for its port. log_
  // exists before SetUp opens logged_ through it.
  test::StandinServer server_{plainServer()};
  test::TdsRequestLog log_{server_.port()};
  Connection con_, logged_;
};

// Another statement on the same connection: fails while a streamed result holds it.
bool connectionFree(Connection& con) {
  // A fresh Statement runs a plain execute(), which reads all its results at once. Success
  // therefore means no open result held the connection.
  Statement other(con);
  try {
    other.execute("select 1");
    return true;
  } catch (const DatabaseError&) {
    return false;
  }
}

TEST_F(StatementTest, StreamedRowsComeOneAtATimeAndFreeTheConnectionAfterTheLast) {
  Statement q(con_);
  q.setSql("select id, jmeno, kdy from t order by id");
  q.executeStreaming();
  ASSERT_EQ(q.columnCount(), 3u);
  EXPECT_EQ(q.columnName(1), "jmeno");
  std::vector<std::string> rows;
  while (q.next()) {
    // asText() on the NULL jmeno of row 3 gives an empty string, which the expected "3||kdy"
    // relies on.
    rows.push_back(q.field(0).asText() + "|" + q.field("jmeno").asText() + "|" + (q.field(2).isNull() ? "NULL" : "kdy"));
    if (rows.size() == 1) {
      EXPECT_FALSE(connectionFree(con_)) << "the result is still open on the connection";
    }
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"1|jedna|kdy", "2|dvě|NULL", "3||kdy"}));
  // next() has returned false past the last row of the only result set, which ends the stream and
  // releases the connection.
  EXPECT_TRUE(connectionFree(con_)) << "past the last row the connection serves others";
  EXPECT_FALSE(q.next());
  // Once past the end there is no current row, so field() throws instead of returning the last
  // row.
  EXPECT_THROW(q.field(0), DatabaseError);
}

TEST_F(StatementTest, ClosingAStreamedResultEarlyFreesTheConnection) {
  Statement q(con_);
  q.setSql("select id from t order by id");
  q.executeStreaming();
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.field(0).asInt(), 1);
  // Closing in the middle of the rows frees the stream. A later executeStreaming() then starts
  // again from the first row.
  q.close();
  EXPECT_TRUE(connectionFree(con_));
  // Executed again, it starts from the first row.
  q.executeStreaming();
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.field(0).asInt(), 1);
}

TEST_F(StatementTest, StreamedBatchWalksItsResultSetsAndCounts) {
  struct Case {
    const char* what;
    const char* sql;
    std::vector<std::vector<std::string>> sets;  // the first column's values, per result set
    std::int64_t rowsAffected;                   // after the last set
  };
  // Case 1 yields two sets with the update's count of 1 (only id 3). Case 2 yields no set and 2
  // rows (ids 2 and 3). Case 3 yields an empty set that still counts as a set, and -1, so no count
  // is checked.
  const Case cases[] = {
      {"two selects around an update", "select id from t where id<3 order by id; update t set kdy=NULL where id=3; select 7",
       {{"1", "2"}, {"7"}}, 1},
      {"an update only", "update t set kdy=NULL where id>1", {}, 2},
      {"a select with no rows, then one with a row", "select id from t where id>5; select 8", {{}, {"8"}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Statement q(con_);
    q.setSql(c.sql);
    q.executeStreaming();
    std::vector<std::vector<std::string>> sets;
    // hasResultSet() is false from the start for an update-only batch, so the loop body never runs
    // and `sets` stays empty.
    for (bool more = q.hasResultSet(); more; more = q.nextResult()) {
      sets.emplace_back();
      while (q.next()) sets.back().push_back(q.field(0).asText());
    }
    EXPECT_EQ(sets, c.sets);
    if (c.rowsAffected >= 0) {
      EXPECT_EQ(q.rowsAffected(), c.rowsAffected);
    }
    // Every case walks all its sets to the end, which must leave the connection free without
    // close().
    EXPECT_TRUE(connectionFree(con_));
  }
}

TEST_F(StatementTest, AStreamedStatementThatFailsLeavesTheConnectionUsable) {
  Statement q(con_);
  q.setSql("select id from neni");
  // The failed execution must release whatever it opened. Otherwise the next statement on con_
  // would fail.
  EXPECT_THROW(q.executeStreaming(), DatabaseError);
  EXPECT_TRUE(connectionFree(con_));
}

TEST_F(StatementTest, APreparedStatementSendsItsTextOnceWhateverItsValues) {
  Statement q(logged_);
  q.prepare("select count(*), max(len(:pjmeno)) from t where id>=:pid");
  struct Case {
    std::int32_t id;
    std::string jmeno;  // "NULL": no value
    std::int64_t count;
  };
  // The expected counts follow from id>=1..4 over three rows: 3, 2, 1, 1-again-3, 0. 3000
  // characters still fit nvarchar(4000), but 5000 do not.
  const Case cases[] = {
      {1, "a", 3}, {2, std::string(3000, 'x'), 2}, {3, "NULL", 1}, {1, std::string(5000, 'y'), 3}, {4, "žluťoučký", 0}};
  for (const Case& c : cases) {
    q.setInt("pid", c.id);
    if (c.jmeno == "NULL") q.setNull("pjmeno", SqlType::NVarChar);
    else q.setText("pjmeno", c.jmeno);
    q.execute();
    ASSERT_TRUE(q.next());
    // The id is streamed into the failure message to show which case failed.
    EXPECT_EQ(q.field(0).asInt(), c.count) << c.id;
  }
  // All five executions carry the prepared text's "select count(*)", so each one is matched here.
  const auto requests = requestsFor("select count(*)");
  ASSERT_EQ(requests.size(), 5u);
  int textSent = 0;
  for (const auto& r : requests) textSent += r.textSent;
  // The 5000-character text needs nvarchar(max), a declaration of its own; the text goes again
  // for it, and once more for the shorter text after it.
  EXPECT_EQ(textSent, 3);
  // A typed NULL of NVarChar keeps the declaration of requests[1], so neither of the two
  // executions after the first resends the text.
  EXPECT_FALSE(requests[1].textSent);
  EXPECT_FALSE(requests[2].textSent);
  // Values are logged in the order the parameters first appear in the SQL text: pjmeno before pid.
  EXPECT_EQ(requests[1].values, (std::vector<std::string>{std::string(3000, 'x'), "2"}));
  EXPECT_EQ(requests[2].values, (std::vector<std::string>{"NULL", "3"}));
}

// The second prepare() gets the same text and changes only the values. The different text
// afterwards is prepared and sent anew.
TEST_F(StatementTest, PreparingTheSameTextAgainKeepsItPrepared) {
  Statement q(logged_);
  for (int id : {1, 2}) {
    q.prepare("select jmeno from t where id=:pid");
    q.setInt("pid", id);
    q.execute();
    ASSERT_TRUE(q.next());
  }
  EXPECT_EQ(q.field(0).asText(), "dvě");
  q.prepare("select kdy from t where id=:pid");
  q.setInt("pid", 3);
  q.execute();
  ASSERT_TRUE(q.next());
  // Row 3's kdy was inserted as 2027-01-02 in SetUp.
  EXPECT_EQ(q.field(0).asDateTime().year, 2027);
  const auto jmeno = requestsFor("select jmeno");
  ASSERT_EQ(jmeno.size(), 2u);
  EXPECT_TRUE(jmeno[0].textSent);
  EXPECT_FALSE(jmeno[1].textSent);
  ASSERT_EQ(requestsFor("select kdy").size(), 1u);
  EXPECT_TRUE(requestsFor("select kdy")[0].textSent);
}

// After reopening, the old handle belongs to a closed connection, so execute() must prepare the
// text again on a new handle.
TEST_F(StatementTest, APreparedStatementIsPreparedAgainOnAReopenedConnection) {
  Statement q(con_);
  q.prepare("select jmeno from t where id=:pid");
  q.setInt("pid", 1);
  q.execute();
  ASSERT_TRUE(q.next());
  con_.close();
  con_.open(server_.connectionString("vorlak"), 10);
  q.setInt("pid", 2);
  q.execute();
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.field(0).asText(), "dvě");
}

}  // namespace
}  // namespace dorvik::db
