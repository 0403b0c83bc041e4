// uloha.exe, the Windows build of the runner, under Wine beside the native uloha: the same mails, chat rows and
// backups from identical databases over Schannel's TLS, and console texts a Windows console user reads right.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <strings.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/agent_tables.h"
#include "core/db/connection.h"
#include "core/db/statement.h"
#include "core/ini_document.h"
#include "core/mail/smtp_peer_test_support.h"
#include "core/nastaveni.h"
#include "core/settings_file.h"
#include "platform/file_append.h"
#include "platform/file_version.h"
#include "tests/common/setup_folder.h"
#include "tests/support/agent_rows.h"
#include "tests/support/shop_settings.h"
#include "tests/support/host_database.h"
#include "tests/support/standin_server.h"
#include "tests/wine/wine_session.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::StartsWith;
using wine::Outcome;
using wine::quoted;
using wine::WineSession;

const fs::path kUlohaExe = fs::path(DORVIK_WIN64_DIR) / "setup" / "uloha.exe";
// A Czech Windows user: regional settings cs-CZ, ANSI code page 1250, OEM and console code page 852.
const std::string kCzech = "LC_ALL=cs_CZ.UTF-8 ";

// The same file as Wine's drive Z: names it.
std::string windowsPath(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).string();
  for (char& c : text) c = c == '/' ? '\\' : c;
  return text;
}

