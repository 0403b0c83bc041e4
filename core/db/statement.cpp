// Statement: parameter binding, execution, result sets and reading columns by their SQL type.
#include "core/db/statement.h"

#include <algorithm>
#include <cctype>

#include "core/db/connection.h"
#include "core/db/named_parameters.h"
#include "core/db/odbc_call.h"

namespace dorvik::db {
namespace {

// Runs one SQL text on a Connection, with named parameters and result sets. setSql turns the named
// text into positional markers and keeps one Parameter per distinct name; the set* methods fill
// these, and run binds them by position, executes directly or through a prepared handle, and
// either reads every result set into memory or, when streaming, leaves the cursor open and fetches
// one row per next. Before each use the statement handle is checked against the connection's
// generation, as closing the connection frees it. Driver errors pass through failed, which closes
// the cursor and rewrites time-out and lost-connection messages.
bool sameName(std::string_view a, std::string_view b) {
  // Compares byte by byte after tolower, so names of any case match, while multi-byte UTF-8
  // letters compare as their bytes.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Above this many characters a text goes as nvarchar(max).
constexpr std::size_t kLongTextUnits = 4000;

}  // namespace

// One named parameter's value, kept at a fixed address while it is bound.
struct Statement::Parameter {
  std::string name;
  // Set by every set* method; bindParameters refuses a parameter without it.
  bool hasValue = false;
  SqlType type = SqlType::NVarChar;
  bool isNull = false;
  // One member per kind of value; bindParameters points the driver at the one that matches type.
  SQLINTEGER int32 = 0;
  SQLBIGINT int64 = 0;
  unsigned char bit = 0;
  double real = 0;
  std::u16string text;
  SQL_TIMESTAMP_STRUCT timestamp{};
  // The driver gets this field's address at bind time and reads it at execution, so the Parameter
  // must stay where it is.
  SQLLEN indicator = 0;
  // A prepared statement's text value, in a buffer that stays bound across executions.
  std::vector<char16_t> boundText;
};

// What one parameter position is bound to; while it stays the same, a prepared statement is not bound again.
struct Statement::Binding {
  // Buffer addresses are part of the comparison, so a text that moved to another buffer forces a
  // new binding.
  SQLSMALLINT cType = 0, sqlType = 0, digits = 0;
  SQLULEN size = 0;
  SQLPOINTER buffer = nullptr;
  SQLLEN bufferLength = 0;
  bool operator==(const Binding&) const = default;
};

Statement::Statement(Connection& connection) : connection_(connection) {}

Statement::~Statement() {
  if (void* h = liveHandle()) SQLFreeHandle(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(h));
}

void* Statement::liveHandle() noexcept {
  // The handle is stale once the connection closed or was taken over since the handle was
  // allocated.
  if (handle_ != nullptr && (handleGeneration_ != connection_.generation() || !connection_.isOpen())) {
    handle_ = nullptr;  // freed when its connection closed
  }
  return handle_;
}

void Statement::setSql(std::string sql) {
  close();
  prepared_ = false;
  preparedOn_ = nullptr;
  // A new text starts unprepared and unbound; prepare sets prepared_ again afterwards.
  bindings_.clear();
  PositionalSql positional = toPositional(sql);
  sql_ = std::move(sql);
  odbcSql_ = std::move(positional.sql);
  parameterOrder_ = std::move(positional.names);
  // Values set before setSql are lost, so set* calls must come after it.
  parameters_.clear();
  for (const std::string& name : parameterOrder_) {
    // A name used twice shares one Parameter, so "@a ... @a" needs one value, bound at both
    // positions.
    const bool known = std::any_of(parameters_.begin(), parameters_.end(),
                                   [&](const auto& p) { return sameName(p->name, name); });
    if (!known) {
      parameters_.push_back(std::make_unique<Parameter>());
      parameters_.back()->name = name;
    }
  }
}

void Statement::prepare(std::string sql) {
  // The same text again keeps the prepared handle and its bindings; the comparison is exact, case
  // included.
  if (prepared_ && sql == sql_) return;
  setSql(std::move(sql));
  prepared_ = true;
}

Statement::Parameter& Statement::parameter(std::string_view name) {
  for (auto& p : parameters_) {
    if (sameName(p->name, name)) {
      p->hasValue = true;
      // Clears a NULL from an earlier setNull; setNull sets it again after this call.
      p->isNull = false;
      return *p;
    }
  }
  throw DatabaseError("Parameter '" + std::string(name) + "' not found");
}

void Statement::setInt(std::string_view name, std::int32_t value) {
  Parameter& p = parameter(name);
  p.type = SqlType::Int;
  p.int32 = value;
}

void Statement::setBigInt(std::string_view name, std::int64_t value) {
  Parameter& p = parameter(name);
  p.type = SqlType::BigInt;
  p.int64 = value;
}

void Statement::setBool(std::string_view name, bool value) {
  Parameter& p = parameter(name);
  p.type = SqlType::Bit;
  p.bit = value ? 1 : 0;
}

void Statement::setDouble(std::string_view name, double value) {
  Parameter& p = parameter(name);
  p.type = SqlType::Float;
  p.real = value;
}

void Statement::setText(std::string_view name, std::string_view utf8) {
  Parameter& p = parameter(name);
  p.type = SqlType::NVarChar;
  p.text = odbc::wide(utf8);
}

void Statement::setDateTime(std::string_view name, const DateTime& value) {
  Parameter& p = parameter(name);
  p.type = SqlType::DateTime;
  // Milliseconds become the nanosecond fraction: 250 ms gives 250000000.
  p.timestamp = SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(value.year), static_cast<SQLUSMALLINT>(value.month),
                                     static_cast<SQLUSMALLINT>(value.day), static_cast<SQLUSMALLINT>(value.hour),
                                     static_cast<SQLUSMALLINT>(value.minute), static_cast<SQLUSMALLINT>(value.second),
                                     static_cast<SQLUINTEGER>(value.millisecond) * 1000000u};
}

void Statement::setNull(std::string_view name, SqlType type) {
  Parameter& p = parameter(name);
  p.type = type;
  p.isNull = true;
}

void* Statement::statementHandle() {
  // Allocated on first use and again after the connection closed; a new handle has neither
  // prepared text nor bindings.
  if (liveHandle() == nullptr) {
    auto* dbc = static_cast<SQLHDBC>(connection_.nativeHandle());
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    odbc::check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "Allocating a statement");
    handle_ = stmt;
    handleGeneration_ = connection_.generation();
    preparedOn_ = nullptr;
    bindings_.clear();
  }
  return handle_;
}

