// SQLite handles of the server's databases.
#include "database.h"

// Row changes are recorded through the pre-update hook (Debian's SQLite has it).
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "result_set.h"
#include "sql_error.h"
#include "sql_functions.h"
#include "text.h"

namespace standin {

// Maps SQLite's message text to SQL Server error numbers by prefix. Errors encoded by the
// registered functions are checked first, and anything unmatched becomes 8180. For example, "no
// such table: main.Orders" gives 208 "Invalid object name 'Orders'." because lastPart keeps only
// the text after the last dot.
SqlError sqliteError(sqlite3* db) {
  const std::string m = sqlite3_errmsg(db);
  if (auto e = decodeFunctionError(m)) return SqlError(e->number, 16, 1, e->message);
  auto after = [&](const std::string& prefix) -> std::optional<std::string> {
    if (m.rfind(prefix, 0) != 0) return std::nullopt;
    return m.substr(prefix.size());
  };
  auto lastPart = [](const std::string& s) {
    const auto dot = s.rfind('.');
    return dot == std::string::npos ? s : s.substr(dot + 1);
  };
  if (auto t = after("no such table: ")) return SqlError(208, 16, 1, "Invalid object name '" + lastPart(*t) + "'.");
  if (auto c = after("no such column: ")) return SqlError(207, 16, 1, "Invalid column name '" + lastPart(*c) + "'.");
  if (auto c = after("ambiguous column name: ")) return SqlError(209, 16, 1, "Ambiguous column name '" + lastPart(*c) + "'.");
  if (auto t = after("table ")) {
    // " already exists" is 15 characters, so "table Foo already exists" yields "Foo".
    if (t->ends_with(" already exists")) return SqlError(2714, 16, 6, "There is already an object named '" + t->substr(0, t->size() - 15) + "' in the database.");
  }
  if (auto c = after("NOT NULL constraint failed: ")) {
    // The table is the text before the first dot and the column the text after the last one:
    // "Orders.Id" gives table Orders and column Id.
    const auto dot = c->find('.');
    const std::string table = dot == std::string::npos ? *c : c->substr(0, dot);
    return SqlError(515, 16, 2, "Cannot insert the value NULL into column '" + lastPart(*c) + "', table 'dbo." + table + "'; column does not allow nulls.");
  }
  if (auto c = after("UNIQUE constraint failed: ")) {
    const auto dot = c->find('.');
    const std::string table = dot == std::string::npos ? *c : c->substr(0, dot);
    return SqlError(2627, 14, 1, "Violation of PRIMARY KEY or UNIQUE KEY constraint on table 'dbo." + table + "'. Cannot insert duplicate key in object 'dbo." + table + "'.");
  }
  // This is the message left after the 10-second busy timeout set in the constructor has run out.
  if (m == "database is locked" || m == "database table is locked") return SqlError(1222, 16, 56, "Lock request time out period exceeded.");
  if (m.find("misuse of aggregate") != std::string::npos || m.find("GROUP BY") != std::string::npos)
    return SqlError(8120, 16, 1, "Column is invalid in the select list because it is not contained in either an aggregate function or the GROUP BY clause (" + m + ").");
  return SqlError(8180, 16, 1, "Statement(s) could not be prepared: " + m + ".");
}

void StatementDeleter::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

namespace {

// The server's own bookkeeping and SQLite's tables are neither locked nor undone:
// identity values stay used after a rollback, as in SQL Server.
bool userTable(const char* database, const char* table) {
  // SQLite names no database for a table read without columns (count(*)).
  if (table == nullptr || (database != nullptr && std::string_view(database) != "main")) return false;
  const std::string t = lowerText(table);
  return t.rfind("sqlite_", 0) != 0 && t.rfind("pragma_", 0) != 0 && t != kIdentityTable;
}

// NULL and any other type leave the Cell as default-constructed. Text and blobs are copied by byte
// count, so embedded zero bytes survive.
Cell cellOf(sqlite3_value* v) {
  Cell c;
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      c.kind = Cell::Kind::Integer;
      c.integer = sqlite3_value_int64(v);
      break;
    case SQLITE_FLOAT:
      c.kind = Cell::Kind::Real;
      c.real = sqlite3_value_double(v);
      break;
    case SQLITE_TEXT:
      c.kind = Cell::Kind::Text;
      c.text.assign(reinterpret_cast<const char*>(sqlite3_value_text(v)), static_cast<std::size_t>(sqlite3_value_bytes(v)));
      break;
    case SQLITE_BLOB:
      c.kind = Cell::Kind::Blob;
      c.text.assign(static_cast<const char*>(sqlite3_value_blob(v)), static_cast<std::size_t>(sqlite3_value_bytes(v)));
      break;
    default: break;
  }
  return c;
}


// Quotes an identifier and doubles each quote inside it: a"b becomes "a""b".
std::string sqlName(const std::string& name) {
  std::string out = "\"";
  for (char ch : name) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return out + "\"";
}

}  // namespace