// UTF-8 text in a code page, as the reference for what Windows writes.
std::string inCodePage(const std::string& utf8, const char* codePage) {
  const iconv_t cd = iconv_open(codePage, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("no iconv for ") + codePage);
  std::string in = utf8, out(utf8.size() * 4, '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t left = in.size(), room = out.size();
  const std::size_t rc = iconv(cd, &from, &left, &to, &room);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error("'" + utf8 + "' does not fit " + codePage);
  out.resize(out.size() - room);
  return out;
}

std::string fileText(const fs::path& path) {
  return fs::exists(path) ? platform::readWholeFile(path.string()) : std::string();
}

// A received mail without what differs between two sends by nature: the Date
// and Message-ID headers and the MIME boundaries, which are random.
std::string comparable(const std::string& mail) {
  const std::size_t end = mail.find("\r\n\r\n");
  std::string headers = mail.substr(0, end);
  std::string body = end == std::string::npos ? std::string() : mail.substr(end);
  std::string kept;
  bool dropping = false;
  std::istringstream lines(headers);
  for (std::string line; std::getline(lines, line);) {
    const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (!continuation) {
      const std::string name = line.substr(0, line.find(':'));
      dropping = strcasecmp(name.c_str(), "Date") == 0 || strcasecmp(name.c_str(), "Message-ID") == 0;
    }
    if (!dropping) kept += line + "\n";
  }
  std::string text = kept + body;
  const std::regex boundary(R"(boundary="?([^";\r\n]+))", std::regex::icase);
  std::vector<std::string> boundaries;
  for (std::sregex_iterator m(text.begin(), text.end(), boundary), last; m != last; ++m) boundaries.push_back((*m)[1]);
  for (std::size_t i = 0; i < boundaries.size(); ++i) {
    const std::string name = "<boundary " + std::to_string(i + 1) + ">";
    for (auto at = text.find(boundaries[i]); at != std::string::npos; at = text.find(boundaries[i], at + name.size())) {
      text.replace(at, boundaries[i].size(), name);
    }
  }
  return text;
}

struct Task {
  std::string druh, zprava;
  int dni = 7;
};

// One side of the comparison: its own stand-in with the host data, its own SMTP peer and backup folder.
class Side {
 public:
  explicit Side(fs::path backups) : backups_(std::move(backups)) {
    fs::remove_all(backups_);
    fs::create_directories(backups_);
    test::seedHostDatabase(server_, "vorlak");
    con_.open(server_.connectionString("vorlak"), 10);
    aktualizujdb(con_);
  }

  // The settings of a shop that mails over implicit TLS with AUTH LOGIN and chats as "recepce".
  Nastaveni settings() const {
    Nastaveni n = test::shopSettings(server_, peer_.tlsPort());
    n.smtpjmenole = "uzivatel";  // the peer's login
    n.smtpheslole = "heslo";
    return n;
  }

  int insertTask(const Task& t) {
    db::Statement q(con_);
    q.setSql(
        "insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,cas,platnostdo,aktivni) values "
        "(:pdruh,:pzprava,:puzivatele,:pkam,1,1,:pdni,'1899-12-30 08:10','2099-12-31',1);select scope_identity()");
    q.setText("pdruh", t.druh);
    q.setText("pzprava", t.zprava);
    q.setText("puzivatele", "novak;svobodova;");
    q.setText("pkam", backups_.string());  // as the server sees it
    q.setInt("pdni", t.dni);
    q.execute();
    EXPECT_TRUE(q.next());
    return static_cast<int>(q.field(0).asInt());
  }

  // "<idzpravy>|<idodkoho>|<idkomu>|<zprava>" per chat row, in id order.
  std::vector<std::string> chatRows() { return test::chatRows(con_); }

  std::vector<std::string> backupFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(backups_)) names.push_back(entry.path().filename().string());
    return names;
  }

  const test::SmtpPeer& peer() const { return peer_; }
  std::string mail(int n) const { return fileText(peer_.folder() / (std::to_string(n) + ".eml")); }

 private:
  test::StandinServer server_{serverOptions()};
  test::SmtpPeer peer_;
  db::Connection con_;
  fs::path backups_;

  static test::StandinServer::Options serverOptions() {
    test::StandinServer::Options o;
    o.clock = "2026-12-11 08:10:00";
    return o;
  }
};

// One Wine session for all cases, and a Windows setup folder whose name needs more than an ANSI code page.
class WineRunner : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    skipReason_ = wine::whyWineCannotRun(kUlohaExe);
    if (!skipReason_.empty()) return;
    wine_ = new WineSession(fs::path(DORVIK_TEST_BUILD_DIR) / "wine-test" / "wine-prefix");
    wine_->markClean();  // the runner registers nothing
    // The Czech formats the native runner shows in the C locale, as the Wine user's own regional
    // settings. Wine resets them when a later program starts in another locale.
    for (const char* value : {"sShortDate /d d.M.yyyy", "sTimeFormat /d H:mm:ss", "sDecimal /d ,"}) {
      const Outcome set = wine_->run(kCzech + "wine reg add 'HKCU\\Control Panel\\International' /f /v " + value);
      if (set.exitCode != 0) throw std::runtime_error("cannot set the regional settings: " + set.output);
    }
  }
  static void TearDownTestSuite() {
    if (wine_ != nullptr) {
      // Back to the locale's own formats for whoever uses the prefix next.
      for (const char* name : {"sShortDate", "sTimeFormat", "sDecimal"}) {
        wine_->run(kCzech + "wine reg delete 'HKCU\\Control Panel\\International' /f /v " + name);
      }
    }
    delete wine_;
    wine_ = nullptr;
  }

  void SetUp() override {
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
    work_ = fs::path(DORVIK_TEST_BUILD_DIR) / "wine-runner-test";
    fs::remove_all(work_);
    setup_ = work_ / "instalace Žluťoučký";
    fs::create_directories(setup_);
    fs::copy_file(kUlohaExe, setup_ / "uloha.exe");
  }

  void writeSettings(const Nastaveni& n) const {
    IniDocument settings;
    zapisnastaveni(settings, n);
    saveSettingsFile(settings, (setup_ / std::string(kSettingsFileName)).string());
  }

  // uloha.exe with these arguments, as a Czech user: output and exit code.
  Outcome uloha(const std::string& arguments) const {
    return wine_->run(kCzech + "wine " + quoted((setup_ / "uloha.exe").string()) + " " + arguments);
  }

  // The same with standard output and error kept apart, in files of the work folder.
  struct Streams {
    int exitCode = -1;
    std::string out, err;
  };
  Streams ulohaApart(const std::string& arguments) const {
    const fs::path out = work_ / "stdout", err = work_ / "stderr";
    const Outcome o = wine_->run("{ " + kCzech + "wine " + quoted((setup_ / "uloha.exe").string()) + " " + arguments +
                                 " >" + quoted(out.string()) + " 2>" + quoted(err.string()) + "; }");
    return Streams{o.exitCode, fileText(out), fileText(err)};
  }

  // The same inside a console (a pseudo-terminal, which Wine turns into a Windows console):
  // `commandTail` redirects what should not reach the console.
  Outcome ulohaInConsole(const std::string& arguments, const std::string& commandTail) const {
    const std::string command =
        kCzech + "wine " + quoted((setup_ / "uloha.exe").string()) + " " + arguments + commandTail;
    return wine_->run("script -qec " + quoted(command) + " /dev/null");
  }

  static inline WineSession* wine_ = nullptr;
  static inline std::string skipReason_;
  fs::path work_, setup_;
};

