// Statement execution: queries, writes with identity values, DDL, USE, BACKUP and transactions.
#include "executor.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

#include "backup.h"
#include "sql_datetime.h"
#include "sql_error.h"
#include "text.h"

namespace standin {
namespace {

using Base = SqlType::Base;

// Prints with 17 significant digits so that the double reads back as the same value, and appends
// ".0" when the text has no point or exponent so that SQLite reads it as REAL rather than INTEGER.
// For example, 45000.0 prints as "45000" and becomes "45000.0", while 1.5e300 is left as it is.
std::string realLiteral(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  std::string s = buf;
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

// Copies column i of the current row by its SQLite storage class. Text and blob bytes are copied
// into the Cell because SQLite's pointers are good only until the next step or reset. Their length
// comes from sqlite3_column_bytes, so embedded zero bytes are kept. A NULL column falls to the
// default branch and leaves the Cell default-constructed.
Cell cellOf(sqlite3_stmt* s, int i) {
  Cell c;
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
      c.kind = Cell::Kind::Integer;
      c.integer = sqlite3_column_int64(s, i);
      break;
    case SQLITE_FLOAT:
      c.kind = Cell::Kind::Real;
      c.real = sqlite3_column_double(s, i);
      break;
    case SQLITE_TEXT:
      c.kind = Cell::Kind::Text;
      c.text.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, i)), static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
      break;
    case SQLITE_BLOB:
      c.kind = Cell::Kind::Blob;
      c.text.assign(static_cast<const char*>(sqlite3_column_blob(s, i)), static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
      break;
    default: break;
  }
  return c;
}

// The type of a column the translator could not type, from its values.
SqlType typeFromValues(const std::vector<std::vector<Cell>>& rows, std::size_t col) {
  // A single scan over all rows sets one flag per kind seen; NULL cells set none. For example,
  // values 7 and 3000000000 set big and give BigInt. An empty result, or one of only NULLs, gives
  // Int.
  bool text = false, real = false, big = false, blob = false;
  for (const auto& row : rows) {
    const Cell& c = row[col];
    if (c.kind == Cell::Kind::Blob) blob = true;
    if (c.kind == Cell::Kind::Text) text = true;
    if (c.kind == Cell::Kind::Real) real = true;
    if (c.kind == Cell::Kind::Integer && (c.integer > INT32_MAX || c.integer < INT32_MIN)) big = true;
  }
  // Blobs alone make varbinary(8000); text mixed with blobs falls to nvarchar(4000) on the next
  // line.
  if (blob && !text) return SqlType::binary(Base::VarBinary, 8000);
  if (text || blob) return SqlType::text(Base::NVarChar, 4000);
  if (real) return SqlType::of(Base::Float);
  return SqlType::of(big ? Base::BigInt : Base::Int);
}

// Makes a text or decimal column wide enough for its values, as clients trust
// the announced width; an integer that does not fit its type is SQL Server's
// overflow error, never a cut value.
void widen(ResultSet& rs) {
  // Integer columns are checked against their type's range, decimal columns may have their
  // precision raised, and text or binary columns may have their length raised. Any other column is
  // left as typed.
  for (std::size_t i = 0; i < rs.columns.size(); ++i) {
    SqlType& t = rs.columns[i].type;
    if (t.isInteger()) {
      // TinyInt is unsigned 0..255 and SmallInt is -32768..32767. Int uses the 32-bit range, and
      // any other integer base takes the full 64-bit range. Real cells are compared too, so a
      // float result landing in an int column is range-checked as well.
      const std::int64_t lo = t.base == Base::TinyInt ? 0 : t.base == Base::SmallInt ? -32768 : t.base == Base::Int ? INT32_MIN : INT64_MIN;
      const std::int64_t hi = t.base == Base::TinyInt ? 255 : t.base == Base::SmallInt ? 32767 : t.base == Base::Int ? INT32_MAX : INT64_MAX;
      for (const auto& row : rs.rows) {
        const Cell& c = row[i];
        const bool outside = (c.kind == Cell::Kind::Integer && (c.integer < lo || c.integer > hi)) ||
                             (c.kind == Cell::Kind::Real && (c.real < static_cast<double>(lo) || c.real > static_cast<double>(hi)));
        if (outside) throw SqlError(8115, 16, 2, "Arithmetic overflow error converting expression to data type " + t.displayName() + ".");
      }
      continue;
    }
    // A value needs precision-scale digits before the point. For decimal(5,2) the limit is 10^3 =
    // 1000, so 1234.5 raises the precision to 38 while the scale stays 2. Cells that are neither
    // integer nor real count as 0 and never raise it.
    if (t.base == Base::Decimal) {
      for (const auto& row : rs.rows) {
        const Cell& c = row[i];
        const double v = c.kind == Cell::Kind::Integer ? static_cast<double>(c.integer) : c.kind == Cell::Kind::Real ? c.real : 0;
        if (std::fabs(v) >= std::pow(10.0, t.precision - t.scale)) t.precision = 38;
      }
      continue;
    }
    // Types of unlimited length (length < 0) are never changed.
    if (!(t.isText() || t.isBinary()) || t.length < 0) continue;
    std::size_t longest = 0;
    for (const auto& row : rs.rows) {
      const Cell& c = row[i];
      // Binary columns are measured in bytes and unicode text in UTF-16 code units. Any other
      // non-NULL value, such as a number in a text column, is reserved 40 characters.
      if (t.isBinary()) longest = std::max(longest, c.text.size());
      else if (c.kind == Cell::Kind::Text) longest = std::max(longest, t.isUnicode() ? utf16Length(c.text) : c.text.size());
      else if (c.kind != Cell::Kind::Null) longest = std::max<std::size_t>(longest, 40);
    }
    // Only a value longer than the announced width changes the type: fixed-width types become
    // their variable form. For example, nvarchar(10) holding a 12-unit value becomes nvarchar(12).
    // A 5000-unit value passes the 4000 limit and becomes length -1.
    if (longest > static_cast<std::size_t>(t.length)) {
      const std::size_t limit = t.isUnicode() ? 4000 : 8000;
      if (t.base == Base::NChar) t.base = Base::NVarChar;
      if (t.base == Base::Char) t.base = Base::VarChar;
      if (t.base == Base::Binary) t.base = Base::VarBinary;
      t.length = longest > limit ? -1 : static_cast<int>(longest);
    }
  }
}

// SQLite's step with errors turned into SQL Server's.
int step(sqlite3* db, sqlite3_stmt* s) {
  // SQLITE_ROW and SQLITE_DONE are the only non-error results. Anything else, including the
  // interrupt that interrupt() causes, becomes the handle's last error as a SqlError.
  const int rc = sqlite3_step(s);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw sqliteError(db);
  return rc;
}

}  // namespace

