// Benchmark's other side: an order-reminder run written straight against the ODBC C API and libcurl,
// without any of the project's code. It follows the reminder steps literally: per due order the
// template row, an e-mail look-up per recipient, one mail on a new libcurl handle, and per recipient
// two user-id look-ups and the chat transaction, with the history rows the runner writes.
//
//   naive_uloha <server> <port> <database> <login> <password> <smtp host> <smtp port> <from> <chat user> <task id>
#include <sql.h>
#include <sqlext.h>
#include <curl/curl.h>

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Args {
  std::string server, port, database, login, password, smtpHost, smtpPort, from, chatUser, taskId;
};

SQLHDBC dbc = SQL_NULL_HDBC;

[[noreturn]] void fail(SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  SQLCHAR state[6] = {}, text[1024] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
  std::fprintf(stderr, "%s: %s %s\n", what, state, text);
  std::exit(1);
}

void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA) fail(type, handle, what);
}

std::u16string utf16(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    char32_t cp = c;
    std::size_t n = 1;
    if (c >= 0xF0) cp = c & 0x07, n = 4;
    else if (c >= 0xE0) cp = c & 0x0F, n = 3;
    else if (c >= 0xC0) cp = c & 0x1F, n = 2;
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// One statement handle per statement run, freed when done, as a plain C program would write it.
struct Query {
  SQLHSTMT h = SQL_NULL_HSTMT;
  std::vector<std::u16string> texts;
  std::vector<SQLLEN> lengths;
  std::vector<SQLBIGINT> numbers;
  std::vector<SQL_TIMESTAMP_STRUCT> times;
  Query() {
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_HANDLE_DBC, dbc, "SQLAllocHandle");
    texts.reserve(8), lengths.reserve(8), numbers.reserve(8), times.reserve(8);
  }
  ~Query() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
  SQLUSMALLINT next() const { return static_cast<SQLUSMALLINT>(texts.size() + numbers.size() + times.size() + 1); }
  void text(const std::string& value) {
    const SQLUSMALLINT n = next();
    texts.push_back(utf16(value));
    lengths.push_back(static_cast<SQLLEN>(texts.back().size() * 2));
    check(SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, texts.back().empty() ? 1 : texts.back().size(),
                           0, texts.back().data(), lengths.back(), &lengths.back()),
          SQL_HANDLE_STMT, h, "SQLBindParameter");
  }
  void number(SQLBIGINT value, bool bigint) {
    const SQLUSMALLINT n = next();
    numbers.push_back(value);
    if (bigint) {
      check(SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &numbers.back(), 0, nullptr),
            SQL_HANDLE_STMT, h, "SQLBindParameter");
    } else {
      check(SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_INTEGER, 0, 0, &numbers.back(), 0, nullptr),
            SQL_HANDLE_STMT, h, "SQLBindParameter");
    }
  }
  void time(std::time_t t) {
    const SQLUSMALLINT n = next();
    std::tm tm{};
    localtime_r(&t, &tm);
    times.push_back(SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(tm.tm_year + 1900), static_cast<SQLUSMALLINT>(tm.tm_mon + 1),
                                         static_cast<SQLUSMALLINT>(tm.tm_mday), static_cast<SQLUSMALLINT>(tm.tm_hour),
                                         static_cast<SQLUSMALLINT>(tm.tm_min), static_cast<SQLUSMALLINT>(tm.tm_sec), 0});
    check(SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &times.back(), 0, nullptr),
          SQL_HANDLE_STMT, h, "SQLBindParameter");
  }
  void run(const std::string& sql) {
    check(SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS), SQL_HANDLE_STMT, h,
          sql.c_str());
  }
  bool fetch() {
    const SQLRETURN rc = SQLFetch(h);
    if (rc == SQL_NO_DATA) return false;
    check(rc, SQL_HANDLE_STMT, h, "SQLFetch");
    return true;
  }
  // A column as UTF-8 text (the driver converts); empty for NULL.
  std::string column(SQLUSMALLINT i) {
    std::string out;
    char piece[4096];
    for (;;) {
      SQLLEN indicator = 0;
      const SQLRETURN rc = SQLGetData(h, i, SQL_C_CHAR, piece, sizeof piece, &indicator);
      if (rc == SQL_NO_DATA || indicator == SQL_NULL_DATA) break;
      check(rc, SQL_HANDLE_STMT, h, "SQLGetData");
      const bool whole = indicator != SQL_NO_TOTAL && static_cast<std::size_t>(indicator) < sizeof piece;
      out.append(piece, whole ? static_cast<std::size_t>(indicator) : sizeof piece - 1);
      if (whole) break;
    }
    return out;
  }
  std::string name(SQLUSMALLINT i) {
    SQLCHAR name[256] = {};
    SQLSMALLINT length = 0;
    SQLColAttribute(h, i, SQL_DESC_NAME, name, sizeof name, &length, nullptr);
    return reinterpret_cast<char*>(name);
  }
  SQLSMALLINT columns() {
    SQLSMALLINT n = 0;
    SQLNumResultCols(h, &n);
    return n;
  }
  // The index of a column by name, without regard to case; 0 if absent.
  SQLUSMALLINT index(const char* wanted) {
    for (SQLSMALLINT i = 1; i <= columns(); ++i) {
      if (strcasecmp(name(static_cast<SQLUSMALLINT>(i)).c_str(), wanted) == 0) return static_cast<SQLUSMALLINT>(i);
    }
    return 0;
  }
};

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t semicolon; (semicolon = list.find(';', start)) != std::string::npos; start = semicolon + 1) {
    parts.push_back(list.substr(start, semicolon - start));
  }
  parts.push_back(list.substr(start));
  return parts;
}

