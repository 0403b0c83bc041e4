/* The bare poller: what the scheduler service does in a poll with nothing due, written
 * straight on the ODBC C API, as the other side of dvsc_idle_bench.
 *
 *   bare_poller <settings file>
 *
 * Each poll, at the settings' interval on a fixed schedule (as the service's timer): reads and
 * unscrambles the settings file, connects with the same connection string, asks the server's time
 * ("select getdate()"), asks for the due tasks when the server's minute is new and prunes the
 * run history once a server day, with the service's statement texts; then disconnects, as the
 * service closes its connection before the next poll. Ends on SIGTERM or SIGINT. Only UTF-8
 * settings files with byte-order mark (what every program here writes) are read. The MD5 of the
 * unscrambling key comes from nettle, as in the service. */
#define _GNU_SOURCE
#include <errno.h>
#include <nettle/md5.h>
#include <signal.h>
#include <sql.h>
#include <sqlext.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static const char kPassPhrase[] = "Dv#7kLq2!mZr";

static volatile sig_atomic_t stopped = 0;

static void onStop(int signal_number) {
  (void)signal_number;
  stopped = 1;
}

/* Digits shift by 5 and letters by 13, as the scrambler's key derivation does. */
static void rotuj(char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c >= '0' && c <= '4') c = (char)(c + 5);
    else if (c >= '5' && c <= '9') c = (char)(c - 5);
    else if ((c >= 'A' && c <= 'M') || (c >= 'a' && c <= 'm')) c = (char)(c + 13);
    else if ((c >= 'N' && c <= 'Z') || (c >= 'n' && c <= 'z')) c = (char)(c - 13);
    text[i] = c;
  }
}

/* Appends rotuj(upper-case hex MD5 of what `context` has taken) to key[*length]. */
static void appendDigest(const struct md5_ctx* context, char* key, size_t* length) {
  static const char kHex[] = "0123456789ABCDEF";
  struct md5_ctx copy = *context;
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&copy, sizeof digest, digest);
  for (size_t i = 0; i < MD5_DIGEST_SIZE; ++i) {
    key[*length + 2 * i] = kHex[digest[i] >> 4];
    key[*length + 2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  rotuj(key + *length, 2 * MD5_DIGEST_SIZE);
  *length += 2 * MD5_DIGEST_SIZE;
}

/* The key for `units` UTF-16 units: the pass phrase's digest, extended by the digest of the key so far. */
static char* scramblerKey(size_t units) {
  char* key = malloc(units + 2 * MD5_DIGEST_SIZE);
  if (key == NULL) return NULL;
  size_t length = 0;
  struct md5_ctx phrase;
  md5_init(&phrase);
  md5_update(&phrase, strlen(kPassPhrase), (const uint8_t*)kPassPhrase);
  appendDigest(&phrase, key, &length);
  struct md5_ctx sofar;
  md5_init(&sofar);
  size_t fed = 0;
  while (length < units) {
    md5_update(&sofar, length - fed, (const uint8_t*)key + fed);
    fed = length;
    appendDigest(&sofar, key, &length);
  }
  return key;
}

/* Unscrambles UTF-8 text in place: ASCII 32..126 at UTF-16 position i shifts back by key[i]. */
static int unscramble(char* text, size_t length) {
  size_t units = 0;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = (unsigned char)text[i];
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  char* key = scramblerKey(units);
  if (key == NULL) return -1;
  size_t position = 0;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = (unsigned char)text[i];
    if ((c & 0xC0) == 0x80) continue;
    if (c >= 32 && c <= 126) text[i] = (char)(32 + ((c - 32 - (unsigned char)key[position]) % 95 + 95) % 95);
    position += c >= 0xF0 ? 2 : 1;
  }
  free(key);
  return 0;
}

struct Settings {
  char serverport[256], databaze[256], jmeno[256], heslo[256];
  int interval, historiedni, limitdotazu;
};