TEST_F(WineRunner, SameMailsChatRowsAndBackupsAsTheNativeRunner) {
  Side wineSide(work_ / "zalohy-windows"), nativeSide(work_ / "zalohy-linux");
  writeSettings(wineSide.settings());
  testing::SetupFolder native;
  native.addProgram("uloha");
  native.writeSettings(nativeSide.settings());

  const Task tasks[] = {
      {"zakazka", "Zakázka <cislozakazky> (<ZAKAZNIK>) má termín <predatumzhotoveni>, cena <Cena>.\r\n"
                  "Závada: <zavada>, <neznamy>"},
      {"zarizeni", "Servis zařízení <nazev> (<devicenumber>) dne <NEXTDATE> v místě <umisteni>"},
      {"zalohovani", "Záloha databáze je hotová.~Záloha selhala!", 0},
  };
  int mails = 0;
  for (const Task& task : tasks) {
    SCOPED_TRACE(task.druh);
    const int id = wineSide.insertTask(task);
    ASSERT_EQ(nativeSide.insertTask(task), id);
    const Outcome onWine = uloha(std::to_string(id));
    ASSERT_EQ(onWine.exitCode, 0) << onWine.output;
    const testing::RunResult onLinux = native.run("uloha", {std::to_string(id)});
    ASSERT_EQ(onLinux.exitCode, 0) << onLinux.out << onLinux.err;

    ASSERT_GT(nativeSide.peer().messageCount(), mails) << "each kind mails something";
    ASSERT_EQ(wineSide.peer().messageCount(), nativeSide.peer().messageCount());
    for (int n = mails + 1; n <= nativeSide.peer().messageCount(); ++n) {
      EXPECT_EQ(comparable(wineSide.mail(n)), comparable(nativeSide.mail(n))) << "mail " << n;
      const test::StoredMessage sent = wineSide.peer().message(n);
      EXPECT_EQ(sent.at("listener"), "tls") << "mail " << n;
      EXPECT_EQ(sent.at("tls_version"), "TLSv1.2") << "mail " << n;
      EXPECT_EQ(sent.at("auth_user"), "uzivatel LOGIN") << "mail " << n;
    }
    mails = nativeSide.peer().messageCount();
  }
  EXPECT_NE(wineSide.mail(1), nativeSide.mail(1)) << "the random boundaries differ until they are replaced";
  EXPECT_EQ(wineSide.peer().message(1).at("part.1.text"),
            "Zakázka 1001 (Marie Horáková) má termín 14.12.2026 16:00:00, cena 1250,50.\r\n"
            "Závada: Neodčerpává vodu, <neznamy>")
      << "the regional formats of the Wine user";
  for (const std::string& listener : wineSide.peer().connections()) EXPECT_EQ(listener, "tls") << "no plain fallback";

  EXPECT_EQ(wineSide.chatRows(), nativeSide.chatRows());
  EXPECT_EQ(wineSide.chatRows().size(), 10u) << "2 orders, 2 devices and the backup, each for two recipients";

  // Named by the user's date and time formats, d.M.yyyy H:mm:ss on both sides.
  const std::regex backupName(R"(vorlak_\d{1,2}_\d{1,2}_\d{4}-\d{1,2}_\d{2}_\d{2}\.bak)");
  for (Side* side : {&wineSide, &nativeSide}) {
    const std::vector<std::string> files = side->backupFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], backupName)) << files[0];
  }
  EXPECT_EQ(fileText(setup_ / "dvlog.txt"), "");
  EXPECT_EQ(native.runLog(), "");
}

TEST_F(WineRunner, MailGoesOutPlainWhenTheServerSpeaksNoTls) {
  // Schannel's failed handshake with a plain server is dropped without a word, as OpenSSL's is. Under
  // Wine the handshake ends only at the handshake limit (10 s): so one order only, the one overdue
  // by more than a day.
  Side side(work_ / "zalohy");
  Nastaveni n = side.settings();
  n.smtpportle = std::to_string(side.peer().plainPort());
  writeSettings(n);
  const Outcome run = uloha(std::to_string(side.insertTask({"zakazka", "Zakázka <cislozakazky>", -1})));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(fileText(setup_ / "dvlog.txt"), "");
  ASSERT_EQ(side.peer().messageCount(), 1);
  const test::StoredMessage sent = side.peer().message(1);
  EXPECT_EQ(sent.at("listener"), "plain");
  EXPECT_EQ(sent.at("auth_user"), "uzivatel LOGIN");
  EXPECT_EQ(sent.at("part.1.text"), "Zakázka 1002");
}

