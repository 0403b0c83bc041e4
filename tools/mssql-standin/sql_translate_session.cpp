// Session statements: SET options, USE and the transaction statements.
#include "sql_translator_impl.h"

#include <algorithm>
#include "text.h"

namespace standin {

TranslatedStatement Translator::Impl::setStatement() {
  expectWord("set");
  TranslatedStatement st;
  if (peek().kind == Token::Kind::Variable) {
    // SET @parameter = expression: how a statement gives an output parameter its value.
    const std::string variable = take().text;
    if (!schema.variable(variable) && !dryRun) throw SqlError(137, 15, 1, "Must declare the scalar variable \"" + variable + "\".");
    expectSymbol("=");
    Expr value = expression();
    st.kind = TranslatedStatement::Kind::SetVariable;
    st.name = variable;
    st.sql = "SELECT " + value.sql;
    return st;
  }
  const std::string option = lowerText(name());
  static const char* const kOnOff[] = {"ansi_nulls", "ansi_padding", "ansi_warnings", "arithabort", "arithignore",
                                       "concat_null_yields_null", "quoted_identifier", "ansi_null_dflt_on",
                                       "ansi_null_dflt_off", "cursor_close_on_commit", "xact_abort", "nocount",
                                       "numeric_roundabort", "implicit_transactions", "fmtonly", "ansi_defaults",
                                       "statistics", "showplan_all", "noexec", "parseonly", "identity_insert"};
  if (std::find(std::begin(kOnOff), std::end(kOnOff), option) != std::end(kOnOff)) {
    if (option == "statistics") name();
    if (option == "identity_insert") throw SqlError(102, 15, 1, "Incorrect syntax near 'IDENTITY_INSERT'. IDENTITY_INSERT is not supported by this server.");
    const bool on = acceptWord("on");
    if (!on) expectWord("off");
    // Options whose ON state would change what statements do are refused rather than ignored.
    const bool harmless = option == "nocount" || !on ||
                          (option != "implicit_transactions" && option != "fmtonly" && option != "noexec" &&
                           option != "parseonly" && option != "showplan_all" && option != "ansi_null_dflt_off" &&
                           option != "numeric_roundabort" && option != "arithignore");
    if (!harmless || (option == "ansi_nulls" && !on) || (option == "concat_null_yields_null" && !on))
      throw SqlError(102, 15, 1, "Incorrect syntax near '" + option + "'. SET " + option + (on ? " ON" : " OFF") + " is not supported by this server.");
    if (option == "nocount" || option == "xact_abort") {
      st.kind = option == "nocount" ? TranslatedStatement::Kind::SetNoCount : TranslatedStatement::Kind::SetXactAbort;
      st.flag = on;
    }
    return st;
  }
  if (option == "textsize" || option == "lock_timeout" || option == "datefirst" || option == "deadlock_priority" ||
      option == "rowcount" || option == "language" || option == "dateformat" || option == "query_governor_cost_limit") {
    acceptSymbol("-");
    const Token& v = take();
    if (v.kind == Token::Kind::End) syntax();
    if (option == "rowcount" && v.text != "0") throw SqlError(102, 15, 1, "Incorrect syntax near 'ROWCOUNT'. SET ROWCOUNT is not supported by this server.");
    if (option == "datefirst" && v.text != "7") throw SqlError(102, 15, 1, "Incorrect syntax near 'DATEFIRST'. Only SET DATEFIRST 7 is supported by this server.");
    if (option == "dateformat" && lowerText(v.text) != "ymd" && lowerText(v.text) != "mdy")
      throw SqlError(102, 15, 1, "Incorrect syntax near 'DATEFORMAT'. Only ymd and mdy are supported by this server.");
    return st;
  }
  if (option == "transaction") {
    expectWord("isolation");
    expectWord("level");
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
  st.name = name();
  return st;
}

TranslatedStatement Translator::Impl::transactionStatement() {
  TranslatedStatement st;
  if (acceptWord("begin")) {
    if (!acceptWord("tran")) expectWord("transaction");
    st.kind = TranslatedStatement::Kind::BeginTran;
    st.name = transactionName();
    return st;
  }
  st.kind = peek().is("commit")     ? TranslatedStatement::Kind::CommitTran
            : peek().is("rollback") ? TranslatedStatement::Kind::RollbackTran
                                    : TranslatedStatement::Kind::SaveTran;
  take();
  const bool tran = acceptWord("tran") || acceptWord("transaction");
  if (st.kind == TranslatedStatement::Kind::SaveTran && !tran) syntax();
  if (tran || !peek().is("work")) st.name = transactionName();
  else take();
  if (st.kind == TranslatedStatement::Kind::SaveTran && st.name.empty()) syntax();
  return st;
}

// The optional name after BEGIN/COMMIT/ROLLBACK/SAVE TRANSACTION.
std::string Translator::Impl::transactionName() {
  if (atEnd() || peek().isSymbol(";") || startsStatement(peek()) || peek().is("else")) return {};
  if (peek().kind != Token::Kind::Word && peek().kind != Token::Kind::QuotedName) syntax();
  return take().text;
}

}  // namespace standin
