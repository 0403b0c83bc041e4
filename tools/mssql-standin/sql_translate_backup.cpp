// BACKUP DATABASE ... TO DISK = ... WITH options.
#include "sql_translator_impl.h"

#include "text.h"

namespace standin {

TranslatedStatement Translator::Impl::backupStatement() {
  expectWord("backup");
  // Only BACKUP DATABASE is accepted.
  if (!acceptWord("database")) syntax();
  TranslatedStatement st;
  st.kind = TranslatedStatement::Kind::Backup;
  st.name = name();
  expectWord("to");
  expectWord("disk");
  expectSymbol("=");
  // The path must be a string literal, not a variable or a name.
  if (peek().kind != Token::Kind::String) syntax();
  st.path = take().text;
  bool init = false;
  if (acceptWord("with")) {
    do {
      const std::string o = lowerText(name());
      // INIT or FORMAT sets the flag. The options listed next are accepted and have no effect.
      if (o == "init" || o == "format") {
        init = true;
      } else if (o == "noinit" || o == "noformat" || o == "skip" || o == "noskip" || o == "checksum" || o == "no_checksum" ||
                 o == "copy_only" || o == "rewind" || o == "norewind" || o == "unload" || o == "nounload") {
      } else if (o == "name" || o == "description" || o == "stats" || o == "mediadescription" || o == "medianame") {
        // These options may carry "= value"; the value token is consumed whatever its kind.
        if (acceptSymbol("=")) take();
      } else {
        // Any other option is syntax error 102 naming it in lower case.
        throw SqlError(102, 15, 1, "Incorrect syntax near '" + o + "'.");
      }
    } while (acceptSymbol(","));
  }
  // A backup file here holds one database image; appending sets to it is not possible.
  st.flag = init;
  return st;
}
}  // namespace standin
