// A statement or query on a Connection: SQL text with typed named ":name" parameters, rows by index and by name.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/field_value.h"
#include "core/db/odbc_error.h"
#include "platform/local_time.h"

namespace dorvik::db {

class Connection;

// SQL types of parameters, for typed NULLs and explicit typing.
enum class SqlType { Int, BigInt, Bit, Float, NVarChar, DateTime };

class Statement {
 public:
  explicit Statement(Connection& connection);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Sets the SQL text. ":name" outside string literals, quoted names and
  // comments marks a parameter; the same name may occur several times.
  void setSql(std::string sql);

  // Parameter values, by name without the colon, case-insensitive.
  // Throws DatabaseError for a name the SQL text does not contain.
  void setInt(std::string_view name, std::int32_t value);
  void setBigInt(std::string_view name, std::int64_t value);
  void setBool(std::string_view name, bool value);
  void setDouble(std::string_view name, double value);
  void setText(std::string_view name, std::string_view utf8);
  void setDateTime(std::string_view name, const DateTime& value);
  void setNull(std::string_view name, SqlType type);

  // A time-out of its own for this statement instead of the connection's.
  void setTimeout(std::chrono::seconds limit) { timeout_ = limit; }

  // Prepares the SQL text once (SQLPrepare), so that every later execute() sends only the
  // prepared statement's handle and the parameter values instead of the whole text. Texts then go
  // as nvarchar(4000) (nvarchar(max) when longer) whatever their length, so that another value
  // needs no new preparation. Stays prepared until setSql(), and is prepared again by the next
  // execute() on a reopened connection.
  void prepare() { prepared_ = true; }
  // setSql + prepare, unless `sql` is the text already prepared: then only the values change.
  void prepare(std::string sql);
  const std::string& sql() const { return sql_; }

  // Runs the SQL text and reads all its results at once, so that the
  // connection is free for other statements while this one's rows are walked
  // (SQL Server serves one open result per connection). The statement is
  // positioned before the first row of the first result set; rowsAffected()
  // tells the count of the last statement without one.
  // Every parameter must have a value. Throws DatabaseError.
  void execute();
  // setSql + execute.
  void execute(std::string sql) {
    setSql(std::move(sql));
    execute();
  }

  // Runs the SQL text like execute(), but reads each row only when next() asks for it and keeps
  // only that one, so memory does not grow with the result. The open result holds the connection
  // (SQL Server serves one open result per connection): no other statement can run on it until
  // next() has passed the last row of the last result set or close() is called.
  // Throws DatabaseError, so does next() for an error that comes with a later row.
  void executeStreaming();

  // Moves to the next row of the current result set; false past the last one.
  // Streaming, the row is fetched now and the previous one is gone.
  bool next();
  // Moves to the next result set of a multi-statement batch; false if none.
  bool nextResult();
  // Rows changed by the last statement without a result set, -1 if unknown.
  std::int64_t rowsAffected() const { return rowsAffected_; }

  bool hasResultSet() const { return current_ < results_.size(); }
  std::size_t columnCount() const { return hasResultSet() ? results_[current_].columns.size() : 0; }
  const std::string& columnName(std::size_t index) const { return results_.at(current_).columns.at(index).name; }
  // Values of the current row (after next() returned true).
  const FieldValue& field(std::size_t index) const;
  // By column name, case-insensitive; throws DatabaseError naming the column if absent.
  const FieldValue& field(std::string_view name) const;

  // Frees the result; the SQL text and parameter values stay.
  void close() noexcept;

 private:
  struct Column {
    std::string name;
    short sqlType;
  };
  struct ResultSet {
    std::vector<Column> columns;
    std::vector<std::vector<FieldValue>> rows;
  };
  struct Parameter;

  struct Binding;

  void* statementHandle();
  void run(bool streaming);
  void bindParameters(void* stmt);
  void readResults(void* stmt);
  // Streaming: moves the driver on to a result set with columns, recording row counts on
  // the way; false (and the result freed) when none is left.
  bool advanceToResultSet(void* stmt);
  bool fetchRow();
  bool nextStreamedResult();
  std::vector<FieldValue> readRow(void* stmt, const std::vector<Column>& columns);
  // Frees a streamed result still open on the handle.
  void endStream() noexcept;
  // Frees what a failed execution or fetch left: the stream, the driver's cursor, the rows read.
  void discard(void* stmt) noexcept;
  [[noreturn]] void failed(void* stmt, const DatabaseError& error);
  std::vector<Column> describeColumns(void* stmt);
  FieldValue readColumn(void* stmt, const Column& column, std::size_t index);
  // The statement handle if the connection that made it is still the open one.
  void* liveHandle() noexcept;
  Parameter& parameter(std::string_view name);

  Connection& connection_;
  void* handle_ = nullptr;
  unsigned long handleGeneration_ = 0;
  std::string sql_;
  std::string odbcSql_;
  std::vector<std::string> parameterOrder_;
  std::vector<std::unique_ptr<Parameter>> parameters_;
  bool prepared_ = false;             // prepare() was asked for
  void* preparedOn_ = nullptr;        // the handle the text is prepared on
  std::vector<Binding> bindings_;     // what the prepared statement's parameters are bound to now
  bool streaming_ = false;            // a streamed result is open on the handle
  bool nextResultReady_ = false;      // streaming: the driver already stands on the next result set
  std::vector<ResultSet> results_;
  std::optional<std::chrono::seconds> timeout_;
  std::size_t current_ = 0;  // index into results_
  std::size_t row_ = 0;      // 1-based position in the current result; 0 before the first row
                             // (streaming: the current row is the only one kept)
  std::int64_t rowsAffected_ = -1;
};

}  // namespace dorvik::db
