// Tests of the setup tool's window that need no database: frame, settings file, layout store, logs, local editor rules.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include "setup/akceleratory.h"
#include "setup/editor_uloh.h"
#include "setup/folder_dialog.h"
#include "setup/log_view.h"
#include "setup/tests/window_fixture.h"
#include "setup/tvybratuf.h"
#include "setup/ulohy_grid.h"
#include "setup/ulohy_model.h"
#include "setup/vzhled.h"

using namespace dorvik;
using namespace dorvik::setup;
using namespace dorvik::setup::test;

namespace {

// A server address where nothing listens: every attempt is refused at once.
const QString kNedostupny = QStringLiteral("127.0.0.1,1");

// Settings aimed at kNedostupny with a user, a non-empty password and a database name, so opening
// the window does try to connect and fails. Tests that must not connect clear heslole afterwards.
Nastaveni nedostupnanastaveni() {
  Nastaveni n;
  n.serverportle = kNedostupny.toStdString();
  n.jmenole = "sa";
  n.heslole = "heslo";
  n.databazecb = "vorlak";
  return n;
}

// A real mouse press and release on the button, so its clicked signal fires the way a user's click
// would.
void klikni(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

// Replaces the whole content through key events: select all, Delete, then type the new text with
// napis. The field's own editing handlers therefore see the change, unlike with setText.
void prepis(QLineEdit* e, const QString& text) {
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  napis(e, text);
}

}  // namespace

// QTest::qExec runs the private slots in the order they are declared. A slot with a _data twin
// runs once per row of that table, and each test builds its own Okno.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Checks the window title, the caption of each of the nine tabs in order, that the first tab is
  // current, that both password fields hide their input, and the captions of two service buttons.
  void frameAndTabs() {
    Okno o;
    TForm1& f = o.otevri();
    QCOMPARE(f.windowTitle(), QStringLiteral("Dorvik setup"));
    const QStringList expected{QStringLiteral("nastavení"),          QStringLiteral("zakázky"),
                               QStringLiteral("zařízení"),           QStringLiteral("zálohování databáze"),
                               QStringLiteral("služba Dorvik"),      QStringLiteral("log agent"),
                               QStringLiteral("log služba"),         QStringLiteral("o programu"),
                               QStringLiteral("historie")};
    QStringList captions;
    // Accelerator markers are stripped with bezakceleratoru before comparing, so the test does not
    // depend on which letter carries the shortcut.
    for (int i = 0; i < f.sapc()->count(); ++i) captions << bezakceleratoru(f.sapc()->tabText(i));
    QCOMPARE(captions, expected);
    QCOMPARE(f.sapc()->currentIndex(), 0);
    QCOMPARE(o.najdi<QLineEdit>("heslole")->echoMode(), QLineEdit::Password);
    QCOMPARE(o.najdi<QLineEdit>("smtpheslole")->echoMode(), QLineEdit::Password);
    QCOMPARE(bezakceleratoru(o.najdi<QPushButton>("startb")->text()), QStringLiteral("start"));
    QCOMPARE(bezakceleratoru(o.najdi<QPushButton>("instalovatb")->text()), QStringLiteral("instalovat"));
  }

  // With no settings file the fields show their defaults: localhost,1433, user sa and 60 in
  // dvscse.
  void defaultsWithoutSettingsFile() {
    Okno o;
    o.otevri();
    QCOMPARE(o.najdi<QLineEdit>("serverportle")->text(), QStringLiteral("localhost,1433"));
    QCOMPARE(o.najdi<QLineEdit>("jmenole")->text(), QStringLiteral("sa"));
    QCOMPARE(o.najdi<QSpinBox>("dvscse")->value(), 60);
    // Nothing was connected: the password is empty.
    QVERIFY(o.dialogs.boxes.empty());
    QVERIFY(o.form().logre()->toPlainText().isEmpty());
    o.zavri();
    // Closing writes the file even though nothing changed and nothing ever connected.
    QCOMPARE(o.prectinastaveni(), Nastaveni{});
    // Comparing with the defaults alone could not tell a written default file from no file, so the
    // file named dorvik must also exist in the folder.
    QVERIFY(QFile::exists(o.cesta(QStringLiteral("dorvik"))));
  }

