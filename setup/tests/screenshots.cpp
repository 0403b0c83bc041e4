// dorvik_screenshots: writes a PNG of every tab of the setup tool, filled with the demo data, into a folder.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QMessageBox>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "core/settings_file.h"
#include "core/testcon.h"
#include "core/zaloha.h"
#include "runner/zapislog.h"
#include "service/zapislogsluzby.h"
#include "setup/column_chooser.h"
#include "setup/editor_uloh.h"
#include "setup/historie_model.h"
#include "setup/historie_view.h"
#include "setup/preklady.h"
#include "setup/ulohy_grid.h"
#include "setup/soubory_programu.h"
#include "setup/tests/demo_data.h"
#include "setup/tests/recording_dialogs.h"
#include "setup/tform1.h"
#include "setup/vzhled.h"
#include "tests/support/http_peer.h"

// Builds a throwaway setup folder with demo settings, both logs and a loopback update server,
// opens the real window, and saves a PNG of each tab and of two dialogs into the output folder.
// Bad usage returns 2, and any exception thrown along the way returns 1.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: dorvik_screenshots <output folder> [<scale factor>]\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  // The scale argument goes unchanged into QT_SCALE_FACTOR; without it the scale is "1".
  const QByteArray scale = argc > 2 ? QByteArray(argv[2]) : QByteArray("1");
  // Both variables have to be set before QApplication is constructed, because Qt reads them there.
  // A platform chosen by the caller is kept; otherwise offscreen rendering is used, so no display
  // is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_SCALE_FACTOR", scale);
  QApplication app(argc, argv);
  dorvik::setup::pouzijvzhled(app);
  // Missing translations only produce a warning; the pictures are still written.
  if (dorvik::setup::nactipreklady(app).isEmpty()) std::fprintf(stderr, "dorvik_screenshots: Qt's Czech texts not found\n");
  try {
    dorvik::test::StandinServer server;
    dorvik::setup::test::naplndemo(server);
    // The folder and everything written into it are removed when the try block ends.
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("dvsc"));
    const std::string slozka = folder.path().toStdString() + "/";
    // An update server on loopback that publishes a newer runner, for the page "o programu".
    dorvik::testing::HttpPeer aktualizace;
    aktualizace.publish("data/vorlak8/dv.php",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<verze><verzedv>1.00.00.00</verzedv>"
                        "<verzedvsc>1.00.00.00</verzedvsc><verzeuloha>1.01.00.00</verzeuloha>"
                        "<popis>Úloha 1.01: zálohy do složek s mezerou v názvu.\nOpravy chyb.</popis></verze>\n");
    QFile::copy(QStringLiteral(DORVIK_SETUP_DIR "/uloha"), folder.path() + QStringLiteral("/uloha"));
    QFile::copy(QStringLiteral(DORVIK_SETUP_DIR "/dvsc/dvsc"), folder.path() + QStringLiteral("/dvsc/dvsc"));
    dorvik::IniDocument ini;
    dorvik::zapisnastaveni(ini, dorvik::setup::test::demonastaveni(server));
    // Written after zapisnastaveni, so the update key points at the loopback server whatever the
    // demo settings hold.
    ini.writeString("setup", dorvik::setup::kKlicAktualizace, aktualizace.baseUrl());
    // Saved as "dorvik" in the same folder that TForm1 is opened over below.
    dorvik::saveSettingsFile(ini, slozka + "dorvik");
    // The logs as the runner and the service write them: their own line layouts and messages.
    const dorvik::DateTime rano{2026, 12, 11, 8, 10, 0}, vecer{2026, 12, 11, 22, 30, 0};
    // Adds only to the seconds field, without carrying into minutes; the offsets used here (4, 6,
    // 9, 15) stay within the minute, e.g. 8:10:00 plus 9 gives 8:10:09.
    const auto posun = [](dorvik::DateTime t, int sekundy) {
      t.second += sekundy;
      return t;
    };
    // Named from the evening time, so the third runner line names the backup of that run.
    const std::string zaloha = dorvik::cestazalohy("D:\\zalohy", dorvik::nazevzalohy("vorlak", vecer));
    const std::string radky =
        dorvik::radeklogu(posun(rano, 4), 1, "Couldn't connect to server") +
        dorvik::radeklogu(posun(rano, 9), 2,
                          "Chyba spojení na databázi, nelze se připojit k sql serveru, úlohu nelze provést.") +
        dorvik::radeklogu(posun(vecer, 15), 5,
                          "Pozor, chyba při vytváření zálohy, zkontrolujte nastavení sql serveru a dostupnost úložiště "
                          "ze serveru. Cesta: " + zaloha);
    QFile log(folder.path() + QStringLiteral("/dvlog.txt"));
    // If the log cannot be opened, it is skipped and the pictures are taken without it.
    if (log.open(QIODevice::WriteOnly)) {
      log.write(radky.data(), static_cast<qint64>(radky.size()));
      log.close();
    }
    // The service lines name the SQL server taken from the same demo settings that the runner
    // uses.
    const std::string sqlserver = dorvik::nazevserveru(dorvik::setup::test::demonastaveni(server).serverportle);
    const std::string uloha = slozka + "dvsc/../uloha";
    // Each service line names the task path with a ;n suffix: 1, 2 and 5, the same numbers as the
    // runner's lines.
    const std::string sradky = dorvik::radeklogusluzby(rano, sqlserver, uloha + ";1") +
                               dorvik::radeklogusluzby(posun(rano, 6), sqlserver, uloha + ";2") +
                               dorvik::radeklogusluzby(vecer, sqlserver, uloha + ";5");
    QFile slog(folder.path() + QStringLiteral("/dvsc/dvsc.log"));
    if (slog.open(QIODevice::WriteOnly)) {
      slog.write(sradky.data(), static_cast<qint64>(sradky.size()));
      slog.close();
    }

    dorvik::setup::test::RecordingDialogs dialogs;
    dorvik::setup::TForm1 form(slozka, dialogs);
    form.show();
    // Waits up to 60 s for the window to report ready; otherwise it throws, and the program exits
    // with 1.
    if (!QTest::qWaitFor([&] { return form.zobrazenohotovo(); }, 60000)) throw std::runtime_error("window never ready");
    // The update checks are finished once as many have been displayed as were started.
    const auto kontrolyhotove = [&] { return form.zobrazenekontroly() == form.spustenekontroly(); };
    QDir().mkpath(out);
    for (int i = 0; i < form.sapc()->count(); ++i) {
      form.sapc()->setCurrentIndex(i);
      // The short wait lets the tab's queued events run before the readiness checks.
      QTest::qWait(50);
      if (!QTest::qWaitFor(kontrolyhotove, 60000)) throw std::runtime_error("the update check never displayed");
      // A history tab loads while it is shown, so its picture waits until the model's nacita flag
      // clears.
      if (auto* historie = qobject_cast<dorvik::setup::HistorieView*>(form.sapc()->widget(i))) {
        if (!QTest::qWaitFor([&] { return !historie->model()->nacita(); }, 60000))
          throw std::runtime_error("the history never loaded");
        QTest::qWait(50);
      }
      // Numbered from 1: the first tab, with object name "x", becomes dorvik-1-x.png.
      const QString name = QStringLiteral("%1/dorvik-%2-%3.png")
                               .arg(out)
                               .arg(i + 1)
                               .arg(form.sapc()->widget(i)->objectName());
      // grab() takes the whole window, not just the current tab.
      if (!form.grab().save(name)) throw std::runtime_error("cannot write " + name.toStdString());
      std::printf("%s\n", qPrintable(name));
    }
    // Two of the dialogs: Qt's own question box (its buttons), and a grid's column chooser.
    const auto snimek = [&](QWidget& okno, int cislo, const char* jmeno) {
      okno.show();
      QTest::qWait(50);
      const QString name = QStringLiteral("%1/dorvik-%2-%3.png").arg(out).arg(cislo).arg(QLatin1String(jmeno));
      if (!okno.grab().save(name)) throw std::runtime_error("cannot write " + name.toStdString());
      std::printf("%s\n", qPrintable(name));
      okno.close();
    };
    QMessageBox otazka(QMessageBox::Question, QStringLiteral("Otázka"), QStringLiteral("Opravdu vymazat log?"),
                       QMessageBox::Yes | QMessageBox::No, &form);
    // The dialog numbers continue after the tabs: with 7 tabs, the pictures are
    // dorvik-8-otazka.png and dorvik-9-vyber-sloupcu.png.
    snimek(otazka, form.sapc()->count() + 1, "otazka");
    form.sapc()->setCurrentIndex(2);
    dorvik::setup::ColumnChooser sloupce(*form.zarizeni()->grid(), dialogs);
    snimek(sloupce, form.sapc()->count() + 2, "vyber-sloupcu");
    // Boxes go to stderr, so stdout lists only the written file names.
    for (const auto& box : dialogs.boxes) std::fprintf(stderr, "box: %s: %s\n", qPrintable(box.caption), qPrintable(box.text));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dorvik_screenshots: %s\n", e.what());
    return 1;
  }
  return 0;
}
