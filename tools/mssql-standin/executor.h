// Runs T-SQL batches of one connection against its current database and writes the result tokens.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog.h"
#include "database.h"
#include "lru_cache.h"
#include "rpc_reader.h"
#include "sql_translator.h"
#include "token_writer.h"

namespace standin {

struct ServerIdentity {
  std::string serverName;
  std::string version;
};

// Batches and SQLite statements kept per connection by default (each cache).
inline constexpr std::size_t kDefaultStatementCache = 64;

// A call of a system procedure made by EXEC in SQL text: whether it succeeded,
// and the new values of its parameters (by position; nullopt: none comes back).
struct ProcedureOutcome {
  bool ok = true;
  std::vector<std::optional<Cell>> outputs;
};

class Executor : public SchemaView {
 public:
  // Runs a system procedure (sp_executesql, the prepare family) for EXEC in SQL
  // text, the way an RPC request of it runs; writes its statements' tokens.
  using ProcedureRunner = std::function<ProcedureOutcome(const RpcRequest&, TokenWriter&)>;

  // cacheSize: how many translated batches, and how many prepared SQLite
  // statements, the session keeps for reuse by their text; 0 keeps none.
  Executor(Catalog& catalog, const ServerIdentity& identity, int spid, std::size_t cacheSize = kDefaultStatementCache);
  ~Executor() override;

  // Switches the current database; throws SqlError 911 for an unknown one.
  void useDatabase(const std::string& name);
  const std::string& database() const { return databaseName_; }

  // Transactions, opened and closed by SQL text or by a driver's
  // transaction-manager requests. Each writes the ENVCHANGE (8 begin, 9 commit,
  // 10 rollback) a driver tracks the transaction descriptor by. Throw SqlError.
  void beginTransaction(TokenWriter& w, const std::string& name);
  void commitTransaction(TokenWriter& w);
  // Rolls back the whole transaction, or to the savepoint called name.
  void rollbackTransaction(TokenWriter& w, const std::string& name);
  void saveTransaction(const std::string& name);
  // The descriptor of the open transaction; 0 outside one.
  std::uint64_t transactionDescriptor() const { return tranCount_ > 0 ? descriptor_ : 0; }
  // Back to the state after login (a request with the reset-connection flag):
  // the transaction rolled back unless keepTransaction, options and session values cleared.
  void resetSession(TokenWriter& w, bool keepTransaction);
  // The values of the batch's parameters after it ran, in the order they were given.
  const std::vector<Cell>& parameterValues() const { return bindings_; }

  // Runs a batch. Each statement ends with a DONE (DONEINPROC inside a
  // procedure call) carrying the MORE flag; the caller writes the final token.
  // Returns false if any statement failed.
  bool runBatch(const std::string& sql, TokenWriter& w, bool inProcedure, const std::vector<RpcParameter>& parameters = {});

  // Stops the running statement and the rest of its batch; called from another
  // thread when the client cancels. The next request clears it.
  void interrupt();
  void clearInterrupt() { interrupted_ = false; }
  bool interrupted() const { return interrupted_; }
  void setProcedureRunner(ProcedureRunner runner) { procedures_ = std::move(runner); }

  // The work the caches save: batches translated and statements SQLite prepared by this session.
  struct Work {
    std::uint64_t translations = 0;
    std::uint64_t preparations = 0;
  };
  Work work() const { return {translations_, preparedBefore_ + (db_ ? db_->preparations() : 0)}; }

  // SchemaView
  std::optional<std::vector<ColumnInfo>> columns(const std::string& table) override;
  std::optional<IdentityInfo> identity(const std::string& table) override;
  std::vector<std::string> databaseNames() override;
  std::string currentDatabase() override { return databaseName_; }
  std::optional<std::pair<std::string, SqlType>> systemValue(const std::string& name) override;
  std::string identCurrent(const std::string& table) override;
  std::optional<std::pair<int, SqlType>> variable(const std::string& name) override;
  bool schemaExists(const std::string& name) override;

