// Session statements: SET options, USE and the transaction statements.
#include "sql_translator_impl.h"

#include <algorithm>
#include "text.h"

namespace standin {

TranslatedStatement Translator::Impl::setStatement() {
  expectWord("set");
  TranslatedStatement st;
  // SET @variable = expression assigns a batch variable; in a dry run an undeclared variable is
  // let through, since an earlier statement of the same batch may declare it.
  if (peek().kind == Token::Kind::Variable) {
    // SET @parameter = expression: how a statement gives an output parameter its value.
    const std::string variable = take().text;
    if (!schema.variable(variable) && !dryRun) throw SqlError(137, 15, 1, "Must declare the scalar variable \"" + variable + "\".");
    expectSymbol("=");
    Expr value = expression();
    st.kind = TranslatedStatement::Kind::SetVariable;
    st.name = variable;
    // The caller runs this query and stores its one value in the variable named by st.name.
    st.sql = "SELECT " + value.sql;
    return st;
  }
  // Lowered so that option names match case-insensitively, e.g. SET NoCount ON reads as nocount.
  const std::string option = lowerText(name());
  static const char* const kOnOff[] = {"ansi_nulls", "ansi_padding", "ansi_warnings", "arithabort", "arithignore",
                                       "concat_null_yields_null", "quoted_identifier", "ansi_null_dflt_on",
                                       "ansi_null_dflt_off", "cursor_close_on_commit", "xact_abort", "nocount",
                                       "numeric_roundabort", "implicit_transactions", "fmtonly", "ansi_defaults",
                                       "statistics", "showplan_all", "noexec", "parseonly", "identity_insert"};
  if (std::find(std::begin(kOnOff), std::end(kOnOff), option) != std::end(kOnOff)) {
    // SET STATISTICS takes a second word (such as IO or TIME), which is consumed without checking
    // which one it is.
    if (option == "statistics") name();
    if (option == "identity_insert") throw SqlError(102, 15, 1, "Incorrect syntax near 'IDENTITY_INSERT'. IDENTITY_INSERT is not supported by this server.");
    const bool on = acceptWord("on");
    if (!on) expectWord("off");
    // Options whose ON state would change what statements do are refused rather than ignored.
    const bool harmless = option == "nocount" || option == "implicit_transactions" || !on ||
                          (option != "fmtonly" && option != "noexec" &&
                           option != "parseonly" && option != "showplan_all" && option != "ansi_null_dflt_off" &&
                           option != "numeric_roundabort" && option != "arithignore");
    // Every option may be set OFF except ANSI_NULLS and CONCAT_NULL_YIELDS_NULL, and seven options
    // are refused ON; e.g. SET FMTONLY ON makes harmless false and throws, while SET FMTONLY OFF
    // and SET ANSI_WARNINGS ON pass.
    if (!harmless || (option == "ansi_nulls" && !on) || (option == "concat_null_yields_null" && !on))
      throw SqlError(102, 15, 1, "Incorrect syntax near '" + option + "'. SET " + option + (on ? " ON" : " OFF") + " is not supported by this server.");
    // Only these three give the caller something to act on; every other accepted option returns
    // the default Ignore kind.
    if (option == "nocount" || option == "xact_abort" || option == "implicit_transactions") {
      st.kind = option == "nocount"       ? TranslatedStatement::Kind::SetNoCount
                : option == "xact_abort" ? TranslatedStatement::Kind::SetXactAbort
                                         : TranslatedStatement::Kind::SetImplicitTransactions;
      st.flag = on;
    }
    return st;
  }
  if (option == "textsize" || option == "lock_timeout" || option == "datefirst" || option == "deadlock_priority" ||
      option == "rowcount" || option == "language" || option == "dateformat" || option == "query_governor_cost_limit") {
    // A leading minus is allowed so that values such as SET LOCK_TIMEOUT -1 parse; the sign is
    // dropped, as the value is only checked, never kept.
    acceptSymbol("-");
    // The value is any single token; only running out of tokens is a syntax error.
    const Token& v = take();
    if (v.kind == Token::Kind::End) syntax();
    // Only ROWCOUNT 0, DATEFIRST 7 and DATEFORMAT ymd or mdy are checked here; the other valued
    // options are accepted with any value and ignored.
    if (option == "rowcount" && v.text != "0") throw SqlError(102, 15, 1, "Incorrect syntax near 'ROWCOUNT'. SET ROWCOUNT is not supported by this server.");
    if (option == "datefirst" && v.text != "7") throw SqlError(102, 15, 1, "Incorrect syntax near 'DATEFIRST'. Only SET DATEFIRST 7 is supported by this server.");
    if (option == "dateformat" && lowerText(v.text) != "ymd" && lowerText(v.text) != "mdy")
      throw SqlError(102, 15, 1, "Incorrect syntax near 'DATEFORMAT'. Only ymd and mdy are supported by this server.");
    return st;
  }
  if (option == "transaction") {
    expectWord("isolation");
    expectWord("level");
    // The isolation-level words are skipped in any order or combination, and the statement is
    // ignored.
    while (peek().is("read") || peek().is("committed") || peek().is("uncommitted") || peek().is("repeatable") ||
           peek().is("serializable") || peek().is("snapshot"))
      take();
    return st;
  }
  throw SqlError(195, 15, 1, "'" + option + "' is not a recognized SET option.");
}

TranslatedStatement Translator::Impl::useStatement() {
  expectWord("use");
  TranslatedStatement st;
  st.kind = TranslatedStatement::Kind::Use;
  // Only the name is read here; switching the database is left to whoever runs the statement.
  st.name = name();
  return st;
}

TranslatedStatement Translator::Impl::transactionStatement() {
  TranslatedStatement st;
  if (acceptWord("begin")) {
    // BEGIN must be followed by TRAN or TRANSACTION; next() only dispatches BEGIN here when one of
    // them follows.
    if (!acceptWord("tran")) expectWord("transaction");
    st.kind = TranslatedStatement::Kind::BeginTran;
    st.name = transactionName();
    return st;
  }
  // SaveTran is the fallback because next() sends only BEGIN, COMMIT, ROLLBACK and SAVE here.
  st.kind = peek().is("commit")     ? TranslatedStatement::Kind::CommitTran
            : peek().is("rollback") ? TranslatedStatement::Kind::RollbackTran
                                    : TranslatedStatement::Kind::SaveTran;
  take();
  const bool tran = acceptWord("tran") || acceptWord("transaction");
  // SAVE needs TRAN or TRANSACTION and, checked below, a savepoint name.
  if (st.kind == TranslatedStatement::Kind::SaveTran && !tran) syntax();
  // COMMIT WORK and ROLLBACK WORK take no name and WORK is consumed; e.g. COMMIT WORK leaves
  // st.name empty, while COMMIT TRAN t1 gives "t1".
  if (tran || !peek().is("work")) st.name = transactionName();
  else take();
  if (st.kind == TranslatedStatement::Kind::SaveTran && st.name.empty()) syntax();
  return st;
}

// The optional name after BEGIN/COMMIT/ROLLBACK/SAVE TRANSACTION.
std::string Translator::Impl::transactionName() {
  // No name when the statement ends here: at the batch end, at a semicolon, at a word that starts
  // the next statement, or at the ELSE of an enclosing IF.
  if (atEnd() || peek().isSymbol(";") || startsStatement(peek()) || peek().is("else")) return {};
  // A name must be a plain word or a quoted name; a variable or any other token is a syntax error.
  if (peek().kind != Token::Kind::Word && peek().kind != Token::Kind::QuotedName) syntax();
  return take().text;
}

// EXEC [@status =] procedure [[@parameter =] value [OUTPUT]], ...: the values are
// constants or batch variables, as SQL Server takes them; DEFAULT is not.
TranslatedStatement Translator::Impl::execStatement() {
  // next() dispatches here only on EXEC or EXECUTE, so the first token is consumed unchecked.
  take();  // exec / execute
  TranslatedStatement st;
  st.kind = TranslatedStatement::Kind::Exec;
  if (peek().isSymbol("(")) throw SqlError(102, 15, 1, "Incorrect syntax near '('. EXEC of a dynamic string is not supported by this server; use sp_executesql.");
  if (peek().kind == Token::Kind::Variable && peek(1).isSymbol("="))
    throw SqlError(102, 15, 1, "Incorrect syntax near '='. The return status of EXEC is not supported by this server.");
  const ObjectName procedure = objectName();
  // The lowered last part is what the procedure is matched by, while path keeps the name as
  // written; e.g. EXEC master.dbo.SP_Who gives name "sp_who" and path "master.dbo.SP_Who".
  st.name = lowerText(procedure.parts.back());
  st.path = procedure.display;
  // A word ends the argument list only if it is a plain word token that starts a statement, so a
  // quoted name spelled like a keyword can still be a value.
  auto endOfArguments = [&] { return atEnd() || peek().isSymbol(";") || (peek().kind == Token::Kind::Word && startsStatement(peek())) || peek().is("else"); };
  while (!endOfArguments()) {
    // Arguments after the first must be preceded by a comma.
    if (!st.arguments.empty()) expectSymbol(",");
    TranslatedStatement::Argument a;
    // "@name =" names the parameter; both the variable and the '=' are consumed before the value.
    if (peek().kind == Token::Kind::Variable && peek(1).isSymbol("=")) {
      a.name = take().text;
      take();
    }
    // Recorded before unary() consumes the token, so an OUTPUT argument knows which batch variable
    // takes the parameter's new value.
    if (peek().kind == Token::Kind::Variable) a.variable = peek().text;
    if (peek().is("default")) syntax();
    // unary() rather than expression(), so a value is a single operand, such as a constant, a
    // signed constant or a variable, and not a sum or a comparison.
    Expr e = unary();
    a.sql = e.sql;
    a.type = e.type;
    if (acceptWord("output") || acceptWord("out")) a.output = true;
    st.arguments.push_back(std::move(a));
  }
  return st;
}

// WAITFOR DELAY 'hh:mm[:ss[.mmm]]' or WAITFOR TIME 'hh:mm[:ss[.mmm]]'; the text may be a variable.
TranslatedStatement Translator::Impl::waitforStatement() {
  expectWord("waitfor");
  TranslatedStatement st;
  st.kind = TranslatedStatement::Kind::WaitFor;
  // flag true means TIME (a time of day), false means DELAY (a length of time).
  if (acceptWord("time")) st.flag = true;
  else expectWord("delay");
  // Only a string literal or a variable may give the time, and this is checked before primary()
  // would accept any other operand.
  if (peek().kind != Token::Kind::String && peek().kind != Token::Kind::Variable) syntax();
  // The text becomes a query so that the caller evaluates it, which also resolves a variable's
  // value.
  st.sql = "SELECT " + primary().sql;
  return st;
}

}  // namespace standin