void Statement::execute() { run(false); }

void Statement::executeStreaming() { run(true); }

void Statement::run(bool streaming) {
  // Ends any open stream and drops earlier results before the new run.
  close();
  auto* stmt = static_cast<SQLHSTMT>(statementHandle());
  // A statement's own time-out wins over the connection's; set on every run because the handle may
  // be new.
  const auto limit = static_cast<SQLULEN>(timeout_.value_or(connection_.queryTimeout()).count());
  odbc::check(SQLSetStmtAttrW(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(limit), 0), SQL_HANDLE_STMT,
              stmt, "Setting the query time-out");
  SQLRETURN rc = SQL_SUCCESS;
  try {
    if (prepared_) {
      // preparedOn_ names the handle holding the prepared text, so after a reconnect the text is
      // prepared again.
      if (preparedOn_ != stmt) {
        bindings_.clear();
        std::u16string text = odbc::wide(odbcSql_);
        odbc::check(SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size())),
                    SQL_HANDLE_STMT, stmt, "Preparing the statement");
        preparedOn_ = stmt;
      }
      bindParameters(stmt);
      rc = SQLExecute(stmt);
    } else {
      // Direct execution never reuses bindings, so bindParameters always binds anew.
      bindings_.clear();
      bindParameters(stmt);
      std::u16string text = odbc::wide(odbcSql_);
      rc = SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    }
    // SQL_NO_DATA is what execution returns for an update or delete that touched no rows.
    if (rc != SQL_NO_DATA) odbc::check(rc, SQL_HANDLE_STMT, stmt, "Executing the statement");
    if (streaming) {
      streaming_ = true;
      // Returns before the cursor is closed at the end, so the rows stay on the server until
      // fetched.
      if (!advanceToResultSet(stmt)) return;
      // No rows yet: fetchRow brings them in one at a time.
      results_.push_back(ResultSet{describeColumns(stmt), {}});
      return;
    }
    readResults(stmt);
  } catch (const DatabaseError& e) {
    failed(stmt, e);
  } catch (...) {
    // Any other exception closes the cursor and goes on unchanged.
    discard(stmt);
    throw;
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
}

