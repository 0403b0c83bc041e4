// dorvik_busy_bench: against servers that never answer, how soon the window's handlers return, how long its event loop
// ever pauses while an attempt runs, how soon a cancel takes effect and how soon an abandoned worker ends.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/mail/smtp_peer_test_support.h"
#include "setup/background_task.h"
#include "setup/busy_panel.h"
#include "setup/tests/silent_listener.h"
#include "setup/tests/window_fixture.h"
#include "setup/vzhled.h"

using namespace dorvik::setup;
using Clock = std::chrono::steady_clock;

namespace {

// Converts a steady-clock duration to fractional milliseconds, so 1,500,000 ns reads as 1.5.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One attempt: click, watch the event loop for a second, cancel, stop the server, wait for the worker.
void zmer(const char* nazev, const char* tlacitko, const char* panel) {
  test::SilentListener databaze;
  // The mail peer is held in an optional so that posta.reset() below can end it at the same moment
  // the database listener stops, and the worker's end is timed from there.
  std::optional<dorvik::test::SmtpPeer> posta{[] {
    dorvik::test::PeerOptions o;
    o.silent = true;
    return o;
  }()};
  test::Okno o;
  dorvik::Nastaveni n;
  n.serverportle = "127.0.0.1," + std::to_string(databaze.port());
  n.jmenole = "sa";
  n.databazecb = "vorlak";
  n.smtpjmenole = "servis";
  n.smtpheslole = "heslo";
  n.smtpfromle = "servis@dilna.cz";
  n.smtpserverle = "127.0.0.1";
  n.smtpportle = std::to_string(posta->tlsPort());
  o.zapisnastaveni(n);
  o.otevri();
  o.najdi<QLineEdit>("heslole")->setText(QStringLiteral("heslo"));
  // The queued answer is the address the email test asks for, so the recorded dialog answers
  // without a click; the database button never asks and leaves it unused.
  o.dialogs.inputAnswers = {QStringLiteral("jana@dilna.cz")};

  const auto pred = Clock::now();
  QTest::mouseClick(o.najdi<QPushButton>(tlacitko), Qt::LeftButton);
  // The time from pred to vraceno is how long the click handler kept the event loop before
  // returning.
  const auto vraceno = Clock::now();

  Clock::duration nejdelsi{};
  auto posledni = Clock::now();
  // A 5 ms timer keeps the largest gap between its own timeouts: ticks at 0, 5, 10 and 32 ms give
  // a longest pause of 22 ms, which means the loop was blocked for about 17 ms beyond the
  // interval.
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    const auto ted = Clock::now();
    nejdelsi = std::max(nejdelsi, ted - posledni);
    posledni = ted;
  });
  timer.start(5);
  QTest::qWait(1000);
  timer.stop();

  auto* prubeh = o.form().findChild<BusyPanel*>(QString::fromLatin1(panel));
  // Records whether the attempt was still running after the one-second watch.
  const bool bezel = prubeh && prubeh->running();
  const auto zrusit = Clock::now();
  QTest::mouseClick(prubeh->cancelButton(), Qt::LeftButton);
  const auto zruseno = Clock::now();
  const bool skryto = !prubeh->isVisible();

  const auto stop = Clock::now();
  databaze.stop();
  posta.reset();
  // Waits up to 60 s for every BackgroundTask thread to end, timed from the moment both servers
  // went away.
  const bool konec = QTest::qWaitFor([] { return BackgroundTask::threadsAlive() == 0; }, 60000);
  const auto skoncilo = Clock::now();
  if (!konec) throw std::runtime_error("the abandoned worker never ended");

  std::printf("%s: handler returned after %.1f ms (attempt still running: %s); longest event-loop pause while it ran "
              "%.1f ms (5 ms timer); cancel to panel hidden %.1f ms (hidden: %s); abandoned worker ended %.0f ms after "
              "its server went away\n",
              nazev, ms(vraceno - pred), bezel ? "yes" : "no", ms(nejdelsi), ms(zruseno - zrusit),
              skryto ? "yes" : "no", ms(skoncilo - stop));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("DORVIK_UPDATE_SERVER")) qputenv("DORVIK_UPDATE_SERVER", "http://127.0.0.1:9");
  QApplication app(argc, argv);
  pouzijvzhled(app);
  try {
    // Three rounds of both buttons, so the spread between runs of the same attempt shows up in the
    // output.
    for (int run = 1; run <= 3; ++run) {
      std::printf("run %d\n", run);
      zmer("  test spojení", "testdbb", "prubehspojeni");
      zmer("  test email", "testemailb", "prubehemailu");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dorvik_busy_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
