// The service page against the machine's own service manager (none on the build machines: the page says so),
// the state-to-caption table and the service program's command lines.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "platform/service_manager.h"
#include "setup/akceleratory.h"
#include "setup/servicemanager/servicemanager.h"
#include "setup/soubory_programu.h"
#include "setup/sprava_sluzby.h"
#include "setup/tests/window_fixture.h"

using namespace dorvik;
using namespace dorvik::setup;
using namespace dorvik::setup::test;

namespace {

// Index of the service page in the window's tab widget; every test that shows the page selects it.
constexpr int kSluzbats = 4;

// Whether this machine answers service questions at all.
std::optional<std::string> chybasspravcem() {
  // A throw from stavsluzby means this machine has no usable service manager; the tests expect its
  // message to appear on the page and in the boxes.
  try {
    stavsluzby(kSluzba);
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

// A program folder, with blanks in its path, and the window over it.
class Stranka {
 public:
  // The path has a blank in it ("program s mezerou/") and a dvsc subfolder. The window uses the
  // public dialogs, so tests read its boxes directly.
  Stranka() {
    slozka_ = dir_.path() + QStringLiteral("/program s mezerou/");
    QDir().mkpath(slozka_ + QStringLiteral("dvsc"));
    form_ = otevrenookno(slozka_.toStdString(), dialogs);
  }
  QString slozka() const { return slozka_; }
  TForm1& form() { return *form_; }
  template <typename W>
  W* najdi(const char* name) {
    return najdiprvek<W>(form_.get(), name);
  }
  // A real mouse click, which a disabled button ignores; that is why tests enable buttons
  // themselves where the state would have disabled them.
  void klikni(const char* name) { QTest::mouseClick(najdi<QPushButton>(name), Qt::LeftButton); }
  // A service program that writes its arguments into "<its folder>/prikazy" and ends.
  void nainstalujskript() {
    // The script appends its arguments as one line to prikazy next to itself, so an install click
    // leaves "/install\n" there.
    QFile f(slozka_ + souborsluzby());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/prikazy\"\n");
    f.close();
    QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));
  }
  // A missing file gives an empty array, which is how "nothing was run" is checked.
  QByteArray prikazy() const {
    QFile f(slozka_ + QStringLiteral("dvsc/prikazy"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  RecordingDialogs dialogs;

 private:
  QTemporaryDir dir_;
  QString slozka_;
  // Members are destroyed in reverse order, so the window goes before the temporary folder is
  // removed.
  std::unique_ptr<TForm1> form_;
};

// The caption every rights box is expected to carry.
const QString kPrava = QStringLiteral("Chyba nedostatečné oprávnění.");

}  // namespace

class SluzbaTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test and makes the rights check answer yes; only a test that replaces it
  // again runs without rights.
  void init() { nahradjespravce([] { return true; }); }

  // Each row gives the state text and the start button's earlier caption, and expects the captions
  // and enabled flag. A "pending" state keeps the earlier caption, "zastavit" or "start", yet
  // still offers removal.
  void stateDecidesCaptions_data() {
    QTest::addColumn<QString>("stav");
    QTest::addColumn<QString>("pred");  // startb's caption before
    QTest::addColumn<QString>("startb");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("instalovatb");
    QTest::newRow("not installed") << "nenainstalováno" << "start" << "start" << false << "instalovat";
    QTest::newRow("stopped") << "vypnuto" << "start" << "spustit" << true << "odinstalovat";
    QTest::newRow("paused") << "pozastaveno" << "zastavit" << "spustit" << true << "odinstalovat";
    QTest::newRow("running") << "spuštěno" << "spustit" << "zastavit" << true << "odinstalovat";
    QTest::newRow("pending keeps the caption") << "pending" << "zastavit" << "zastavit" << true << "odinstalovat";
    QTest::newRow("pending before any state") << "pending" << "start" << "start" << true << "odinstalovat";
  }
  void stateDecidesCaptions() {
    QFETCH(QString, stav);
    QFETCH(QString, pred);
    QFETCH(QString, startb);
    QFETCH(bool, enabled);
    QFETCH(QString, instalovatb);
    const VzhledSluzby v = vzhledsluzby(stav, pred);
    QCOMPARE(v.startb, startb);
    QCOMPARE(v.startbEnabled, enabled);
    QCOMPARE(v.instalovatb, instalovatb);
  }

  // Missing libraries warn wherever they are missing; where TLS is part of the system (Windows) the status bar
  // says so instead, and nothing else is asked of the user.
  void tlsMessageBeforeInstalling_data() {
    // An empty chybi means no library is missing.
    QTest::addColumn<QString>("chybi");
    QTest::addColumn<bool>("vestavene");
    QTest::addColumn<bool>("varuje");
    QTest::addColumn<bool>("stavovyradek");
    QTest::newRow("libraries here") << QString() << false << false << false;
    QTest::newRow("libraries missing") << QStringLiteral("libssl.so.3") << false << true << false;
    QTest::newRow("built into the system") << QString() << true << false << true;
  }
  void tlsMessageBeforeInstalling() {
    QFETCH(QString, chybi);
    QFETCH(bool, vestavene);
    QFETCH(bool, varuje);
    QFETCH(bool, stavovyradek);
    const ZpravaTls z = zpravatls(chybi, vestavene);
    QCOMPARE(!z.varovani.isEmpty(), varuje);
    // The warning has to name the missing library, e.g. libssl.so.3.
    if (varuje) QVERIFY(z.varovani.contains(chybi));
    QCOMPARE(!z.stavovyradek.isEmpty(), stavovyradek);
  }

  // The program path is quoted because of the blank in its folder, and the argument follows after
  // the closing quote.
  void commandLineQuotesTheProgram() {
    QCOMPARE(prikazsluzby(QStringLiteral("/opt/můj dorvik/"), "/install"),
             QStringLiteral("\"/opt/můj dorvik/") + souborsluzby() + QStringLiteral("\" /install"));
  }

  // Skipped where a service manager answers. Showing the page must disable start and install, keep
  // refresh enabled, and raise no box; the refresh click then raises exactly one box, and it names
  // the error.
  void pageSaysWhyNoStateIsShown() {
    const auto chyba = chybasspravcem();
    if (!chyba) QSKIP("this machine has a service manager");
    Stranka s;
    s.form().sapc()->setCurrentIndex(kSluzbats);
    const QString stav = s.najdi<QLabel>("stavsluzbyl")->text();
    QVERIFY2(stav.contains(QString::fromStdString(*chyba)), qPrintable(stav));
    QVERIFY(!s.najdi<QPushButton>("startb")->isEnabled());
    QVERIFY(!s.najdi<QPushButton>("instalovatb")->isEnabled());
    QVERIFY(s.najdi<QPushButton>("aktualizovatb")->isEnabled());
    QVERIFY2(s.dialogs.boxes.empty(), "showing the page is no action: no box");
    // Asking again is an action: its failure is reported.
    s.klikni("aktualizovatb");
    QCOMPARE(s.dialogs.boxes.size(), std::size_t{1});
    QVERIFY(s.dialogs.boxes[0].text.contains(QString::fromStdString(*chyba)));
  }

  // Windows grants the rights to a program started elevated from its icon; elsewhere root starts it again.
  void rightsTextsFollowTheSystem_data() {
    QTest::addColumn<int>("jak");
    QTest::addColumn<QString>("zprava");
    QTest::addColumn<QString>("stavovyradek");
    QTest::newRow("Windows") << int(platform::RightsElevation::runAsAdministrator)
                             << QStringLiteral("Pro tuto funkci musí být program spuštěn s právy administrátora, ukončete "
                                               "program, pravým tl. myši na ikoně programu zvolte spustit jako správce...")
                             << QStringLiteral("Pro práci se službou musíte program spustit jako správce..");
    QTest::newRow("root") << int(platform::RightsElevation::rootUser)
                          << QStringLiteral("Pro tuto funkci musí být program spuštěn s právy administrátora (root), "
                                            "ukončete program a spusťte ho znovu jako root, např. příkazem "
                                            "„sudo /opt/můj dorvik/dorvik-setup“ nebo „pkexec /opt/můj dorvik/dorvik-setup“...")
                          << QStringLiteral("Pro práci se službou musíte program spustit jako správce (root, např. přes "
                                            "sudo nebo pkexec)..");
  }
  void rightsTextsFollowTheSystem() {
    QFETCH(int, jak);
    QFETCH(QString, zprava);
    QFETCH(QString, stavovyradek);
    // The root text puts the given program path into both the sudo and the pkexec command.
    const TextyPrav t = textyprav(static_cast<platform::RightsElevation>(jak), QStringLiteral("/opt/můj dorvik/dorvik-setup"));
    QCOMPARE(t.zprava, zprava);
    QCOMPARE(t.stavovyradek, stavovyradek);
  }

  // Where no service manager runs the page says how the service runs all the same, besides why no state shows.
  void withoutServiceManagerThePageSaysWhatToDo() {
    // Asks the platform directly, rather than relying on stavsluzby throwing.
    if (platform::serviceManagerRunning()) QSKIP("this machine has a service manager");
    Stranka s;
    s.form().sapc()->setCurrentIndex(kSluzbats);
    const QString stav = s.najdi<QLabel>("stavsluzbyl")->text();
    // The label must contain both the advice for this folder and the full path of the service
    // program.
    QVERIFY2(stav.contains(radabezspravcesluzeb(s.slozka())), qPrintable(stav));
    QVERIFY2(stav.contains(s.slozka() + souborsluzby()), qPrintable(stav));
  }

  void withoutRightsEveryActionSaysSo() {
    // Replaces the yes from init, for this test only.
    nahradjespravce([] { return false; });
    Stranka s;
    s.form().sapc()->setCurrentIndex(kSluzbats);
    // The status bar shows the rights line that textyprav() returns without arguments.
    QCOMPARE(s.najdi<QLabel>("sb1")->text(), textyprav().stavovyradek);
    // Each button is enabled by hand and clicked; each click should raise one error box with the
    // rights caption and text, and no command is run.
    for (const char* b : {"startb", "instalovatb"}) {
      s.najdi<QPushButton>(b)->setEnabled(true);
      s.klikni(b);
    }
    QCOMPARE(s.dialogs.boxes.size(), std::size_t{2});
    for (const Box& b : s.dialogs.boxes) {
      QCOMPARE(b.caption, kPrava);
      QCOMPARE(b.text, textyprav().zprava);
      QCOMPARE(b.ikona, Ikona::Chyba);
    }
    QVERIFY(s.prikazy().isEmpty());
  }

  // Without the service program in the folder, the install click ends with the "Služba
  // nenalezena." box captioned "chyba".
  void installWithoutServiceProgram() {
    Stranka s;
    s.najdi<QPushButton>("instalovatb")->setEnabled(true);
    s.klikni("instalovatb");
    QCOMPARE(s.dialogs.boxes.back().text, QStringLiteral("Služba nenalezena."));
    QCOMPARE(s.dialogs.boxes.back().caption, QStringLiteral("chyba"));
  }

  // The button's caption chooses the argument: instalovat runs /install, odinstalovat runs
  // /uninstall.
  void installRunsTheServiceProgramAndRereadsTheState_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("install") << QStringLiteral("instalovat") << QByteArray("/install\n");
    QTest::newRow("removal") << QStringLiteral("odinstalovat") << QByteArray("/uninstall\n");
  }
  void installRunsTheServiceProgramAndRereadsTheState() {
    QFETCH(QString, caption);
    QFETCH(QByteArray, command);
    Stranka s;
    s.nainstalujskript();
    auto* b = s.najdi<QPushButton>("instalovatb");
    // The caption is set directly instead of coming from a service state, so both rows run even
    // without a service manager.
    b->setText(caption);
    b->setEnabled(true);
    s.klikni("instalovatb");
    // Run from a folder with blanks in its path, and waited for.
    QCOMPARE(s.prikazy(), command);
    // The command itself is checked on every machine; only where the state cannot be read is the
    // failure box of the reread checked too.
    if (const auto chyba = chybasspravcem()) {
      // The state read afterwards fails here, and says why.
      QVERIFY(!s.dialogs.boxes.empty());
      QVERIFY2(s.dialogs.boxes.back().text.contains(QString::fromStdString(*chyba)), qPrintable(s.dialogs.boxes.back().text));
    }
  }

  // Before any state has been read the button says "start". A click reads the state first; with no
  // manager that raises one box naming the error and leaves the button disabled.
  void startButtonBeforeAnyStateOnlyRereads() {
    const auto chyba = chybasspravcem();
    if (!chyba) QSKIP("this machine has a service manager");
    Stranka s;
    auto* b = s.najdi<QPushButton>("startb");
    // The caption is compared with its accelerator marking removed.
    QCOMPARE(bezakceleratoru(b->text()), QStringLiteral("start"));
    s.klikni("startb");
    // The state is read first; without a service manager that ends the click with the reason.
    QCOMPARE(s.dialogs.boxes.size(), std::size_t{1});
    QVERIFY(s.dialogs.boxes[0].text.contains(QString::fromStdString(*chyba)));
    QVERIFY(!b->isEnabled());
  }
};

QTEST_MAIN(SluzbaTest)
#include "sluzba_test.moc"