void Statement::discard(void* handle) noexcept {
  endStream();
  SQLFreeStmt(static_cast<SQLHSTMT>(handle), SQL_CLOSE);
  results_.clear();
}

void Statement::failed(void* handle, const DatabaseError& e) {
  discard(handle);
  // The driver says only "Timeout expired": the log needs the limit and where it is set.
  if (e.sqlState() == "HYT00") {
    const auto limit = timeout_.value_or(connection_.queryTimeout()).count();
    throw DatabaseError("The server did not answer within " + std::to_string(limit) +
                            " s, the statement was cancelled (" + e.what() + "): " + sql_.substr(0, 60),
                        e.sqlState(), e.nativeError());
  }
  // On a lost connection the driver names a symptom: the cause once ("Communication link failure",
  // "Unexpected EOF from the server"), then for every later statement "Invalid cursor state" or
  // "Unknown error", which mean nothing to a reader. The log needs what happened and where.
  if (e.sqlState().rfind("08", 0) == 0 || connection_.lost()) {
    // The prefix "08" marks a connection error; these three states only repeat an earlier loss, so
    // their text gives way to a fixed phrase.
    const bool symptom = e.sqlState() == "24000" || e.sqlState() == "HY000" || e.sqlState() == "HY010";
    const std::string proc = symptom ? std::string("spojení už bylo přerušené")
                                     : (e.sqlState().empty() ? "" : e.sqlState() + ": ") + e.what();
    throw DatabaseError("Spojení s databázovým serverem se přerušilo, příkaz „" + sql_.substr(0, 60) +
                            "“ se neprovedl (" + proc + ")",
                        e.sqlState(), e.nativeError());
  }
  // Every other driver error goes on as it came.
  throw e;
}

void Statement::bindParameters(void* handle) {
  auto* stmt = static_cast<SQLHSTMT>(handle);
  std::vector<Binding> wanted;
  std::vector<Parameter*> bound;
  wanted.reserve(parameterOrder_.size());
  for (const std::string& name : parameterOrder_) {
    // setSql made a Parameter for every name in parameterOrder_, so this search always finds one.
    auto it = std::find_if(parameters_.begin(), parameters_.end(), [&](const auto& p) { return sameName(p->name, name); });
    Parameter& p = **it;
    // Throws before anything is bound, so the handle keeps its earlier bindings.
    if (!p.hasValue) throw DatabaseError("No value for parameter '" + p.name + "'");
    Binding b{SQL_C_WCHAR, SQL_WVARCHAR, 0, 0, nullptr, 0};
    switch (p.type) {
      case SqlType::Int: b.cType = SQL_C_SLONG, b.sqlType = SQL_INTEGER, b.buffer = &p.int32; break;
      case SqlType::BigInt: b.cType = SQL_C_SBIGINT, b.sqlType = SQL_BIGINT, b.buffer = &p.int64; break;
      // Bit size 1, double precision 15, and the timestamp as 23 characters with 3 fraction
      // digits.
      case SqlType::Bit: b.cType = SQL_C_BIT, b.sqlType = SQL_BIT, b.size = 1, b.buffer = &p.bit; break;
      case SqlType::Float: b.cType = SQL_C_DOUBLE, b.sqlType = SQL_DOUBLE, b.size = 15, b.buffer = &p.real; break;
      case SqlType::DateTime:
        b.cType = SQL_C_TYPE_TIMESTAMP, b.sqlType = SQL_TYPE_TIMESTAMP, b.size = 23, b.digits = 3, b.buffer = &p.timestamp;
        break;
      case SqlType::NVarChar:
        // Prepared short text always goes as nvarchar(4000) at one address, so "abc" then "abcdef"
        // share a binding and only the indicator changes, 6 then 12 bytes.
        if (prepared_ && p.text.size() <= kLongTextUnits) {
          // One declaration, nvarchar(4000), for every value, in a buffer that stays put.
          if (p.boundText.size() < kLongTextUnits) p.boundText.resize(kLongTextUnits);
          std::copy(p.text.begin(), p.text.end(), p.boundText.begin());
          b.size = kLongTextUnits;
          b.buffer = p.boundText.data();
          b.bufferLength = static_cast<SQLLEN>(kLongTextUnits * sizeof(SQLWCHAR));
        } else {
          // Above 4000 units the text goes as a long type; an empty text is declared size 1.
          b.sqlType = p.text.size() > kLongTextUnits ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
          b.size = std::max<SQLULEN>(1, p.text.size());
          b.buffer = p.text.data();
          b.bufferLength = static_cast<SQLLEN>(p.text.size() * sizeof(SQLWCHAR));
        }
        break;
    }
    // Text length in bytes, NULL as SQL_NULL_DATA, 0 for the fixed-size types.
    p.indicator = p.isNull                       ? SQL_NULL_DATA
                  : p.type == SqlType::NVarChar ? static_cast<SQLLEN>(p.text.size() * sizeof(SQLWCHAR))
                                                 : 0;
    wanted.push_back(b);
    bound.push_back(&p);
  }
  // A prepared statement bound as before reads the new values from the same buffers.
  if (prepared_ && wanted == bindings_) return;
  // Old bindings are dropped before binding anew, so no earlier position survives a shorter list.
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  bindings_.clear();
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const Binding& b = wanted[i];
    odbc::check(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, b.cType, b.sqlType, b.size,
                                 b.digits, b.buffer, b.bufferLength, &bound[i]->indicator),
                SQL_HANDLE_STMT, stmt, "Binding parameter '" + bound[i]->name + "'");
  }
  // Only prepared statements remember bindings, since direct runs always rebind.
  if (prepared_) bindings_ = std::move(wanted);
}

