// The update check, the component update and the self-update, against a real HTTP server on loopback.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/nastaveni.h"
#include "core/settings_file.h"
#include "platform/file_version.h"
#include "platform/http_client.h"
#include "platform/network_state.h"
#include "setup/busy_panel.h"
#include "setup/novaverze.h"
#include "setup/samoaktualizace.h"
#include "setup/soubory_programu.h"
#include "setup/sprava_sluzby.h"
#include "setup/tests/window_fixture.h"
#include "setup/tgetnovaverze.h"
#include "setup/vzhled.h"
#include "tests/common/closed_port.h"
#include "tests/support/file_version_stamp.h"
#include "tests/support/http_peer.h"

using namespace dorvik;
using namespace dorvik::setup;
using namespace dorvik::setup::test;

namespace {

const QString kNenalezeno = QStringLiteral("nenalezeno");
const QString kAktualni = QStringLiteral("používáte aktuální verzi programu");
const QString kExistuji = QStringLiteral("existují aktualizace");

platform::FileVersion verze(const QString& text) {
  const QStringList c = text.split(QLatin1Char('.'));
  return {c.value(0).toUShort(), c.value(1).toUShort(), c.value(2).toUShort(), c.value(3).toUShort()};
}

QString std2q(const std::string& s) { return QString::fromStdString(s); }

// The version document with the given elements; a missing value leaves its element out.
std::string dokument(std::optional<QString> dv, std::optional<QString> dvsc, std::optional<QString> uloha,
                     std::optional<QString> popis = QStringLiteral("Nová verze\nopravy chyb")) {
  QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<verze>\n");
  const auto prvek = [&](const char* nazev, const std::optional<QString>& hodnota) {
    // toHtmlEscaped turns characters such as < and & into entities, so a value with markup in it
    // stays the element's text and the document stays well formed.
    if (hodnota) xml += QStringLiteral("  <%1>%2</%1>\n").arg(QLatin1String(nazev), hodnota->toHtmlEscaped());
  };
  // The elements always come in this order, and popis defaults to a two-line text, so a caller
  // that passes only three versions still gets a description.
  prvek("verzedv", dv);
  prvek("verzedvsc", dvsc);
  prvek("verzeuloha", uloha);
  prvek("popis", popis);
  return (xml + QStringLiteral("</verze>\n")).toStdString();
}

// A program folder with the setup tool's settings pointing at the HTTP peer, and the window over it.
class Instalace {
 public:
  explicit Instalace(const QString& podslozka = {}) {
    // slozka_ always ends with a slash, so cesta() can just append a file name: with podslozka "a"
    // it is "<tmp>/a/", and without one it is "<tmp>/".
    slozka_ = dir_.path() + QLatin1Char('/') + (podslozka.isEmpty() ? QString() : podslozka + QLatin1Char('/'));
    // mkpath also creates slozka_ itself, along with the dvsc folder under it.
    QDir().mkpath(slozka_ + QStringLiteral("dvsc"));
    IniDocument ini;
    // Default settings are written first and only the update key is changed, so the window reads a
    // complete settings file that sends its checks to this peer.
    zapisnastaveni(ini, Nastaveni{});
    ini.writeString("setup", kKlicAktualizace, server.baseUrl());
    saveSettingsFile(ini, slozka_.toStdString() + "dorvik");
  }
  // Closing the window in the destructor body ensures it is gone before the server, the dialogs
  // recorder and the temporary folder it uses are destroyed.
  ~Instalace() { zavri(); }

  QString slozka() const { return slozka_; }
  QString cesta(const QString& soubor) const { return slozka_ + soubor; }

  // Installs a copy of a built program under `soubor` with the given version.
  void nainstaluj(const QString& soubor, const char* zdroj, const QString& v) const {
    // QFile::copy does not overwrite an existing file, so any earlier copy has to go first or the
    // install would silently keep the old program.
    QFile::remove(cesta(soubor));
    QVERIFY(QFile::copy(QStringLiteral(DORVIK_SETUP_DIR "/") + QLatin1String(zdroj), cesta(soubor)));
    // The stamp is what setup::verzesouboru later reads back, so the installed copy reports v
    // whatever version the built file had.
    testing::stampFileVersion(cesta(soubor).toStdString(), verze(v));
  }
  // Publishes a copy of a built program at `cesta` on the server with the given version.
  void zverejni(const char* cestanaserveru, const QString& zdroj, const QString& v) const {
    // The server paths start with a slash; substr(1) drops it to give the path relative to the
    // peer's root, the same form the trickle and status calls use.
    const std::string url = server.publishFile(std::string(cestanaserveru).substr(1), zdroj.toStdString());
    // Stamps the published copy in place under the server root, so the download carries version v
    // and can be checked against the version document.
    testing::stampFileVersion(server.root() + std::string(cestanaserveru).substr(1), verze(v));
    (void)url;
  }
  // Every update check fetches this one path, so publishing here changes what the next check
  // displays.
  void zverejnidokument(const std::string& text) const { server.publish("data/vorlak8/dv.php", text); }

  TForm1& otevri() {
    // Opening starts a check at once; waiting for it to display means every test begins from a
    // settled page.
    form_ = otevrenookno(slozka_.toStdString(), dialogs);
    pockejnakontroly();
    return *form_;
  }
  // Waits until every update check started so far has displayed.
  void pockejnakontroly() {
    // spustenekontroly counts checks started and zobrazenekontroly counts those whose result
    // reached the page; they are equal once nothing is pending. qFatal ends the whole run, so no
    // later step reads a half-updated page.
    if (!QTest::qWaitFor([this] { return form_->zobrazenekontroly() == form_->spustenekontroly(); }, 60000)) {
      qFatal("an update check never displayed");
    }
  }
  void zavri() { form_.reset(); }
  TForm1& form() { return *form_; }
  // False both when no window exists and when it is hidden, which is how the tests tell that the
  // update closed the window.
  bool otevreno() const { return form_ && form_->isVisible(); }