// Makes a group of writes atomic. When the handle has no SQLite transaction open, the scope opens
// one and owns it. Otherwise it joins the enclosing one, and commit() and the destructor leave
// that transaction alone. Without commit(), the destructor rolls back and drops the undo records
// made since the scope began.
class Executor::WriteScope {
 public:
  // The undo mark is taken before any write, so the destructor can forget exactly the records of
  // this scope.
  explicit WriteScope(Database& db) : db_(db), own_(sqlite3_get_autocommit(db.handle()) != 0), undoMark_(db.undoSize()) {
    // IMMEDIATE takes SQLite's write lock at once rather than at the first write.
    if (own_) db_.exec("BEGIN IMMEDIATE");
  }
  void commit() {
    if (own_) db_.exec("COMMIT");
    // Clearing own_ makes the destructor a no-op after a successful commit, and also after a
    // commit that threw.
    own_ = false;
  }
  ~WriteScope() {
    if (!own_) return;
    // The ROLLBACK result is ignored: the destructor may run while an exception unwinds, and
    // throwing from it would terminate the program.
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    db_.forgetTo(undoMark_);  // changes that never happened must not be undone later
  }
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;

 private:
  Database& db_;
  bool own_;
  std::size_t undoMark_;
};

namespace {
// How long a statement waits for a table lock another session holds.
constexpr std::chrono::milliseconds kLockTimeout{10000};
}  // namespace

// The per-session batch cache is sized by the same cacheSize later given to each opened database's
// statement cache.
Executor::Executor(Catalog& catalog, const ServerIdentity& identity, int spid, std::size_t cacheSize)
    : catalog_(catalog), identity_(identity), spid_(spid), cacheSize_(cacheSize), batches_(cacheSize) {}

// No writer is passed, so the rollback sends no tokens to a client that is gone. A failure is only
// printed, because a destructor must not throw.
Executor::~Executor() {
  // A session that ends inside a transaction leaves nothing of it behind.
  if (tranCount_ > 0 && db_) {
    try {
      endTransaction(nullptr, false);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "session %d: rolling back its open transaction failed: %s\n", spid_, e.what());
    }
  }
  // Runs even when the rollback threw, so every table lock this session holds is given back to the
  // catalog.
  releaseLocks(true);
}

// Caches are refreshed before preparing so that a statement is never taken from a cache built for
// an older schema. The statement's tables are then locked before it is stepped, which may wait up
// to kLockTimeout.
Database::CachedStatement Executor::prepareLocked(const std::string& sql, bool keep) {
  refreshCaches();
  Database::CachedStatement s = db_->prepareCached(sql, keep);
  lockAccesses(s.accesses());
  return s;
}

// Tables reported by statements prepared outside prepareLocked are merged with this statement's,
// one entry per table, with writes ORed. For example, pending [a read] and statement [a write, b
// read] give [a write, b read], so a is locked exclusively once.
void Executor::lockAccesses(const std::vector<Database::Access>& statement) {
  // Tables of statements prepared before this one and not locked yet come first.
  std::vector<Database::Access> all = db_->takeAccesses();
  for (const Database::Access& a : statement) {
    auto same = [&](const Database::Access& x) { return x.table == a.table; };
    if (auto it = std::find_if(all.begin(), all.end(), same); it != all.end()) it->writes = it->writes || a.writes;
    else all.push_back(a);
  }
  for (const Database::Access& a : all) lockTable(a.table, a.writes);
}

// The catalog's schema generation rises on every schema change in any session. A mismatch clears
// the column, nullability and batch caches and finalizes the prepared statements, which all
// describe the old schema.
void Executor::refreshCaches() {
  const std::uint64_t generation = catalog_.schemaGeneration();
  if (generation == cacheGeneration_) return;
  columnCache_.clear();
  nullabilityCache_.clear();
  batches_.clear();
  if (db_) db_->forgetStatements();
  cacheGeneration_ = generation;
}

// The key joins the database file and the lower-cased table name, so equal names in different
// databases are different locks and case variants share one.
void Executor::lockTable(const std::string& table, bool exclusive) { lockKey(db_->file().string() + '\n' + lowerText(table), exclusive); }

// locks_ maps a key to whether the lock is kept until the transaction ends.
void Executor::lockKey(const std::string& key, bool exclusive) {
  const auto held = locks_.find(key);
  // Shared locks are not kept: reads see committed data only, as under READ COMMITTED.
  if (held != locks_.end() && (held->second || !exclusive)) return;
  // The wait is bounded by kLockTimeout and watches interrupted_, so a cancel ends it.
  catalog_.locks().acquire(this, key, exclusive ? TableLocks::Mode::Exclusive : TableLocks::Mode::Shared, kLockTimeout, spid_, interrupted_);
  // Only exclusive locks taken inside a transaction are kept; shared locks, and exclusive ones
  // outside a transaction, are released at the end of their statement by releaseLocks(false).
  locks_[key] = exclusive && tranCount_ > 0;
}

// With transactionEnds false, only locks not marked as kept are released. With true, every lock is
// released.
void Executor::releaseLocks(bool transactionEnds) {
  for (auto it = locks_.begin(); it != locks_.end();) {
    if (transactionEnds || !it->second) {
      catalog_.locks().release(this, it->first);
      it = locks_.erase(it);
    } else {
      ++it;
    }
  }
}

// The undo log records row changes only, so DDL inside a client transaction can be rolled back
// only by a real SQLite transaction. The first DDL opens one and keeps it until the client
// transaction ends, and heldFrom_ records how many undo records came before it. Outside a
// transaction, or when one is already held, nothing happens.
void Executor::holdSqliteTransaction() {
  if (tranCount_ == 0 || heldFrom_) return;
  db_->exec("BEGIN IMMEDIATE");
  heldFrom_ = db_->undoSize();
}

namespace {
// Eight bytes, least significant first: 0x0000000700000003 gives 03 00 00 00 07 00 00 00.
std::string descriptorBytes(std::uint64_t d) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((d >> (8 * i)) & 0xFF);
  return out;
}
}  // namespace

void Executor::beginTransaction(TokenWriter& w, const std::string& name) {
  // Only the outermost BEGIN starts anything; inner ones just raise @@trancount.
  if (tranCount_++ > 0) return;  // a nested BEGIN only counts
  // The session id fills the high 32 bits and the session's own transaction counter the low 32.
  // For example, spid 52 on its third transaction gives (52 << 32) | 3.
  descriptor_ = (static_cast<std::uint64_t>(spid_) << 32) | ++transactions_;
  transactionName_ = name;
  savepoints_.clear();
  heldFrom_.reset();
  // From here on, every row change is recorded so that a later ROLLBACK can undo it.
  db_->setRecording(true);
  // The new descriptor goes to the client as an environment change of type 8 with an empty old
  // value.
  w.envChangeBytes(8, descriptorBytes(descriptor_), "");
}

