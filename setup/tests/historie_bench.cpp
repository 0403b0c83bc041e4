// historie_bench: the history tab over an empty table and over 100,000 rows: time to the first painted page,
// the memory the tab takes, the later pages, and the task lists' last-run summary.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "core/settings_file.h"
#include "setup/editor_uloh.h"
#include "setup/historie_model.h"
#include "setup/historie_view.h"
#include "setup/tests/demo_data.h"
#include "setup/tests/recording_dialogs.h"
#include "setup/tform1.h"
#include "setup/ulohy_model.h"
#include "setup/vzhled.h"

namespace {

// Converts a steady_clock span to fractional milliseconds.
double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A line of /proc/self/status in MB ("VmRSS", "VmHWM").
double megabytes(const std::string& key) {
  // Lines look like "VmRSS:   12345 kB"; stod skips the spaces and stops at " kB", and dividing kB
  // by 1024 gives MB.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  }
  // Returns 0 when the file or the key is absent, so the memory figures read as zero there.
  return 0;
}

void measure(int rows) {
  dorvik::test::StandinServer server;
  // naplndemo brings 90 history rows; deleting them leaves the table holding exactly `rows`.
  dorvik::setup::test::naplndemo(server);  // brings 90 rows
  dorvik::test::runScript(server, "vorlak", "delete from historieagent");
  const auto fillStart = std::chrono::steady_clock::now();
  dorvik::setup::test::pridejhistorii(server, rows);
  const auto filled = std::chrono::steady_clock::now();
  QTemporaryDir folder;
  QDir(folder.path()).mkpath(QStringLiteral("dvsc"));
  const std::string slozka = folder.path().toStdString() + "/";
  dorvik::IniDocument ini;
  dorvik::zapisnastaveni(ini, dorvik::setup::test::demonastaveni(server));
  dorvik::saveSettingsFile(ini, slozka + "dorvik");

  dorvik::setup::test::RecordingDialogs dialogs;
  dorvik::setup::TForm1 form(slozka, dialogs);
  form.show();
  if (!QTest::qWaitFor([&] { return form.zobrazenohotovo(); }, 60000)) throw std::runtime_error("window never ready");
  QApplication::processEvents();
  // Only the synchronous open() of the order list's model is timed here, after the window reports
  // it is ready.
  const auto summaryStart = std::chrono::steady_clock::now();
  form.zakazky()->model()->open();
  const auto summaryEnd = std::chrono::steady_clock::now();

  // The baseline is taken before the history tab is chosen, so every later figure is the growth
  // caused by the tab.
  const double before = megabytes("VmRSS");
  dorvik::setup::HistorieView& h = *form.historie();
  const auto start = std::chrono::steady_clock::now();
  form.sapc()->setCurrentIndex(form.sapc()->indexOf(&h));
  // repaint() paints synchronously, so the painted time includes drawing the first page and not
  // only loading it.
  if (!QTest::qWaitFor([&] { return !h.model()->nacita(); }, 60000)) throw std::runtime_error("no first page");
  h.grid()->viewport()->repaint();
  const auto painted = std::chrono::steady_clock::now();
  const double afterFirst = megabytes("VmRSS");

  double longestPage = 0;
  // Measures at most five further pages and stops early once the model reports vse().
  for (int page = 0; page < 5 && !h.model()->vse(); ++page) {
    const auto t0 = std::chrono::steady_clock::now();
    h.grid()->scrollToBottom();
    // The 100 ms wait ends early only when nothing more can be fetched; when more remains it runs
    // out and the 60 s wait for the load follows, so a page's time can include up to that 100 ms.
    if (!QTest::qWaitFor([&] { return !h.model()->nacita() && !h.model()->canFetchMore({}); }, 100) &&
        !QTest::qWaitFor([&] { return !h.model()->nacita(); }, 60000)) {
      throw std::runtime_error("no next page");
    }
    h.grid()->viewport()->repaint();
    longestPage = std::max(longestPage, ms(std::chrono::steady_clock::now() - t0));
  }
  const double afterScroll = megabytes("VmRSS");
  // VmHWM is the peak of the whole process, so it also covers the measure(0) run made first.
  std::printf("%7d history rows (filled in %.1f s): first page painted %.0f ms after the tab was chosen; "
              "memory +%.1f MB for the first page, +%.1f MB after scrolling to %d rows; slowest further page %.0f ms; "
              "order list with its last-run summary %.0f ms; peak memory of the process %.1f MB\n",
              rows, ms(filled - fillStart) / 1000, ms(painted - start), afterFirst - before, afterScroll - before,
              h.model()->rowCount(), longestPage, ms(summaryEnd - summaryStart), megabytes("VmHWM"));
}

}  // namespace

int main(int argc, char** argv) {
  // Each variable is set only when empty, so a caller's value wins; offscreen lets the bench run
  // without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("DORVIK_UPDATE_SERVER")) qputenv("DORVIK_UPDATE_SERVER", "http://127.0.0.1:9");
  QApplication app(argc, argv);
  dorvik::setup::pouzijvzhled(app);
  // A non-numeric argument gives 0 rows through atoi.
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  try {
    measure(0);
    measure(rows);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "historie_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
