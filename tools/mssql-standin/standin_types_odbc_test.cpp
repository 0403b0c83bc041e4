// Parameter and column types and error lines through FreeTDS: SQLBindParameter with each C/SQL type pair,
// values read back as text, NULLs, and the line a server error names.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/db/statement.h"
#include "tests/support/standin_server.h"

namespace {

using dorvik::db::Connection;
using dorvik::db::Statement;
using dorvik::test::StandinServer;

// SQL Server's own ODBC type numbers for time(n) and datetimeoffset(n), and the
// diagnostic field that holds an error's line; FreeTDS uses the same numbers.
constexpr SQLSMALLINT kSqlTime2 = -154;
constexpr SQLSMALLINT kSqlTimestampOffset = -155;
constexpr SQLSMALLINT kDiagLine = -1154;

using StatementHandle = std::unique_ptr<void, void (*)(void*)>;

class StandinTypes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<StandinServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override { db_.open(server_->connectionString("vorlak"), 10); }

  StatementHandle statement() {
    SQLHSTMT raw = SQL_NULL_HSTMT;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(db_.nativeHandle()), &raw)));
    return StatementHandle(raw, [](void* h) { SQLFreeHandle(SQL_HANDLE_STMT, h); });
  }
  static std::string diagnostic(SQLHSTMT h) {
    SQLCHAR state[6] = {}, text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(SQL_HANDLE_STMT, h, 1, state, &native, text, sizeof text, &length);
    return std::string(reinterpret_cast<char*>(text));
  }
  // Every row's first column as text ("NULL" for NULL).
  static std::vector<std::string> texts(SQLHSTMT h) {
    std::vector<std::string> out;
    while (SQL_SUCCEEDED(SQLFetch(h))) {
      char buf[20000] = {};
      SQLLEN length = 0;
      EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(h, 1, SQL_C_CHAR, buf, sizeof buf, &length)));
      out.push_back(length == SQL_NULL_DATA ? "NULL" : std::string(buf));
    }
    SQLCloseCursor(h);
    return out;
  }

  static std::unique_ptr<StandinServer> server_;
  Connection db_;
};
std::unique_ptr<StandinServer> StandinTypes::server_;

struct TypeCase {
  const char* name;
  SQLSMALLINT cType, sqlType;
  SQLULEN columnSize;
  SQLSMALLINT digits;
  std::string bytes;   // the C value as the driver reads it
  const char* column;     // the column type for the trip through a table; nullptr: the parameter alone
  const char* text;       // what comes back from the column, as FreeTDS converts it to text
  const char* paramText;  // what "select ?" gives when the parameter's declared type differs from the column's
};