/* Copies a value of the INI text: "key=value" under "[section]", case-insensitive names. */
static void readValue(const char* text, const char* section, const char* key, char* out, size_t size,
                      const char* fallback) {
  snprintf(out, size, "%s", fallback);
  const size_t keyLength = strlen(key);
  int inSection = 0;
  for (const char* line = text; *line != '\0';) {
    const char* end = line + strcspn(line, "\r\n");
    if (*line == '[') {
      const size_t sectionLength = strlen(section);
      inSection = (size_t)(end - line) >= sectionLength + 2 && strncasecmp(line + 1, section, sectionLength) == 0 &&
                  line[sectionLength + 1] == ']';
    } else if (inSection && strncasecmp(line, key, keyLength) == 0 && line[keyLength] == '=') {
      snprintf(out, size, "%.*s", (int)(end - line - (int)keyLength - 1), line + keyLength + 1);
      return;
    }
    line = end;
    while (*line == '\r' || *line == '\n') ++line;
  }
}

static int readInteger(const char* text, const char* section, const char* key, int fallback) {
  char value[32];
  readValue(text, section, key, value, sizeof value, "");
  char* end = NULL;
  const long n = strtol(value, &end, 10);
  return value[0] == '\0' || *end != '\0' ? fallback : (int)n;
}

/* Reads, unscrambles and parses the settings file; -1 when it cannot be read. */
static int loadSettings(const char* path, struct Settings* s) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return -1;
  char* text = NULL;
  size_t length = 0;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;) {
    char* grown = realloc(text, length + n + 1);
    if (grown == NULL) break;
    text = grown;
    memcpy(text + length, chunk, n);
    length += n;
  }
  fclose(file);
  if (text == NULL) return -1;
  text[length] = '\0';
  char* body = text;
  if (length >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) body += 3, length -= 3;
  if (unscramble(body, length) != 0) {
    free(text);
    return -1;
  }
  readValue(body, "con", "serverportle", s->serverport, sizeof s->serverport, "localhost,1433");
  readValue(body, "con", "databazecb", s->databaze, sizeof s->databaze, "");
  readValue(body, "con", "jmenole", s->jmeno, sizeof s->jmeno, "sa");
  readValue(body, "con", "heslole", s->heslo, sizeof s->heslo, "");
  s->interval = readInteger(body, "setup", "dvscse", 60);
  if (s->interval < 1 || s->interval > 3600) s->interval = 60;
  s->historiedni = readInteger(body, "setup", "historiedni", 365);
  s->limitdotazu = readInteger(body, "setup", "limitdotazu", 120);
  if (s->limitdotazu < 1) s->limitdotazu = 120;
  free(text);
  return 0;
}

static void report(SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  SQLCHAR state[6] = "", message[512] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
  fprintf(stderr, "bare_poller: %s failed: [%s] %s\n", what, (const char*)state, (const char*)message);
}

static int executed(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA; }

struct Minute {
  int year, month, day, hour, minute;
};