void Executor::commitTransaction(TokenWriter& w) {
  if (tranCount_ == 0) throw SqlError(3902, 16, 1, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
  // An inner COMMIT only lowers the count; only the one that would reach zero ends the
  // transaction.
  if (--tranCount_ > 0) return;
  ++tranCount_;
  endTransaction(&w, true);
}

// Savepoint and transaction names compare case-insensitively. No name, or the transaction's own
// name, rolls back everything. Any other name must match a savepoint, or error 6401 is raised.
void Executor::rollbackTransaction(TokenWriter& w, const std::string& name) {
  if (tranCount_ == 0) throw SqlError(3903, 16, 1, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
  if (!name.empty() && lowerText(name) != lowerText(transactionName_)) {
    // The search runs newest first, so a name saved twice rolls back to its later mark. For
    // example, with [a@3, b@7, c@9], rolling back to b undoes the changes after the seventh, and
    // the list becomes [a, b]. @@trancount does not change.
    for (std::size_t i = savepoints_.size(); i-- > 0;) {
      if (lowerText(savepoints_[i].first) != lowerText(name)) continue;
      // The undo writes run in a scope of their own: they join a held SQLite transaction, or else
      // commit as one unit.
      WriteScope scope(*db_);
      db_->undoTo(savepoints_[i].second);
      scope.commit();
      savepoints_.resize(i + 1);  // the savepoint stays for a later rollback to it
      return;
    }
    throw SqlError(6401, 16, 1, "Cannot roll back " + name + ". No transaction or savepoint of that name was found.");
  }
  endTransaction(&w, false);
}

void Executor::saveTransaction(const std::string& name) {
  if (tranCount_ == 0) throw SqlError(628, 16, 0, "Cannot issue SAVE TRANSACTION when there is no active transaction.");
  // The mark is the current number of undo records; a rollback to it undoes what came after.
  savepoints_.emplace_back(name, db_->undoSize());
}

void Executor::endTransaction(TokenWriter* w, bool commit) {
  // The descriptor is saved before the state is cleared, because the end-of-transaction token must
  // name the transaction that ended.
  const std::uint64_t ended = descriptor_;
  const bool heldDdl = heldFrom_.has_value();
  // The session leaves the transaction before any undo runs, so even a failing rollback does not
  // leave it counted as open.
  tranCount_ = 0;
  descriptor_ = 0;
  savepoints_.clear();
  db_->setRecording(false);
  // Its destructor runs on every way out, including a throw. It drops the held mark, releases all
  // locks and, if DDL was held, bumps the schema generation so that every session drops its
  // caches.
  struct Release {
    Executor& e;
    bool heldDdl;
    ~Release() {
      e.heldFrom_.reset();
      e.releaseLocks(true);
      if (heldDdl) e.catalog_.schemaChanged();  // a rollback undid DDL, or a commit made it lasting
    }
  } release{*this, heldDdl};
  if (commit) {
    if (heldFrom_) db_->exec("COMMIT");
    // Every recorded change was already committed statement by statement, so committing only means
    // forgetting the undo log.
    db_->forgetTo(0);
  } else {
    if (heldFrom_) {
      // The SQLite ROLLBACK already reverted the DDL and every change made after the hold began.
      // Their undo records are dropped, leaving those made before heldFrom_ for the undo below.
      db_->exec("ROLLBACK");
      db_->forgetTo(*heldFrom_);
    }
    try {
      WriteScope scope(*db_);
      // The remaining records are undone newest first, inside one write scope, so a failure leaves
      // none of them half-applied.
      db_->undoTo(0);
      scope.commit();
    } catch (...) {
      // On failure the undo log is dropped anyway, and the client still receives the rollback
      // token for the ended transaction before the error is rethrown.
      db_->forgetTo(0);
      if (w != nullptr) w->envChangeBytes(10, "", descriptorBytes(ended));
      throw;
    }
  }
  // Type 9 is sent on commit and 10 on rollback, with the ended descriptor as the old value.
  if (w != nullptr) w->envChangeBytes(commit ? 9 : 10, "", descriptorBytes(ended));
}

void Executor::resetSession(TokenWriter& w, bool keepTransaction) {
  // With keepTransaction false, an open transaction is rolled back before the session state is
  // reset.
  if (!keepTransaction && tranCount_ > 0) endTransaction(&w, false);
  noCount_ = false;
  xactAbort_ = false;
  implicitTransactions_ = false;
  scopeIdentity_.reset();
  lastIdentity_.reset();
  rowCount_ = 0;
  lastError_ = 0;
  // The session returns to its login database only when no transaction is open, since useDatabase
  // refuses to switch inside one.
  if (tranCount_ == 0 && !loginDatabase_.empty() && loginDatabase_ != databaseName_) {
    const std::string old = databaseName_;
    useDatabase(loginDatabase_);
    w.envChange(1, databaseName_, old);
  }
  w.envChangeBytes(18, "", "");
}

// catalog_.find gives back the name as the catalog stores it, and that name becomes databaseName_.
// The new file is opened before handleMutex_ is taken, so interrupt() waits only for the swap
// itself.
void Executor::useDatabase(const std::string& name) {
  const auto found = catalog_.find(name);
  if (!found) throw SqlError(911, 16, 1, "Database '" + name + "' does not exist. Make sure that the name is entered correctly.");
  // The check applies only when a database is already open; the first USE of a session is always
  // allowed.
  if (db_ && tranCount_ > 0) throw SqlError(226, 16, 6, "USE statement not allowed within multi-statement transaction.");
  auto opened = std::make_unique<Database>(catalog_.fileOf(*found), false);
  std::lock_guard lock(handleMutex_);
  opened->setStatementCacheSize(cacheSize_);
  // Preparations on the old handle are carried into preparedBefore_ before that handle is closed,
  // so the session's count is not lost.
  if (db_) preparedBefore_ += db_->preparations();
  db_ = std::move(opened);
  databaseName_ = *found;
  // The first database a session uses becomes the one resetSession returns to.
  if (loginDatabase_.empty()) loginDatabase_ = databaseName_;
  columnCache_.clear();
  nullabilityCache_.clear();
  batches_.clear();
  // runBatch compares this counter before and after a batch, and does not keep a translation made
  // across a database switch.
  ++databaseSwitches_;
}

std::vector<std::string> Executor::databaseNames() {
  // Setting translationVaries_ stops the current batch's translation from being cached.
  translationVaries_ = true;  // another session may create a database
  return catalog_.names();
}

std::optional<std::vector<ColumnInfo>> Executor::columns(const std::string& table) {
  const std::string key = lowerText(table);
  // Internal tables, prefixed "__standin" and "sqlite_", are reported as not existing.
  if (key.rfind("__standin", 0) == 0 || key.rfind("sqlite_", 0) == 0) return std::nullopt;
  refreshCaches();
  // Results are cached by lower-cased name, and that includes the nullopt of a missing table,
  // until the schema generation changes.
  if (auto hit = columnCache_.find(key); hit != columnCache_.end()) return hit->second;
  StatementPtr s = db_->prepare("SELECT name, type FROM pragma_table_info(?1)");
  sqlite3_bind_text(s.get(), 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  std::vector<ColumnInfo> out;
  while (step(db_->handle(), s.get()) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
    // Missing names or types become empty strings rather than null pointers.
    out.push_back(ColumnInfo{name != nullptr ? name : "", SqlType::fromDeclaration(type != nullptr ? type : "")});
  }
  std::optional<std::vector<ColumnInfo>> result;
  if (!out.empty()) result = std::move(out);
  columnCache_[key] = result;
  return result;
}

std::optional<IdentityInfo> Executor::identity(const std::string& table) {
  // The lookup is not cached and uses the table name exactly as given; a table without an identity
  // column has no row and gives nullopt.
  StatementPtr s = db_->prepare(std::string("SELECT col, seed, step FROM ") + kIdentityTable + " WHERE tbl = ?1");
  sqlite3_bind_text(s.get(), 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  if (step(db_->handle(), s.get()) != SQLITE_ROW) return std::nullopt;
  return IdentityInfo{reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)), sqlite3_column_int64(s.get(), 1),
                      sqlite3_column_int64(s.get(), 2)};
}

// Gives SQL literal text: the last value generated, or the seed before any insert, or NULL for a
// table without an identity column.
std::string Executor::identCurrent(const std::string& table) {
  translationVaries_ = true;
  StatementPtr s = db_->prepare(std::string("SELECT coalesce(last, seed) FROM ") + kIdentityTable + " WHERE tbl = ?1");
  sqlite3_bind_text(s.get(), 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  if (step(db_->handle(), s.get()) != SQLITE_ROW) return "NULL";
  return std::to_string(sqlite3_column_int64(s.get(), 0));
}

// Each value is given as SQL literal text plus its type for the translator to inline. Names that
// are not listed give nullopt.
std::optional<std::pair<std::string, SqlType>> Executor::systemValue(const std::string& name) {
  translationVaries_ = true;  // the clock, the session's counters
  const SqlType sysname = SqlType::text(Base::NVarChar, 128);
  // An empty optional becomes the literal NULL.
  auto number = [](std::optional<std::int64_t> v) { return v ? std::to_string(*v) : std::string("NULL"); };
  if (name == "getdate()") {
    std::int32_t days = 0;
    std::uint32_t ticks = 0;
    // The clock is converted to days and ticks and back, so the value is rounded to what that form
    // can hold before realLiteral prints it.
    toDaysAndTicks(ServerClock::now(), days, ticks);
    return std::pair{realLiteral(fromDaysAndTicks(days, ticks)), SqlType::of(Base::DateTime)};
  }
  if (name == "@@spid") return std::pair{std::to_string(spid_), SqlType::of(Base::SmallInt)};
  if (name == "@@servername") return std::pair{quoteText(identity_.serverName), sysname};
  if (name == "@@servicename") return std::pair{std::string("'MSSQLSERVER'"), sysname};
  if (name == "@@version") return std::pair{quoteText(identity_.version), SqlType::text(Base::NVarChar, 300)};
  if (name == "@@identity") return std::pair{number(lastIdentity_), SqlType::decimal(38, 0)};
  if (name == "scope_identity()") return std::pair{number(scopeIdentity_), SqlType::decimal(38, 0)};
  if (name == "@@rowcount") return std::pair{std::to_string(rowCount_), SqlType::of(Base::Int)};
  if (name == "@@trancount") return std::pair{std::to_string(tranCount_), SqlType::of(Base::Int)};
  if (name == "@@error") return std::pair{std::to_string(lastError_), SqlType::of(Base::Int)};
  if (name == "@@language") return std::pair{std::string("'us_english'"), sysname};
  if (name == "@@datefirst") return std::pair{std::string("7"), SqlType::of(Base::TinyInt)};
  if (name == "@@textsize") return std::pair{std::string("2147483647"), SqlType::of(Base::Int)};
  if (name == "@@max_precision") return std::pair{std::string("38"), SqlType::of(Base::TinyInt)};
  if (name == "@@lock_timeout") return std::pair{std::string("-1"), SqlType::of(Base::Int)};
  if (name == "@@options") return std::pair{std::string("5176"), SqlType::of(Base::Int)};
  return std::nullopt;
}

// The 1-based position matches the ?N parameter that bindAll binds the variable's value to. Names
// compare case-insensitively, and the first match wins.
std::optional<std::pair<int, SqlType>> Executor::variable(const std::string& name) {
  for (std::size_t i = 0; i < variables_.size(); ++i) {
    if (lowerText(variables_[i].first) == lowerText(name)) return std::pair{static_cast<int>(i + 1), variables_[i].second};
  }
  return std::nullopt;
}

bool Executor::schemaExists(const std::string& name) {
  StatementPtr s = db_->prepare(std::string("SELECT 1 FROM ") + kSchemaTable + " WHERE name = ?1");
  sqlite3_bind_text(s.get(), 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  return step(db_->handle(), s.get()) == SQLITE_ROW;
}

// bindings_[i - 1] goes to ?i. Parameters beyond the bindings stay unbound, which SQLite treats as
// NULL. bindCell does not copy texts, so bindings_ must stay unchanged until the statement's loan
// ends.
void Executor::bindAll(sqlite3_stmt* s) {
  const int count = sqlite3_bind_parameter_count(s);
  for (int i = 1; i <= count && static_cast<std::size_t>(i) <= bindings_.size(); ++i) {
    bindCell(s, i, bindings_[static_cast<std::size_t>(i - 1)]);
  }
}

// keep false is for texts that will not be prepared again, such as OUTPUT queries that carry a row
// id.
ResultSet Executor::query(const std::string& sql, const std::vector<ResultColumn>& typed, bool keep) {
  Database::CachedStatement s = prepareLocked(sql, keep);
  bindAll(s.get());
  ResultSet rs;
  const int n = sqlite3_column_count(s.get());
  // All rows are read before columns are typed, because the last fallback types a column from its
  // values.
  while (step(db_->handle(), s.get()) == SQLITE_ROW) {
    std::vector<Cell> row;
    row.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) row.push_back(cellOf(s.get(), i));
    rs.rows.push_back(std::move(row));
  }
  for (int i = 0; i < n; ++i) {
    ResultColumn c;
    const char* name = sqlite3_column_name(s.get(), i);
    c.name = name != nullptr ? name : "";
    // A column's type comes from the translator's typed column of the same name, then from the
    // declared type of the column it reads, and last from its values.
    for (const ResultColumn& t : typed) {
      if (t.name == c.name && t.type.known()) {
        c.type = t.type;
        break;
      }
    }
    if (!c.type.known()) {
      const char* decl = sqlite3_column_decltype(s.get(), i);
      if (decl != nullptr) c.type = SqlType::fromDeclaration(decl);
    }
    if (!c.type.known()) c.type = typeFromValues(rs.rows, static_cast<std::size_t>(i));
    // A name starting with byte 0x01 is emptied, so the client sees the column unnamed.
    if (!c.name.empty() && c.name[0] == '\x01') c.name.clear();
    rs.columns.push_back(std::move(c));
  }
  markNullability(s.get(), sql, rs.columns);
  widen(rs);
  return rs;
}

// SQL Server marks a column read straight from a table NOT NULL when the table
// says so (identity and primary-key columns included) and flags identity
// columns; computed columns, and all columns of a statement with an outer join
// (its missing rows give NULLs), stay nullable.
void Executor::markNullability(sqlite3_stmt* s, const std::string& sql, std::vector<ResultColumn>& columns) {
  // The translator writes outer joins in these words (upper case), and only them.
  if (sql.find(" LEFT JOIN ") != std::string::npos || sql.find(" RIGHT JOIN ") != std::string::npos) return;
  // An expression has no table or origin name, so its column keeps the default nullability.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const char* table = sqlite3_column_table_name(s, static_cast<int>(i));
    const char* origin = sqlite3_column_origin_name(s, static_cast<int>(i));
    if (table == nullptr || origin == nullptr) continue;
    const std::string key = lowerText(table);
    if (key.rfind("__standin", 0) == 0 || key.rfind("sqlite_", 0) == 0) continue;
    auto found = nullabilityCache_.find(key);
    if (found == nullabilityCache_.end()) {
      // The cache is filled once per table until the schema changes: lower-cased column name maps
      // to (NOT NULL, identity).
      std::map<std::string, std::pair<bool, bool>> flags;
      const std::optional<IdentityInfo> id = identity(table);
      StatementPtr info = db_->prepare("SELECT name, \"notnull\", pk FROM pragma_table_info(?1)");
      sqlite3_bind_text(info.get(), 1, table, -1, SQLITE_TRANSIENT);
      while (step(db_->handle(), info.get()) == SQLITE_ROW) {
        const std::string name = lowerText(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0)));
        const bool isIdentity = id && lowerText(id->column) == name;
        // A column counts as NOT NULL if it is declared so, is part of the primary key, or is the
        // identity column.
        flags[name] = {sqlite3_column_int(info.get(), 1) != 0 || sqlite3_column_int(info.get(), 2) != 0 || isIdentity, isIdentity};
      }
      found = nullabilityCache_.emplace(key, std::move(flags)).first;
    }
    if (auto col = found->second.find(lowerText(origin)); col != found->second.end()) {
      columns[i].nullable = !col->second.first;
      columns[i].identity = col->second.second;
    }
  }
}

