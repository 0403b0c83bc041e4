// The T-SQL tokenizer.
#include "sql_lexer.h"

#include <cctype>

#include "sql_error.h"

namespace standin {
namespace {

// Bytes at or above 0x80 count as letters, so a name written in UTF-8 stays in one Word token. '#'
// and '_' may also start a name.
bool wordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '#' || static_cast<unsigned char>(c) >= 0x80; }
// Digits, '$' and '@' may continue a name but not start one.
bool wordChar(char c) { return wordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$' || c == '@'; }

}  // namespace

// Compares byte by byte with tolower, so only ASCII letters fold. A QuotedName such as [select]
// never matches, because only Word tokens are tested.
bool Token::is(std::string_view word) const {
  if (kind != Kind::Word || text.size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(word[i]))) return false;
  }
  return true;
}

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  const std::size_t n = s.size();
  int line = 1;
  // lineAt only moves forward. Every call passes a start position no smaller than the last one,
  // ending with n, so each newline is counted once.
  std::size_t counted = 0;  // newlines before this position are in line
  auto lineAt = [&](std::size_t at) {
    for (; counted < at && counted < n; ++counted) {
      if (s[counted] == '\n') ++line;
    }
    return line;
  };
  // Builds the error with class 15, state 1 and the line where the unclosed construct began, not
  // where the input ended.
  auto unclosed = [&](int number, const std::string& message, std::size_t start) {
    SqlError e(number, 15, 1, message);
    e.setLine(lineAt(start));
    return e;
  };
  while (i < n) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    // A line comment stops before its newline; the newline is then skipped as whitespace.
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      const std::size_t start = i;
      int depth = 0;
      do {
        if (i + 1 < n && s[i] == '/' && s[i + 1] == '*') {
          ++depth;
          i += 2;
        } else if (i + 1 < n && s[i] == '*' && s[i + 1] == '/') {
          --depth;
          i += 2;
        } else if (i < n) {
          ++i;
        }
        // Reaching the end while still inside a comment is error 113, reported at the comment's
        // opening line.
        if (i >= n && depth > 0) throw unclosed(113, "Missing end comment mark '*/'.", start);
      } while (depth > 0);
      continue;
    }
    Token t;
    const std::size_t start = i;
    t.line = lineAt(start);
    // N or n directly before a quote makes a national string. N followed by anything else becomes
    // an ordinary word.
    if (c == '\'' || ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'')) {
      t.kind = Token::Kind::String;
      t.national = c != '\'';
      i += t.national ? 2 : 1;
      for (;;) {
        // The message quotes the text read so far, from after the opening quote up to the end of
        // the input.
        if (i >= n) throw unclosed(105, "Unclosed quotation mark after the character string '" + t.text + "'.", start);
        if (s[i] == '\'') {
          // A doubled quote stands for one quote inside the text: 'it''s' gives it's.
          if (i + 1 < n && s[i + 1] == '\'') {
            t.text += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        t.text += s[i++];
      }
    } else if (c == '[' || c == '"') {
      // [name] closes with ] and "name" closes with "; a doubled closer is kept once, so [a]]b]
      // gives a]b.
      const char close = c == '[' ? ']' : '"';
      t.kind = Token::Kind::QuotedName;
      ++i;
      for (;;) {
        if (i >= n) throw unclosed(105, "Unclosed quotation mark after the character string '" + t.text + "'.", start);
        if (s[i] == close) {
          if (i + 1 < n && s[i + 1] == close) {
            t.text += close;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        t.text += s[i++];
      }
    } else if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
      t.kind = Token::Kind::Binary;
      i += 2;
      while (i < n && std::isxdigit(static_cast<unsigned char>(s[i]))) t.text += s[i++];
      // An odd number of digits gets a leading zero, so each pair is one byte.
      if (t.text.size() % 2 != 0) t.text.insert(t.text.begin(), '0');  // 0x123 is 0x0123
    } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      t.kind = Token::Kind::Number;
      while (i < n && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) t.text += s[i++];
      // An exponent is taken only when a digit follows e or its sign. In "1ex" the Number is "1"
      // and "ex" starts a new word.
      if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) {
          t.text += s.substr(i, j - i);
          i = j;
          while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) t.text += s[i++];
        }
      }
    } else if (c == '@') {
      // The token text keeps its one or two '@' signs, as in "@P1" and "@@spid".
      t.kind = i + 1 < n && s[i + 1] == '@' ? Token::Kind::SystemVariable : Token::Kind::Variable;
      t.text = t.kind == Token::Kind::SystemVariable ? "@@" : "@";
      i += t.text.size();
      while (i < n && wordChar(s[i])) t.text += s[i++];
    } else if (wordStart(c)) {
      t.kind = Token::Kind::Word;
      while (i < n && wordChar(s[i])) t.text += s[i++];
    } else {
      t.kind = Token::Kind::Symbol;
      // No two entries share the same first two characters, so at most one pair matches; otherwise
      // the token is the single character.
      static const char* const kTwo[] = {"<>", "!=", "<=", ">=", "!<", "!>", "+=", "-=", "*=", "/=", "::"};
      t.text = std::string(1, c);
      for (const char* two : kTwo) {
        if (i + 1 < n && s[i] == two[0] && s[i + 1] == two[1]) t.text = two;
      }
      i += t.text.size();
    }
    out.push_back(std::move(t));
  }
  // The End token has empty text and the line reached at the end of the input, so a parser reading
  // past the last token still has a line for its errors.
  Token end;
  end.line = lineAt(n);
  out.push_back(std::move(end));
  return out;
}

}  // namespace standin
