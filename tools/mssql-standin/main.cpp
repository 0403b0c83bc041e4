// mssql-standin: a small TDS 7.4 server that keeps each database in a SQLite file, for tests and demos.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "catalog.h"
#include "server.h"
#include "sql_datetime.h"
#include "sql_error.h"

#include <sqlite3.h>

namespace {

// Prints the option summary to stderr; main calls it for --help (then returns 0) and after an
// unknown argument (then returns 2).
void usage() {
  std::fputs(
      "usage: mssql-standin [--listen HOST:PORT] [--data DIR] [--login NAME:PASSWORD]...\n"
      "                     [--database NAME]... [--server-name NAME] [--clock 'YYYY-MM-DD HH:MM:SS']\n"
      "                     [--encrypt off|on|required] [--tls-cert FILE --tls-key FILE]\n"
      "                     [--login-timeout SECONDS] [--max-connections N] [--statement-cache N]\n"
      "                     [--tds-version 7.1|7.2|7.3|7.4]\n"
      "  --listen       address to accept connections on (default 127.0.0.1:1433; port 0 picks a free one)\n"
      "  --data         folder of the database files (default ./mssql-data)\n"
      "  --login        an accepted login; without any, every login is accepted\n"
      "  --database     a database created at start if missing\n"
      "  --server-name  what @@servername returns (default STANDIN)\n"
      "  --clock        start of the server's clock, which then runs on\n"
      "  --encrypt      off: no TLS; on (default): the login is encrypted, the whole session when\n"
      "                the client asks; required: every session is encrypted\n"
      "  --tls-cert, --tls-key  PEM certificate and key; without them a self-signed one is made\n"
      "  --login-timeout  seconds a client has to log in (default 30)\n"
      "  --max-connections  sessions served at once (default 256)\n"
      "  --statement-cache  translated batches and prepared statements each session keeps\n"
      "                for reuse (default 64; 0 keeps none)\n"
      "  --tds-version  the newest TDS version served (default 7.4); newer clients are answered in it\n",
      stderr);
}

}  // namespace

