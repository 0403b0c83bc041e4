// SQL Server's answers through FreeTDS at each TDS version it offers (TDS_Version=7.1 to 7.4):
// EXEC of system procedures, IMPLICIT_TRANSACTIONS, WAITFOR, error texts, column metadata, seven-digit times.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "tests/support/standin_server.h"

namespace {

using dorvik::db::Connection;
using dorvik::test::StandinServer;

using StatementHandle = std::unique_ptr<void, void (*)(void*)>;

// The first value of the first result set of a batch, or the text of its first error.
struct Outcome {
  // Set only when the batch reached a result set with columns and that set had a row; a NULL first
  // value is stored as the text "NULL".
  std::optional<std::string> value;
  // Filled by diagnose from the first diagnostic record only; stays empty when the batch ran
  // without error.
  std::string error;
  std::string state;
};

// The parameter is a TDS version string such as "7.3". One server is started per suite and shared
// by every test and every version.
class StandinVersions : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<StandinServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    const std::string cs = server_->connectionString("vorlak");
    // The same server, the client at this test's version.
    const std::string at = std::string("TDS_Version=") + GetParam();
    std::string s = cs;
    // The server's connection string must contain exactly "TDS_Version=7.4" (15 characters). If it
    // does not, find returns npos and std::string::replace throws std::out_of_range.
    s.replace(s.find("TDS_Version=7.4"), 15, at);
    db_.open(s, 10);
  }

  StatementHandle statement() {
    SQLHSTMT raw = SQL_NULL_HSTMT;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(db_.nativeHandle()), &raw)));
    return StatementHandle(raw, [](void* h) { SQLFreeHandle(SQL_HANDLE_STMT, h); });
  }
  // Leaves the outcome untouched when the handle has no diagnostic record.
  static void diagnose(SQLHSTMT h, Outcome& o) {
    SQLCHAR state[6] = {}, text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, h, 1, state, &native, text, sizeof text, &length))) {
      o.error = reinterpret_cast<char*>(text);
      o.state = reinterpret_cast<char*>(state);
    }
  }
  // Walks the batch's results in order and stops at the first error or the first result set with
  // columns. It returns that set's first column of its first row. A timeout of 0 keeps the
  // driver's default, and the statement handle is freed when st leaves scope.
  Outcome run(const std::string& sql, SQLULEN timeoutSeconds = 0) {
    StatementHandle st = statement();
    SQLHSTMT h = st.get();
    if (timeoutSeconds > 0) SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeoutSeconds), 0);
    Outcome o;
    SQLRETURN rc = SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    // rc comes from SQLExecDirect or from the previous SQLMoreResults; SQL_NO_DATA means no
    // results remain.
    while (rc != SQL_NO_DATA) {
      if (!SQL_SUCCEEDED(rc)) {
        diagnose(h, o);
        return o;
      }
      SQLSMALLINT columns = 0;
      SQLNumResultCols(h, &columns);
      // Results from INSERT, SET or WAITFOR have no columns and are skipped. This is how "waitfor
      // ...; select N'waited'" reaches its select.
      if (columns > 0) {
        if (SQL_SUCCEEDED(SQLFetch(h))) {
          // Values longer than 199 characters come back truncated.
          char buf[200] = {};
          SQLLEN length = 0;
          SQLGetData(h, 1, SQL_C_CHAR, buf, sizeof buf, &length);
          o.value = length == SQL_NULL_DATA ? "NULL" : std::string(buf);
        }
        return o;
      }
      rc = SQLMoreResults(h);
    }
    return o;
  }

  static std::unique_ptr<StandinServer> server_;
  Connection db_;
};
std::unique_ptr<StandinServer> StandinVersions::server_;

