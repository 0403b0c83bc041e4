// Session semantics without a socket: transactions as drivers manage them, the
// reset-connection flag, output and unnamed parameters, table locks between
// sessions and requests the server refuses without dropping the connection.
#include <future>

#include "session_fixture.h"

namespace standin {
namespace {

using namespace standin::testing;

constexpr auto kTm = static_cast<std::uint8_t>(PacketType::TransactionManager);
constexpr std::uint16_t kTmBegin = 5, kTmCommit = 7, kTmRollback = 8, kTmSave = 9;

// The descriptors of the ENVCHANGE tokens of one type (8 begin: new value; 9 commit, 10 rollback: old value).
std::vector<std::uint64_t> envChanges(const std::string& response, std::uint8_t type) {
  std::vector<std::uint64_t> out;
  const std::string begin = std::string("\xE3\x0B\x00", 3) + static_cast<char>(type);
  for (std::size_t at = response.find(begin); at != std::string::npos; at = response.find(begin, at + 1)) {
    const std::size_t value = at + 4 + (type == 8 ? 1 : 2);
    if (response[at + 4 + (type == 8 ? 0 : 1)] != 8 || value + 8 > response.size()) continue;
    ByteReader r(std::string_view(response).substr(value, 8));
    out.push_back(r.u64le());
  }
  return out;
}

bool resetAcknowledged(const std::string& response) { return response.find(std::string("\xE3\x03\x00\x12\x00\x00", 6)) != std::string::npos; }

class Session : public SessionFixture {
 protected:
  Session() : SessionFixture({"vorlak"}) {}
  void SetUp() override {
    SessionFixture::SetUp();
    a_ = open();
    run(*a_, "create table t (id int identity(1,1) primary key, jmeno nvarchar(20), castka money null)");
    run(*a_, "create table u (id int)");
    run(*a_, "insert into t (jmeno, castka) values (N'první', 1.5), (N'druhý', null)");
  }
  void TearDown() override {
    a_.reset();
    SessionFixture::TearDown();
  }
  static std::string run(SessionCore& s, const std::string& sql, std::uint64_t transaction = 0, std::uint8_t status = 0) {
    return s.handle(kBatch, sqlBatch(sql, transaction), status);
  }
  // The rows of t as one text, for comparing states.
  static std::string rows(SessionCore& s) {
    return run(s, "select cast(id as nvarchar(5)) + ':' + jmeno + ':' + isnull(cast(castka as nvarchar(20)), 'NULL') from t order by id");
  }