void Statement::readResults(void* handle) {
  auto* stmt = static_cast<SQLHSTMT>(handle);
  for (;;) {
    ResultSet result;
    result.columns = describeColumns(stmt);
    // A result without columns, such as an INSERT's, leaves only its row count; each such result
    // overwrites the last one.
    if (result.columns.empty()) {
      SQLLEN count = -1;
      SQLRowCount(stmt, &count);
      rowsAffected_ = count;
    } else {
      for (;;) {
        const SQLRETURN fetched = SQLFetch(stmt);
        if (fetched == SQL_NO_DATA) break;
        odbc::check(fetched, SQL_HANDLE_STMT, stmt, "Fetching a row");
        result.rows.push_back(readRow(stmt, result.columns));
      }
      results_.push_back(std::move(result));
    }
    const SQLRETURN more = SQLMoreResults(stmt);
    if (more == SQL_NO_DATA) return;
    odbc::check(more, SQL_HANDLE_STMT, stmt, "Executing the statement");
  }
}

std::vector<FieldValue> Statement::readRow(void* stmt, const std::vector<Column>& columns) {
  std::vector<FieldValue> row;
  row.reserve(columns.size());
  // Columns are read in increasing order, which SQLGetData expects.
  for (std::size_t i = 0; i < columns.size(); ++i) row.push_back(readColumn(stmt, columns[i], i));
  return row;
}

bool Statement::advanceToResultSet(void* handle) {
  auto* stmt = static_cast<SQLHSTMT>(handle);
  for (;;) {
    SQLSMALLINT count = 0;
    odbc::check(SQLNumResultCols(stmt, &count), SQL_HANDLE_STMT, stmt, "Reading the result");
    // Results without columns are passed over, each storing its row count.
    if (count > 0) return true;
    SQLLEN rows = -1;
    SQLRowCount(stmt, &rows);
    rowsAffected_ = rows;
    const SQLRETURN more = SQLMoreResults(stmt);
    if (more == SQL_NO_DATA) {
      endStream();  // nothing more to come: the connection is free
      return false;
    }
    odbc::check(more, SQL_HANDLE_STMT, stmt, "Executing the statement");
  }
}