  template <typename W>
  W* najdi(const char* name) {
    // Looks a widget up by its object name among the window's children.
    return najdiprvek<W>(form_.get(), name);
  }
  QString popis() { return najdi<QPlainTextEdit>("popism")->toPlainText(); }
  QString stavovyradek() { return najdi<QLabel>("sb1")->text(); }
  bool cervene(const char* label) {
    // A label drawn in vzhled::cervena() is how the page marks a version that differs from the
    // published one, so this reads that mark.
    return najdi<QLabel>(label)->palette().color(QPalette::WindowText) == vzhled::cervena();
  }
  QString verzesouboru(const QString& soubor) const { return setup::verzesouboru(cesta(soubor)); }

  // Runs the component update as the button does, answering its question with Yes;
  // returns the memo's progress lines, which the final update check replaces.
  QString aktualizuj() {
    // The update asks its question during the click itself, so the Yes answer must already be
    // queued before the click.
    dialogs.answers.push_back(true);
    QTest::mouseClick(najdi<QPushButton>("aktualizaceb"), Qt::LeftButton);
    // If the update closed the window, as the self-update does, there is no memo left to read.
    if (!form_ || !form_->isVisible()) return {};
    // Read before waiting, because the check that follows the update writes over the memo's
    // progress lines.
    const QString prubeh = popis();
    pockejnakontroly();
    return prubeh;
  }

  testing::HttpPeer server;
  RecordingDialogs dialogs;

 private:
  QTemporaryDir dir_;
  QString slozka_;
  std::unique_ptr<TForm1> form_;
};

// Used as the published verzedv so that the setup tool's own version matches and no self-update is
// due unless a test asks for one.
const QString kSamotnyTest = QStringLiteral("1.00.00.00");  // this test program's own version, as built

// A process with the given executable name, running until the object goes.
class BeziciProgram {
 public:
  // Copies /bin/sleep under the given name into a folder of its own and runs it for 60 s, so a
  // process with that executable name exists while the object lives.
  BeziciProgram(const QString& nazev) {
    QVERIFY(dir_.isValid());
    cesta_ = dir_.path() + QLatin1Char('/') + nazev;
    QFile::copy(QStringLiteral("/bin/sleep"), cesta_);
    // In the child, execl only returns on failure; _exit(127) then ends the child without running
    // any more test code or the parent's cleanup.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(cesta_.toLocal8Bit().constData(), "sleep", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Until exec has happened the child still carries the test's name.
    const QString nazevprocesu = QFileInfo(cesta_).fileName();
    // /proc/<pid>/exe points to the running executable, so its file name changes from the test
    // binary to the copy only once exec has happened.
    const auto spusten = [&] {
      return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid_))).fileName() == nazevprocesu;
    };
    // Up to 10 s; a program that never starts would make every later check about it meaningless.
    if (!QTest::qWaitFor(spusten, 10000)) qFatal("the program %s never started", qPrintable(cesta_));
  }
  // SIGKILL and then waitpid reap the child, so no zombie is left holding the name.
  ~BeziciProgram() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // True once the process has ended (and is collected).
  bool skoncil() { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }

 private:
  // dir_ is a member, so the copied executable is removed only after the destructor body has
  // killed and reaped the process running it.
  QTemporaryDir dir_;
  QString cesta_;
  pid_t pid_ = -1;
};

}  // namespace

class AktualizaceTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test, so every test starts with nahradjespravce answering true;
  // missingRunnerIsFetchedEvenWithoutRights replaces it with false for itself.
  void init() { nahradjespravce([] { return true; }); }

  // Each row gives the raw document and the five fields prectiverze is expected to fill, in the
  // order of the column comment.
  void versionDocumentIsRead_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("expected");  // verzedv, verzedvsc, verzeuloha, soubory, popis
    QTest::newRow("all elements") << QByteArray("<v><verzedv>1.00.00.01</verzedv><verzedvsc>1.00.00.02</verzedvsc>"
                                                "<verzeuloha>1.00.00.03</verzeuloha><soubory>a;b</soubory>"
                                                "<popis>řádek 1\nřádek 2</popis></v>")
                                  << QStringList{"1.00.00.01", "1.00.00.02", "1.00.00.03", "a;b", "řádek 1\nřádek 2"};
    // Only direct children of the root count, and among several of the same name the first wins,
    // so verzedv is "1" and the unknown element is skipped.
    QTest::newRow("first of a name counts, others ignored")
        << QByteArray("<x><jine>9</jine><verzedv>1</verzedv><verzedv>2</verzedv></x>")
        << QStringList{"1", "", "", "", ""};
    QTest::newRow("deeper elements are not found")
        << QByteArray("<x><obal><verzedv>1</verzedv></obal><popis>p</popis></x>") << QStringList{"", "", "", "", "p"};
    // The bytes here are in the declared single-byte encoding, not UTF-8; the row expects them
    // read through that declaration.
    QTest::newRow("declared encoding")
        << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1250\"?><x><popis>\x9e\x6c\x75\x9d\x6f\x75\xe8\x6b\xfd</popis></x>")
        << QStringList{"", "", "", "", "žluťoučký"};
  }
  void versionDocumentIsRead() {
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, expected);
    Tnovaverze v;
    prectiverze(xml, v);
    // The five fields are gathered into one list so that a mismatch shows every field at once.
    QCOMPARE((QStringList{v.verzedv, v.verzedvsc, v.verzeuloha, v.soubory, v.popis}), expected);
  }

  void brokenDocumentStoresNothing_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("html page") << QByteArray("<html><body><p>Not found<br></body></html>");
    // This row has a complete verzedv before the break, so it checks that a partial parse stores
    // nothing.
    QTest::newRow("cut off") << QByteArray("<v><verzedv>1.00.00.01</verzedv><verzeuloha>1.0");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("plain text") << QByteArray("verzedv=1.00.00.01");
  }
  void brokenDocumentStoresNothing() {
    QFETCH(QByteArray, body);
    Tnovaverze v;
    // Any broken body must make prectiverze throw; the next line then checks that nothing it read
    // before the error was kept.
    QVERIFY_THROWS_EXCEPTION(std::exception, prectiverze(body, v));
    QVERIFY(v.verzedv.isEmpty() && v.verzeuloha.isEmpty());
  }

  void novaverzeSendsTheHeadersAndReportsFailures() {
    testing::HttpPeer server;
    server.publish("data/vorlak8/dv.php", dokument(QStringLiteral("1.00.00.00"), {}, {}));
    Tnovaverze v;
    novaverze(std2q(server.baseUrl()), v);
    QCOMPARE(v.verzedv, QStringLiteral("1.00.00.00"));
    const auto requests = server.requests();
    QCOMPARE(requests.size(), std::size_t{1});
    // Exactly one request, a GET for the version document's path over HTTP/1.1; the header checks
    // ignore case, since header names are case-insensitive.
    QVERIFY(requests[0].starts_with("GET /data/vorlak8/dv.php HTTP/1.1\r\n"));
    QVERIFY(std2q(requests[0]).contains(QStringLiteral("\r\nAccept: */*\r\n"), Qt::CaseInsensitive));
    QVERIFY(std2q(requests[0]).contains(QStringLiteral("\r\nContent-Type: text/xml\r\n"), Qt::CaseInsensitive));

    // The same path now answers 404; the reason text must carry the status, and no version may be
    // stored.
    server.answerWithStatus("data/vorlak8/dv.php", 404);
    Tnovaverze chyba;
    novaverze(std2q(server.baseUrl()), chyba);
    QVERIFY2(chyba.popis.contains(QStringLiteral("404")), qPrintable(chyba.popis));
    QVERIFY(chyba.verzedv.isEmpty());

    Tnovaverze dole;
    // closedPort gives a loopback port with no listener, so the connection is refused, and the
    // record must still say why.
    novaverze(QStringLiteral("http://127.0.0.1:%1").arg(dorvik::testing::closedPort()), dole);
    QVERIFY2(!dole.popis.isEmpty(), "a server that is down leaves its reason");
  }

  // A version document of 1.5 GB once took the window to 12 GB of memory, a trickling one held it for ever.
  void hugeOrTricklingVersionDocumentIsRefused() {
    testing::HttpPeer server;
    // Advertises a body of 1.5e9 bytes; the check must stop at the 1048576-byte limit and report
    // it, not read the whole body.
    server.huge("data/vorlak8/dv.php", 1'500'000'000ull, false);
    Tnovaverze v;
    novaverze(std2q(server.baseUrl()), v);
    QVERIFY2(v.popis.contains(QStringLiteral("is larger than 1048576 bytes")), qPrintable(v.popis));
    QVERIFY(v.verzedv.isEmpty());

    // The huge answer is switched off first; otherwise republishing the document would still send
    // the oversized body.
    server.answerNormally("data/vorlak8/dv.php");
    server.publish("data/vorlak8/dv.php", dokument(QStringLiteral("1.00.00.00"), {}, {}));
    server.trickle("data/vorlak8/dv.php", 2);
    // A copy of the default document limits with only the whole-answer time cut to 2 s, so the
    // trickling answer runs out of time quickly, and the message must name those 2 s.
    platform::HttpLimits kratke = platform::documentLimits();
    kratke.whole = std::chrono::seconds(2);
    Tnovaverze pomalu;
    novaverze(std2q(server.baseUrl()), pomalu, kratke);
    QVERIFY2(pomalu.popis.contains(QStringLiteral("No complete answer from")) &&
                 pomalu.popis.contains(QStringLiteral("within 2 s")),
             qPrintable(pomalu.popis));
    QVERIFY(pomalu.verzedv.isEmpty());
  }

  // The update's fetches run off the window thread: the status bar shows how far they came, and
  // "zrušit" stops them with the installed programs as they were.
  void updateFetchesShowProgressAndCanBeCancelled_data() {
    // One row slows the version document and the other slows the runner's download, so cancelling
    // is tested in both of the update's fetches.
    QTest::addColumn<QString>("cesta");    // the fetch that trickles
    QTest::addColumn<QString>("zprava");   // what the user is told after the cancel
    QTest::newRow("version document") << QStringLiteral("data/vorlak8/dv.php")
                                      << QStringLiteral("Aktualizace byla zrušena, nic se nezměnilo.");
    // kCestaUlohy starts with a slash, and mid(1) gives the form the peer's trickle call takes.
    QTest::newRow("runner download") << QString::fromLatin1(kCestaUlohy).mid(1) << QStringLiteral("bylo zrušeno");
  }
  void updateFetchesShowProgressAndCanBeCancelled() {
    QFETCH(QString, cesta);
    QFETCH(QString, zprava);
    Instalace i;
    i.nainstaluj(souborulohy(), "uloha", QStringLiteral("1.00.00.00"));
    i.nainstaluj(souborsluzby(), "dvsc/dvsc", QStringLiteral("1.00.00.00"));
    i.zverejni(kCestaUlohy, QStringLiteral(DORVIK_SETUP_DIR "/uloha"), QStringLiteral("2.00.00.00"));
    const std::string doc = dokument(kSamotnyTest, QStringLiteral("1.00.00.00"), QStringLiteral("2.00.00.00"),
                                     QString(200, QLatin1Char('x')));
    i.zverejnidokument(doc);
    i.otevri();
    // The trickle starts only after the window's own check has displayed, so only the update's
    // fetches are slowed.
    i.server.trickle(cesta.toStdString(), cesta.endsWith(QStringLiteral(".php")) ? 20 : 50'000);

    // Watches the status bar while the update's handler waits, and cancels once bytes have come.
    QString videno;
    QTimer hlidac;
    // The timer fires while the update's click handler is waiting, which is when the panel is
    // showing progress.
    connect(&hlidac, &QTimer::timeout, this, [&] {
      auto* panel = i.form().findChild<BusyPanel*>(QStringLiteral("prubehaktualizace"));
      if (!panel || !panel->running() || !panel->text().contains(QStringLiteral(" MB"))) return;
      // For the version document the text must start with "zjišťuji", and for the download it must
      // not, so the cancel lands in the fetch this row slows.
      if (panel->text().startsWith(QStringLiteral("zjišťuji")) != cesta.endsWith(QStringLiteral(".php"))) return;
      // For the download, "0,0 MB z" means no bytes have come yet, so the cancel waits for real
      // progress.
      if (panel->text().contains(QStringLiteral("0,0 MB z")) && !cesta.endsWith(QStringLiteral(".php"))) return;
      videno = panel->text();
      QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
    });
    hlidac.start(50);
    QElapsedTimer hodiny;
    hodiny.start();
    const QString prubeh = i.aktualizuj();
    hlidac.stop();
    QVERIFY2(!videno.isEmpty(), "the status bar never showed the fetch's progress");
    // A cancel that stopped only the display, not the fetch, would leave the trickle running far
    // past 30 s.
    QVERIFY2(hodiny.elapsed() < 30000, "the cancel did not end the wait");
    // The cancel message may end up in the memo or in a dialog, so both are searched.
    const QString vse = prubeh + QLatin1Char('\n') + i.dialogs.texts().join(QLatin1Char('\n'));
    QVERIFY2(vse.contains(zprava), qPrintable(vse));
    QCOMPARE(i.verzesouboru(souborulohy()), QStringLiteral("1.00.00.00"));
    // The list taken now only labels the failure; the wait below allows time for the cancelled
    // fetch to delete its partial files.
    const QStringList zbytky = QDir(i.slozka()).entryList({QStringLiteral("*.stahuje")});
    QVERIFY2(QTest::qWaitFor([&] { return QDir(i.slozka()).entryList({QStringLiteral("*.stahuje")}).isEmpty(); }, 10000),
             qPrintable(zbytky.join(QLatin1Char(' '))));
    QVERIFY(i.otevreno());
  }

  // The rows expect the four parts compared as numbers, so padding does not matter; empty and
  // "nenalezeno" never equal anything, not even themselves; text that is not four unsigned numbers
  // is compared as it stands.
  void versionsCompareAsFourNumbers_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("padded differently") << QStringLiteral("1.0.0.1") << QStringLiteral("1.00.00.01") << true;
    QTest::newRow("same text") << QStringLiteral("1.02.10.05") << QStringLiteral("1.02.10.05") << true;
    QTest::newRow("build differs") << QStringLiteral("1.0.0.1") << QStringLiteral("1.00.00.02") << false;
    // 100 and 10 differ as numbers even though "10" is a prefix of "100".
    QTest::newRow("beyond two digits") << QStringLiteral("1.0.0.100") << QStringLiteral("1.00.00.10") << false;
    QTest::newRow("lower is not the same") << QStringLiteral("2.00.00.00") << QStringLiteral("1.00.00.00") << false;
    QTest::newRow("empty never") << QString() << QString() << false;
    QTest::newRow("nenalezeno never") << QStringLiteral("nenalezeno") << QStringLiteral("nenalezeno") << false;
    QTest::newRow("not four numbers: text") << QStringLiteral("1.0") << QStringLiteral("1.00") << false;
    QTest::newRow("not numbers: text") << QStringLiteral("1.0.0.x") << QStringLiteral("1.0.0.x") << true;
    QTest::newRow("signs are not numbers") << QStringLiteral("1.0.0.+1") << QStringLiteral("1.0.0.1") << false;
  }
  // Both orders are checked, so the comparison must be symmetric.
  void versionsCompareAsFourNumbers() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(stejneverze(a, b), same);
    QCOMPARE(stejneverze(b, a), same);
  }

  // The build's default names no server (".invalid"): nothing is fetched,
  // and nothing claims that updates exist.
  void withoutAnUpdateServerNothingIsClaimed() {
    // Without the variable, the build's default update server applies, which the key written below
    // leaves in force.
    qunsetenv("DORVIK_UPDATE_SERVER");
    Instalace i;
    IniDocument ini;
    loadSettingsFile(ini, i.slozka().toStdString() + "dorvik");
    // An empty key clears the peer's URL written by Instalace.
    ini.writeString("setup", kKlicAktualizace, "");
    saveSettingsFile(ini, i.slozka().toStdString() + "dorvik");
    i.nainstaluj(souborulohy(), "uloha", QStringLiteral("1.00.00.00"));
    TForm1& f = i.otevri();
    // Index 7 is the page that shows the versions and the memo.
    f.sapc()->setCurrentIndex(7);
    QCOMPARE(i.popis(), QStringLiteral("aktualizace nejsou nastaveny"));
    QVERIFY(i.stavovyradek() != kExistuji);
    for (const char* l : {"verzeprogramul", "verzesluzbyl", "verzeulohy"}) QVERIFY(!i.cervene(l));
    // The installed runner's version is still read from the file, since that needs no server.
    QCOMPARE(i.najdi<QLabel>("verzeulohyol")->text(), QStringLiteral("1.00.00.00"));
    // No answer is queued: the single box must be the information box, with no question before it
    // and no request after it.
    QTest::mouseClick(i.najdi<QPushButton>("aktualizaceb"), Qt::LeftButton);
    QCOMPARE(i.dialogs.boxes.size(), std::size_t{1});
    QCOMPARE(i.dialogs.boxes[0].ikona, Ikona::Informace);
    QVERIFY(i.dialogs.boxes[0].text.startsWith(QStringLiteral("aktualizace nejsou nastaveny")));
    QVERIFY(i.server.requests().empty());
  }

  void pageShowsVersions_data() {
    QTest::addColumn<QString>("uloha");  // installed version, empty: not installed
    QTest::addColumn<QString>("dvsc");
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QList<bool>>("red");  // verzeprogramul, verzesluzbyl, verzeulohy
    QTest::addColumn<QString>("memo");
    const QString v1 = QStringLiteral("1.00.00.00"), v2 = QStringLiteral("1.02.10.05");
    // Forwards any arguments to dokument, so a row can leave popis out with std::nullopt.
    const auto doc = [](auto... a) { return QByteArray::fromStdString(dokument(a...)); };
    QTest::newRow("all equal") << v1 << v2 << doc(kSamotnyTest, v2, v1) << QList<bool>{false, false, false} << kAktualni;
    QTest::newRow("only the runner differs")
        << v1 << v2 << doc(kSamotnyTest, v2, v2) << QList<bool>{false, false, true}
        << QStringLiteral("Nová verze\nopravy chyb");
    // The installed service is newer than the published one and the document has no popis, so the
    // memo is empty although the service is marked.
    QTest::newRow("no description while versions differ")
        << v1 << v2 << doc(kSamotnyTest, v1, v1, std::nullopt) << QList<bool>{false, true, false} << QString();
    QTest::newRow("1.0.0.0 is 1.00.00.00")
        << v1 << v2 << doc(QStringLiteral("1.0.0.0"), QStringLiteral("1.2.10.5"), v1) << QList<bool>{false, false, false}
        << kAktualni;
    QTest::newRow("a lower version is an update too")
        << v2 << v2 << doc(kSamotnyTest, v2, v1) << QList<bool>{false, false, true}
        << QStringLiteral("Nová verze\nopravy chyb");
    // Missing files read "nenalezeno", which never equals a version, so the runner and the service
    // are both marked while the tool itself is not.
    QTest::newRow("missing programs read nenalezeno")
        << QString() << QString() << doc(kSamotnyTest, v2, v1) << QList<bool>{false, true, true}
        << QStringLiteral("Nová verze\nopravy chyb");
  }
  void pageShowsVersions() {
    QFETCH(QString, uloha);
    QFETCH(QString, dvsc);
    QFETCH(QByteArray, xml);
    QFETCH(QList<bool>, red);
    QFETCH(QString, memo);
    Instalace i;
    if (!uloha.isEmpty()) i.nainstaluj(souborulohy(), "uloha", uloha);
    if (!dvsc.isEmpty()) i.nainstaluj(souborsluzby(), "dvsc/dvsc", dvsc);
    i.zverejnidokument(xml.toStdString());
    i.otevri();
    QCOMPARE(i.najdi<QLabel>("verzeprogramuol")->text(), kSamotnyTest);
    QCOMPARE(i.najdi<QLabel>("verzeulohyol")->text(), uloha.isEmpty() ? kNenalezeno : uloha);
    QCOMPARE(i.najdi<QLabel>("verzesluzbyol")->text(), dvsc.isEmpty() ? kNenalezeno : dvsc);
    QCOMPARE((QList<bool>{i.cervene("verzeprogramul"), i.cervene("verzesluzbyl"), i.cervene("verzeulohy")}), red);
    QCOMPARE(i.popis(), memo);
    // The status line follows the marks: any marked version means updates exist.
    QCOMPARE(i.stavovyradek(), red.contains(true) ? kExistuji : kAktualni);
  }

  void failedFetchShowsItsReason_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("not xml") << QStringLiteral("not xml");
    QTest::newRow("error status") << QStringLiteral("404");
    QTest::newRow("server down") << QStringLiteral("down");
  }
  void failedFetchShowsItsReason() {
    QFETCH(QString, kind);
    Instalace i;
    i.nainstaluj(souborulohy(), "uloha", kSamotnyTest);
    // Every row starts from a body that is not a version document; the other two rows then
    // override it with a 404 or a closed port.
    i.zverejnidokument("<html><body>Chyba serveru</body>");
    if (kind == QStringLiteral("404")) i.server.answerWithStatus("data/vorlak8/dv.php", 404);
    if (kind == QStringLiteral("down")) {
      IniDocument ini;
      loadSettingsFile(ini, i.slozka().toStdString() + "dorvik");
      // Points the checks at a port with no listener, so the connection is refused.
      ini.writeString("setup", kKlicAktualizace, "http://127.0.0.1:" + std::to_string(dorvik::testing::closedPort()));
      saveSettingsFile(ini, i.slozka().toStdString() + "dorvik");
    }
    i.otevri();
    // Every published version is empty, so all three count as different.
    for (const char* l : {"verzeprogramul", "verzesluzbyl", "verzeulohy"}) {
      QVERIFY(i.cervene(l));
      // These labels show the published versions, which stay empty when the fetch fails.
      QCOMPARE(i.najdi<QLabel>(l)->text(), QString());
    }
    QCOMPARE(i.stavovyradek(), kExistuji);
    QVERIFY2(!i.popis().isEmpty(), "the memo gives the reason");
  }

  void checksStartWhereTheyShould() {
    Instalace i;
    i.zverejnidokument(dokument(kSamotnyTest, {}, {}));
    TForm1& f = i.otevri();
    // The counts rise by one for each check started: one at creation, one per switch to page 7,
    // even switches in quick succession.
    QCOMPARE(f.spustenekontroly(), 1);  // at the window's creation
    f.sapc()->setCurrentIndex(7);       // "o programu", twice in quick succession
    f.sapc()->setCurrentIndex(0);
    f.sapc()->setCurrentIndex(7);
    QCOMPARE(f.spustenekontroly(), 3);
    // Page 4 starts a check only when it is left, not when it is shown, so the count goes up only
    // at the switch to page 5.
    f.sapc()->setCurrentIndex(4);  // the service page: showing it starts none, leaving it does
    QCOMPARE(f.spustenekontroly(), 3);
    f.sapc()->setCurrentIndex(5);
    QCOMPARE(f.spustenekontroly(), 4);
    i.pockejnakontroly();
    // All four started checks reach the page, so none was lost when a newer one started.
    QCOMPARE(f.zobrazenekontroly(), 4);
  }

  void checkOutlivingTheWindowTouchesNothing() {
    // A server that takes the connection and never answers keeps the check running.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 in bind lets the kernel pick a free port; getsockname then reads which one it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QVERIFY(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(s, 8) == 0);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    Instalace i;
    IniDocument ini;
    loadSettingsFile(ini, i.slozka().toStdString() + "dorvik");
    ini.writeString("setup", kKlicAktualizace, "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
    saveSettingsFile(ini, i.slozka().toStdString() + "dorvik");
    // Created directly rather than through otevrenookno, which would wait for the check to
    // display, and this check is meant to hang.
    auto form = std::make_unique<TForm1>(i.slozka().toStdString(), i.dialogs);
    // Tgetnovaverze::bezici counts checks in progress; this waits until the window's check is
    // really running.
    QVERIFY(QTest::qWaitFor([] { return Tgetnovaverze::bezici() > 0; }, 10000));
    // Accepting without ever answering keeps the check waiting for a response.
    const int spojeni = ::accept(s, nullptr, nullptr);
    QVERIFY(spojeni >= 0);
    // The window is destroyed while its check is still running.
    form.reset();
    // The check now fails and hands its result to a window that is gone.
    ::close(spojeni);
    ::close(s);
    // Waits up to 120 s for the failed check to finish; the test passes if nothing crashes while
    // its result meets a window that no longer exists.
    QVERIFY(QTest::qWaitFor([] { return Tgetnovaverze::bezici() == 0; }, 120000));
    QTest::qWait(50);  // the queued hand-over would run here
  }

  void offlineOnlySaysSo() {
    // Offline for real: the test runs again in a network namespace of its own, which has no network.
    if (!qEnvironmentVariableIsSet("DORVIK_BEZ_SITE")) {
      // The child runs this same binary under "unshare -n" with the variable set, so it takes the
      // branch below inside a namespace without a network.
      QProcess child;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QStringLiteral("DORVIK_BEZ_SITE"), QStringLiteral("1"));
      child.setProcessEnvironment(env);
      child.setProcessChannelMode(QProcess::MergedChannels);
      child.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QCoreApplication::applicationFilePath(),
                                              QStringLiteral("offlineOnlySaysSo")});
      if (!child.waitForFinished(120000)) QFAIL("the offline run never ended");
      const QByteArray output = child.readAll();
      // QTest prints "Totals:" at the end of a run; a failure without it means the test never ran,
      // because the namespace could not be created, so the test is skipped instead of failed.
      if (child.exitCode() != 0 && !output.contains("Totals:")) QSKIP("no network namespace can be made here: " + output);
      QVERIFY2(child.exitCode() == 0, output.constData());
      // The outer run has checked the child's result and has nothing more to do.
      return;
    }
    QVERIFY(!platform::networkConnected());
    QTemporaryDir dir;
    const std::string slozka = dir.path().toStdString() + "/";
    IniDocument ini;
    zapisnastaveni(ini, Nastaveni{});
    ini.writeString("setup", kKlicAktualizace, "http://192.0.2.1");  // an address that needs a network
    saveSettingsFile(ini, slozka + "dorvik");
    RecordingDialogs dialogs;
    auto form = otevrenookno(slozka, dialogs);
    form->sapc()->setCurrentIndex(7);
    // No check starts while offline, so the label still shows its design-time caption rather than
    // a version.
    QCOMPARE(form->spustenekontroly(), 0);  // no check starts, and the page keeps its captions
    QCOMPARE(najdiprvek<QLabel>(form.get(), "verzeulohy")->text(), QStringLiteral("verzeulohyl"));
    dialogs.answers.push_back(true);
    QTest::mouseClick(najdiprvek<QPushButton>(form.get(), "aktualizaceb"), Qt::LeftButton);
    // After Yes, the only other message is the network hint; the update stops before fetching
    // anything, so no runner file appears.
    QCOMPARE(dialogs.texts(), (QStringList{QStringLiteral("Opravdu aktualizovat? Tato operace může trvat i několik minut"),
                                           QStringLiteral("Ověřte funkčnost síťového připojení.")}));
    QVERIFY(!QFile::exists(dir.path() + QLatin1Char('/') + souborulohy()));
    Tnovaverze v;
    // Offline, novaverze leaves the record untouched, unlike a refused connection, which fills
    // popis with the reason.
    novaverze(QStringLiteral("http://192.0.2.1"), v);
    QVERIFY2(v.popis.isEmpty(), "offline, the record stays as it was");
  }

  void equalVersionsChangeNothing() {
    Instalace i;
    i.nainstaluj(souborulohy(), "uloha", QStringLiteral("1.00.00.00"));
    // The runner matches, and with no service version published only the missing service file is
    // asked for, which fails with 404.
    i.zverejnidokument(dokument(kSamotnyTest, {}, QStringLiteral("1.00.00.00")));
    QFile::remove(i.cesta(souborsluzby()));
    i.server.answerWithStatus("data/vorlak8/dvsc.exe", 404);
    i.otevri();
    const QString pred = i.popis();
    // The memo after the update equals the memo before it, so the update wrote no progress lines.
    QCOMPARE(i.aktualizuj(), pred);
    // The missing service program could not be fetched: said so, and the update went on.
    QCOMPARE(i.dialogs.texts().filter(QStringLiteral("Soubor služby neexistuje")).size(), 1);
    // The runner matches, so no message mentions it.
    QVERIFY(i.dialogs.texts().filter(QStringLiteral("uloha")).isEmpty());
    QVERIFY(i.otevreno());
  }

  void questionAnsweredNoDoesNothing() {
    Instalace i;
    i.zverejnidokument(dokument(kSamotnyTest, {}, {}));
    i.otevri();
    // No is queued, so the question is the only box and the update stops there.
    i.dialogs.answers.push_back(false);
    QTest::mouseClick(i.najdi<QPushButton>("aktualizaceb"), Qt::LeftButton);
    QCOMPARE(i.dialogs.boxes.size(), std::size_t{1});
    QCOMPARE(i.dialogs.boxes[0].caption, QStringLiteral("Otázka"));
    QCOMPARE(i.dialogs.boxes[0].text, QStringLiteral("Opravdu aktualizovat? Tato operace může trvat i několik minut"));
    // The single request is the check made at creation; the No answer sent nothing.
    QVERIFY(i.server.requests().size() == 1);  // the check at creation only
  }

  void runnerIsReplacedOnlyByWhatWasPublished_data() {
    QTest::addColumn<QString>("serve");  // how the server answers for the runner
    QTest::addColumn<bool>("replaced");
    QTest::newRow("published version") << QStringLiteral("ok") << true;
    QTest::newRow("published version padded differently") << QStringLiteral("2.0.0.0") << true;
    QTest::newRow("truncated download") << QStringLiteral("truncate") << false;
    QTest::newRow("error page") << QStringLiteral("404") << false;
    QTest::newRow("file of another version") << QStringLiteral("other version") << false;
  }
  void runnerIsReplacedOnlyByWhatWasPublished() {
    QFETCH(QString, serve);
    QFETCH(bool, replaced);
    Instalace i;
    i.nainstaluj(souborulohy(), "uloha", QStringLiteral("1.00.00.00"));
    i.nainstaluj(souborsluzby(), "dvsc/dvsc", QStringLiteral("1.00.00.00"));
    // The original bytes are kept so a refused update can be shown to leave the file unchanged
    // byte for byte.
    const QByteArray puvodni = [&] { QFile f(i.cesta(souborulohy())); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    i.zverejnidokument(dokument(kSamotnyTest, QStringLiteral("1.00.00.00"),
                                serve == QStringLiteral("2.0.0.0") ? serve : QStringLiteral("2.00.00.00")));
    i.zverejni(kCestaUlohy, QStringLiteral(DORVIK_SETUP_DIR "/uloha"),
               serve == QStringLiteral("other version") ? QStringLiteral("1.05.00.00") : QStringLiteral("2.00.00.00"));
    if (serve == QStringLiteral("truncate")) i.server.truncate("data/vorlak8/uloha.exe");
    if (serve == QStringLiteral("404")) i.server.answerWithStatus("data/vorlak8/uloha.exe", 404);
    i.otevri();
    const QString prubeh = i.aktualizuj();
    if (replaced) {
      QCOMPARE(i.verzesouboru(souborulohy()), QStringLiteral("2.00.00.00"));
      // The replacement must keep the executable bit, or the runner could not be started.
      QVERIFY(QFileInfo(i.cesta(souborulohy())).isExecutable());
      QVERIFY2(prubeh.endsWith(QStringLiteral("\nÚloha aktualizována.")), qPrintable(prubeh));
      QCOMPARE(i.popis(), QStringLiteral("používáte aktuální verzi programu"));
      QVERIFY(i.dialogs.boxes.size() == 1);  // the question only
    } else {
      QFile f(i.cesta(souborulohy()));
      QVERIFY(f.open(QIODevice::ReadOnly));
      QVERIFY2(f.readAll() == puvodni, "the installed runner stays as it was");
      const QStringList texts = i.dialogs.texts();
      // Exactly two texts: the question, then the refusal, whose fixed opening is followed by the
      // reason, making it longer than 80 characters.
      QCOMPARE(texts.size(), 2);
      QVERIFY(texts[1].startsWith(
          QStringLiteral("Soubor uloha.exe nelze aktualizovat. Ověřte funkčnost síťového připojení.\n")));
      QVERIFY2(texts[1].size() > 80, "the reason follows");
    }
    // Nothing of a download is left behind beside the programs.
    QCOMPARE(QDir(i.slozka()).entryList({QStringLiteral("*.stahuje")}, QDir::Files).size(), 0);
  }

  void unreadableVersionDocumentReplacesNothing() {
    Instalace i;
    i.nainstaluj(souborulohy(), "uloha", QStringLiteral("1.00.00.00"));
    i.zverejni(kCestaUlohy, QStringLiteral(DORVIK_SETUP_DIR "/uloha"), QStringLiteral("2.00.00.00"));
    i.zverejni(kCestaNastroje, QStringLiteral(DORVIK_TEST_PROGRAM), QStringLiteral("2.00.00.00"));
    i.zverejnidokument("<html>Service Unavailable</html>");
    // A 503 with an HTML body leaves every published version unknown, although the runner and the
    // tool are both on the server.
    i.server.answerWithStatus("data/vorlak8/dv.php", 503);
    QFile::remove(i.cesta(souborsluzby()));
    i.server.answerWithStatus("data/vorlak8/dvsc.exe", 404);
    i.otevri();
    const QString prubeh = i.aktualizuj();
    QCOMPARE(i.verzesouboru(souborulohy()), QStringLiteral("1.00.00.00"));
    QVERIFY(i.dialogs.texts().last().contains(QStringLiteral("není známa")));
    QVERIFY2(prubeh.contains(QStringLiteral("není známa")), qPrintable(prubeh));  // the setup tool's own
    QVERIFY(i.otevreno());
    // Neither program file may be requested, because nothing is downloaded while the published
    // versions are unknown.
    for (const std::string& r : i.server.requests()) {
      QVERIFY2(r.find("uloha.exe") == std::string::npos && r.find("dorvika.exe") == std::string::npos, r.c_str());
    }
  }

  // Without a verified new service program the service is not stopped,
  // removed or registered again (here, with no service manager, touching it
  // at all would end the update with an error).
  void serviceIsLeftAloneWithoutADownload() {
    Instalace i;
    i.nainstaluj(souborsluzby(), "dvsc/dvsc", QStringLiteral("1.00.00.00"));
    i.nainstaluj(souborulohy(), "uloha", QStringLiteral("1.00.00.00"));
    // The service file is on the server, but the 503 below means its published version is unknown.
    i.zverejni(kCestaSluzby, QStringLiteral(DORVIK_SETUP_DIR "/dvsc/dvsc"), QStringLiteral("2.00.00.00"));
    i.zverejnidokument("<html>Service Unavailable</html>");
    i.server.answerWithStatus("data/vorlak8/dv.php", 503);
    i.otevri();
    const QString prubeh = i.aktualizuj();
    QVERIFY2(prubeh.contains(QStringLiteral("službu se nepodařilo aktualizovat")), qPrintable(prubeh));
    QVERIFY2(!prubeh.contains(QStringLiteral("zastavuje se služba...")), qPrintable(prubeh));
    QVERIFY2(!prubeh.contains(QStringLiteral("instaluje se služba...")), qPrintable(prubeh));
    // The question and the runner's "not known": nothing from the service manager.
    QCOMPARE(i.dialogs.boxes.size(), std::size_t{2});
    QCOMPARE(i.verzesouboru(souborsluzby()), QStringLiteral("1.00.00.00"));
    for (const std::string& r : i.server.requests()) QVERIFY2(r.find("dvsc.exe") == std::string::npos, r.c_str());
  }

  void missingRunnerIsFetchedEvenWithoutRights() {
    Instalace i;
    i.nainstaluj(souborsluzby(), "dvsc/dvsc", QStringLiteral("1.00.00.00"));
    i.zverejnidokument(dokument(kSamotnyTest, QStringLiteral("1.00.00.00"), QStringLiteral("2.00.00.00")));
    i.zverejni(kCestaUlohy, QStringLiteral(DORVIK_SETUP_DIR "/uloha"), QStringLiteral("2.00.00.00"));
    // The replacement now answers false for the rest of this test.
    nahradjespravce([] { return false; });
    i.otevri();
    i.aktualizuj();
    QCOMPARE(i.verzesouboru(souborulohy()), QStringLiteral("2.00.00.00"));
    // The missing runner is installed anyway, and the update then ends with this box, after the
    // question.
    QCOMPARE(i.dialogs.boxes.back().caption, QStringLiteral("Chyba nedostatečné oprávnění."));
    QCOMPARE(i.dialogs.boxes.size(), std::size_t{2});
  }

  void runningRunnerIsNotReplaced() {
    Instalace i;
    i.nainstaluj(souborulohy(), "uloha", QStringLiteral("1.00.00.00"));
    i.zverejnidokument(dokument(kSamotnyTest, {}, QStringLiteral("2.00.00.00")));
    i.zverejni(kCestaUlohy, QStringLiteral(DORVIK_SETUP_DIR "/uloha"), QStringLiteral("2.00.00.00"));
    // The process runs from a folder of its own, so only its executable name ties it to the
    // runner.
    BeziciProgram uloha(souborulohy());
    i.otevri();
    i.aktualizuj();
    QVERIFY(i.dialogs.texts().contains(QStringLiteral("Úloha zřejmě právě běží a proto ji nelze aktualizovat.")));
    QCOMPARE(i.verzesouboru(souborulohy()), QStringLiteral("1.00.00.00"));
  }

  void serviceProgramUpdateNeedsTheServiceManager() {
    // This machine has no service manager: the state cannot be read, the
    // update stops there with the reason, and the service program stays.
    Instalace i;
    i.nainstaluj(souborulohy(), "uloha", QStringLiteral("1.00.00.00"));
    i.nainstaluj(souborsluzby(), "dvsc/dvsc", QStringLiteral("1.00.00.00"));
    // The tool (9.00) and the service (2.00) both differ, and the runner matches; the service step
    // comes first and stops the update before the tool's own update.
    i.zverejnidokument(dokument(QStringLiteral("9.00.00.00"), QStringLiteral("2.00.00.00"), QStringLiteral("1.00.00.00")));
    i.zverejni(kCestaSluzby, QStringLiteral(DORVIK_SETUP_DIR "/dvsc/dvsc"), QStringLiteral("2.00.00.00"));
    i.otevri();
    i.aktualizuj();
    QCOMPARE(i.verzesouboru(souborsluzby()), QStringLiteral("1.00.00.00"));
    QCOMPARE(i.dialogs.boxes.size(), std::size_t{2});
    QVERIFY2(i.dialogs.boxes[1].text.contains(QStringLiteral("správce služeb")), qPrintable(i.dialogs.boxes[1].text));
    QVERIFY2(i.otevreno(), "the setup tool's own update did not run");
    // The tool's new copy was never downloaded, because the update stopped at the service.
    QVERIFY(!QFile::exists(i.cesta(soubornovehonastroje())));
  }

  void newSetupToolIsStartedAndTheWindowCloses() {
    Instalace i;
    i.nainstaluj(souborulohy(), "uloha", QStringLiteral("1.00.00.00"));
    // Only the tool's version differs; the missing service fails with 404, which
    // equalVersionsChangeNothing shows does not stop the update.
    i.zverejnidokument(dokument(QStringLiteral("3.00.00.00"), {}, QStringLiteral("1.00.00.00")));
    i.zverejni(kCestaNastroje, QStringLiteral(DORVIK_TEST_PROGRAM), QStringLiteral("3.00.00.00"));
    QFile::remove(i.cesta(souborsluzby()));
    i.server.answerWithStatus("data/vorlak8/dvsc.exe", 404);
    i.otevri();
    i.aktualizuj();
    QCOMPARE(i.verzesouboru(soubornovehonastroje()), QStringLiteral("3.00.00.00"));
    // A file named after the new copy plus ".spusteno" is what this test waits for as the sign
    // that the new copy was started; afterwards the window must be closed.
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(i.cesta(soubornovehonastroje() + QStringLiteral(".spusteno"))); }, 10000));
    QVERIFY(!i.otevreno());
  }

  void selfUpdateStartStep() {
    QTemporaryDir dir;
    const QString slozka = dir.path() + QLatin1Char('/');
    const QString nova = slozka + soubornovehonastroje();
    QVERIFY(QFile::copy(QStringLiteral(DORVIK_TEST_PROGRAM), nova));
    BeziciProgram stary(soubornastroje());  // an old setup tool still running somewhere
    RecordingDialogs dialogs;
    // samoaktualizace is given the new copy's path; predano means the start was handed over to the
    // regular copy.
    QCOMPARE(samoaktualizace(nova, slozka, dialogs), Samoaktualizace::predano);
    QVERIFY(dialogs.boxes.empty());
    // The old tool had to be ended, so its executable could be replaced.
    QVERIFY2(stary.skoncil(), "every running setup tool was ended");
    QVERIFY(QFileInfo(slozka + soubornastroje()).isExecutable());
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(slozka + soubornastroje() + QStringLiteral(".spusteno")); }, 10000));
    // The regular copy must be in place and started before the new copy's file is removed.
    QVERIFY2(!QFile::exists(nova), "the new copy's file is removed once the regular one is in place");
  }

  void selfUpdateCopyFailureEndsTheStart() {
    QTemporaryDir dir;
    const QString slozka = dir.path() + QLatin1Char('/');
    const QString nova = slozka + soubornovehonastroje();
    QVERIFY(QFile::copy(QStringLiteral(DORVIK_TEST_PROGRAM), nova));
    // A folder at the regular program's path makes the copy fail, so the start ends with selhala,
    // one error box, and the new copy left in place.
    QVERIFY(QDir().mkpath(slozka + soubornastroje()));  // a folder where the program should go: the copy fails
    RecordingDialogs dialogs;
    QCOMPARE(samoaktualizace(nova, slozka, dialogs), Samoaktualizace::selhala);
    QCOMPARE(dialogs.boxes.size(), std::size_t{1});
    QCOMPARE(dialogs.boxes[0].caption, QStringLiteral("chyba"));
    QVERIFY(QFile::exists(nova));
  }

  void staleNewCopyIsRemovedAtAnOrdinaryStart() {
    QTemporaryDir dir;
    const QString slozka = dir.path() + QLatin1Char('/');
    QFile f(slozka + soubornovehonastroje());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    RecordingDialogs dialogs;
    // Given the regular tool's path, samoaktualizace reports pokracovat, an ordinary start, and
    // deletes the leftover new copy on the way.
    QCOMPARE(samoaktualizace(slozka + soubornastroje(), slozka, dialogs), Samoaktualizace::pokracovat);
    QVERIFY(!QFile::exists(slozka + soubornovehonastroje()));
  }
};

// QTEST_MAIN creates the application object the widgets need and runs every private slot as a
// test; the moc include supplies AktualizaceTest's Q_OBJECT code, since the class is declared in
// this file.
QTEST_MAIN(AktualizaceTest)
#include "aktualizace_test.moc"