// Parses the arguments into ServerSettings, then runs the server until a stop signal. It returns 2
// for a bad argument, 1 if start-up or the server throws, and 0 after a normal stop.
int main(int argc, char** argv) {
  // SQLite's allocation statistics would take one mutex of the whole process for
  // every allocation of every session; nothing here reads them.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  std::string listen = "127.0.0.1:1433", data = "mssql-data";
  standin::ServerSettings settings;
  settings.identity.serverName = "STANDIN";
  std::vector<std::string> databases;
  std::optional<double> clock;
  std::string certFile, keyFile;
  settings.encrypt = standin::EncryptMode::On;
  // Reads v as a whole number of at least least, or exits with 2. A stoi failure (not a number, or
  // out of int range) and trailing text both leave n at -1, which fails the check because least is
  // 0 or 1. For example, "12x" gives used 2, not 3, so n becomes -1. The message says "positive"
  // when least is 1.
  auto whole = [](const std::string& option, const std::string& v, int least) {
    int n = -1;
    try {
      std::size_t used = 0;
      n = std::stoi(v, &used);
      if (used != v.size()) n = -1;
    } catch (const std::exception&) {
    }
    if (n < least) {
      std::fprintf(stderr, "mssql-standin: %s needs a %s whole number, got '%s'\n", option.c_str(), least > 0 ? "positive" : "non-negative", v.c_str());
      std::exit(2);
    }
    return n;
  };
  auto positive = [&](const std::string& option, const std::string& v) { return whole(option, v, 1); };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the option's value from the next argument and advances i so the loop does not read it
    // again as an option. An option given as the last argument exits with 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "mssql-standin: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--listen") {
      listen = value();
    } else if (a == "--data") {
      data = value();
    } else if (a == "--login") {
      const std::string v = value();
      const auto colon = v.find(':');
      // Splits at the first colon, so the name cannot be empty but the password may hold colons or
      // be empty. For example, "sa:a:b" gives name "sa" and password "a:b".
      if (colon == std::string::npos || colon == 0) {
        std::fprintf(stderr, "mssql-standin: --login needs NAME:PASSWORD, got '%s'\n", v.c_str());
        return 2;
      }
      settings.logins.emplace_back(v.substr(0, colon), v.substr(colon + 1));
    } else if (a == "--database") {
      databases.push_back(value());
    } else if (a == "--server-name") {
      settings.identity.serverName = value();
    } else if (a == "--clock") {
      const std::string v = value();
      // parseDateTime returns no value for text it cannot read, which ends the start with 2.
      clock = standin::parseDateTime(v);
      if (!clock) {
        std::fprintf(stderr, "mssql-standin: --clock needs 'YYYY-MM-DD HH:MM:SS', got '%s'\n", v.c_str());
        return 2;
      }
    } else if (a == "--encrypt") {
      const std::string v = value();
      if (v == "off") settings.encrypt = standin::EncryptMode::Off;
      else if (v == "on") settings.encrypt = standin::EncryptMode::On;
      else if (v == "required") settings.encrypt = standin::EncryptMode::Required;
      else {
        std::fprintf(stderr, "mssql-standin: --encrypt needs off, on or required, got '%s'\n", v.c_str());
        return 2;
      }
    } else if (a == "--tls-cert") {
      certFile = value();
    } else if (a == "--tls-key") {
      keyFile = value();
    } else if (a == "--login-timeout") {
      settings.loginTimeoutSeconds = positive(a, value());
    } else if (a == "--max-connections") {
      settings.maxConnections = static_cast<std::size_t>(positive(a, value()));
    } else if (a == "--statement-cache") {
      // Unlike the other counts, 0 is allowed here; it reaches each session's caches as a capacity
      // of 0, so nothing is kept.
      settings.statementCache = static_cast<std::size_t>(whole(a, value(), 0));
    } else if (a == "--tds-version") {
      const std::string v = value();
      if (v != "7.1" && v != "7.2" && v != "7.3" && v != "7.4") {
        std::fprintf(stderr, "mssql-standin: --tds-version takes 7.1, 7.2, 7.3 or 7.4, not '%s'\n", v.c_str());
        return 2;
      }
      // v has been checked to be one of the four strings, so v[2] is a digit from 1 to 4. For
      // example, "7.3" gives 0x70 + 3 = 0x73.
      settings.highestTds = static_cast<std::uint8_t>(0x70 + (v[2] - '0'));
    } else if (a == "--help" || a == "-h") {
      usage();
      return 0;
    } else {
      std::fprintf(stderr, "mssql-standin: unknown argument '%s'\n", a.c_str());
      usage();
      return 2;
    }
  }
  // rfind splits at the last colon so that a bracketed IPv6 host works. For example, "[::1]:1433"
  // gives host "[::1]", which the next lines strip to "::1", and port "1433".
  const auto colon = listen.rfind(':');
  if (colon == std::string::npos) {
    std::fprintf(stderr, "mssql-standin: --listen needs HOST:PORT, got '%s'\n", listen.c_str());
    return 2;
  }
  std::string host = listen.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  int port = -1;
  try {
    port = std::stoi(listen.substr(colon + 1));
  } catch (const std::exception&) {
  }
  // Port 0 passes this check; the port actually bound is printed below from server.port().
  if (port < 0 || port > 65535) {
    std::fprintf(stderr, "mssql-standin: bad port in '%s'\n", listen.c_str());
    return 2;
  }
  settings.identity.version = std::string("mssql-standin 0.1 (TDS 7.4 server on SQLite ") + sqlite3_libversion() +
                              ")\n\tdorvik development server";
  standin::ServerClock::start(clock);

  // SIGTERM and SIGINT are taken by one thread that stops the server.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // The mask is set before any thread starts, and threads made later inherit it. SIGTERM and
  // SIGINT then stay pending until the signal thread's sigwait takes them, instead of ending the
  // process. SIGPIPE is ignored so that writing to a socket the client closed fails with an error
  // rather than killing the process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    // Made before listening, so that unreadable certificate files stop the start.
    if (settings.encrypt != standin::EncryptMode::Off || !certFile.empty() || !keyFile.empty())
      settings.tls = std::make_shared<standin::TlsContext>(certFile, keyFile);
    // Opens the data folder and creates each --database the catalog cannot find; databases that
    // already exist are left as they are.
    standin::Catalog catalog(data);
    for (const std::string& d : databases) {
      if (!catalog.find(d)) catalog.create(d);
    }
    standin::Server server(host, static_cast<std::uint16_t>(port), catalog, settings);
    // Waits for SIGTERM or SIGINT, then calls server.stop() so that run() below returns.
    std::thread signals([&] {
      int sig = 0;
      sigwait(&stopSignals, &sig);
      server.stop();
    });
    std::printf("listening on %s:%u\n", host.c_str(), static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    server.run();
    // The signal thread is waiting only if run() ended without a signal.
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
  } catch (const standin::SqlError& e) {
    std::fprintf(stderr, "mssql-standin: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mssql-standin: %s\n", e.what());
    return 1;
  }
  return 0;
}
