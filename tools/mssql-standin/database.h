// An open SQLite database with the server's functions, its identity table and a busy time-out.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lru_cache.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace standin {

class SqlError;
// The SQL Server error for SQLite's last error on a handle.
SqlError sqliteError(sqlite3* db);

// Owns a prepared statement.
struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const;
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

struct Cell;
// Binds the value to parameter i (from 1) of the statement; texts and blobs are not copied.
void bindCell(sqlite3_stmt* s, int i, const Cell& c);

class Database {
 public:
  // Opens (and with create, first creates) the file. Throws std::runtime_error.
  Database(const std::filesystem::path& file, bool create);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() const { return db_; }
  const std::filesystem::path& file() const { return file_; }
  // Runs SQL without results; throws SqlError built from SQLite's message.
  void exec(const std::string& sql);
  // Prepares one statement; throws SqlError.
  StatementPtr prepare(const std::string& sql);

  // The user tables statements prepared since the last call read and write
  // (lower-case names), for the session's table locks.
  struct Access {
    std::string table;
    bool writes = false;
  };
  std::vector<Access> takeAccesses();

  // A prepared statement lent out of the handle's cache. When the loan ends it is
  // reset and its parameters unbound, so that it keeps no read transaction open and
  // no pointer into the caller's values.
  class CachedStatement {
   public:
    CachedStatement(CachedStatement&&) = default;
    CachedStatement& operator=(CachedStatement&&) = delete;
    ~CachedStatement();
    sqlite3_stmt* get() const;
    // The user tables the statement reads and writes (takeAccesses() does not see them).
    const std::vector<Access>& accesses() const;
    // Ends the loan now.
    void finish();

   private:
    friend class Database;
    struct Entry;
    explicit CachedStatement(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    std::shared_ptr<Entry> entry_;
  };
  // Up to size prepared statements are kept by their text for reuse; 0 turns the cache off.
  void setStatementCacheSize(std::size_t size);
  // Prepares sql, or lends the statement prepared before for the same text; with
  // keep false (a text that will not come again) it is not kept. Throws SqlError.
  CachedStatement prepareCached(const std::string& sql, bool keep = true);
  // Finalizes the kept statements (the schema they were prepared for changed).
  void forgetStatements() { statements_.clear(); }
  // How many statements SQLite prepared on this handle.
  std::uint64_t preparations() const { return preparations_; }

  // While recording, every row change to a user table is kept so that it can
  // be undone: a client transaction commits each statement at once (short
  // SQLite write locks) and rolls back by undoing its changes.
  void setRecording(bool on) { recording_ = on; }
  std::size_t undoSize() const;
  // Undoes the changes after the first keep ones, newest first; throws SqlError.
  void undoTo(std::size_t keep);
  // Forgets the changes after the first keep ones without undoing them.
  void forgetTo(std::size_t keep);

 private:
  struct Change;
  static void onPreUpdate(void* self, sqlite3* db, int op, const char* database, const char* table, long long oldRow, long long newRow);
  static int onAuthorize(void* self, int action, const char* a, const char* b, const char* database, const char* trigger);

  sqlite3* db_ = nullptr;
  std::filesystem::path file_;
  bool recording_ = false;
  bool undoing_ = false;
  std::vector<Change> undo_;
  std::vector<Access> accesses_;
  LruCache<std::shared_ptr<CachedStatement::Entry>> statements_{0};
  std::uint64_t preparations_ = 0;
};

// The identity bookkeeping table kept in every database: table, column, seed, step, last value.
inline constexpr const char* kIdentityTable = "__standin_identity";
// The schemas made with CREATE SCHEMA (dbo is always there).
inline constexpr const char* kSchemaTable = "__standin_schemas";

}  // namespace standin