void bindCell(sqlite3_stmt* s, int i, const Cell& c) {
  switch (c.kind) {
    case Cell::Kind::Null: sqlite3_bind_null(s, i); break;
    case Cell::Kind::Integer: sqlite3_bind_int64(s, i, c.integer); break;
    case Cell::Kind::Real: sqlite3_bind_double(s, i, c.real); break;
    // SQLITE_STATIC means SQLite does not copy the bytes, so the Cell must outlive the statement's
    // step. In undoTo, that Cell is the local copy of the Change.
    case Cell::Kind::Text: sqlite3_bind_text(s, i, c.text.data(), static_cast<int>(c.text.size()), SQLITE_STATIC); break;
    case Cell::Kind::Blob: sqlite3_bind_blob(s, i, c.text.data(), static_cast<int>(c.text.size()), SQLITE_STATIC); break;
  }
}

// One recorded row change. op is SQLITE_INSERT, SQLITE_UPDATE or SQLITE_DELETE, the two rowids are
// the row's before and after, and old holds the prior values in column order.
struct Database::Change {
  std::string table;
  int op = 0;
  std::int64_t oldRow = 0;
  std::int64_t newRow = 0;
  std::vector<Cell> old;  // the row before an update or delete
};

void Database::onPreUpdate(void* self, sqlite3* db, int op, const char* database, const char* table, long long oldRow, long long newRow) {
  auto* d = static_cast<Database*>(self);
  // The undo's own writes are skipped through undoing_, so replaying a change never records a new
  // one.
  if (!d->recording_ || d->undoing_ || !userTable(database, table)) return;
  Change c{table, op, oldRow, newRow, {}};
  // An insert needs only its new rowid. Updates and deletes keep every old column value, and a
  // value that cannot be read is stored as a default Cell.
  if (op != SQLITE_INSERT) {
    const int n = sqlite3_preupdate_count(db);
    for (int i = 0; i < n; ++i) {
      sqlite3_value* v = nullptr;
      c.old.push_back(sqlite3_preupdate_old(db, i, &v) == SQLITE_OK && v != nullptr ? cellOf(v) : Cell{});
    }
  }
  d->undo_.push_back(std::move(c));
}

// Runs while a statement is prepared and notes each user table it reads or writes, lowercased and
// listed once. A table's write flag, once set, stays set. The statement is always allowed.
int Database::onAuthorize(void* self, int action, const char* a, const char*, const char* database, const char*) {
  auto* d = static_cast<Database*>(self);
  const bool read = action == SQLITE_READ;
  const bool write = action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE;
  if ((read || write) && userTable(database, a)) {
    const std::string t = lowerText(a);
    auto same = [&](const Access& x) { return x.table == t; };
    auto it = std::find_if(d->accesses_.begin(), d->accesses_.end(), same);
    if (it == d->accesses_.end()) d->accesses_.push_back(Access{t, write});
    else it->writes = it->writes || write;
  }
  return SQLITE_OK;
}