 private:
  void execute(const TranslatedStatement& st, TokenWriter& w, bool inProcedure);
  bool condition(const std::string& sql);
  void bindAll(sqlite3_stmt* s);
  ResultSet query(const std::string& sql, const std::vector<ResultColumn>& typed, bool keep = true);
  std::int64_t modify(const std::string& sql);
  void insert(const TranslatedStatement& st, TokenWriter& w, bool inProcedure);
  void writeDone(TokenWriter& w, bool inProcedure, std::uint16_t status, std::uint16_t command, std::uint64_t rows);
  void exec(const TranslatedStatement& st, TokenWriter& w);
  void waitFor(const TranslatedStatement& st);
  // COLMETADATA's flags of the columns read straight from a table.
  void markNullability(sqlite3_stmt* s, const std::string& sql, std::vector<ResultColumn>& columns);
  // Prepares a statement (or takes it from the cache) and takes the table locks it needs.
  Database::CachedStatement prepareLocked(const std::string& sql, bool keep = true);
  void lockAccesses(const std::vector<Database::Access>& statement = {});
  // Forgets what the caches keep once the schema changed (here or in another session).
  void refreshCaches();
  void lockTable(const std::string& table, bool exclusive);
  void lockKey(const std::string& key, bool exclusive);
  // Statement locks end with the statement; a transaction's write locks with the transaction.
  void releaseLocks(bool transactionEnds);
  // DDL in a client transaction keeps SQLite's own transaction open until it ends.
  void holdSqliteTransaction();
  void endTransaction(TokenWriter* w, bool commit);
  // A write runs in its own short SQLite transaction unless DDL made the client's transaction hold one.
  class WriteScope;

  Catalog& catalog_;
  const ServerIdentity& identity_;
  int spid_;
  std::string databaseName_;
  std::unique_ptr<Database> db_;
  std::atomic<bool> interrupted_{false};
  std::mutex handleMutex_;  // interrupt() reaches db_ while USE may replace it
  bool noCount_ = false;
  bool xactAbort_ = false;  // an error ends the batch and rolls back the transaction
  bool implicitTransactions_ = false;  // SET IMPLICIT_TRANSACTIONS ON
  ProcedureRunner procedures_;
  // Per table: column name (lower case) -> (NOT NULL, identity); cleared with the other caches.
  std::map<std::string, std::map<std::string, std::pair<bool, bool>>> nullabilityCache_;
  int tranCount_ = 0;
  std::uint64_t descriptor_ = 0;
  std::uint64_t transactions_ = 0;  // transactions begun by this session, for unique descriptors
  std::string transactionName_;
  std::vector<std::pair<std::string, std::size_t>> savepoints_;  // name -> undo position
  std::optional<std::size_t> heldFrom_;  // undo position when SQLite's transaction was kept open
  std::map<std::string, bool> locks_;  // lock key -> held until the transaction ends
  std::string loginDatabase_;
  std::optional<std::int64_t> scopeIdentity_;
  std::optional<std::int64_t> lastIdentity_;
  std::int64_t rowCount_ = 0;
  std::int32_t lastError_ = 0;
  std::vector<std::pair<std::string, SqlType>> variables_;  // "@name" for ?1, ?2, ...
  std::vector<Cell> bindings_;
  // Table definitions by table name, translated batches and prepared statements,
  // valid while the catalog's schema generation and the current database stay.
  std::map<std::string, std::optional<std::vector<ColumnInfo>>> columnCache_;
  std::uint64_t cacheGeneration_ = ~std::uint64_t{0};
  // What the translator gave for a batch, in the order it was asked, so that the
  // same batch with parameters of the same types runs again without translation.
  struct TranslatedBatch {
    std::deque<std::optional<TranslatedStatement>> statements;  // next(), the batch's end included
    std::deque<bool> elses;                                     // acceptElse()
  };
  std::size_t cacheSize_;
  LruCache<std::shared_ptr<const TranslatedBatch>> batches_;
  // Set while translating when the translation used a value that changes between
  // runs (getdate(), @@rowcount, ident_current, the database list): not kept then.
  bool translationVaries_ = false;
  std::uint64_t translations_ = 0;
  std::uint64_t databaseSwitches_ = 0;  // USE: a batch that switched is not kept
  std::uint64_t preparedBefore_ = 0;  // by the handles of databases used before
};

}  // namespace standin