  // Each row names a field by its object name and the text to type. The server row has outer
  // blanks to test trimming, the password an inner blank, and the sender name Czech letters.
  void typedSettingsAreSavedUntrimmed_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("typed");
    QTest::newRow("server") << QByteArray("serverportle") << QStringLiteral(" srv , 1450 ");
    QTest::newRow("password with blanks") << QByteArray("heslole") << QStringLiteral("tajné heslo");
    QTest::newRow("sender name") << QByteArray("osobale") << QStringLiteral("Servis Žluťoučký");
    QTest::newRow("smtp port") << QByteArray("smtpportle") << QStringLiteral("2525");
    QTest::newRow("subject") << QByteArray("subjektle") << QStringLiteral("Zkouška");
  }
  // Types the text, closes the window, then reads the file directly with loadSettingsFile. The
  // default "?" makes a missing key fail the comparison visibly. For example, " srv , 1450 " is
  // expected back as "srv , 1450".
  void typedSettingsAreSavedUntrimmed() {
    QFETCH(QByteArray, field);
    QFETCH(QString, typed);
    Okno o;
    o.otevri();
    prepis(o.najdi<QLineEdit>(field.constData()), typed);
    o.zavri();
    IniDocument ini;
    QVERIFY(loadSettingsFile(ini, o.slozka() + "dorvik"));
    // Only the server and the password are looked for in the con section; every other row's field
    // is in mail.
    const std::string section = field == "serverportle" || field == "heslole" ? "con" : "mail";
    // Leading and trailing blanks are lost on reading back (by the file's rules); the inner text is kept.
    QCOMPARE(QString::fromStdString(ini.readString(section, field.toStdString(), "?")), typed.trimmed());
  }

  // The settings are written before opening. After closing, the file must equal n field for field,
  // so values the user never touched, such as chatusercb, go through load and save unchanged.
  void settingsLoadIntoFieldsAndDvscse() {
    Okno o;
    Nastaveni n;
    n.serverportle = "db.local,1500";
    n.jmenole = "admin";
    n.osobale = "Dílna";
    n.smtpportle = "465";
    n.chatusercb = "novak";
    n.dvscse = 120;
    o.zapisnastaveni(n);
    o.otevri();
    QCOMPARE(o.najdi<QLineEdit>("serverportle")->text(), QStringLiteral("db.local,1500"));
    QCOMPARE(o.najdi<QLineEdit>("osobale")->text(), QStringLiteral("Dílna"));
    QCOMPARE(o.najdi<QComboBox>("chatusercb")->currentText(), QStringLiteral("novak"));
    QCOMPARE(o.najdi<QSpinBox>("dvscse")->value(), 120);
    o.zavri();
    QCOMPARE(o.prectinastaveni(), n);
  }

  // Without a password, opening shows no box, writes no log line, leaves the connection closed and
  // loads no rows into the orders grid.
  void startWithoutPasswordConnectsNothing() {
    Okno o;
    Nastaveni n = nedostupnanastaveni();
    n.heslole.clear();
    o.zapisnastaveni(n);
    TForm1& f = o.otevri();
    QVERIFY(o.dialogs.boxes.empty());
    QVERIFY(f.logre()->toPlainText().isEmpty());
    QVERIFY(!f.con().isOpen());
    QCOMPARE(f.zakazky()->model()->rowCount(), 0);
  }

  // With a password but nothing listening: exactly one box, captioned chyba with icon Chyba, whose
  // text starts with the error's type name. The same failure is also logged with the host from the
  // server field.
  void startWithUnreachableServerReportsAndLogs() {
    Okno o;
    o.zapisnastaveni(nedostupnanastaveni());
    o.zapissoubor(QStringLiteral("dvgrid.ini"), "[Form1]\r\n");
    TForm1& f = o.otevri();
    QCOMPARE(o.dialogs.boxes.size(), std::size_t{1});
    QCOMPARE(o.dialogs.boxes[0].caption, QStringLiteral("chyba"));
    QVERIFY2(o.dialogs.boxes[0].text.startsWith(QStringLiteral("DatabaseError: ")), qPrintable(o.dialogs.boxes[0].text));
    QCOMPARE(o.dialogs.boxes[0].ikona, Ikona::Chyba);
    const QString line = f.logre()->toPlainText();
    QVERIFY2(line.contains(QStringLiteral(": 127.0.0.1 chyba: DatabaseError, ")), qPrintable(line));
    QCOMPARE(f.sapc()->currentIndex(), 0);
    // Showing "log agent" while dvlog.txt is missing writes the collected line into a new file,
    // ended like the runner's lines, so that the runner's next line starts on a line of its own.
    f.sapc()->setCurrentIndex(5);
    QCOMPARE(o.prectisoubor(QStringLiteral("dvlog.txt")),
             QByteArray("\xEF\xBB\xBF") + QString(line).replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toUtf8() + "\r\n");
  }

  // "srv," has a comma but no port number. The connection test then ends in the box captioned
  // dorvik with the integer-conversion message, and, unlike a refused connection, nothing is
  // logged.
  void portThatIsNoNumberReachesTheDefaultErrorBox() {
    Okno o;
    o.otevri();
    prepis(o.najdi<QLineEdit>("serverportle"), QStringLiteral("srv,"));
    klikni(o.najdi<QPushButton>("testdbb"));
    QCOMPARE(o.dialogs.boxes.size(), std::size_t{1});
    QCOMPARE(o.dialogs.boxes[0].caption, QStringLiteral("dorvik"));
    QVERIFY2(o.dialogs.boxes[0].text.contains(QStringLiteral("not a valid integer value")),
             qPrintable(o.dialogs.boxes[0].text));
    QVERIFY(o.form().logre()->toPlainText().isEmpty());
  }

  // Focusing the database box while it holds a name fetches nothing. Once its text is cleared,
  // focusing it again does try to fetch the list, and the refused connection is reported.
  void databaseBoxEntryWithTextConnectsNothing() {
    Okno o;
    Nastaveni n = nedostupnanastaveni();
    n.heslole.clear();  // no connection at start
    o.zapisnastaveni(n);
    o.otevri();
    prepis(o.najdi<QLineEdit>("heslole"), QStringLiteral("x"));
    auto* databazecb = o.najdi<QComboBox>("databazecb");
    databazecb->setFocus();
    // Gives queued focus handlers time to run before asserting that no box appeared.
    QTest::qWait(50);
    QVERIFY(o.dialogs.boxes.empty());
    // Cleared and entered again: the list is fetched (here the attempt fails and says so).
    o.najdi<QLineEdit>("serverportle")->setFocus();
    databazecb->setEditText(QString());
    databazecb->setFocus();
    // qWaitFor keeps the event loop running until a box is recorded, with 30000 ms as an upper
    // bound only.
    QVERIFY(QTest::qWaitFor([&] { return !o.dialogs.boxes.empty(); }, 30000));
    QVERIFY(o.dialogs.boxes[0].text.startsWith(QStringLiteral("DatabaseError: ")));
  }

  // With both the password and the database name empty, focusing the box shows nothing. The test
  // button still tries to connect and reports the error. QTRY_COMPARE waits up to its default of
  // five seconds.
  void emptyPasswordStopsTheListButNotTheTest() {
    Okno o;
    Nastaveni n = nedostupnanastaveni();
    n.heslole.clear();
    n.databazecb.clear();
    o.zapisnastaveni(n);
    o.otevri();
    o.najdi<QComboBox>("databazecb")->setFocus();
    QTest::qWait(50);
    QVERIFY(o.dialogs.boxes.empty());
    klikni(o.najdi<QPushButton>("testdbb"));
    QTRY_COMPARE(o.dialogs.boxes.size(), std::size_t{1});
    QVERIFY(o.dialogs.boxes[0].text.startsWith(QStringLiteral("DatabaseError: ")));
  }

  // Rows: login missing, a sender address the row calls invalid, and everything filled in. Only
  // the last row expects no complaint.
  void mailTestChecksFieldsThenAsks_data() {
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("complaint");
    QTest::newRow("login missing") << QString() << QStringLiteral("servis@dilna.cz") << true;
    QTest::newRow("sender address invalid") << QStringLiteral("servis") << QStringLiteral("servis@cz") << true;
    QTest::newRow("all filled in") << QStringLiteral("servis") << QStringLiteral("servis@dilna.cz") << false;
  }
  void mailTestChecksFieldsThenAsks() {
    QFETCH(QString, login);
    QFETCH(QString, from);
    QFETCH(bool, complaint);
    Okno o;
    o.otevri();
    prepis(o.najdi<QLineEdit>("smtpjmenole"), login);
    prepis(o.najdi<QLineEdit>("smtpheslole"), QStringLiteral("pw"));
    prepis(o.najdi<QLineEdit>("smtpserverle"), QStringLiteral("127.0.0.1"));
    prepis(o.najdi<QLineEdit>("smtpportle"), QStringLiteral("1"));
    prepis(o.najdi<QLineEdit>("smtpfromle"), from);
    // Cancelled, then an address that fails the check: neither sends nor says anything.
    o.dialogs.inputAnswers = {std::nullopt, QStringLiteral("nikdo@x")};
    for (int i = 0; i < 2; ++i) klikni(o.najdi<QPushButton>("testemailb"));
    // In every row both clicks reach the input dialog, captioned zadejte cílový email, and its
    // initial text is "|".
    QCOMPARE(o.dialogs.inputs.size(), std::size_t{2});
    QCOMPARE(o.dialogs.inputs[0].caption, QStringLiteral("zadejte cílový email"));
    QCOMPARE(o.dialogs.inputs[0].text, QStringLiteral("|"));
    // When a field is missing or invalid, each of the two clicks adds the same complaint box.
    // Otherwise no box at all is shown.
    const QStringList expected = complaint ? QStringList(2, QStringLiteral("Nejsou vyplněny potřebné údaje.")) : QStringList();
    QCOMPARE(o.dialogs.texts(), expected);
  }

  // Each row gives an editor tab's object name, the prefix of its child widgets' names, its time
  // edit's name and the default time that edit shows.
  void editorsStartInAddingState_data() {
    QTest::addColumn<QByteArray>("tab");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("time");
    QTest::addColumn<QString>("expectedTime");
    QTest::newRow("orders") << QByteArray("zakazkyts") << QByteArray("zak") << QByteArray("zaktp") << QStringLiteral("0:10");
    QTest::newRow("devices") << QByteArray("zarizenits") << QByteArray("zar") << QByteArray("zartp") << QStringLiteral("0:20");
    QTest::newRow("backups") << QByteArray("zalohovanits") << QByteArray("zal") << QByteArray("zalohadbtp") << QStringLiteral("0:30");
  }
  // A fresh editor is in adding state: id label 0, the add button captioned přidat, the cancel
  // button hidden, all three check boxes ticked, and its one date edit 365 days after today.
  void editorsStartInAddingState() {
    QFETCH(QByteArray, tab);
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, time);
    QFETCH(QString, expectedTime);
    Okno o;
    o.otevri();
    auto* editor = o.najdi<EditorUloh>(tab.constData());
    QCOMPARE(editor->findChild<QTimeEdit*>(QString::fromLatin1(time))->text(), expectedTime);
    // Child names are the prefix plus a suffix, e.g. "zak" + "idl" gives zakidl.
    QCOMPARE(editor->findChild<QLabel*>(QString::fromLatin1(prefix + "idl"))->text(), QStringLiteral("0"));
    QCOMPARE(bezakceleratoru(editor->findChild<QPushButton*>(QString::fromLatin1(prefix + "pridatb"))->text()), QStringLiteral("přidat"));
    QVERIFY(editor->findChild<QPushButton*>(QString::fromLatin1(prefix + "zrusitb"))->isHidden());
    const auto boxes = editor->findChildren<QCheckBox*>();
    QCOMPARE(boxes.size(), 3);
    for (const QCheckBox* b : boxes) QVERIFY2(b->isChecked(), qPrintable(b->objectName()));
    const auto dates = editor->findChildren<QDateEdit*>();
    QCOMPARE(dates.size(), 1);
    QCOMPARE(dates[0]->date(), QDate::currentDate().addDays(365));
  }

  // Server switched to the refusing address, orders tab shown, a message with two blanks on each
  // side typed, then přidat. Two boxes result: the database error, then the refusal to add the
  // task.
  void saveWithoutReachableDatabaseStops() {
    Okno o;
    o.otevri();
    prepis(o.najdi<QLineEdit>("serverportle"), kNedostupny);
    o.form().sapc()->setCurrentIndex(1);
    auto* memo = o.najdi<QPlainTextEdit>("zpravazakm");
    memo->setFocus();
    napis(memo, QStringLiteral("  Zakázka [cislozakazky]  "));
    klikni(o.najdi<QPushButton>("zakpridatb"));
    const QStringList texts = o.dialogs.texts();
    QCOMPARE(texts.size(), 2);
    QVERIFY2(texts[0].startsWith(QStringLiteral("DatabaseError: ")), qPrintable(texts[0]));
    QCOMPARE(texts[1], QStringLiteral("Nelze přidat úlohu, připojení k databázi není dostupné."));
    // The trimming has happened; the editor keeps its content.
    QCOMPARE(memo->toPlainText(), QStringLiteral("Zakázka [cislozakazky]"));
  }

  // dvgrid.ini holds the window size and entries grid.column=position,width, where -1 as the width
  // marks a hidden column. An entry that does not parse, like cas=nonsense, is ignored. On
  // closing, all entries are written back along with a Geometry key.
  void gridLayoutIsRestoredAndStored() {
    Okno o;
    o.zapissoubor(QStringLiteral("dvgrid.ini"),
                  "[Form1]\r\nWidth=900\r\nHeight=600\r\nzarizenigrid.zprava=5,150\r\nzakazkygrid.kam=2,70\r\n"
                  "zalohovanigrid.aktivni=0,-1\r\nzakazkygrid.cas=nonsense\r\n");
    o.otevri();
    QCOMPARE(o.form().size(), QSize(900, 600));
    auto* zar = o.najdi<UlohyGrid>("zarizenigrid");
    const int zprava = static_cast<int>(Pole::zprava);
    // From "5,150": width 150, and visual position 5 in the header.
    QCOMPARE(zar->columnWidth(zprava), 150);
    QCOMPARE(zar->horizontalHeader()->visualIndex(zprava), 5);
    auto* zak = o.najdi<UlohyGrid>("zakazkygrid");
    // kam=2,70 leaves the column shown, with width 70.
    QVERIFY(!zak->isColumnHidden(static_cast<int>(Pole::kam)));
    QCOMPARE(zak->columnWidth(static_cast<int>(Pole::kam)), 70);
    // The unparsable cas entry leaves that column shown.
    QVERIFY(!zak->isColumnHidden(static_cast<int>(Pole::cas)));
    // aktivni=0,-1 hides the column.
    QVERIFY(o.najdi<UlohyGrid>("zalohovanigrid")->isColumnHidden(static_cast<int>(Pole::aktivni)));
    o.zavri();
    const QString ini = QString::fromUtf8(o.prectisoubor(QStringLiteral("dvgrid.ini")));
    // zakazkygrid.id=0,-1 appears although the file had no entry for it, so columns without an
    // entry are also written. Here id is written as hidden.
    for (const char* line : {"[Form1]", "zakazkygrid.id=0,-1", "zarizenigrid.zprava=5,150", "zakazkygrid.kam=2,70",
                             "zalohovanigrid.aktivni=0,-1", "Geometry="}) {
      QVERIFY2(ini.contains(QString::fromLatin1(line)), line);
    }
    // dni of zalohovanigrid is written as hidden; only its position is left open by the pattern.
    QVERIFY(ini.contains(QRegularExpression(QStringLiteral("zalohovanigrid\\.dni=\\d+,-1"))));
  }

  // Unticking every column in the chooser gives a warning and leaves the dialog open. Then only
  // kam and zpráva are kept. After closing, the hidden dni column is written with its position and
  // width -1.
  void columnChooserKeepsOneColumn() {
    Okno o;
    o.otevri();
    auto* grid = o.najdi<UlohyGrid>("zarizenigrid");
    // Sets each item of the sloupce list from its caption through tick, then presses okb.
    auto setTicks = [](QDialog* chooser, const std::function<Qt::CheckState(const QString&)>& tick) {
      auto* list = chooser->findChild<QListWidget*>(QStringLiteral("sloupce"));
      for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(tick(list->item(i)->text()));
      QTest::mouseClick(chooser->findChild<QPushButton*>(QStringLiteral("okb")), Qt::LeftButton);
    };
    // Everything unticked: the warning, and the chooser stays open; then only "kam" and "zpráva".
    QTimer::singleShot(0, [&] {
      auto* chooser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      QVERIFY(chooser);
      QCOMPARE(chooser->windowTitle(), QStringLiteral("Výběr sloupců"));
      setTicks(chooser, [](const QString&) { return Qt::Unchecked; });
      // Still visible after okb with nothing ticked: the warning kept the chooser from closing.
      QVERIFY(chooser->isVisible());
      setTicks(chooser, [](const QString& t) {
        return t == QStringLiteral("kam") || t == QStringLiteral("zpráva") ? Qt::Checked : Qt::Unchecked;
      });
    });
    grid->vyberSloupcu();
    QCOMPARE(o.dialogs.texts(), QStringList{QStringLiteral("Alespoň jeden sloupec musí zůstat viditelný!")});
    QCOMPARE(o.dialogs.boxes[0].ikona, Ikona::Varovani);
    // Every column other than kam and zprava must now be hidden.
    for (int c = 0; c < kPocetPoli; ++c) {
      const bool shown = c == static_cast<int>(Pole::kam) || c == static_cast<int>(Pole::zprava);
      QCOMPARE(grid->isColumnHidden(c), !shown);
    }
    o.zavri();
    QVERIFY(QString::fromUtf8(o.prectisoubor(QStringLiteral("dvgrid.ini"))).contains(QStringLiteral("zarizenigrid.dni=5,-1")));
  }

  // dvlog.txt is shown on tab 5 and dvsc/dvsc.log on tab 6. Each CR LF is shown as a single line
  // break.
  void logViewsShowTheirOwnFiles() {
    Okno o;
    o.zapissoubor(QStringLiteral("dvlog.txt"), "10.12.2026 8:10:00: runner line\r\n");
    o.zapissoubor(QStringLiteral("dvsc/dvsc.log"), "service line\r\n");
    TForm1& f = o.otevri();
    f.sapc()->setCurrentIndex(6);
    QCOMPARE(f.logsluzbare()->toPlainText(), QStringLiteral("service line\n"));
    f.sapc()->setCurrentIndex(5);
    QCOMPARE(f.logre()->toPlainText(), QStringLiteral("10.12.2026 8:10:00: runner line\n"));
    // Typed text is lost when the tab is shown again while its file exists.
    napis(f.logre(), QStringLiteral("typed"));
    // Leaving the tab and showing it again reloads the file, so the typed text is gone.
    f.sapc()->setCurrentIndex(0);
    f.sapc()->setCurrentIndex(5);
    QCOMPARE(f.logre()->toPlainText(), QStringLiteral("10.12.2026 8:10:00: runner line\n"));
  }

  // Each row pairs raw file bytes, named by their encoding in the row's label, with the text
  // expected back.
  void logDecoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF" "chyba spojen\xC3\xAD") << QStringLiteral("chyba spojení");
    QTest::newRow("UTF-8 as the runner writes it") << QByteArray("chyba spojen\xC3\xAD") << QStringLiteral("chyba spojení");
    QTest::newRow("Windows-1250") << QByteArray("chyba spojen\xED " "\x9A") << QStringLiteral("chyba spojení š");
    QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFEo\0k\0", 6) << QStringLiteral("ok");
    QTest::newRow("mark, then the runner's lines") << QByteArray("\xEF\xBB\xBF" "a\r\n\xC5\xBE\r\n") << QStringLiteral("a\nž\n");
  }
  void logDecoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    // dekodujlog keeps CR LF, so where the expected text has line breaks each \n is turned into
    // \r\n first. For example, "a\nž\n" becomes "a\r\nž\r\n", with the leading mark dropped.
    QCOMPARE(dekodujlog(bytes), shown.contains(QLatin1Char('\n')) ? QString(shown).replace(QStringLiteral("\n"), QStringLiteral("\r\n")) : shown);
  }

  // Rows: empty the runner's log or the service's log with yes, or answer no on the runner's log.
  void emptyingALog_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("yes");
    QTest::newRow("runner log, yes") << 5 << true;
    QTest::newRow("service log, yes") << 6 << true;
    QTest::newRow("runner log, no") << 5 << false;
  }
  void emptyingALog() {
    QFETCH(int, tab);
    QFETCH(bool, yes);
    Okno o;
    o.zapissoubor(QStringLiteral("dvlog.txt"), "runner\r\n");
    o.zapissoubor(QStringLiteral("dvsc/dvsc.log"), "service\r\n");
    TForm1& f = o.otevri();
    f.sapc()->setCurrentIndex(tab);
    LogView* view = tab == 5 ? f.logre() : f.logsluzbare();
    // The recorded answer to the question that follows the menu choice.
    o.dialogs.answers = {yes};
    // The pop-up menu over the view, its one item chosen.
    QTimer::singleShot(0, [] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      QVERIFY(menu);
      QCOMPARE(menu->actions().size(), 1);
      QCOMPARE(menu->actions()[0]->text(), QStringLiteral("vymazat"));
      menu->actions()[0]->trigger();
      menu->close();
    });
    // The event goes to the viewport, where a scroll area receives context menu events.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view->viewport(), &event);
    QCOMPARE(o.dialogs.boxes.size(), std::size_t{1});
    QCOMPARE(o.dialogs.boxes[0], (Box{QStringLiteral("Otázka"), QStringLiteral("Opravdu vymazat log?"), Ikona::Otazka}));
    const QByteArray runner = o.prectisoubor(QStringLiteral("dvlog.txt"));
    const QByteArray service = o.prectisoubor(QStringLiteral("dvsc/dvsc.log"));
    // After yes, only the file behind the shown tab is emptied to the bare UTF-8 mark. The other
    // file, and both files after no, keep their bytes. The view empties only after yes.
    QCOMPARE(runner, yes && tab == 5 ? QByteArray("\xEF\xBB\xBF") : QByteArray("runner\r\n"));
    QCOMPARE(service, yes && tab == 6 ? QByteArray("\xEF\xBB\xBF") : QByteArray("service\r\n"));
    QCOMPARE(view->toPlainText().isEmpty(), yes);
  }

  // Showing the service log tab when dvsc/dvsc.log is missing creates it holding only the UTF-8
  // mark, without a box.
  void missingServiceLogIsCreated() {
    Okno o;
    TForm1& f = o.otevri();
    f.sapc()->setCurrentIndex(6);
    QCOMPARE(o.prectisoubor(QStringLiteral("dvsc/dvsc.log")), QByteArray("\xEF\xBB\xBF"));
    QVERIFY(o.dialogs.boxes.empty());
  }

  // Rows: two characters, the same two characters in blanks (blanks do not count), and an empty
  // folder.
  void testBackupNeedsThreeCharacters_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("two characters") << QStringLiteral("ab");
    QTest::newRow("two characters in blanks") << QStringLiteral("   ab   ");
    QTest::newRow("empty") << QString();
  }
  // With fewer than three characters left after trimming, the backup test stops before connecting.
  // So although the server refuses connections, there is no box and no log line.
  void testBackupNeedsThreeCharacters() {
    QFETCH(QString, folder);
    Okno o;
    Nastaveni n;
    n.serverportle = kNedostupny.toStdString();
    o.zapisnastaveni(n);
    TForm1& f = o.otevri();
    f.sapc()->setCurrentIndex(3);
    prepis(o.najdi<QLineEdit>("uzle"), folder);
    klikni(o.najdi<QPushButton>("testuzalohyb"));
    QVERIFY(o.dialogs.boxes.empty());
    QVERIFY(f.logre()->toPlainText().isEmpty());
  }

  // A valid folder gets as far as the connection: first the database error, then the backup
  // refusal. The field keeps its outer blanks, unlike the message memo earlier.
  void testBackupWithoutDatabase() {
    Okno o;
    Nastaveni n;
    n.serverportle = kNedostupny.toStdString();
    o.zapisnastaveni(n);
    TForm1& f = o.otevri();
    f.sapc()->setCurrentIndex(3);
    prepis(o.najdi<QLineEdit>("uzle"), QStringLiteral("  /tmp/zalohy  "));
    klikni(o.najdi<QPushButton>("testuzalohyb"));
    const QStringList texts = o.dialogs.texts();
    QCOMPARE(texts.size(), 2);
    QVERIFY(texts[0].startsWith(QStringLiteral("DatabaseError: ")));
    QCOMPARE(texts[1], QStringLiteral("Nelze vytvořit zálohu, připojení k databázi není dostupné."));
    QCOMPARE(o.najdi<QLineEdit>("uzle")->text(), QStringLiteral("  /tmp/zalohy  "));
  }

  // The answers are used in click order: nullopt (cancel) leaves the field unchanged, and
  // /srv/nove replaces it. Both times the dialog starts in o.slozka(), not in the folder the field
  // shows.
  void folderChoiceStartsAtProgramFolder() {
    Okno o;
    o.otevri();
    auto* uzle = o.najdi<QLineEdit>("uzle");
    uzle->setText(QStringLiteral("/srv/zalohy"));
    o.dialogs.folderAnswers = {std::nullopt, QStringLiteral("/srv/nove")};
    klikni(o.najdi<QPushButton>("vybratuzalohyb"));
    QCOMPARE(uzle->text(), QStringLiteral("/srv/zalohy"));
    klikni(o.najdi<QPushButton>("vybratuzalohyb"));
    QCOMPARE(uzle->text(), QStringLiteral("/srv/nove"));
    QCOMPARE(o.dialogs.folderStarts, (std::vector<QString>(2, QString::fromStdString(o.slozka()))));
  }

  // typed may contain <abs>, replaced by the temporary folder. asked says whether the creation
  // question appears; a non-empty failure says a second box follows.
  void typedFolderIsOfferedForCreation_data() {
    QTest::addColumn<QString>("typed");  // relative to the folder the dialog starts in, or absolute
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("failure");  // the start of the box after the question
    QTest::newRow("new folder, yes") << QStringLiteral("zalohy") << true << true << true << QString();
    QTest::newRow("new folders two deep, yes") << QStringLiteral("zalohy/denni") << true << true << true << QString();
    QTest::newRow("absolute path, yes") << QStringLiteral("<abs>/nove") << true << true << true << QString();
    QTest::newRow("new folder, no") << QStringLiteral("zalohy") << false << false << true << QString();
    QTest::newRow("under a file") << QStringLiteral("soubor/zalohy") << true << false << true
                                  << QStringLiteral("Složku „");
    QTest::newRow("existing folder") << QStringLiteral("existujici") << false << true << false << QString();
  }
  // The temporary folder holds a directory existujici and a plain file soubor. target is the
  // cleaned absolute path, e.g. "zalohy/denni" gives base/zalohy/denni.
  void typedFolderIsOfferedForCreation() {
    QFETCH(QString, typed);
    QFETCH(bool, yes);
    QFETCH(bool, accepted);
    QFETCH(bool, asked);
    QFETCH(QString, failure);
    QTemporaryDir base;
    QVERIFY(QDir(base.path()).mkdir(QStringLiteral("existujici")));
    QFile soubor(base.path() + QStringLiteral("/soubor"));
    QVERIFY(soubor.open(QIODevice::WriteOnly));
    soubor.close();
    typed.replace(QStringLiteral("<abs>"), base.path());
    const QString target = QDir::cleanPath(QDir(base.path()).absoluteFilePath(typed));

    RecordingDialogs dialogs;
    dialogs.answers = {yes};
    FolderDialog dialog(dialogs, base.path());
    dialog.show();
    auto* jmeno = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(jmeno);
    jmeno->setFocus();
    jmeno->setText(typed);
    QPushButton* ok = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Open);
    // A name that is not on disk yet can be confirmed with the button as well as with Enter.
    QVERIFY(ok->isEnabled());
    // Accepting hides the dialog. A refused or failed creation keeps it shown and the folder
    // absent.
    klikni(ok);

    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    QCOMPARE(dialog.isVisible(), !accepted);
    QCOMPARE(QFileInfo(target).isDir(), accepted);
    // chosen() gives the target path in native separators.
    if (accepted) QCOMPARE(dialog.chosen(), QDir::toNativeSeparators(target));
    // The number of boxes: none for an existing folder, one for the question, two when creation
    // fails after yes.
    QCOMPARE(dialogs.boxes.size(), std::size_t(asked ? (failure.isEmpty() ? 1 : 2) : 0));
    if (asked) {
      const QString otazka = dialogs.boxes[0].text;
      QCOMPARE(dialogs.boxes[0].ikona, Ikona::Otazka);
      // The question starts with the Czech sentence naming the target and ends with the English
      // one, both in the same box.
      QVERIFY2(otazka.startsWith(QStringLiteral("Složka „") + QDir::toNativeSeparators(target) +
                                 QStringLiteral("“ neexistuje. Vytvořit ji?")),
               qPrintable(otazka));
      QVERIFY(otazka.endsWith(QStringLiteral("The specified directory does not exist. Create it?")));
    }
    if (!failure.isEmpty()) {
      // What failed, then the system's reason.
      QCOMPARE(dialogs.boxes[1].caption, QStringLiteral("chyba"));
      // The failure box, captioned chyba, starts with the given text. The system's reason follows
      // after ":\n" and must be longer than three characters.
      QVERIFY2(dialogs.boxes[1].text.startsWith(failure) && dialogs.boxes[1].text.contains(QStringLiteral(":\n")),
               qPrintable(dialogs.boxes[1].text));
      QVERIFY(dialogs.boxes[1].text.section(QLatin1Char('\n'), 1).size() > 3);
    }
  }

  // The user picker with the database refusing connections: the connection error, then the Czech
  // notice, and the picker still opens.
  void pickerWithoutDatabase() {
    Okno o;
    o.otevri();
    prepis(o.najdi<QLineEdit>("serverportle"), kNedostupny);
    auto* field = o.najdi<QLineEdit>("uzivatelezakle");
    field->setText(QStringLiteral("novak;"));
    // azseotevre is given a callback that checks the modal is a Tvybratuf titled vybrat uživatele
    // and confirms it at once with potvrditb.
    azseotevre([](QWidget* modal) {
      auto* picker = qobject_cast<Tvybratuf*>(modal);
      QVERIFY(picker);
      QCOMPARE(picker->windowTitle(), QStringLiteral("vybrat uživatele"));
      QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("potvrditb")), Qt::LeftButton);
    });
    klikni(o.najdi<QPushButton>("uzakb"));
    const QStringList texts = o.dialogs.texts();
    QCOMPARE(texts.size(), 2);
    QVERIFY(texts[0].startsWith(QStringLiteral("DatabaseError: ")));
    QCOMPARE(texts[1], QStringLiteral("Připojení k databázi není dostupné."));
    // Confirmed with nothing ticked: the field empties.
    QCOMPARE(field->text(), QString());
  }
};

int main(int argc, char** argv) {
  // The platform is chosen when QApplication is built, so offscreen must be set before that line.
  // pouzijvzhled is applied before any test runs.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  pouzijvzhled(app);
  WindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