std::vector<Database::Access> Database::takeAccesses() {
  std::vector<Access> out;
  out.swap(accesses_);
  return out;
}

std::size_t Database::undoSize() const { return undo_.size(); }

// Keeps the first keep entries and drops the rest without undoing them, so those changes stay. A
// keep at or above the size does nothing.
void Database::forgetTo(std::size_t keep) {
  if (keep < undo_.size()) undo_.resize(keep);
}

void Database::undoTo(std::size_t keep) {
  // The guard clears undoing_ even when a step throws, so recording resumes.
  struct Undoing {
    bool& flag;
    ~Undoing() { flag = false; }
  } undoing{undoing_ = true};
  // Changes are replayed newest first, so each one finds the row as the change after it left it.
  // An entry is popped only after its statement succeeds, so a throw leaves the failed change on
  // the stack.
  while (undo_.size() > keep) {
    const Change c = undo_.back();
    std::vector<std::string> columns;
    {
      StatementPtr s = prepare("SELECT name FROM pragma_table_info(?1)");
      sqlite3_bind_text(s.get(), 1, c.table.c_str(), static_cast<int>(c.table.size()), SQLITE_TRANSIENT);
      while (sqlite3_step(s.get()) == SQLITE_ROW) columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
    }
    // Columns come from the table's current definition. If the column count has changed, only the
    // first n values are restored.
    const std::size_t n = std::min(columns.size(), c.old.size());
    std::string sql;
    // Example: an update that moved rowid 5 to 7, with old values (1, 'a') in columns id and name,
    // becomes UPDATE t SET rowid = ?1,"id" = ?2,"name" = ?3 WHERE rowid = ?4, bound to 5, 1, 'a',
    // 7.
    if (c.op == SQLITE_INSERT) {
      sql = "DELETE FROM " + sqlName(c.table) + " WHERE rowid = ?1";
    } else if (c.op == SQLITE_DELETE) {
      std::string names = "rowid", values = "?1";
      for (std::size_t i = 0; i < n; ++i) {
        names += "," + sqlName(columns[i]);
        values += ",?" + std::to_string(i + 2);
      }
      sql = "INSERT INTO " + sqlName(c.table) + " (" + names + ") VALUES (" + values + ")";
    } else {
      sql = "UPDATE " + sqlName(c.table) + " SET rowid = ?1";
      for (std::size_t i = 0; i < n; ++i) sql += "," + sqlName(columns[i]) + " = ?" + std::to_string(i + 2);
      sql += " WHERE rowid = ?" + std::to_string(n + 2);
    }
    StatementPtr s = prepare(sql);
    sqlite3_bind_int64(s.get(), 1, c.op == SQLITE_INSERT ? c.newRow : c.oldRow);
    for (std::size_t i = 0; i < n; ++i) bindCell(s.get(), static_cast<int>(i + 2), c.old[i]);
    if (c.op == SQLITE_UPDATE) sqlite3_bind_int64(s.get(), static_cast<int>(n + 2), c.newRow);
    if (sqlite3_step(s.get()) != SQLITE_DONE) throw sqliteError(db_);
    undo_.pop_back();
  }
  // This also drops the accesses noted while the undo statements themselves were prepared.
  accesses_.clear();
}