/* One poll; `last` is the last poll's server minute, `pruned` the day the history was pruned. */
static void poll(SQLHENV env, const struct Settings* s, struct Minute* last, struct Minute* pruned) {
  char host[256];
  int port = 1433;
  snprintf(host, sizeof host, "%s", s->serverport);
  char* comma = strchr(host, ',');
  if (comma != NULL) *comma = '\0', port = atoi(comma + 1);
  char connection[1400];
  snprintf(connection, sizeof connection,
           "DRIVER={FreeTDS};SERVER={%s};PORT=%d;TDS_Version=7.4;ClientCharset=UTF-8;Encryption=request;"
           "UID={%s};PWD={%s}%s%s%s;",
           host, port, s->jmeno, s->heslo, s->databaze[0] != '\0' ? ";DATABASE={" : "", s->databaze,
           s->databaze[0] != '\0' ? "}" : "");

  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!executed(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) return;
  SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, (SQLPOINTER)30, 0);
  SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, (SQLPOINTER)30, 0);
  SQLCHAR out[1024];
  SQLSMALLINT outLength = 0;
  if (!executed(SQLDriverConnect(dbc, NULL, (SQLCHAR*)connection, SQL_NTS, out, sizeof out, &outLength,
                                 SQL_DRIVER_NOPROMPT))) {
    report(SQL_HANDLE_DBC, dbc, "connecting");
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return;
  }
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)(intptr_t)s->limitdotazu, 0);
  SQL_TIMESTAMP_STRUCT now;
  memset(&now, 0, sizeof now);
  SQLLEN indicator = 0;
  if (!executed(SQLExecDirect(stmt, (SQLCHAR*)"select getdate()", SQL_NTS)) || SQLFetch(stmt) != SQL_SUCCESS ||
      !executed(SQLGetData(stmt, 1, SQL_C_TYPE_TIMESTAMP, &now, sizeof now, &indicator))) {
    report(SQL_HANDLE_STMT, stmt, "select getdate()");
  }
  SQLFreeStmt(stmt, SQL_CLOSE);

  const struct Minute minute = {now.year, now.month, now.day, now.hour, now.minute};
  if (memcmp(&minute, last, sizeof minute) != 0) {
    /* The due tasks of the new minute; the service binds the minute and the current time. */
    SQLINTEGER pminuta = now.minute;
    SQL_TIMESTAMP_STRUCT pcas = now;
    SQLLEN none = 0;
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &pminuta, 0, &none);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &pcas, 0, &none);
    if (!executed(SQLExecDirect(
            stmt, (SQLCHAR*)"select id from ulohy where aktivni=1 and datepart(minute,cas)=? and platnostdo>?", SQL_NTS))) {
      report(SQL_HANDLE_STMT, stmt, "the due tasks");
    }
    while (SQLFetch(stmt) == SQL_SUCCESS) {
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    *last = minute;
  }
  const struct Minute day = {now.year, now.month, now.day, 0, 0};
  if (s->historiedni > 0 && memcmp(&day, pruned, sizeof day) != 0) {
    /* The history's retention, once a server day, in batches of 500 as the service does. */
    SQLINTEGER pdni = -s->historiedni;
    SQLLEN none = 0;
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &pdni, 0, &none);
    for (int batch = 0; batch < 20; ++batch) {
      SQLLEN rows = 0;
      if (!executed(SQLExecDirect(stmt,
                                  (SQLCHAR*)"delete from historieagent where id in (select top 500 id from historieagent "
                                            "where kdy<dateadd(day,?,getdate()) order by id)",
                                  SQL_NTS))) {
        report(SQL_HANDLE_STMT, stmt, "pruning the history");
        break;
      }
      SQLRowCount(stmt, &rows);
      SQLFreeStmt(stmt, SQL_CLOSE);
      if (rows < 500) break;
    }
    *pruned = day;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: bare_poller <settings file>\n");
    return 2;
  }
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = onStop;
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGINT, &action, NULL);

  SQLHENV env = SQL_NULL_HENV;
  if (!executed(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return 1;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);

  struct Settings settings;
  memset(&settings, 0, sizeof settings);
  if (loadSettings(argv[1], &settings) != 0) {
    fprintf(stderr, "bare_poller: cannot read %s\n", argv[1]);
    return 1;
  }
  struct Minute last, pruned;
  memset(&last, 0, sizeof last);
  memset(&pruned, 0, sizeof pruned);
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  while (!stopped) {
    /* The first poll one interval after the start, then at a fixed rate, like the service's timer. */
    next.tv_sec += settings.interval;
    while (!stopped && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL) == EINTR) {
    }
    if (stopped) break;
    if (loadSettings(argv[1], &settings) != 0) fprintf(stderr, "bare_poller: cannot read %s\n", argv[1]);
    poll(env, &settings, &last, &pruned);
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return 0;
}
