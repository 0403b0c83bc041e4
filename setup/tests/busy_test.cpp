// Tests of the window's long operations against peers that never answer: the window goes on, says what runs, and cancels.
#include <memory>
#include <optional>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "core/mail/smtp_peer_test_support.h"
#include "setup/background_task.h"
#include "setup/busy_panel.h"
#include "setup/log_view.h"
#include "setup/tests/silent_listener.h"
#include "setup/tests/window_fixture.h"
#include "setup/vzhled.h"

using namespace dorvik;
using namespace dorvik::setup;
using namespace dorvik::setup::test;

namespace {

void klikni(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

// Peers that take connections and never answer: a database server and a mail server.
struct TichePeery {
  SilentListener databaze;
  std::optional<dorvik::test::SmtpPeer> posta{[] {
    dorvik::test::PeerOptions o;
    o.silent = true;
    return o;
  }()};

  void zastav() {
    databaze.stop();
    posta.reset();
  }
};

// A window whose settings point at the silent peers; nothing connects at start (no password yet).
void pripravokno(Okno& o, const TichePeery& p) {
  Nastaveni n;
  n.serverportle = "127.0.0.1," + std::to_string(p.databaze.port());
  n.jmenole = "sa";
  n.databazecb = "vorlak";
  n.smtpjmenole = "servis";
  n.smtpheslole = "heslo";
  n.smtpfromle = "servis@dilna.cz";
  n.smtpserverle = "127.0.0.1";
  n.smtpportle = std::to_string(p.posta->tlsPort());
  o.zapisnastaveni(n);
  o.otevri();
  o.najdi<QLineEdit>("heslole")->setText(QStringLiteral("heslo"));
  // Focus changes are reported only in the active window.
  o.form().activateWindow();
  if (!QTest::qWaitForWindowActive(&o.form())) qFatal("the window never became active");
}

// Starts one of the long operations the way the user does.
void spust(Okno& o, const QByteArray& akce) {
  if (akce == "testdbb") {
    klikni(o.najdi<QPushButton>("testdbb"));
  } else if (akce == "databazecb") {
    // The focus enters the emptied box from another field.
    o.najdi<QLineEdit>("jmenole")->setFocus();
    auto* databazecb = o.najdi<QComboBox>("databazecb");
    databazecb->setEditText(QString());
    databazecb->setFocus();
  } else {
    o.dialogs.inputAnswers = {QStringLiteral("jana@dilna.cz")};
    klikni(o.najdi<QPushButton>("testemailb"));
  }
}

// Once every worker thread has ended, whatever they posted has been handled.
bool vlaknaskoncila() {
  if (!QTest::qWaitFor([] { return BackgroundTask::threadsAlive() == 0; }, 30000)) return false;
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  return true;
}

}  // namespace

class BusyTest : public QObject {
  Q_OBJECT

 private slots:
  void silentServerLeavesTheWindowWorkingUntilCancelled_data() {
    QTest::addColumn<QByteArray>("akce");
    QTest::addColumn<QByteArray>("panel");
    QTest::addColumn<QString>("popis");
    QTest::newRow("test spojení") << QByteArray("testdbb") << QByteArray("prubehspojeni")
                                  << QStringLiteral("zkouším spojení s databází…");
    QTest::newRow("seznam databází") << QByteArray("databazecb") << QByteArray("prubehspojeni")
                                     << QStringLiteral("načítám seznam databází…");
    QTest::newRow("test email") << QByteArray("testemailb") << QByteArray("prubehemailu")
                                << QStringLiteral("odesílám zkušební email…");
  }
  void silentServerLeavesTheWindowWorkingUntilCancelled() {
    QFETCH(QByteArray, akce);
    QFETCH(QByteArray, panel);
    QFETCH(QString, popis);
    TichePeery peery;
    Okno o;
    pripravokno(o, peery);
    int tiky = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++tiky; });
    timer.start(10);

    spust(o, akce);
    // The handler has returned while the attempt still runs, and says what it does.
    // (The list is fetched once the focus change has been handled.)
    BusyPanel* prubeh = nullptr;
    QTRY_VERIFY((prubeh = o.form().findChild<BusyPanel*>(QString::fromLatin1(panel))) && prubeh->running());
    QCOMPARE(prubeh->text(), popis);
    QVERIFY(prubeh->isVisible());
    QCOMPARE(prubeh->findChild<QLabel*>(QStringLiteral("text"))->text(), popis);
    // The window goes on: its timers fire, typing reaches the fields, the tabs change.
    QTRY_VERIFY(tiky >= 5);
    auto* osobale = o.najdi<QLineEdit>("osobale");
    osobale->setFocus();
    napis(osobale, QStringLiteral("Dílna"));
    QCOMPARE(osobale->text(), QStringLiteral("Dílna"));
    o.form().sapc()->setCurrentIndex(5);
    o.form().sapc()->setCurrentIndex(0);
    QVERIFY(prubeh->running());

    klikni(prubeh->findChild<QPushButton*>(QStringLiteral("zrusitb")));
    QVERIFY(!prubeh->running());
    QVERIFY(!prubeh->isVisible());
    QVERIFY(prubeh->text().isEmpty());
    QVERIFY(!o.form().con().isOpen());