std::int64_t Executor::modify(const std::string& sql) {
  // Locks first: waiting for another session must not hold SQLite's write lock.
  Database::CachedStatement s = prepareLocked(sql);
  // The write scope opens only after prepareLocked has taken the table locks.
  WriteScope scope(*db_);
  bindAll(s.get());
  step(db_->handle(), s.get());
  // The count is read before finish(), while the handle still reports this statement's changes.
  const std::int64_t changed = sqlite3_changes(db_->handle());
  // The statement is reset and unbound before COMMIT, so it is no longer running when the
  // transaction ends.
  s.finish();
  scope.commit();
  return changed;
}

void Executor::writeDone(TokenWriter& w, bool inProcedure, std::uint16_t status, std::uint16_t command, std::uint64_t rows) {
  // With NOCOUNT on, the count bit is cleared, but the row count still travels in the token.
  if (noCount_) status = static_cast<std::uint16_t>(status & ~kDoneCount);
  // Inside a procedure the DONEINPROC form is used; kDoneMore is always set because the response
  // continues after the statement.
  w.done(inProcedure ? kDoneInProc : kDone, static_cast<std::uint16_t>(status | kDoneMore), command, rows);
}

void Executor::insert(const TranslatedStatement& st, TokenWriter& w, bool inProcedure) {
  // The table is locked exclusively before the write scope opens, so waiting for another session
  // never holds SQLite's write lock.
  lockTable(st.table, true);
  WriteScope scope(*db_);
  std::optional<std::int64_t> last;
  if (st.identity) {
    Database::CachedStatement s = db_->prepareCached(std::string("SELECT last FROM ") + kIdentityTable + " WHERE tbl = ?1");
    sqlite3_bind_text(s.get(), 1, st.table.c_str(), static_cast<int>(st.table.size()), SQLITE_TRANSIENT);
    // A NULL or missing last value leaves last empty, so the first generated value is the seed.
    if (step(db_->handle(), s.get()) == SQLITE_ROW && sqlite3_column_type(s.get(), 0) != SQLITE_NULL) last = sqlite3_column_int64(s.get(), 0);
  }
  // The identity value is bound after the batch's parameters, so that the text stays the same from row to row.
  const int identityParameter = static_cast<int>(variables_.size()) + 1;
  ResultSet output;
  std::optional<std::int64_t> generated;
  for (const auto& row : st.insertRows) {
    std::string columns, values;
    for (std::size_t i = 0; i < st.insertColumns.size(); ++i) {
      columns += (i ? "," : "") + st.insertColumns[i];
      values += (i ? "," : "") + row[i];
    }
    if (st.identity) {
      // For example, seed 100 and step 5 with last NULL give 3 rows the values 100, 105 and 110,
      // and 110 is stored as last.
      const std::int64_t next = last ? *last + st.identity->step : st.identity->seed;
      last = next;
      generated = next;
      columns += (columns.empty() ? "" : ",") + quoteName(st.identity->column);
      values += (values.empty() ? "" : ",") + ("?" + std::to_string(identityParameter));
    }
    // A row with no columns and no identity becomes DEFAULT VALUES.
    const std::string sql = columns.empty() ? "INSERT INTO " + quoteName(st.table) + " DEFAULT VALUES"
                                            : "INSERT INTO " + quoteName(st.table) + " (" + columns + ") VALUES (" + values + ")";
    // Rows with the same text reuse one cached statement, because the identity value is bound
    // rather than written into the text.
    Database::CachedStatement s = prepareLocked(sql);
    bindAll(s.get());
    if (st.identity) sqlite3_bind_int64(s.get(), identityParameter, *generated);
    step(db_->handle(), s.get());
    s.finish();
    if (!st.outputSelect.empty()) {
      // The translated OUTPUT query ends where a row id belongs. The new row's id completes it,
      // and keep is false because that text is unique.
      ResultSet one = query(st.outputSelect + std::to_string(sqlite3_last_insert_rowid(db_->handle())), st.outputColumns, false);
      if (output.columns.empty()) output.columns = one.columns;
      for (auto& r : one.rows) output.rows.push_back(std::move(r));
    }
  }
  // The stored last value is updated only when at least one value was generated, inside the same
  // write scope as the rows.
  if (st.identity && generated) {
    Database::CachedStatement s = db_->prepareCached(std::string("UPDATE ") + kIdentityTable + " SET last = ?2 WHERE tbl = ?1");
    sqlite3_bind_text(s.get(), 1, st.table.c_str(), static_cast<int>(st.table.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s.get(), 2, *generated);
    step(db_->handle(), s.get());
  }
  scope.commit();
  // Both identity values are set only after the commit succeeded.
  if (generated) scopeIdentity_ = lastIdentity_ = generated;
  rowCount_ = static_cast<std::int64_t>(st.insertRows.size());
  if (!st.outputSelect.empty()) {
    // Columns take the names the translator gave the OUTPUT list in place of SQLite's.
    for (std::size_t i = 0; i < output.columns.size() && i < st.outputColumns.size(); ++i) output.columns[i].name = st.outputColumns[i].name;
    widen(output);
    w.resultSet(output);
  }
  writeDone(w, inProcedure, kDoneCount, 0xC3, static_cast<std::uint64_t>(rowCount_));
}

// Kinds that break out of the switch end with a DONE token without a count. Query, Modify and
// Insert send their own DONE and return.
void Executor::execute(const TranslatedStatement& st, TokenWriter& w, bool inProcedure) {
  using Kind = TranslatedStatement::Kind;
  // Definitions change with DDL, and with the end of a transaction that may have held DDL.
  struct SchemaChange {
    // The destructor runs however execute ends, so DDL that failed part way also bumps the schema
    // generation.
    Catalog& catalog;
    bool changes;
    ~SchemaChange() {
      if (changes) catalog.schemaChanged();
    }
  } schemaChange{catalog_, st.kind == Kind::CreateTable || st.kind == Kind::DropTable || st.kind == Kind::Ddl};
  // SET IMPLICIT_TRANSACTIONS ON: a statement that reads or changes tables opens a
  // transaction when none is open, and it stays open until COMMIT or ROLLBACK.
  if (implicitTransactions_ && tranCount_ == 0 &&
      ((st.kind == Kind::Query && st.readsTable) || st.kind == Kind::Modify || st.kind == Kind::Insert || st.kind == Kind::CreateTable ||
       st.kind == Kind::DropTable || st.kind == Kind::Ddl))
    beginTransaction(w, "");
  switch (st.kind) {
    case Kind::Query: {
      ResultSet rs = query(st.sql, st.typedColumns);
      rowCount_ = static_cast<std::int64_t>(rs.rows.size());
      w.resultSet(rs);
      writeDone(w, inProcedure, kDoneCount, 0xC1, rs.rows.size());
      return;
    }
    case Kind::Modify: {
      rowCount_ = modify(st.sql);
      writeDone(w, inProcedure, kDoneCount, 0xC5, static_cast<std::uint64_t>(rowCount_));
      return;
    }
    case Kind::Insert: insert(st, w, inProcedure); return;
    case Kind::CreateTable: {
      // Inside a client transaction the held SQLite transaction is opened first, so the scope
      // below joins it rather than committing the DDL. Outside a transaction the scope owns and
      // commits.
      holdSqliteTransaction();
      WriteScope scope(*db_);
      db_->exec(st.sql);
      if (st.identity) {
        // The identity row starts with last NULL, so a re-created table with an old row starts
        // again at its seed.
        StatementPtr s = db_->prepare(std::string("INSERT OR REPLACE INTO ") + kIdentityTable + " (tbl, col, seed, step, last) VALUES (?1, ?2, ?3, ?4, NULL)");
        sqlite3_bind_text(s.get(), 1, st.table.c_str(), static_cast<int>(st.table.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s.get(), 2, st.identity->column.c_str(), static_cast<int>(st.identity->column.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s.get(), 3, st.identity->seed);
        sqlite3_bind_int64(s.get(), 4, st.identity->step);
        step(db_->handle(), s.get());
      }
      scope.commit();
      break;
    }
    case Kind::DropTable: {
      // Existence is checked through columns(), which also hides internal tables; error 3701
      // carries the statement's name as its text.
      if (!columns(st.table)) throw SqlError(3701, 11, 5, st.name);
      lockTable(st.table, true);
      holdSqliteTransaction();
      WriteScope scope(*db_);
      db_->exec(st.sql);
      // The table's identity row goes away with it, inside the same scope.
      StatementPtr s = db_->prepare(std::string("DELETE FROM ") + kIdentityTable + " WHERE tbl = ?1");
      sqlite3_bind_text(s.get(), 1, st.table.c_str(), static_cast<int>(st.table.size()), SQLITE_TRANSIENT);
      step(db_->handle(), s.get());
      scope.commit();
      break;
    }
    case Kind::Ddl: {
      holdSqliteTransaction();
      WriteScope scope(*db_);
      db_->exec(st.sql);
      scope.commit();
      break;
    }
    case Kind::CreateDatabase: catalog_.create(st.name); break;
    case Kind::Use: {
      const std::string old = databaseName_;
      useDatabase(st.name);
      w.envChange(1, databaseName_, old);
      w.info(5701, 2, "Changed database context to '" + databaseName_ + "'.");
      break;
    }
    case Kind::Backup: {
      // A backup holds committed data only: it waits for open transactions that wrote to the database.
      if (const auto found = catalog_.find(st.name)) {
        // A separate handle on the source file lists its tables. Each user table is locked shared,
        // which waits while another session's open transaction holds it exclusively. These locks
        // are released when the statement ends.
        Database source(catalog_.fileOf(*found), false);
        StatementPtr tables = source.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
        while (step(source.handle(), tables.get()) == SQLITE_ROW) {
          const std::string table = reinterpret_cast<const char*>(sqlite3_column_text(tables.get(), 0));
          if (lowerText(table).rfind("sqlite_", 0) != 0 && lowerText(table).rfind("__standin", 0) != 0)
            lockKey(source.file().string() + '\n' + lowerText(table), false);
        }
      }
      BackupOutcome outcome = backupDatabase(catalog_, st.name, st.path, st.flag);
      if (!outcome.ok) {
        // On failure, all messages but the last are sent as errors, and the last is thrown so that
        // runBatch reports it with the statement's line.
        for (std::size_t i = 0; i + 1 < outcome.messages.size(); ++i) w.error(outcome.messages[i]);
        throw outcome.messages.back();
      }
      for (const SqlError& m : outcome.messages) w.info(m.number(), m.state(), m.what());
      break;
    }
    case Kind::SetNoCount: noCount_ = st.flag; break;
    case Kind::SetXactAbort: xactAbort_ = st.flag; break;
    case Kind::SetImplicitTransactions: implicitTransactions_ = st.flag; break;
    case Kind::Exec: exec(st, w); break;
    case Kind::WaitFor: waitFor(st); break;
    case Kind::BeginTran: beginTransaction(w, st.name); break;
    case Kind::CommitTran: commitTransaction(w); break;
    case Kind::RollbackTran: rollbackTransaction(w, st.name); break;
    case Kind::SaveTran: saveTransaction(st.name); break;
    case Kind::SetVariable: {
      const auto v = variable(st.name);
      if (!v) throw SqlError(137, 15, 1, "Must declare the scalar variable \"" + st.name + "\".");
      ResultSet rs = query(st.sql, {});
      // Only the first row's first column is used; an empty result stores a default Cell.
      bindings_[static_cast<std::size_t>(v->first - 1)] = rs.rows.empty() ? Cell{} : rs.rows[0][0];
      rowCount_ = 1;
      break;
    }
    case Kind::Ignore:
    case Kind::If: break;
  }
  writeDone(w, inProcedure, 0, 0, 0);
}

void Executor::exec(const TranslatedStatement& st, TokenWriter& w) {
  // Only these five procedure names are accepted, and only when a procedure handler is set. Error
  // 2812 quotes st.path.
  if (!procedures_ || (st.name != "sp_executesql" && st.name != "sp_prepare" && st.name != "sp_prepexec" && st.name != "sp_execute" &&
                       st.name != "sp_unprepare"))
    throw SqlError(2812, 16, 62, "Could not find stored procedure '" + st.path + "'.");
  RpcRequest call;
  call.procedure = st.name;
  if (!st.arguments.empty()) {
    // All arguments are evaluated in one SELECT, so expressions and variables are computed by
    // SQLite with the batch's current bindings.
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < st.arguments.size(); ++i) sql += (i ? "," : "") + st.arguments[i].sql;
    ResultSet values = query(sql, {}, false);
    for (std::size_t i = 0; i < st.arguments.size(); ++i) {
      const auto& a = st.arguments[i];
      RpcParameter p;
      p.name = a.name;
      // A NULL of no type travels as an int, as SQL Server types a bare NULL.
      p.type = a.type.known() ? a.type : SqlType::of(Base::Int);
      p.value = values.rows.empty() ? Cell{} : values.rows[0][i];
      p.output = a.output;
      call.parameters.push_back(std::move(p));
    }
  }
  // The procedure runs its statements as a batch and a scope of its own; this batch's variables stay.
  const auto variables = variables_;
  const auto bindings = bindings_;
  const auto scopeIdentity = scopeIdentity_;
  const bool varies = translationVaries_;
  ProcedureOutcome outcome;
  try {
    outcome = procedures_(call, w);
  } catch (...) {
    variables_ = variables;
    bindings_ = bindings;
    scopeIdentity_ = scopeIdentity;
    translationVaries_ = varies;
    throw;
  }
  variables_ = variables;
  bindings_ = bindings;
  scopeIdentity_ = scopeIdentity;
  translationVaries_ = varies;
  // "@variable OUTPUT" takes the parameter's new value.
  for (std::size_t i = 0; i < st.arguments.size() && i < outcome.outputs.size(); ++i) {
    const auto& a = st.arguments[i];
    if (!a.output || a.variable.empty() || !outcome.outputs[i]) continue;
    if (const auto v = variable(a.variable)) bindings_[static_cast<std::size_t>(v->first - 1)] = *outcome.outputs[i];
  }
  // As SQL Server ends a procedure called in a batch: its return status, then DONEPROC.
  w.returnStatus(outcome.ok ? 0 : 1);
  w.done(kDoneProc, static_cast<std::uint16_t>(kDoneMore | (outcome.ok ? 0 : kDoneError)), 0, 0);
  // A cancel during the procedure ends the calling batch too.
  if (interrupted_) throw LockWaitCancelled{};
}

void Executor::waitFor(const TranslatedStatement& st) {
  ResultSet rs = query(st.sql, {}, false);
  // Any non-text value is treated as an empty string and fails the check below.
  const std::string text = rs.rows.empty() || rs.rows[0][0].kind != Cell::Kind::Text ? std::string() : rs.rows[0][0].text;
  // Only a time of day: 'hh:mm[:ss[.mmm]]', at most 24 hours (error 148 otherwise, as SQL Server).
  const auto day = text.find(':') == std::string::npos || text.find('-') != std::string::npos ? std::nullopt : parseDateTime(text);
  if (!day || *day < 0 || *day >= 1.0)
    throw SqlError(148, 15, 1, "Incorrect time syntax in time string '" + text + "' used with WAITFOR.");
  using namespace std::chrono;
  // DELAY waits the time as a duration: '00:00:05' is 5/86400 of a day, or 5000 ms.
  auto wait = milliseconds(std::llround(*day * 86400000.0));
  if (st.flag) {  // TIME: until that time of the server's clock, today or tomorrow
    const double now = ServerClock::now();
    // For TIME, the target is today's midnight plus the time, or tomorrow's if already past. With
    // now 0.75 and '06:00' (0.25), the target becomes 1.25, a wait of 43,200,000 ms.
    double until = std::floor(now) + *day;
    if (until <= now) until += 1;
    wait = milliseconds(std::llround((until - now) * 86400000.0));
  }
  // A cancel (attention) or a client that leaves ends the wait, as it ends any running statement.
  const auto end = steady_clock::now() + wait;
  while (steady_clock::now() < end) {
    if (interrupted_) throw LockWaitCancelled{};
    // The wait sleeps in steps of at most 5 ms so that interrupted_ is seen soon after it is set.
    std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(5), end - steady_clock::now()));
  }
}