bool Statement::fetchRow() {
  auto* stmt = static_cast<SQLHSTMT>(handle_);
  // A streamed statement keeps one ResultSet holding at most the current row, so row_ is 1 with a
  // row and 0 without.
  ResultSet& result = results_[current_];
  result.rows.clear();
  row_ = 0;
  // Once the stream ended or the next result set is already waiting, next stays false until
  // nextResult.
  if (!streaming_ || nextResultReady_) return false;  // past the last row
  try {
    const SQLRETURN fetched = SQLFetch(stmt);
    if (fetched == SQL_NO_DATA) {
      // Looks ahead, so that the connection is free as soon as nothing more is to come.
      const SQLRETURN more = SQLMoreResults(stmt);
      if (more == SQL_NO_DATA) {
        endStream();
      } else {
        odbc::check(more, SQL_HANDLE_STMT, stmt, "Executing the statement");
        // True when the cursor already sits on the next result set, which nextStreamedResult then
        // takes without calling SQLMoreResults.
        nextResultReady_ = advanceToResultSet(stmt);
      }
      return false;
    }
    odbc::check(fetched, SQL_HANDLE_STMT, stmt, "Fetching a row");
    result.rows.push_back(readRow(stmt, result.columns));
    row_ = 1;
    return true;
  } catch (const DatabaseError& e) {
    failed(stmt, e);
  } catch (...) {
    discard(stmt);
    throw;
  }
}

bool Statement::nextStreamedResult() {
  auto* stmt = static_cast<SQLHSTMT>(handle_);
  try {
    if (!nextResultReady_) {
      // Rows of the current result set are left unread.
      const SQLRETURN more = SQLMoreResults(stmt);
      if (more == SQL_NO_DATA) {
        endStream();
        results_.clear();
        return false;
      }
      odbc::check(more, SQL_HANDLE_STMT, stmt, "Executing the statement");
      // When only row counts remain, the stream has ended and there is no further result set.
      if (!advanceToResultSet(stmt)) {
        results_.clear();
        return false;
      }
    }
    nextResultReady_ = false;
    // The new result set replaces the old one entirely, with its own columns.
    results_.assign(1, ResultSet{describeColumns(stmt), {}});
    current_ = 0;
    row_ = 0;
    return true;
  } catch (const DatabaseError& e) {
    failed(stmt, e);
  }
}

void Statement::endStream() noexcept {
  if (!streaming_) return;
  streaming_ = false;
  nextResultReady_ = false;
  // Only the cursor is closed; the handle stays for the next run.
  if (void* h = liveHandle()) SQLFreeStmt(static_cast<SQLHSTMT>(h), SQL_CLOSE);
}

std::vector<Statement::Column> Statement::describeColumns(void* handle) {
  auto* stmt = static_cast<SQLHSTMT>(handle);
  std::vector<Column> columns;
  SQLSMALLINT count = 0;
  odbc::check(SQLNumResultCols(stmt, &count), SQL_HANDLE_STMT, stmt, "Reading the result");
  for (SQLUSMALLINT i = 1; i <= count; ++i) {
    SQLWCHAR name[256] = {};
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    odbc::check(SQLDescribeColW(stmt, i, name, static_cast<SQLSMALLINT>(std::size(name)), &nameLength, &type, &size,
                                &digits, &nullable),
                SQL_HANDLE_STMT, stmt, "Reading the result columns");
    // nameLength counts characters and is capped at 255 when the name was cut.
    const auto used = std::min<std::size_t>(static_cast<std::size_t>(nameLength), std::size(name) - 1);
    columns.push_back(Column{odbc::narrow(name, used), type});
  }
  return columns;
}

bool Statement::next() {
  if (!hasResultSet()) return false;
  if (streaming_) return fetchRow();
  // row_ counts from 1 and stops one past the end: with two rows it goes 1, 2, 3, and further
  // calls stay false.
  if (row_ <= results_[current_].rows.size()) ++row_;
  return row_ <= results_[current_].rows.size();
}

bool Statement::nextResult() {
  if (streaming_) return nextStreamedResult();
  if (!hasResultSet()) return false;
  // Past the last buffered set, hasResultSet turns false.
  ++current_;
  row_ = 0;
  return hasResultSet();
}