    // The abandoned attempt ends when its server goes away; its outcome is dropped.
    peery.zastav();
    QVERIFY(vlaknaskoncila());
    QVERIFY2(o.dialogs.boxes.empty(), qPrintable(o.dialogs.texts().join(QLatin1Char('\n'))));
    QVERIFY(o.form().logre()->toPlainText().isEmpty());
  }

  void attemptThatIsNotCancelledIsReportedWhenItEnds() {
    TichePeery peery;
    Okno o;
    pripravokno(o, peery);
    klikni(o.najdi<QPushButton>("testdbb"));
    o.dialogs.inputAnswers = {QStringLiteral("jana@dilna.cz")};
    klikni(o.najdi<QPushButton>("testemailb"));
    auto* spojeni = o.form().findChild<BusyPanel*>(QStringLiteral("prubehspojeni"));
    auto* email = o.form().findChild<BusyPanel*>(QStringLiteral("prubehemailu"));
    QVERIFY(spojeni && spojeni->running() && email && email->running());
    // The servers go away: both attempts fail at once and say so, each in its own words.
    peery.zastav();
    QTRY_VERIFY_WITH_TIMEOUT(!spojeni->running() && !email->running(), 30000);
    QCOMPARE(o.dialogs.boxes.size(), std::size_t{2});
    QStringList texty = o.dialogs.texts();
    QVERIFY2(texty.filter(QStringLiteral("DatabaseError: ")).size() == 1, qPrintable(texty.join(QLatin1Char('\n'))));
    QVERIFY2(texty.filter(QStringLiteral("Zkušební email na jana@dilna.cz přes server 127.0.0.1:")).size() == 1,
             qPrintable(texty.join(QLatin1Char('\n'))));
    QVERIFY(o.form().logre()->toPlainText().contains(QStringLiteral(" chyba: DatabaseError, ")));
    QVERIFY(!spojeni->isVisible() && !email->isVisible());
  }

  void newAttemptReplacesTheRunningOne() {
    TichePeery peery;
    Okno o;
    pripravokno(o, peery);
    klikni(o.najdi<QPushButton>("testdbb"));
    auto* spojeni = o.form().findChild<BusyPanel*>(QStringLiteral("prubehspojeni"));
    QVERIFY(spojeni && spojeni->running());
    // The list, asked for while the test runs, takes over: only its outcome is reported.
    spust(o, "databazecb");
    QTRY_COMPARE(spojeni->text(), QStringLiteral("načítám seznam databází…"));
    peery.zastav();
    QVERIFY(vlaknaskoncila());
    QCOMPARE(o.dialogs.boxes.size(), std::size_t{1});
    QCOMPARE(o.form().logre()->toPlainText().count(QStringLiteral(" chyba: ")), 1);
  }

  void startupAttemptTakesOnlyTheCancelClick() {
    TichePeery peery;
    Okno o;
    Nastaveni n;
    n.serverportle = "127.0.0.1," + std::to_string(peery.databaze.port());
    n.jmenole = "sa";
    n.heslole = "heslo";
    n.databazecb = "vorlak";
    o.zapisnastaveni(n);
    // While the window waits for the server at start, the user clicks "test email", then cancel.
    QString videno;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* prubeh = w->findChild<BusyPanel*>(QStringLiteral("prubehspojeni"));
        if (!prubeh || !prubeh->running()) continue;
        timer.stop();
        videno = prubeh->text();
        klikni(w->findChild<QPushButton*>(QStringLiteral("testemailb")));
        klikni(prubeh->findChild<QPushButton*>(QStringLiteral("zrusitb")));
      }
    });
    timer.start(10);
    TForm1& f = o.otevri();
    QCOMPARE(videno, QStringLiteral("připojuji se k databázi…"));
    // The other click was swallowed; the cancel ended the wait without a report, nothing connected.
    QVERIFY(o.dialogs.inputs.empty());
    QVERIFY(o.dialogs.boxes.empty());
    QVERIFY(!f.con().isOpen());
    QCOMPARE(f.sapc()->currentIndex(), 0);
    peery.zastav();
    QVERIFY(vlaknaskoncila());
    QVERIFY(o.dialogs.boxes.empty());
    QVERIFY(f.logre()->toPlainText().isEmpty());
  }

  void closingTheWindowWhileAttemptsRun_data() {
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("closed") << false;
    QTest::newRow("closed and destroyed") << true;
  }
  void closingTheWindowWhileAttemptsRun() {
    QFETCH(bool, destroyed);
    TichePeery peery;
    Okno o;
    pripravokno(o, peery);
    klikni(o.najdi<QPushButton>("testdbb"));
    o.dialogs.inputAnswers = {QStringLiteral("jana@dilna.cz")};
    klikni(o.najdi<QPushButton>("testemailb"));
    QVERIFY(BackgroundTask::threadsAlive() >= 2);
    if (destroyed)
      o.zavri();
    else
      o.form().close();
    // The settings were saved on closing as always.
    QCOMPARE(o.prectinastaveni().heslole, std::string("heslo"));
    // The attempts end after the window has gone; they report nothing and touch nothing of it
    // (the sanitizer build would say).
    peery.zastav();
    QVERIFY(vlaknaskoncila());
    QVERIFY2(o.dialogs.boxes.empty(), qPrintable(o.dialogs.texts().join(QLatin1Char('\n'))));
    if (!destroyed) QVERIFY(o.form().logre()->toPlainText().isEmpty());
  }
};

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  pouzijvzhled(app);
  BusyTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "busy_test.moc"