std::string replaceAll(const std::string& text, const std::string& placeholder, const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.size() - i >= placeholder.size() && strncasecmp(text.c_str() + i, placeholder.c_str(), placeholder.size()) == 0) {
      out += value;
      i += placeholder.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

void history(int task, const std::string& komu, const std::string& co, const std::string& kam) {
  Query q;
  q.number(task, false);
  q.text(komu);
  q.text(co);
  q.text(kam);
  q.run("insert into historieagent (idulohy,kdy,komu,co,kam) values (?,getdate(),?,?,?)");
}

std::string qp(const std::string& text) {
  std::string out;
  char hex[4];
  for (unsigned char c : text) {
    if ((c >= 33 && c <= 126 && c != '=') || c == ' ') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "=%02X", c);
      out += hex;
    }
  }
  return out;
}

// One mail on a handle of its own: text and HTML alternatives, quoted-printable, implicit TLS.
bool mail(const Args& a, const std::vector<std::string>& to, const std::string& subject, const std::string& body) {
  CURL* curl = curl_easy_init();
  const std::string url = "smtps://" + a.smtpHost + ":" + a.smtpPort;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  const std::string from = "<" + a.from + ">";
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_slist* rcpt = nullptr;
  std::string toHeader = "To: ";
  for (const std::string& r : to) {
    rcpt = curl_slist_append(rcpt, ("<" + r + ">").c_str());
    toHeader += (toHeader.size() > 4 ? ", " : "") + r;
  }
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("From: " + a.from).c_str());
  headers = curl_slist_append(headers, toHeader.c_str());
  headers = curl_slist_append(headers, ("Subject: " + subject).c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_mime* mime = curl_mime_init(curl);
  curl_mime* alternatives = curl_mime_init(curl);
  for (const char* type : {"text/plain; charset=utf-8", "text/html; charset=utf-8"}) {
    curl_mimepart* part = curl_mime_addpart(alternatives);
    const std::string encoded = qp(body);
    curl_mime_data(part, encoded.c_str(), encoded.size());
    curl_mime_type(part, type);
    curl_slist* partHeaders = curl_slist_append(nullptr, "Content-Transfer-Encoding: quoted-printable");
    curl_mime_headers(part, partHeaders, 1);
  }
  curl_mimepart* pair = curl_mime_addpart(mime);
  curl_mime_subparts(pair, alternatives);
  curl_mime_type(pair, "multipart/alternative");
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  const CURLcode rc = curl_easy_perform(curl);
  curl_mime_free(mime);
  curl_slist_free_all(headers);
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(curl);
  return rc == CURLE_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 11) {
    std::fprintf(stderr, "usage: naive_uloha <server> <port> <database> <login> <password> <smtp host> <smtp port> "
                         "<from> <chat user> <task id>\n");
    return 2;
  }
  const Args a{argv[1], argv[2], argv[3], argv[4], argv[5], argv[6], argv[7], argv[8], argv[9], argv[10]};
  const int task = std::atoi(a.taskId.c_str());
  curl_global_init(CURL_GLOBAL_DEFAULT);
  SQLHENV env = SQL_NULL_HENV;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::string cs = "DRIVER={FreeTDS};SERVER=" + a.server + ";PORT=" + a.port + ";DATABASE=" + a.database +
                   ";TDS_Version=7.4;ClientCharset=UTF-8;Encryption=request;UID=" + a.login + ";PWD=" + a.password;
  check(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr, 0, nullptr,
                         SQL_DRIVER_NOPROMPT),
        SQL_HANDLE_DBC, dbc, "connect");
  {
    Query q;  // what the runner's connection test asks
    q.run("select @@servername+char(13)+@@version");
  }

  std::string zprava, uzivatele, dni;
  bool doemailu = false, dochatu = false;
  {
    Query q;
    q.run("select * from ulohy where id=" + a.taskId);
    if (!q.fetch()) return 0;
    zprava = q.column(q.index("zprava"));
    uzivatele = q.column(q.index("uzivatele"));
    doemailu = q.column(q.index("doemailu")) == "1";
    dochatu = q.column(q.index("dochatu")) == "1";
    dni = q.column(q.index("dni"));
  }

  // The due orders: their keys and numbers, read before the per-order statements need the connection.
  std::vector<std::pair<long long, std::string>> orders;
  {
    Query q;
    q.run("select * from opravy where vysledek='' and predatumzhotoveni-getdate()<" + dni);
    const SQLUSMALLINT cislo = q.index("cislozakazky");
    while (q.fetch()) orders.emplace_back(std::atoll(q.column(1).c_str()), q.column(cislo));
  }

  for (const auto& [key, cislozakazky] : orders) {
    std::string text = zprava;
    {
      Query q;
      q.run("select * from opravy where cislozakazky=" + std::to_string(key));
      if (q.fetch()) {
        const SQLSMALLINT n = q.columns();
        for (SQLSMALLINT i = 1; i <= n; ++i) {
          const auto c = static_cast<SQLUSMALLINT>(i);
          text = replaceAll(text, "<" + q.name(c) + ">", q.column(c));
        }
      }
    }
    if (doemailu) {
      std::string list;
      std::vector<std::string> to;
      for (const std::string& part : split(uzivatele)) {
        Query q;
        q.text(part);
        q.run("select email from users where uzivatel=?");
        if (!q.fetch()) continue;
        const std::string email = q.column(1);
        if (email.find('@') == std::string::npos) continue;
        list += email + ";";
        to.push_back(email);
      }
      if (list.size() > 6) {
        const std::string subject = "servis " + cislozakazky;
        const bool sent = mail(a, to, subject, text);
        history(task, list, subject + ": " + text, sent ? "email: ok" : "email: failed");
      }
    }
    if (dochatu) {
      for (const std::string& part : split(uzivatele)) {
        if (part.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        long long ids[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
          Query q;
          q.text(k == 0 ? part : a.chatUser);
          q.run("select userid from users where uzivatel=?");
          if (q.fetch()) ids[k] = std::atoll(q.column(1).c_str());
        }
        if (ids[0] == 0 || ids[1] == 0) {
          history(task, part, text, "chat: neplatný příjemce");
          continue;
        }
        Query q;
        q.run("begin transaction");
        long long id = 0;
        {
          Query insert;
          insert.text(text);
          const std::time_t now = std::time(nullptr);
          insert.time(now);
          insert.time(now);
          insert.time(now + 365 * 24 * 3600);
          insert.run("insert into zpravychat (zprava,odeslano,platnostod,platnostdo) values (?,?,?,?);select scope_identity()");
          while (insert.columns() == 0 && SQLMoreResults(insert.h) != SQL_NO_DATA) {
          }
          if (insert.fetch()) id = std::atoll(insert.column(1).c_str());
        }
        {
          Query link;
          link.number(id, true);
          link.number(ids[1], true);
          link.number(ids[0], true);
          link.run("insert into chat (idzpravy,idodkoho,idkomu) values (?,?,?)");
        }
        history(task, part, text, "chat: ok");
        q.run("commit transaction");
      }
    }
  }
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  curl_global_cleanup();
  return 0;
}