// Each case: a batch and the first value it gives, or a part of its first error's text.
TEST_P(StandinVersions, BatchesAnswerAsSqlServer) {
  struct Case {
    const char* sql;
    const char* value;
    const char* error;
  };
  const Case cases[] = {
      {"select N'ok'", "ok", nullptr},
      {"exec sp_executesql N'select @a + 1', N'@a int', @a = 41", "42", nullptr},
      {"execute sp_executesql N'select @a * @b', N'@a int, @b int', 6, 7", "42", nullptr},
      {"exec sp_executesql 'select 1'", nullptr, "Procedure expects parameter '@statement' of type 'ntext/nchar/nvarchar'."},
      // The connection's first prepared statement gets handle 1.
      {"exec sp_prepare NULL, N'@a int', N'select @a * 3'; exec sp_execute 1, 5; exec sp_unprepare 1", "15", nullptr},
      {"exec sp_prepexec NULL, N'@a int', N'select @a * 2', 21", "42", nullptr},
      {"exec sp_execute 77", nullptr, "Could not find prepared statement with handle 77."},
      {"exec dbo.uloz_zakazku 1", nullptr, "Could not find stored procedure 'dbo.uloz_zakazku'."},
      {"create procedure uloz as select 1", nullptr, "Procedures, functions and triggers are not supported by this server."},
      {"select cast('abc' as int)", nullptr, "Conversion failed when converting the varchar value 'abc' to data type int."},
      {"select cast(N'abc' as int)", nullptr, "Conversion failed when converting the nvarchar value 'abc' to data type int."},
      {"waitfor delay '00:00:00.050'; select N'waited'", "waited", nullptr},
      {"waitfor delay 'soon'", nullptr, "Incorrect time syntax in time string 'soon' used with WAITFOR."},
      {"select cast('2026-01-02 10:11:12.1234567 +02:00' as datetimeoffset(7))", "2026-01-02 10:11:12.1234567 +02:00", nullptr},
      {"select cast(N'dlouhy' as nvarchar(max))", "dlouhy", nullptr},
      {"select cast('2026-01-02' as date)", "2026-01-02", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const Outcome o = run(c.sql);
    if (c.value != nullptr) {
      // When no value arrived, the error text is put into the compared string, so a failure shows
      // why.
      EXPECT_EQ(o.value.value_or("(no value) " + o.error), c.value);
    } else {
      EXPECT_NE(o.error.find(c.error), std::string::npos) << o.error;
    }
  }
}

// SET IMPLICIT_TRANSACTIONS ON (what drivers send for auto-commit off): a write opens
// a transaction that stays open until ROLLBACK or COMMIT; a SELECT without a table opens none.
TEST_P(StandinVersions, ImplicitTransactionsOpenOnWrite) {
  // GetParam()[2] is the digit after "7.", so "7.3" gives "implicitni3". Each version then gets
  // its own table on the shared server.
  const std::string table = std::string("implicitni") + std::to_string(GetParam()[2] - '0');
  // A non-empty error text means the CREATE failed.
  ASSERT_FALSE(run("create table " + table + " (id int)").error.size());
  struct Step {
    std::string sql;
    const char* value;
  };
  const Step steps[] = {
      {"set implicit_transactions on", nullptr},
      {"select @@trancount", "0"},
      {"insert into " + table + " values (1)", nullptr},
      {"select @@trancount", "1"},
      {"rollback", nullptr},
      {"select count(*) from " + table, "0"},
      {"insert into " + table + " values (2)", nullptr},
      {"commit", nullptr},
      {"set implicit_transactions off", nullptr},
      {"select @@trancount", "0"},
      {"select count(*) from " + table, "1"},
  };
  // Every step runs on a fresh statement handle of the same connection. The transaction opened by
  // the insert therefore carries over to the later steps.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.sql);
    const Outcome o = run(s.sql);
    EXPECT_EQ(o.error, "");
    if (s.value != nullptr) {
      EXPECT_EQ(o.value.value_or("(none)"), s.value);
    }
  }
}

// Column metadata: identity keys and NOT NULL columns are not nullable, as SQL Server describes them.
TEST_P(StandinVersions, ColumnMetadataSaysWhichColumnsTakeNull) {
  const std::string table = std::string("sloupce") + std::to_string(GetParam()[2] - '0');
  ASSERT_EQ(run("create table " + table + " (id int identity(1,1) primary key, jmeno nvarchar(20) not null, poznamka nvarchar(20) null)").error, "");
  StatementHandle st = statement();
  const std::string sql = "select id, jmeno, poznamka, id + 1 as dalsi from " + table;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS)));
  // This follows the select list: identity key, NOT NULL column, NULL column, and the computed id
  // + 1, which is expected to be nullable.
  const SQLSMALLINT expected[] = {SQL_NO_NULLS, SQL_NO_NULLS, SQL_NULLABLE, SQL_NULLABLE};
  for (SQLUSMALLINT i = 1; i <= 4; ++i) {
    SQLCHAR name[64];
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = -1;
    SQLULEN size = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDescribeCol(st.get(), i, name, sizeof name, &nameLength, &type, &size, &digits, &nullable)));
    EXPECT_EQ(nullable, expected[i - 1]) << "column " << i;
  }
  SQLLEN identity = 0;
  // SQL_DESC_AUTO_UNIQUE_VALUE is a numeric attribute, so the answer arrives through the last
  // pointer, not the character buffer.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLColAttribute(st.get(), 1, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &identity)));
  EXPECT_EQ(identity, SQL_TRUE);
}

// WAITFOR DELAY is cancelled by the driver's query time-out like any long statement; the connection goes on.
TEST_P(StandinVersions, WaitforEndsAtTheQueryTimeout) {
  // A 1-second query timeout against a 30-second delay; HYT00 is the ODBC state for an expired
  // timeout.
  const Outcome o = run("waitfor delay '00:00:30'", 1);
  EXPECT_EQ(o.state, "HYT00") << o.error;
  // A new statement on the same connection must still answer after the cancellation.
  EXPECT_EQ(run("select N'dale'").value.value_or("(none)"), "dale");
}

// The test-name generator turns "7.1" into "tds71" by dropping the dot, since gtest parameter
// names allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(TdsVersion, StandinVersions, ::testing::Values("7.1", "7.2", "7.3", "7.4"),
                         [](const ::testing::TestParamInfo<const char*>& version) {
                           std::string n = std::string("tds") + version.param;
                           n.erase(n.find('.'), 1);
                           return n;
                         });

}  // namespace