bool Executor::condition(const std::string& sql) {
  Database::CachedStatement s = prepareLocked(sql);
  bindAll(s.get());
  // No row, a NULL, or zero counts as false. The statement goes back to the cache when the
  // function returns.
  return step(db_->handle(), s.get()) == SQLITE_ROW && sqlite3_column_int(s.get(), 0) != 0;
}

void Executor::interrupt() {
  // The flag is set before SQLite is interrupted, so loops that check it stop even between SQLite
  // calls.
  interrupted_ = true;
  // handleMutex_ keeps useDatabase from closing the handle while sqlite3_interrupt uses it. An
  // interrupted step fails with a SqlError, which runBatch turns into a silent stop.
  std::lock_guard lock(handleMutex_);
  if (db_) sqlite3_interrupt(db_->handle());
  catalog_.locks().wakeWaiters();  // a statement waiting for another session's lock ends too
}

namespace {

// Longer batches are scripts, seldom run twice: they are not kept.
constexpr std::size_t kLargestKeptBatch = 16384;

// A batch's text and the names and types of its parameters.
std::string batchKey(const std::string& sql, const std::vector<RpcParameter>& parameters) {
  // The key holds the text plus each parameter's name and type, not its value, separated by zero
  // bytes. The same text called with an int and with an nvarchar parameter gives two entries.
  std::string key = sql;
  for (const RpcParameter& p : parameters) {
    key += '\0';
    key += p.name;
    key += ' ';
    key += std::to_string(static_cast<int>(p.type.base)) + ',' + std::to_string(p.type.length) + ',' + std::to_string(p.type.precision) + ',' +
           std::to_string(p.type.scale);
  }
  return key;
}

}  // namespace