  std::unique_ptr<SessionCore> a_;
};

// A driver's rollback (transaction-manager request) undoes inserts, updates and
// deletes; ENVCHANGE 8 gives the descriptor the driver sends back, 10 closes it.
TEST_F(Session, TransactionManagerRollbackUndoesEveryChange) {
  const std::string before = rows(*a_);
  const std::string begun = a_->handle(kTm, transactionRequest(kTmBegin, std::string(1, '\0') + transactionName("")));
  const auto descriptors = envChanges(begun, 8);
  ASSERT_EQ(descriptors.size(), 1u);
  const std::uint64_t d = descriptors[0];
  EXPECT_NE(d, 0u);
  for (const char* sql : {"insert into t (jmeno) values (N'třetí')", "update t set castka = 7, jmeno = N'změna' where id = 1",
                          "delete from t where id = 2", "insert into u values (1)"}) {
    const std::string r = run(*a_, sql, d);
    EXPECT_FALSE(mentions(r, "failed")) << sql;
  }
  EXPECT_TRUE(mentions(run(*a_, "select N'count=' + cast(@@trancount as nvarchar(5))", d), "count=1"));
  const std::string rolled = a_->handle(kTm, transactionRequest(kTmRollback, transactionName("") + std::string(1, '\0'), d));
  EXPECT_EQ(envChanges(rolled, 10), std::vector<std::uint64_t>{d});
  EXPECT_EQ(rows(*a_), before);
  EXPECT_TRUE(mentions(run(*a_, "select N'u=' + cast(count(*) as nvarchar(5)) from u"), "u=0"));
  // The identity value stays used, as in SQL Server.
  run(*a_, "insert into t (jmeno) values (N'po')");
  EXPECT_TRUE(mentions(run(*a_, "select N'id=' + cast(max(id) as nvarchar(5)) from t"), "id=4"));
}

TEST_F(Session, CommitsSavepointsAndNamesByRequestOrSqlText) {
  // Commit with the begin-new flag: 9 for the old descriptor, 8 for a new one.
  const auto d1 = envChanges(a_->handle(kTm, transactionRequest(kTmBegin, std::string(1, '\0') + transactionName("prvni"))), 8).at(0);
  run(*a_, "insert into u values (1)", d1);
  const std::string chained = a_->handle(kTm, transactionRequest(kTmCommit, transactionName("prvni") + std::string("\x01\x00", 2) + transactionName(""), d1));
  EXPECT_EQ(envChanges(chained, 9), std::vector<std::uint64_t>{d1});
  const auto again = envChanges(chained, 8);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again[0], d1);
  // A savepoint: rolling back to it keeps what came before and the transaction.
  run(*a_, "insert into u values (2)", again[0]);
  a_->handle(kTm, transactionRequest(kTmSave, transactionName("bod"), again[0]));
  run(*a_, "insert into u values (3)", again[0]);
  const std::string toSavepoint = run(*a_, "rollback transaction bod; select N'count=' + cast(@@trancount as nvarchar(5))", again[0]);
  EXPECT_TRUE(envChanges(toSavepoint, 10).empty());
  EXPECT_TRUE(mentions(toSavepoint, "count=1"));
  EXPECT_TRUE(mentions(run(*a_, "rollback tran neni", again[0]), "Cannot roll back neni. No transaction or savepoint of that name was found."));
  EXPECT_EQ(envChanges(run(*a_, "commit", again[0]), 9), std::vector<std::uint64_t>{again[0]});
  EXPECT_TRUE(mentions(run(*a_, "select N'sum=' + cast(sum(id) as nvarchar(5)) from u"), "sum=3"));