Database::Database(const std::filesystem::path& file, bool create) : file_(file) {
  // With NOMUTEX, SQLite does not serialize calls on this handle, so it must not be used by two
  // threads at once.
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open " + file.string() + ": " + why);
  }
  // A locked database is retried for up to 10 seconds before the "database is locked" error that
  // maps to 1222.
  sqlite3_busy_timeout(db_, 10000);
  // A name in double quotes that matches no column must be an error, never a string.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  // Primary result codes only.
  sqlite3_extended_result_codes(db_, 0);
  registerSqlFunctions(db_);
  // Both hooks keep this pointer for the handle's whole life.
  sqlite3_preupdate_hook(db_, &Database::onPreUpdate, this);
  sqlite3_set_authorizer(db_, &Database::onAuthorize, this);
  try {
    // WAL mode is stored in the file itself, so it is set only when the file is created.
    // synchronous is per connection and is set on every open.
    if (create) {
      // WAL lets readers go on while another connection writes.
      exec("PRAGMA journal_mode=WAL");
      exec(std::string("CREATE TABLE IF NOT EXISTS ") + kIdentityTable +
           " (tbl TEXT PRIMARY KEY COLLATE NOCASE, col TEXT NOT NULL, seed INTEGER NOT NULL, step INTEGER NOT NULL, last INTEGER)");
    }
    exec("PRAGMA synchronous=NORMAL");
    exec(std::string("CREATE TABLE IF NOT EXISTS ") + kSchemaTable + " (name TEXT PRIMARY KEY COLLATE NOCASE)");
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Database::~Database() {
  // Cached statements are finalized before the close. Any that are still lent make
  // sqlite3_close_v2 defer the close until they are finalized.
  statements_.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

struct Database::CachedStatement::Entry {
  StatementPtr statement;
  std::vector<Access> accesses;  // of the statement alone
  bool lent = false;
};

sqlite3_stmt* Database::CachedStatement::get() const { return entry_->statement.get(); }

Database::CachedStatement::~CachedStatement() { finish(); }

// Resetting the statement and clearing its bindings lets the next borrower start fresh. If the
// cache has already evicted the entry, dropping this share finalizes it.
void Database::CachedStatement::finish() {
  if (!entry_) return;
  sqlite3_reset(entry_->statement.get());
  sqlite3_clear_bindings(entry_->statement.get());
  entry_->lent = false;
  entry_.reset();
}

// This replaces the cache and lets go of every kept statement. Lent ones live on until they are
// returned.
void Database::setStatementCacheSize(std::size_t size) { statements_ = LruCache<std::shared_ptr<CachedStatement::Entry>>(size); }

// A kept statement that is not lent is reused, along with the accesses stored for it. Otherwise a
// new one is prepared, and its accesses are separated from those recorded earlier. Restore swaps
// the earlier accesses back in afterwards, and also when prepare throws, in which case the failed
// preparation's accesses are discarded.
Database::CachedStatement Database::prepareCached(const std::string& sql, bool keep) {
  std::shared_ptr<CachedStatement::Entry> entry;
  auto* kept = keep ? statements_.find(sql) : nullptr;
  if (kept != nullptr && !(*kept)->lent) {
    entry = *kept;
  } else {
    // Not kept, or lent already (the same text running inside itself): a statement of its own.
    // The accesses of statements prepared before stay for takeAccesses().
    std::vector<Access> pending = takeAccesses();
    struct Restore {
      std::vector<Access>& accesses;
      std::vector<Access>& pending;
      ~Restore() { accesses.swap(pending); }
    } restore{accesses_, pending};
    entry = std::make_shared<CachedStatement::Entry>();
    entry->statement = prepare(sql);
    entry->accesses = takeAccesses();
    // A statement is cached only if its text was absent, so a copy prepared while the first was
    // lent is never cached and is finalized when returned.
    if (keep && kept == nullptr) statements_.put(sql, entry);
  }
  entry->lent = true;
  return CachedStatement(entry);
}

const std::vector<Database::Access>& Database::CachedStatement::accesses() const { return entry_->accesses; }

void Database::exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    sqlite3_free(message);
    throw sqliteError(db_);
  }
}

// Only the first statement in sql is compiled, because the tail is ignored. Every call counts in
// preparations_, and on failure the error text is read before finalizing.
StatementPtr Database::prepare(const std::string& sql) {
  ++preparations_;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK) {
    SqlError e = sqliteError(db_);
    sqlite3_finalize(s);
    throw e;
  }
  return StatementPtr(s);
}

}  // namespace standin