template <typename T>
std::string raw(const T& v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

std::vector<TypeCase> typeCases() {
  const SQLCHAR tiny = 255;
  const SQLSMALLINT small = -32768;
  const SQLREAL real = 1.5f;
  const SQL_DATE_STRUCT date{1600, 3, 1};
  const SQL_TIME_STRUCT time{23, 59, 58};
  const SQL_TIMESTAMP_STRUCT stamp{2024, 2, 29, 12, 34, 56, 123456000};
  const SQLGUID guid{0x6F9619FF, 0x8B86, 0xD011, {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}};
  return {
      {"tinyint", SQL_C_UTINYINT, SQL_TINYINT, 3, 0, raw(tiny), "tinyint", "255", nullptr},
      {"smallint", SQL_C_SSHORT, SQL_SMALLINT, 5, 0, raw(small), "smallint", "-32768", nullptr},
      {"real", SQL_C_FLOAT, SQL_REAL, 7, 0, raw(real), "real", "1.5", nullptr},
      // Parameters keep all 38 digits; columns keep 15 significant digits (see the README).
      {"decimal(38,10) beyond a double", SQL_C_CHAR, SQL_DECIMAL, 38, 10, "-1234567890123456789012345678.0123456789", nullptr,
       "-1234567890123456789012345678.0123456789", nullptr},
      {"decimal(38,10) in a column", SQL_C_CHAR, SQL_DECIMAL, 38, 10, "-12345.0123456789", "decimal(38,10)", "-12345.0123456789", nullptr},
      {"money beyond a double", SQL_C_CHAR, SQL_NUMERIC, 19, 4, "922337203685477.5807", nullptr, "922337203685477.5807", nullptr},
      {"money", SQL_C_CHAR, SQL_NUMERIC, 19, 4, "-12345678901.2345", "money", "-12345678901.2345", nullptr},
      {"decimal(5,2)", SQL_C_CHAR, SQL_DECIMAL, 5, 2, "-999.99", "decimal(5,2)", "-999.99", nullptr},
      {"uniqueidentifier", SQL_C_GUID, SQL_GUID, 16, 0, raw(guid), "uniqueidentifier", "6F9619FF-8B86-D011-B42D-00C04FC964FF", nullptr},
      {"varbinary", SQL_C_BINARY, SQL_VARBINARY, 10, 0, std::string("\x00\x01\xFE\xFF", 4), "varbinary(10)", "0001feff", nullptr},
      {"binary", SQL_C_BINARY, SQL_BINARY, 4, 0, std::string("\x01\x02\x03\x04", 4), "binary(4)", "01020304", nullptr},
      {"date before 1753", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, raw(date), "date", "1600-03-01", nullptr},
      {"time", SQL_C_TYPE_TIME, kSqlTime2, 8, 0, raw(time), "time(0)", "23:59:58", "23:59:58.0000000"},
      {"datetime2", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, raw(stamp), "datetime2(6)", "2024-02-29 12:34:56.123456",
       "2024-02-29 12:34:56.1234560"},
      {"datetimeoffset", SQL_C_CHAR, kSqlTimestampOffset, 30, 3, "2024-05-06 08:10:00.500", "datetimeoffset(3)",
       "2024-05-06 08:10:00.500 +00:00", "2024-05-06 08:10:00.5000000 +00:00"},
      {"nchar", SQL_C_CHAR, SQL_WCHAR, 4, 0, "abcd", "nchar(4)", "abcd", nullptr},
      {"char", SQL_C_CHAR, SQL_CHAR, 3, 0, "xyz", "char(3)", "xyz", nullptr},
  };
}

// Each type goes out as a parameter and comes back, by itself and through a column of its type; NULL likewise.
TEST_F(StandinTypes, ParametersOfEveryTypeRoundTripAlsoThroughColumns) {
  for (const TypeCase& c : typeCases()) {
    SCOPED_TRACE(c.name);
    Statement ddl(db_);
    ddl.execute(std::string("create table trip (id int, v ") + (c.column != nullptr ? c.column : "int") + ")");
    for (const bool null : {false, true}) {
      std::string buffer = c.bytes;
      SQLLEN indicator = null ? SQL_NULL_DATA : static_cast<SQLLEN>(buffer.size());
      if (c.cType == SQL_C_CHAR && !null) indicator = SQL_NTS;
      buffer.push_back('\0');
      const char* sqls[] = {"select ?", "insert into trip (id, v) values (1, ?)"};
      for (const char* sql : sqls) {
        if (c.column == nullptr && sql != sqls[0]) continue;
        auto h = statement();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(h.get(), 1, SQL_PARAM_INPUT, c.cType, c.sqlType, c.columnSize, c.digits,
                                                   buffer.data(), static_cast<SQLLEN>(buffer.size()), &indicator)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS))) << sql << ": " << diagnostic(h.get());
        if (std::strncmp(sql, "select", 6) == 0) {
          EXPECT_EQ(texts(h.get()), std::vector<std::string>{null ? "NULL" : c.paramText != nullptr ? c.paramText : c.text}) << sql;
        }
      }
      if (c.column == nullptr) continue;
      auto h = statement();
      ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>("select v from trip")), SQL_NTS)));
      EXPECT_EQ(texts(h.get()), std::vector<std::string>{null ? "NULL" : c.text}) << "through the column";
      ddl.execute("delete from trip");
    }
    ddl.execute("drop table trip");
  }
}

// The diagnostic names the line: a syntax error its own, a run-time error its statement's first.
TEST_F(StandinTypes, ErrorsNameTheLineOfTheBatch) {
  struct Case {
    const char* sql;
    SQLUSMALLINT line;
  } cases[] = {
      {"select 1\nselect 2\nselect * fro nikde", 3},
      {"select 1\n\nselect *\n  from nikde", 3},
      {"-- komentář\nselect 1/0", 2},
      {"select cast('x' as int)", 1},
  };
  for (const Case& c : cases) {
    auto h = statement();
    SQLRETURN rc = SQLExecDirect(h.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(c.sql)), SQL_NTS);
    while (SQL_SUCCEEDED(rc)) rc = SQLMoreResults(h.get());
    ASSERT_EQ(rc, SQL_ERROR) << c.sql;
    SQLUSMALLINT line = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetDiagField(SQL_HANDLE_STMT, h.get(), 1, kDiagLine, &line, sizeof line, nullptr))) << c.sql;
    EXPECT_EQ(line, c.line) << c.sql;
  }
}

}  // namespace