  // SQL text: BEGIN TRAN sends 8 once (nesting only counts), the outer COMMIT sends 9.
  const std::string begun = run(*a_, "begin tran jmeno; begin transaction; insert into u values (10); commit");
  const auto d = envChanges(begun, 8);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_TRUE(envChanges(begun, 9).empty());
  EXPECT_EQ(envChanges(run(*a_, "commit tran jmeno", d[0]), 9), d);
  // DDL inside a transaction is rolled back with it.
  const auto ddl = envChanges(run(*a_, "begin tran; create table nova (x int); insert into nova values (1)"), 8).at(0);
  EXPECT_EQ(envChanges(run(*a_, "rollback", ddl), 10), std::vector<std::uint64_t>{ddl});
  EXPECT_TRUE(mentions(run(*a_, "select * from nova"), "Invalid object name 'nova'."));
}

// Refusals after login are error tokens; the session goes on.
TEST_F(Session, RefusedRequestsAnswerWithErrorsAndTheSessionGoesOn) {
  struct Case {
    std::uint8_t type;
    std::string payload;
    std::string message;
  } cases[] = {
      {kTm, transactionRequest(kTmCommit, transactionName("") + std::string(1, '\0')), "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."},
      {kTm, transactionRequest(kTmRollback, transactionName("") + std::string(1, '\0')), "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."},
      {kTm, transactionRequest(kTmSave, transactionName("x")), "Cannot issue SAVE TRANSACTION when there is no active transaction."},
      {kTm, transactionRequest(6, ""), "Distributed transactions (transaction-manager request 6) are not supported by this server."},
      {kTm, transactionRequest(kTmBegin, ""), "The incoming tabular data stream (TDS) protocol stream is incorrect"},
      {kBatch, sqlBatch("select 1", 0x1234), "The server failed to resume the transaction. Desc:1234."},
      {kRpc, executeSql("select 1", "@P1 int", {intParam("@P1", 5)}).substr(0, 40), "The incoming tabular data stream (TDS) protocol stream is incorrect"},
      {kRpc, executeSql("select @a", "@a int", {}), "The parameterized query '(@a int)select @a' expects the parameter '@a', which was not supplied."},
      {0x07, std::string("\x01\x02", 2), "is not a request this server takes after login"},
      {static_cast<std::uint8_t>(PacketType::Login7), login7("sa", "x", "vorlak"), "is not a request this server takes after login"},
  };
  for (const Case& c : cases) {
    const std::string r = a_->handle(c.type, c.payload);
    EXPECT_TRUE(mentions(r, c.message)) << c.message;
    EXPECT_TRUE(mentions(run(*a_, "select N'stále tu'"), "stále tu")) << c.message;
  }
}

// What a connection pool sends when it reuses a session: the open transaction
// is rolled back (unless the skip flag says otherwise), options and the login's database come back.
TEST_F(Session, ResetConnectionRollsBackAndRestoresTheSession) {
  const auto d = envChanges(run(*a_, "begin tran; insert into u values (1); set nocount on"), 8).at(0);
  const std::string kept = run(*a_, "select N'count=' + cast(@@trancount as nvarchar(5))", d, kStatusResetConnectionSkipTran);
  EXPECT_TRUE(resetAcknowledged(kept));
  EXPECT_TRUE(mentions(kept, "count=1"));
  run(*a_, "commit", d);
  const auto d2 = envChanges(run(*a_, "begin tran; insert into u values (2); set nocount on"), 8).at(0);
  const std::string reset = run(*a_, "select N'count=' + cast(@@trancount as nvarchar(5))", d2, kStatusResetConnection);
  EXPECT_TRUE(resetAcknowledged(reset));
  EXPECT_EQ(envChanges(reset, 10), std::vector<std::uint64_t>{d2});
  EXPECT_TRUE(mentions(reset, "count=0"));
  EXPECT_FALSE(mentions(run(*a_, "use master"), "not allowed"));
  const std::string back = run(*a_, "select N'db=' + db_name()", 0, kStatusResetConnection);
  EXPECT_TRUE(mentions(back, "db=vorlak"));
  // ENVCHANGE 1 tells the driver: database vorlak, was master.
  EXPECT_NE(back.find(std::string("\x01\x06", 2) + utf8ToUtf16le("vorlak") + "\x06" + utf8ToUtf16le("master")), std::string::npos);
  // NOCOUNT is off again: the DONE of an insert carries its row count.
  const std::string counted = run(*a_, "insert into u values (3)");
  EXPECT_NE(counted.find(std::string("\xFD\x10\x00\xC3\x00\x01\x00", 7)), std::string::npos);
  EXPECT_TRUE(mentions(run(*a_, "select N'sum=' + cast(sum(id) as nvarchar(5)) from u"), "sum=4"));
}

// Output parameters come back as RETURNVALUE tokens; a parameter sent without
// a name is bound to the declared name at its position.
TEST_F(Session, OutputAndUnnamedParameters) {
  const std::string r = a_->handle(
      kRpc, executeSql("set @pocet = (select count(*) from t where id >= @od); set @text = N'od ' + cast(@od as nvarchar(5))",
                       "@od int, @pocet int output, @text nvarchar(20) output",
                       {intParam("", 2), asOutput(intParam("", 0, true)), asOutput(nvarcharParam("", ""))}));
  // RETURNVALUE 0xAC, ordinal 3, "@pocet", status 1, user type 0, flags, INTN 4, value 1.
  const std::string pocet = std::string("\xAC\x03\x00\x06", 4) + utf8ToUtf16le("@pocet") + std::string("\x01\x00\x00\x00\x00\x09\x00\x26\x04\x04\x01\x00\x00\x00", 14);
  EXPECT_NE(r.find(pocet), std::string::npos);
  const std::size_t text = r.find(std::string("\xAC\x04\x00\x05", 4) + utf8ToUtf16le("@text"));
  ASSERT_NE(text, std::string::npos);
  EXPECT_NE(r.find(utf8ToUtf16le("od 2"), text), std::string::npos);
  // Tokens after the statement's: RETURNSTATUS 0 before the values, DONEPROC last.
  EXPECT_LT(r.find(std::string("\x79\x00\x00\x00\x00", 5)), r.find('\xAC'));
  EXPECT_EQ(r.substr(r.size() - 13, 1), "\xFE");
  // An assigning SELECT is refused rather than read as a comparison.
  const std::string select = a_->handle(kRpc, executeSql("select @pocet = count(*) from t", "@pocet int output", {asOutput(intParam("@pocet", 0, true))}));
  EXPECT_TRUE(mentions(select, "SELECT @variable = ... is not supported by this server"));
}

// A transaction in one session does not hold up writes to other tables in
// another; a reader of a table it changed waits for its end and never sees its rows.
TEST_F(Session, TransactionsOfTwoSessionsStayIndependent) {
  auto b = open();
  const auto d = envChanges(run(*a_, "begin tran; insert into u values (1)"), 8).at(0);
  const std::string other = run(*b, "insert into t (jmeno) values (N'b'); select N'count=' + cast(count(*) as nvarchar(5)) from t");
  EXPECT_TRUE(mentions(other, "count=3")) << "a write to another table waited for the open transaction";
  auto reader = std::async(std::launch::async, [&] { return run(*b, "select N'u=' + cast(count(*) as nvarchar(5)) from u"); });
  awaitWaitingSession();
  run(*a_, "rollback", d);
  EXPECT_TRUE(mentions(reader.get(), "u=0"));
}

// Two transactions waiting for each other: the one that closes the cycle is
// the deadlock victim (1205) and loses its transaction; the other goes on.
TEST_F(Session, DeadlockVictimIsRolledBack) {
  auto b = open();
  const auto da = envChanges(run(*a_, "begin tran; insert into u values (1)"), 8).at(0);
  const auto db = envChanges(run(*b, "begin tran; insert into t (jmeno) values (N'b')"), 8).at(0);
  auto waiting = std::async(std::launch::async, [&] { return run(*b, "insert into u values (2)", db); });
  awaitWaitingSession();
  const std::string victim = run(*a_, "insert into t (jmeno) values (N'a'); select N'nedoběhne'", da);
  EXPECT_TRUE(mentions(victim, "was deadlocked on lock resources with another process and has been chosen as the deadlock victim."));
  EXPECT_EQ(envChanges(victim, 10), std::vector<std::uint64_t>{da});
  EXPECT_FALSE(mentions(victim, "nedoběhne"));
  EXPECT_FALSE(mentions(waiting.get(), "Lock request"));
  run(*b, "commit", db);
  EXPECT_TRUE(mentions(run(*a_, "select N'sum=' + cast(sum(id) as nvarchar(5)) from u"), "sum=2"));
}

// A statement that fails half-way leaves nothing, and nothing for the rollback
// to undo: with short SQLite transactions and with one kept open by DDL.
TEST_F(Session, FailedStatementsInsideATransactionLeaveNothingToUndo) {
  const std::string before = rows(*a_);
  for (const char* start : {"begin tran", "begin tran; create table nova (x int)"}) {
    const auto d = envChanges(run(*a_, start), 8).at(0);
    // Row 1 is deleted before row 2 divides by zero.
    EXPECT_TRUE(mentions(run(*a_, "delete from t where 1 / (2 - id) = 1", d), "Divide by zero error encountered.")) << start;
    EXPECT_TRUE(mentions(run(*a_, "insert into u values (1), (1 / 0)", d), "Divide by zero error encountered.")) << start;
    EXPECT_EQ(rows(*a_), before) << start;
    const std::string rolled = run(*a_, "rollback", d);
    EXPECT_EQ(envChanges(rolled, 10), std::vector<std::uint64_t>{d}) << start;
    EXPECT_FALSE(mentions(rolled, "constraint")) << start;
    EXPECT_EQ(rows(*a_), before) << start;
  }
}

// With XACT_ABORT on a failing statement ends the batch and rolls the transaction back.
TEST_F(Session, XactAbortRollsBackOnError) {
  const std::string r = run(*a_, "set xact_abort on; begin tran; insert into u values (1); insert into u values (1/0); select N'nedoběhne'");
  EXPECT_TRUE(mentions(r, "Divide by zero error encountered."));
  EXPECT_EQ(envChanges(r, 10), envChanges(r, 8));
  EXPECT_FALSE(mentions(r, "nedoběhne"));
  EXPECT_TRUE(mentions(run(*a_, "select N'u=' + cast(count(*) as nvarchar(5)) + N' tran=' + cast(@@trancount as nvarchar(5)) from u"), "u=0 tran=0"));
  // Without it the error ends only its statement and the transaction stays open.
  const std::string off = run(*a_, "set xact_abort off; begin tran; insert into u values (1); insert into u values (1/0); select N'doběhne'");
  EXPECT_TRUE(mentions(off, "doběhne"));
  EXPECT_TRUE(envChanges(off, 10).empty());
  run(*a_, "commit", envChanges(off, 8).at(0));
  EXPECT_TRUE(mentions(run(*a_, "select N'u=' + cast(count(*) as nvarchar(5)) from u"), "u=1"));
  // An error that ends the batch before its statement runs rolls back too.
  const std::string named = run(*a_, "set xact_abort on; begin tran; insert into u values (2); insert into neni values (1)");
  EXPECT_TRUE(mentions(named, "Invalid object name 'neni'."));
  EXPECT_EQ(envChanges(named, 10), envChanges(named, 8));
}

// A backup holds committed rows only: it waits for the open transaction that wrote them.
TEST_F(Session, BackupWaitsForOpenTransactions) {
  auto b = open();
  const auto d = envChanges(run(*a_, "begin tran; insert into u values (1)"), 8).at(0);
  const std::filesystem::path file = folder_ / "zaloha.bak";
  auto backup = std::async(std::launch::async, [&] { return run(*b, "backup database vorlak to disk = N'" + file.string() + "' with init"); });
  awaitWaitingSession();
  run(*a_, "rollback", d);
  EXPECT_TRUE(mentions(backup.get(), "BACKUP DATABASE successfully processed"));
  Catalog restored(folder_ / "obnova");
  std::filesystem::copy_file(file, folder_ / "obnova" / "vorlak.sqlite");
  auto c = std::make_unique<SessionCore>(restored, settings_, 90);
  c->handle(static_cast<std::uint8_t>(PacketType::Login7), login7("sa", "x", "vorlak"));
  EXPECT_TRUE(mentions(run(*c, "select N'u=' + cast(count(*) as nvarchar(5)) from u"), "u=0"));
}

// A session that ends inside a transaction leaves nothing of it behind and frees its locks.
TEST_F(Session, ClosedSessionRollsBackItsTransaction) {
  auto b = open();
  run(*b, "begin tran; insert into u values (1); delete from t");
  b.reset();
  EXPECT_TRUE(mentions(run(*a_, "select N'u=' + cast(count(*) as nvarchar(5)) + N' t=' + cast((select count(*) from t) as nvarchar(5)) from u"), "u=0 t=2"));
}

}  // namespace
}  // namespace standin