bool Executor::runBatch(const std::string& sql, TokenWriter& w, bool inProcedure, const std::vector<RpcParameter>& parameters) {
  // Parameters become the batch's variables in order, so the first is ?1.
  variables_.clear();
  bindings_.clear();
  // Statement locks end with their statement at the latest when the batch ends.
  struct BatchLocks {
    Executor& e;
    ~BatchLocks() { e.releaseLocks(false); }
  } batchLocks{*this};
  for (const RpcParameter& p : parameters) {
    variables_.emplace_back(p.name, p.type);
    bindings_.push_back(p.value);
  }
  scopeIdentity_.reset();
  bool ok = true;
  // A batch translated before for parameters of the same types runs again without
  // being read: its translation depends only on them and on the schema.
  refreshCaches();
  // Batches longer than kLargestKeptBatch get an empty key and are neither looked up nor kept.
  const bool keepable = sql.size() <= kLargestKeptBatch;
  const std::string key = keepable ? batchKey(sql, parameters) : std::string();
  std::shared_ptr<const TranslatedBatch> kept;
  if (auto* found = keepable ? batches_.find(key) : nullptr) kept = *found;
  // The generation and database switch count are taken before anything runs, so DDL or USE inside
  // the batch stops it from being kept.
  const std::uint64_t generation = cacheGeneration_;
  const std::uint64_t switches = databaseSwitches_;
  std::vector<Token> tokens;
  std::optional<Translator> translator;
  auto recording = std::make_shared<TranslatedBatch>();
  if (!kept) {
    try {
      // A tokenizing error ends the batch before anything runs.
      tokens = tokenize(sql);
    } catch (const SqlError& e) {
      lastError_ = e.number();
      w.error(e);
      writeDone(w, inProcedure, kDoneError, 0, 0);
      return false;
    }
    // SQL Server compiles the whole batch first: a syntax error anywhere means nothing runs.
    try {
      // A first translator walks the whole batch, both sides of every IF, only to find syntax
      // errors. A second one then translates statement by statement as they run.
      Translator check(tokens, *this);
      check.checkOnly();
      while (check.next()) check.acceptElse();
    } catch (const SqlError& e) {
      lastError_ = e.number();
      w.error(e);
      writeDone(w, inProcedure, kDoneError, 0, 0);
      return false;
    } catch (const std::exception& e) {
      w.error(SqlError(102, 15, 1, std::string("Incorrect syntax: ") + e.what()));
      writeDone(w, inProcedure, kDoneError, 0, 0);
      return false;
    }
    translator.emplace(tokens, *this);
    // Cleared per batch, so only values read by this translation can mark it as varying.
    translationVaries_ = false;
    ++translations_;
  }
  std::size_t nextKept = 0, elseKept = 0;
  // The next statement, from the kept translation or the translator (recorded).
  auto nextStatement = [&]() -> const TranslatedStatement* {
    // A kept translation is replayed by position. The empty entry recorded at the end marks where
    // it stops.
    if (kept) {
      const auto& st = kept->statements.at(nextKept++);
      return st ? &*st : nullptr;
    }
    recording->statements.push_back(translator->next());
    const auto& st = recording->statements.back();
    return st ? &*st : nullptr;
  };
  auto acceptElse = [&]() {
    // ELSE decisions are replayed in the order they were recorded, alongside the statements.
    if (kept) return kept->elses.at(elseKept++);
    recording->elses.push_back(translator->acceptElse());
    return recording->elses.back();
  };
  // Translation errors stop the batch, as compile errors do; errors while running end only their statement.
  struct Stop {};
  // Each error sets @@error and is followed by its own DONE token with the error bit.
  auto fail = [&](const SqlError& e) {
    lastError_ = e.number();
    w.error(e);
    writeDone(w, inProcedure, kDoneError, 0, 0);
  };
  // The deadlock victim loses its transaction and the rest of its batch, as in
  // SQL Server; with XACT_ABORT on so does any session whose batch an error ends.
  auto abortTransaction = [&]() {
    // The rollback runs only if a transaction is open. A failed undo is reported as one more
    // error, and the batch is stopped by the caller either way.
    if (tranCount_ == 0) return;
    try {
      endTransaction(&w, false);
    } catch (const SqlError& undo) {
      fail(undo);
    }
  };
  auto translate = [&]() -> const TranslatedStatement* {
    try {
      return nextStatement();
    } catch (const SqlError& e) {
      fail(e);
    } catch (const std::exception& e) {
      fail(SqlError(102, 15, 1, std::string("Incorrect syntax: ") + e.what()));
    }
    // With XACT_ABORT on, a translation error also rolls back the open transaction.
    if (xactAbort_) abortTransaction();
    throw Stop{};
  };
  std::function<void(const TranslatedStatement&, bool)> run = [&](const TranslatedStatement& st, bool active) {
    // The body and ELSE branch are always translated, even when they do not run, so the
    // translation stays in step with the batch text.
    if (st.kind == TranslatedStatement::Kind::If) {
      bool yes = false;
      if (active) {
        try {
          // The condition is evaluated only when this IF runs. An error in it is reported, and
          // then neither branch runs.
          yes = condition(st.sql);
        } catch (SqlError& e) {
          ok = false;
          e.setLineIfUnknown(st.line);
          fail(e);
          active = false;
        }
      }
      auto body = translate();
      if (!body) {
        fail(syntaxError("IF"));
        throw Stop{};
      }
      // Nested IFs recurse through run with the combined activity.
      run(*body, active && yes);
      if (acceptElse()) {
        auto other = translate();
        if (!other) {
          fail(syntaxError("ELSE"));
          throw Stop{};
        }
        run(*other, active && !yes);
      }
      return;
    }
    // A statement in a branch not taken is translated but not executed.
    if (!active) return;
    // A cancel between statements stops the batch without a message.
    if (interrupted_) throw Stop{};
    struct StatementLocks {
      Executor& e;
      ~StatementLocks() { e.releaseLocks(false); }
    } statementLocks{*this};
    // Inside a SQLite transaction kept open by DDL, a savepoint makes the statement all or nothing.
    const bool savepoint = sqlite3_get_autocommit(db_->handle()) == 0;
    const std::size_t undoMark = db_->undoSize();
    // The savepoint lets a failed statement be undone in SQLite without ending the held
    // transaction.
    if (savepoint) db_->exec("SAVEPOINT standin_statement");
    auto endSavepoint = [&](bool keep) {
      // If the statement itself committed or rolled back, the savepoint is gone and there is
      // nothing to end.
      if (!savepoint || sqlite3_get_autocommit(db_->handle()) != 0) return;  // the statement ended the transaction
      if (!keep) {
        sqlite3_exec(db_->handle(), "ROLLBACK TO standin_statement", nullptr, nullptr, nullptr);
        // The undo records of the undone statement are dropped too, so they are not undone again
        // later.
        db_->forgetTo(undoMark);
      }
      // ROLLBACK TO keeps the savepoint, so RELEASE follows in both cases.
      sqlite3_exec(db_->handle(), "RELEASE standin_statement", nullptr, nullptr, nullptr);
    };
    // A run-time error points at the first line of its statement, as SQL Server reports it.
    try {
      // @@error is reset before each statement, so a statement that succeeds reads as 0.
      lastError_ = 0;
      execute(st, w, inProcedure);
      endSavepoint(true);
    } catch (const LockWaitCancelled&) {
      endSavepoint(false);
      throw Stop{};
    } catch (SqlError& e) {
      endSavepoint(false);
      // A cancelled statement ends without a message of its own, as on SQL Server.
      if (interrupted_) throw Stop{};
      ok = false;
      e.setLineIfUnknown(st.line);
      fail(e);
      // Error 1205, or any error with XACT_ABORT on, rolls back the transaction and stops the
      // batch. Other errors end only their statement, and the batch goes on.
      if (e.number() == 1205 || xactAbort_) {
        abortTransaction();
        throw Stop{};
      }
    } catch (const std::exception& e) {
      endSavepoint(false);
      ok = false;
      // Errors that are not SqlError become error 50000 with the exception's text, and always
      // carry the statement's line.
      SqlError other(50000, 16, 1, e.what());
      other.setLine(st.line);
      fail(other);
    }
  };
  // Statements run until the translator or replay gives the empty end marker.
  try {
    while (const TranslatedStatement* st = translate()) run(*st, true);
  } catch (const Stop&) {
    return false;
  } catch (const LockWaitCancelled&) {  // cancelled while an IF's condition waited for a lock
    return false;
  }
  // Kept only when read whole against one schema and one database, without values that change.
  if (!kept && keepable && !translationVaries_ && databaseSwitches_ == switches &&
      catalog_.schemaGeneration() == generation)
    batches_.put(key, std::move(recording));
  // ok is false if any statement failed; such a batch may still have been kept, since only its
  // translation is cached.
  return ok;
}

}  // namespace standin