FieldValue Statement::readColumn(void* handle, const Column& described, std::size_t index) {
  auto* stmt = static_cast<SQLHSTMT>(handle);
  const auto column = static_cast<SQLUSMALLINT>(index + 1);
  SQLLEN indicator = 0;
  auto get = [&](SQLSMALLINT cType, SQLPOINTER target, SQLLEN size) {
    odbc::check(SQLGetData(stmt, column, cType, target, size, &indicator), SQL_HANDLE_STMT, stmt,
                "Reading column '" + described.name + "'");
    return indicator != SQL_NULL_DATA;
  };
  switch (described.sqlType) {
    case SQL_BIT: {
      unsigned char v = 0;
      return get(SQL_C_BIT, &v, 0) ? FieldValue(v != 0) : FieldValue();
    }
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: {
      SQLBIGINT v = 0;
      // Every integer width is read as 64 bits.
      return get(SQL_C_SBIGINT, &v, 0) ? FieldValue(std::int64_t{v}) : FieldValue();
    }
    case SQL_REAL: {
      float v = 0;
      return get(SQL_C_FLOAT, &v, 0) ? FieldValue(v) : FieldValue();
    }
    case SQL_FLOAT:
    case SQL_DOUBLE: {
      double v = 0;
      return get(SQL_C_DOUBLE, &v, 0) ? FieldValue(v) : FieldValue();
    }
    case SQL_DECIMAL:
    case SQL_NUMERIC: {
      char v[80] = {};
      // Read as the driver's text, with "." and up to 79 characters.
      return get(SQL_C_CHAR, v, sizeof v) ? FieldValue(DecimalText{v}) : FieldValue();
    }
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME: {
      SQL_TIMESTAMP_STRUCT v{};
      if (!get(SQL_C_TYPE_TIMESTAMP, &v, 0)) return FieldValue();
      // Nanoseconds to milliseconds: 123456789 gives 123.
      return FieldValue(DateTime{v.year, v.month, v.day, v.hour, v.minute, v.second,
                                 static_cast<int>(v.fraction / 1000000u)});
    }
    default: {
      // Text, and everything else in its text form, read in pieces of any length.
      std::u16string text;
      SQLWCHAR piece[4096];
      for (;;) {
        // The length is in bytes and the indicator gives what remains: a 10000-unit text comes in
        // 4095, 4095 and 1810 units.
        const SQLRETURN rc = SQLGetData(stmt, column, SQL_C_WCHAR, piece, sizeof piece, &indicator);
        // SQL_NO_DATA follows once every piece has been read.
        if (rc == SQL_NO_DATA) break;
        odbc::check(rc, SQL_HANDLE_STMT, stmt, "Reading column '" + described.name + "'");
        if (indicator == SQL_NULL_DATA) return FieldValue();
        const std::size_t capacity = std::size(piece) - 1;
        const bool whole = indicator != SQL_NO_TOTAL && static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR) <= capacity;
        const std::size_t units = whole ? static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR) : capacity;
        text.append(reinterpret_cast<const char16_t*>(piece), units);
        if (whole) break;
      }
      return FieldValue(odbc::narrow(reinterpret_cast<const SQLWCHAR*>(text.data()), text.size()));
    }
  }
}

const FieldValue& Statement::field(std::size_t index) const {
  // row_ 0 means next has not yet been called for this result set.
  if (!hasResultSet() || row_ == 0 || row_ > results_[current_].rows.size()) throw DatabaseError("No current row");
  const auto& row = results_[current_].rows[row_ - 1];
  if (index >= row.size()) throw DatabaseError("Column index " + std::to_string(index) + " out of range");
  return row[index];
}

const FieldValue& Statement::field(std::string_view name) const {
  if (hasResultSet()) {
    const auto& columns = results_[current_].columns;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      // With duplicate column names, the first match wins.
      if (sameName(columns[i].name, name)) return field(i);
    }
  }
  throw DatabaseError("Field '" + std::string(name) + "' not found");
}

void Statement::close() noexcept {
  endStream();
  results_.clear();
  current_ = 0;
  row_ = 0;
  // -1 means no row count is known.
  rowsAffected_ = -1;
}

}  // namespace dorvik::db