TEST_F(WineRunner, CarriesTheProjectVersion) {
  const fs::path probe = fs::path(DORVIK_WIN64_DIR) / "tests" / "wine" / "platform_probe.exe";
  if (const std::string why = wine::whyWineCannotRun(probe); !why.empty()) GTEST_SKIP() << why;
  const Outcome version = wine_->wine(quoted(probe.string()) + " version " + quoted(windowsPath(setup_ / "uloha.exe")));
  ASSERT_EQ(version.exitCode, 0) << version.output;
  const platform::FileVersion project{DORVIK_VERSION_MAJOR, DORVIK_VERSION_MINOR, DORVIK_VERSION_RELEASE,
                                      DORVIK_VERSION_BUILD};
  EXPECT_EQ(version.output, platform::versionText(project) + "\n");
}

// An early end of the runner: its arguments and the console line it writes.
struct EarlyEnd {
  const char* name;
  std::string arguments, console;
};
const EarlyEnd kNoArgument{"no argument and no paramsc", "",
                           "Nebyl zadán parametr označující ID úlohy pro zpracování.\r\n"};
const EarlyEnd kNotANumber{"argument abc", "abc", "Id úlohy nemá správný formát.abc\r\n"};

TEST_F(WineRunner, EarlyEndsReadRightWithoutAConsole) {
  // No console (Wine started from a pipe): standard output in UTF-8, Windows line ends.
  const EarlyEnd cases[] = {
      kNoArgument,
      kNotANumber,
      // Outside the ANSI code page: only the UTF-16 command line carries it.
      {"argument in Greek", "αβγ", "Id úlohy nemá správný formát.αβγ\r\n"},
  };
  for (const EarlyEnd& c : cases) {
    const Streams run = ulohaApart(c.arguments);
    EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, c.console) << c.name;
    EXPECT_EQ(run.err, "") << c.name;
  }
  // The hand-off file's error, with the folder's name intact, in the user's date-time format.
  const std::string log = fileText(setup_ / "dvlog.txt");
  EXPECT_TRUE(std::regex_match(log, std::regex(R"(\d{1,2}\.\d{1,2}\.\d{4} \d{1,2}:\d{2}:\d{2}: ID ulohy: 0: .*\r\n)")))
      << log;
  EXPECT_NE(log.find("\"" + windowsPath(setup_ / "paramsc") + "\""), std::string::npos) << log;
}

TEST_F(WineRunner, EarlyEndsReadRightInAConsole) {
  const EarlyEnd cases[] = {kNoArgument, kNotANumber};
  const fs::path out = work_ / "stdout";
  for (const EarlyEnd& c : cases) {
    // Redirected away from the console: in the console's output code page, 852 for a Czech user.
    const Outcome redirected = ulohaInConsole(c.arguments, " >" + quoted(out.string()));
    EXPECT_EQ(redirected.exitCode, 0) << c.name << ": " << redirected.output;
    EXPECT_EQ(fileText(out), inCodePage(c.console, "CP852")) << c.name;

    // Into the console itself as UTF-16, which Wine's console shows on the terminal in UTF-8. The
    // terminal gets cursor movements between the characters (blanks among them): compare the rest.
    const Outcome shown = ulohaInConsole(c.arguments, "");
    EXPECT_EQ(shown.exitCode, 0) << c.name << ": " << shown.output;
    const std::string visible = std::regex_replace(shown.output, std::regex("\x1b\\[[0-9;?]*[A-Za-z]|[ \r\n]"), "");
    EXPECT_EQ(visible, std::regex_replace(c.console, std::regex("[ \r\n]"), "")) << c.name << ": " << shown.output;
  }
}

TEST_F(WineRunner, ReportOfAnUnhandledErrorInTheOemCodePage) {
  // A server port that is no number ends the run with its report on standard error.
  Nastaveni n;
  n.serverportle = "127.0.0.1,14č";
  writeSettings(n);
  const Streams run = ulohaApart("1");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, inCodePage("ConversionError: '14č' is not a valid integer value\r\n", "CP852")) << run.err;
}

}  // namespace
}  // namespace dorvik
