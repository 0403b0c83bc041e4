// Session semantics through FreeTDS's ODBC driver: transactions the driver
// manages (autocommit off, SQLEndTran), output parameters and two sessions at once.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/db/odbc_error.h"
#include "core/db/statement.h"
#include "tests/support/standin_server.h"

namespace {

using dorvik::db::Connection;
using dorvik::db::DatabaseError;
using dorvik::db::Statement;
using dorvik::test::StandinServer;

std::string firstDiagnostic(SQLHSTMT s) {
  SQLCHAR state[6] = {}, message[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(SQL_HANDLE_STMT, s, 1, state, &native, message, sizeof message, &length);
  return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
}

class StandinSessionOdbc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<StandinServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    a_.open(server_->connectionString("vorlak"), 10);
    b_.open(server_->connectionString("vorlak"), 10);
  }
  void TearDown() override {
    Statement q(b_);
    q.execute("drop table if exists prvni; drop table if exists druha");
  }

  static std::string text(Connection& c, const std::string& sql) {
    Statement q(c);
    q.execute(sql);
    return q.next() ? q.field(0).asText() : "(no row)";
  }
  static void autocommit(Connection& c, bool on) {
    const auto value = reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(static_cast<SQLHDBC>(c.nativeHandle()), SQL_ATTR_AUTOCOMMIT, value, 0)));
  }
  static void endTran(Connection& c, SQLSMALLINT how) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, static_cast<SQLHDBC>(c.nativeHandle()), how)));
  }

  static std::unique_ptr<StandinServer> server_;
  Connection a_, b_;
};
std::unique_ptr<StandinServer> StandinSessionOdbc::server_;

// With autocommit off the driver opens and ends transactions itself; a rollback
// leaves nothing behind, a commit keeps everything, for this and other sessions.
TEST_F(StandinSessionOdbc, DriverTransactionsCommitAndRollBack) {
  Statement setup(b_);
  setup.execute("create table prvni (id int identity(1,1) primary key, jmeno nvarchar(20))");
  setup.execute("insert into prvni (jmeno) values (N'zůstane')");
  autocommit(a_, false);
  for (const SQLSMALLINT how : {SQLSMALLINT{SQL_ROLLBACK}, SQLSMALLINT{SQL_COMMIT}}) {
    Statement q(a_);
    q.execute(how == SQL_COMMIT ? "insert into prvni (jmeno) values (N'potvrzeno')" : "insert into prvni (jmeno) values (N'zmizí')");
    q.execute("update prvni set jmeno = jmeno + N'!' where id = 1");
    EXPECT_EQ(text(a_, "select @@trancount"), "1");
    endTran(a_, how);
  }
  autocommit(a_, true);
  EXPECT_EQ(text(a_, "select @@trancount"), "0");
  Statement q(b_);
  q.execute("select jmeno from prvni order by id");
  std::vector<std::string> names;
  while (q.next()) names.push_back(q.field(0).asText());
  EXPECT_EQ(names, (std::vector<std::string>{"zůstane!", "potvrzeno"}));
}

// An open transaction holds up neither writes to other tables in another
// session nor that session at all; a reader of its table sees committed rows only.
TEST_F(StandinSessionOdbc, OpenTransactionDoesNotHoldUpAnotherSession) {
  Statement setup(b_);
  setup.execute("create table prvni (id int)");
  setup.execute("create table druha (id int)");
  autocommit(a_, false);
  Statement q(a_);
  q.execute("insert into prvni values (1)");
  Statement w(b_);
  w.execute("insert into druha values (2)");  // would wait 10 s and fail with 1222 behind one long write lock
  EXPECT_EQ(text(b_, "select count(*) from druha"), "1");
  auto reader = std::async(std::launch::async, [this] { return text(b_, "select count(*) from prvni"); });
  endTran(a_, SQL_ROLLBACK);
  EXPECT_EQ(reader.get(), "0");
  autocommit(a_, true);
}

// Output parameters bound with SQLBindParameter come back from a procedure
// call. The driver sends the call's parameters without names: they are bound
// by position. (For a plain statement the driver keeps sp_executesql's
// output parameters to itself, so the call is spelled out here.)
TEST_F(StandinSessionOdbc, OutputParametersOfACallComeBack) {
  Statement setup(b_);
  setup.execute("create table prvni (id int)");
  setup.execute("insert into prvni values (1), (2), (3)");
  SQLHSTMT raw = SQL_NULL_HSTMT;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(a_.nativeHandle()), &raw)));
  std::unique_ptr<void, void (*)(void*)> owner(raw, [](void* h) { SQLFreeHandle(SQL_HANDLE_STMT, h); });
  SQLCHAR statement[] = "set @pocet = (select count(*) from prvni where id >= @od); set @popis = N'od ' + cast(@od as nvarchar(5))";
  SQLCHAR declarations[] = "@pocet int output, @od int, @popis nvarchar(20) output";
  SQLINTEGER from = 2, count = -1;
  SQLCHAR description[32] = "?";
  SQLLEN statementLength = SQL_NTS, declarationsLength = SQL_NTS, fromLength = 0, countLength = 0, descriptionLength = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(raw, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_WVARCHAR, 200, 0, statement, 0, &statementLength)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(raw, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_WVARCHAR, 200, 0, declarations, 0, &declarationsLength)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(raw, 3, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &count, 0, &countLength)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(raw, 4, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &from, 0, &fromLength)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(raw, 5, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_WVARCHAR, 20, 0, description, sizeof description, &descriptionLength)));
  SQLCHAR call[] = "{call sp_executesql(?, ?, ?, ?, ?)}";
  const SQLRETURN rc = SQLExecDirect(raw, call, SQL_NTS);
  ASSERT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << firstDiagnostic(raw);
  while (SQL_SUCCEEDED(SQLMoreResults(raw))) {
  }
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(description)), "od 2");
}

}  // namespace
