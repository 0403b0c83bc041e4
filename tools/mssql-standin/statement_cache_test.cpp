// The statements a session keeps: a repeated statement is neither translated nor
// prepared again, and yet answers as a fresh one would after whatever it depends on
// changed (the schema, here or in another session, the database, the parameters'
// types, the session's counters), still takes its table locks and survives errors.
#include <functional>
#include <future>

#include "session_fixture.h"

namespace standin {
namespace {

using namespace standin::testing;

class StatementCache : public SessionFixture {
 protected:
  StatementCache() : SessionFixture({"vorlak", "druha"}) {}
  static std::string run(SessionCore& s, const std::string& sql) { return s.handle(kBatch, sqlBatch(sql)); }
};

// However the client sends it, the second run costs neither a translation nor a SQLite prepare.
TEST_F(StatementCache, RepeatedStatementIsNeitherTranslatedNorPreparedAgain) {
  auto s = open();
  run(*s, "create table k (id int identity(1,1) primary key, jmeno nvarchar(20))");
  run(*s, "insert into k (jmeno) values (N'Jana'), (N'Petr')");
  const std::string select = "select N'id=' + cast(id as nvarchar(5)) from k where jmeno = @P1";
  struct Form {
    const char* name;
    std::function<std::string(const std::string&)> send;  // runs the statement for one name
  };
  const std::vector<Form> forms = {
      {"plain batch", [&](const std::string&) { return run(*s, "select N'id=' + cast(id as nvarchar(5)) from k where jmeno = N'Petr'"); }},
      {"sp_executesql", [&](const std::string& name) { return s->handle(kRpc, executeSql(select, "@P1 nvarchar(20)", {nvarcharParam("", name)})); }},
      {"sp_execute", [&](const std::string& name) { return s->handle(kRpc, executePrepared(1, {nvarcharParam("", name)})); }},
      {"insert with an identity", [&](const std::string& name) {
         s->handle(kRpc, executeSql("insert into k (jmeno) values (@P1)", "@P1 nvarchar(20)", {nvarcharParam("", name)}));
         return run(*s, "select N'id=' + cast(max(id) - 2 as nvarchar(5)) from k");
       }},
  };
  ASSERT_TRUE(mentions(s->handle(kRpc, prepExec(select, "@P1 nvarchar(20)", {nvarcharParam("", "Jana")})), "id=1"));
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    f.send("Jana");
    const Executor::Work before = s->work();
    const std::string again = f.send("Petr");
    EXPECT_TRUE(mentions(again, "id=2")) << "the second run answered wrongly";
    EXPECT_EQ(s->work().translations, before.translations);
    EXPECT_EQ(s->work().preparations, before.preparations);
  }
  // Each insert took the next identity value although its text stayed the same.
  EXPECT_TRUE(mentions(run(*s, "select N'ids=' + cast(count(distinct id) as nvarchar(5)) from k"), "ids=4"));
}

// What a statement depends on changes between two runs of the same text; the
// second run answers as a statement never seen before would.
TEST_F(StatementCache, SecondRunFollowsWhatItDependsOn) {
  struct Case {
    const char* name;
    const char* setup;      // in the statement's session
    const char* statement;  // run twice
    std::vector<const char*> change;  // batches between the runs
    bool changeByOther;     // in another session
    const char* expected;   // in the second answer
  };
  const Case cases[] = {
      {"another session makes the table anew", "create table k (a int); insert into k values (1)", "select * from k",
       {"drop table k; create table k (a int, b nvarchar(5))", "insert into k values (2, N'nova')"}, true, "nova"},
      {"another session adds an index and a row", "create table k (a int); insert into k values (1)",
       "select N'n=' + cast(count(*) as nvarchar(5)) from k where a = 1", {"create index ix_k on k (a); insert into k values (1)"}, true, "n=2"},
      {"USE of another database", "create table k (a int); insert into k values (1)", "select N'a=' + cast(a as nvarchar(5)) from k",
       {"use druha; create table k (a int); insert into k values (7)"}, false, "a=7"},
      {"a # table made after the first run", "select 1", "select N'a=' + cast(a as nvarchar(5)) from #k",
       {"create table #k (a int); insert into #k values (3)"}, false, "a=3"},
      {"the session's row count", "create table k (a int); insert into k values (1), (2), (3)", "select N'rc=' + cast(@@rowcount as nvarchar(5))",
       {"select a from k where a < 3"}, false, "rc=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto s = open();
      auto other = open();
      run(*s, c.setup);
      run(*s, c.statement);
      for (const char* batch : c.change) run(c.changeByOther ? *other : *s, batch);
      EXPECT_TRUE(mentions(run(*s, c.statement), c.expected));
    }
    // A fresh data folder for the next case.
    TearDown();
    SetUp();
  }
}

// The same text with parameters of other types is translated for them: a date
// parameter makes the text it is compared with a date, a text parameter does not.
TEST_F(StatementCache, ParametersOfOtherTypesAreTranslatedAgain) {
  auto s = open();
  const std::string sql = "select N'stejne' where @d = '2026-03-07'";
  EXPECT_TRUE(mentions(s->handle(kRpc, executeSql(sql, "@d datetime", {datetimeParam("@d", 46086, 0)})), "stejne"));
  EXPECT_TRUE(mentions(s->handle(kRpc, executeSql(sql, "@d nvarchar(10)", {nvarcharParam("@d", "2026-03-07")})), "stejne"));
  EXPECT_TRUE(mentions(s->handle(kRpc, executeSql(sql, "@d datetime", {datetimeParam("@d", 46086, 0)})), "stejne"));
}

// A kept statement still waits for the table another session's open transaction wrote.
TEST_F(StatementCache, KeptStatementsTakeTheirTableLocks) {
  auto a = open();
  auto b = open();
  run(*a, "create table u (id int)");
  const std::string count = "select N'u=' + cast(count(*) as nvarchar(5)) from u";
  EXPECT_TRUE(mentions(run(*b, count), "u=0"));
  run(*a, "begin tran; insert into u values (1)");
  auto reader = std::async(std::launch::async, [&] { return run(*b, count); });
  awaitWaitingSession();
  run(*a, "rollback");
  EXPECT_TRUE(mentions(reader.get(), "u=0"));
}

// A run that fails (a conversion error, a rolled back transaction) leaves the statement usable.
TEST_F(StatementCache, StatementsRunAgainAfterErrors) {
  auto s = open();
  run(*s, "create table k (a int)");
  const std::string insert = "insert into k values (cast(@p as int)); select N'n=' + cast(count(*) as nvarchar(5)) from k";
  const std::string failed = s->handle(kRpc, executeSql(insert, "@p nvarchar(5)", {nvarcharParam("@p", "abc")}));
  EXPECT_TRUE(mentions(failed, "Conversion failed"));
  EXPECT_TRUE(mentions(s->handle(kRpc, executeSql(insert, "@p nvarchar(5)", {nvarcharParam("@p", "41")})), "n=1"));
  run(*s, "begin tran");
  EXPECT_TRUE(mentions(s->handle(kRpc, executeSql(insert, "@p nvarchar(5)", {nvarcharParam("@p", "42")})), "n=2"));
  run(*s, "rollback");
  EXPECT_TRUE(mentions(s->handle(kRpc, executeSql(insert, "@p nvarchar(5)", {nvarcharParam("@p", "43")})), "n=2"));
}

// The cache keeps at most its size: the least recently used batch is translated again.
TEST_F(StatementCache, KeepsAtMostItsSize) {
  settings_.statementCache = 2;
  auto s = open();
  auto translations = [&](const std::string& sql) {
    const auto before = s->work().translations;
    run(*s, sql);
    return s->work().translations - before;
  };
  EXPECT_EQ(translations("select 1"), 1u);
  EXPECT_EQ(translations("select 2"), 1u);
  EXPECT_EQ(translations("select 1"), 0u);
  EXPECT_EQ(translations("select 3"), 1u);  // "select 2" goes
  EXPECT_EQ(translations("select 1"), 0u);
  EXPECT_EQ(translations("select 2"), 1u);
  settings_.statementCache = 0;
  auto none = open();
  const auto before = none->work().translations;
  run(*none, "select 1");
  run(*none, "select 1");
  EXPECT_EQ(none->work().translations - before, 2u);
}

}  // namespace
}  // namespace standin
