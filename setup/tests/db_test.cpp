// Tests of the setup tool's window against the SQL Server stand-in and the SMTP test peer.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>

#include "core/agent_tables.h"
#include "core/datetime_text.h"
#include "core/db/connection.h"
#include "core/db/statement.h"
#include "core/mail/mail_error_box.h"
#include "core/mail/smtp_peer_test_support.h"
#include "platform/local_time.h"
#include "setup/akceleratory.h"
#include "setup/editor_uloh.h"
#include "setup/log_view.h"
#include "setup/tests/dilna_fixture.h"
#include "setup/tests/window_fixture.h"
#include "setup/tvybratuf.h"
#include "setup/ulohy_grid.h"
#include "setup/ulohy_model.h"
#include "setup/vzhled.h"
#include "tests/support/host_database.h"
#include "tests/support/standin_server.h"

using namespace dorvik;
using namespace dorvik::setup;
using namespace dorvik::setup::test;

namespace {

void klikni(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

// Selects all, deletes, then types through napis, so the field gets key events as it does from a
// user rather than a plain setText.
void prepis(QLineEdit* e, const QString& text) {
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  napis(e, text);
}

// A stand-in with the host fixture, and a program folder whose settings point at it, with a chat sender.
class DbOkno : public DilnaNaStandinu {
 public:
  // The seed flag goes on to the fixture; passing false leaves out the host users table, which is
  // what missingHostTableFailsTheAttempt relies on.
  explicit DbOkno(bool seed = true) : DilnaNaStandinu(seed, "svobodova") {}
  // Runs a statement on a connection of the test's own.
  void sql(const std::string& text) {
    // Runs on the fixture's own connection, not on the window's con(), so it checks what actually
    // reached the database.
    db::Statement q(pripojeni());
    q.execute(text);
  }
  // The rows of a query, each column as text joined by "|".
  QStringList radky(const std::string& text) {
    db::Statement q(pripojeni());
    q.execute(text);
    QStringList out;
    while (q.next()) {
      QStringList row;
      // Each field is rendered with asText and the fields are joined with "|", so a row of
      // 'zakazka' and 3 reads "zakazka|3".
      for (std::size_t i = 0; i < q.columnCount(); ++i) row << QString::fromStdString(q.field(i).asText());
      out << row.join(QLatin1Char('|'));
    }
    return out;
  }
};

// The column order here matches the expected row string in insertThenUpdateAnOrderTask, field for
// field.
const char* kUlohaSloupce = "druh,zprava,uzivatele,kam,doemailu,dochatu,dni,cas,platnostdo,aktivni";

// Ticks the named users in the open picker and confirms.
void zaskrtni(const QStringList& names) {
  // Must be set up before the click that opens the picker, as in insertThenUpdateAnOrderTask,
  // where zaskrtni comes before the uzakb click.
  azseotevre([names](QWidget* modal) {
    auto* list = modal->findChild<QListWidget*>(QStringLiteral("uchlb"));
    for (int i = 0; i < list->count(); ++i) {
      if (names.contains(list->item(i)->text())) list->item(i)->setCheckState(Qt::Checked);
    }
    QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("potvrditb")), Qt::LeftButton);
  });
}

// The names shown in the open picker with their ticks, then closes it with "zrušit".
void prectiazrus(QStringList& seen) {
  azseotevre([&seen](QWidget* modal) {
    auto* list = modal->findChild<QListWidget*>(QStringLiteral("uchlb"));
    for (int i = 0; i < list->count(); ++i) {
      // Ticked names get a "+" appended, for example "recepce+", so one list compares both the
      // names and their ticks.
      seen << list->item(i)->text() + (list->item(i)->checkState() == Qt::Checked ? QStringLiteral("+") : QString());
    }
    QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("zrusitb")), Qt::LeftButton);
  });
}

// Formats a date with the same datumcas text that radky returns for date columns, so expected rows
// can be built from a QDate.
QString datum(const QDate& d) { return QString::fromStdString(datumcas(DateTime{d.year(), d.month(), d.day()})); }

}  // namespace

class DbTest : public QObject {
  Q_OBJECT

 private slots:
  // A fresh database must end up with the four agent tables and the three open lists, the chat
  // users in the host fixture's order, and the stored sender and database selected.
  void freshDatabaseIsPreparedAndListsOpen() {
    DbOkno o;
    TForm1& f = o.otevri();
    QVERIFY2(o.dialogs.boxes.empty(), qPrintable(o.dialogs.texts().join(QLatin1Char('\n'))));
    for (const char* t : {"chat", "zpravychat", "ulohy", "historieagent"}) QVERIFY2(tabulkaexistuje(o.pripojeni(), t), t);
    QVERIFY(f.zakazky()->model()->isOpen() && f.zarizeni()->model()->isOpen() && f.zalohovani()->model()->isOpen());
    auto* chat = o.najdi<QComboBox>("chatusercb");
    QStringList users;
    for (int i = 0; i < chat->count(); ++i) users << chat->itemText(i);
    QCOMPARE(users, (QStringList{"novak", "svobodova", "dvorak", "recepce"}));
    QCOMPARE(chat->currentText(), QStringLiteral("svobodova"));
    auto* databazecb = o.najdi<QComboBox>("databazecb");
    QVERIFY(databazecb->findText(QStringLiteral("master")) >= 0 && databazecb->findText(QStringLiteral("vorlak")) >= 0);
    QCOMPARE(databazecb->currentText(), QStringLiteral("vorlak"));
    QCOMPARE(f.sapc()->currentIndex(), 0);
  }

  void connectionTestShowsServerAndRestoresSender() {
    DbOkno o;
    o.otevri();
    auto* chat = o.najdi<QComboBox>("chatusercb");
    chat->setEditText(QStringLiteral("novak"));
    klikni(o.najdi<QPushButton>("testdbb"));
    // The connection test runs off the event loop, so its box is waited for with QTRY rather than
    // checked straight after the click.
    QTRY_COMPARE(o.dialogs.boxes.size(), std::size_t{1});
    const Box& box = o.dialogs.boxes[0];
    QCOMPARE(box.caption, QStringLiteral("Informace"));
    QCOMPARE(box.ikona, Ikona::Informace);
    QVERIFY2(box.text.startsWith(QStringLiteral("připojeno k: STANDIN\r")), qPrintable(box.text));
    QVERIFY2(box.text.endsWith(QStringLiteral("\r\ndatabáze:vorlak")), qPrintable(box.text));
    // The stored sender comes back: the in-memory settings change only on closing.
    QCOMPARE(chat->currentText(), QStringLiteral("svobodova"));
  }

  // With no database stored, focusing the box fetches the list over the open connection but
  // chooses nothing, so the lists stay closed and no box appears.
  void databaseListWithoutDatabaseLeavesListsClosed() {
    DbOkno o;
    Nastaveni n = o.nastaveni();
    n.databazecb.clear();
    o.zapisnastaveni(n);
    TForm1& f = o.otevri();
    auto* databazecb = o.najdi<QComboBox>("databazecb");
    databazecb->setFocus();
    // The list is fetched in the background, so this polls for up to 30 s until the box has items.
    QVERIFY(QTest::qWaitFor([&] { return databazecb->count() > 0; }, 30000));
    QVERIFY(databazecb->findText(QStringLiteral("vorlak")) >= 0);
    QVERIFY(databazecb->currentText().isEmpty());
    QVERIFY(f.con().isOpen());
    QVERIFY(!f.zakazky()->model()->isOpen());
    QVERIFY(o.dialogs.boxes.empty());
  }

  void missingHostTableFailsTheAttempt() {
    DbOkno o(/*seed=*/false);  // no users table
    TForm1& f = o.otevri();
    QCOMPARE(o.dialogs.boxes.size(), std::size_t{1});
    QVERIFY2(o.dialogs.boxes[0].text.startsWith(QStringLiteral("DatabaseError: ")), qPrintable(o.dialogs.boxes[0].text));
    QVERIFY(f.logre()->toPlainText().contains(QStringLiteral(" chyba: DatabaseError, ")));
    // The agent tables were still created before the lists were opened.
    QVERIFY(tabulkaexistuje(o.pripojeni(), "ulohy"));
  }

  void masterGetsNoAgentTables() {
    DbOkno o;
    Nastaveni n = o.nastaveni();
    n.databazecb = "master";
    o.zapisnastaveni(n);
    TForm1& f = o.otevri();
    // Nothing is created in master, so its task lists cannot open: a failed attempt.
    QCOMPARE(o.dialogs.boxes.size(), std::size_t{1});
    QVERIFY(o.dialogs.boxes[0].text.startsWith(QStringLiteral("DatabaseError: ")));
    QVERIFY(!f.zakazky()->model()->isOpen());
    // A separate connection to master confirms that none of the four tables was created there.
    db::Connection master;
    master.open(o.server.connectionString("master"), 10);
    for (const char* t : {"chat", "zpravychat", "ulohy", "historieagent"}) QVERIFY2(!tabulkaexistuje(master, t), t);
  }

  // Columns: the tab (1 orders, 2 devices, 3 backup), the texts to type, the recipients, which
  // targets to tick, the expected error text and the name of the widget that must then hold the
  // focus.
  void saveValidation_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("success");
    QTest::addColumn<QString>("recipients");
    QTest::addColumn<bool>("mail");
    QTest::addColumn<bool>("chat");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("focus");
    QTest::newRow("order, blanks only") << 1 << QStringLiteral("  \n ") << QString() << QStringLiteral("Jana;") << true << true
                                        << QStringLiteral("Zpráva pro odeslání není zadána.") << QStringLiteral("zpravazakm");
    QTest::newRow("device, no recipients") << 2 << QStringLiteral("text") << QString() << QStringLiteral("   ") << true << true
                                           << QStringLiteral("Příjemci zprávy nejsou zadáni.") << QStringLiteral("uzivatelezarle");
    QTest::newRow("order, no target") << 1 << QStringLiteral("text") << QString() << QStringLiteral("Jana;") << false << false
                                      << QStringLiteral("Není vybrán cíl zprávy") << QStringLiteral("doemailuzakchb");
    QTest::newRow("backup, both texts empty") << 3 << QString() << QString() << QStringLiteral("Jana;") << true << true
                                              << QStringLiteral("Zpráva pro odeslání není zadána.") << QStringLiteral("uspechle");
    QTest::newRow("backup, no target") << 3 << QStringLiteral("selhalo") << QStringLiteral("ok") << QStringLiteral("Jana;")
                                       << false << false << QStringLiteral("Není vybrán cíl zprávy")
                                       << QStringLiteral("doemailuzalohachb");
  }
  void saveValidation() {
    QFETCH(int, tab);
    QFETCH(QString, message);
    QFETCH(QString, success);
    QFETCH(QString, recipients);
    QFETCH(bool, mail);
    QFETCH(bool, chat);
    QFETCH(QString, expected);
    QFETCH(QString, focus);
    DbOkno o;
    TForm1& f = o.otevri();
    f.sapc()->setCurrentIndex(tab);
    // Tab 1 maps to orders and 2 to devices; 3, and any other value, maps to the backup editor.
    EditorUloh* e = tab == 1 ? f.zakazky() : tab == 2 ? f.zarizeni() : f.zalohovani();
    // The backup editor has two line fields instead of a memo; the row's message goes into the
    // failure field and success into the other.
    if (tab == 3) {
      prepis(e->findChild<QLineEdit*>(QStringLiteral("uspechle")), success);
      prepis(e->findChild<QLineEdit*>(QStringLiteral("neuspechle")), message);
    } else {
      auto* memo = e->findChildren<QPlainTextEdit*>().constFirst();
      memo->setFocus();
      napis(memo, message);
    }
    prepis(e->prijemci(), recipients);
    const auto boxes = e->findChildren<QCheckBox*>();
    // A box is clicked only when its state differs from the requested one, because each click
    // toggles it; each box therefore ends at the row's value.
    for (QCheckBox* b : boxes) {
      if (b->objectName().startsWith(QLatin1String("doemailu")) && b->isChecked() != mail) QTest::mouseClick(b, Qt::LeftButton);
      if (b->objectName().startsWith(QLatin1String("dochatu")) && b->isChecked() != chat) QTest::mouseClick(b, Qt::LeftButton);
    }
    // Boxes from opening the window are dropped, so the count below sees only the validation box.
    o.dialogs.clear();
    // The add button is found by the object name the editor's druh() gives as pridat.
    klikni(e->findChild<QPushButton*>(QString::fromLatin1(e->druh().pridat)));
    QCOMPARE(o.dialogs.boxes.size(), std::size_t{1});
    QCOMPARE(o.dialogs.boxes[0], (Box{QStringLiteral("chyba"), expected, Ikona::Chyba}));
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    // A rejected save writes no row.
    QCOMPARE(o.radky("select count(*) from ulohy"), QStringList{QStringLiteral("0")});
  }

  void insertThenUpdateAnOrderTask() {
    DbOkno o;
    TForm1& f = o.otevri();
    f.sapc()->setCurrentIndex(1);
    auto* memo = o.najdi<QPlainTextEdit>("zpravazakm");
    memo->setFocus();
    // The blanks around the text are typed on purpose: the expected stored row shows them trimmed.
    napis(memo, QStringLiteral("  Zakázka [cislozakazky] se blíží  "));
    auto* dni = o.najdi<QSpinBox>("dnizakazkyse");
    dni->selectAll();
    napis(dni, QStringLiteral("-3"));
    // The stored list comes back sorted and ";"-terminated: ticking svobodova and novak gives
    // "novak;svobodova;".
    zaskrtni({QStringLiteral("svobodova"), QStringLiteral("novak")});
    klikni(o.najdi<QPushButton>("uzakb"));
    QCOMPARE(o.najdi<QLineEdit>("uzivatelezakle")->text(), QStringLiteral("novak;svobodova;"));
    auto* cas = o.najdi<QTimeEdit>("zaktp");
    cas->setTime(QTime(8, 5));
    // One click unticks the chat target, so the expected row has doemailu True and dochatu False.
    QTest::mouseClick(o.najdi<QCheckBox>("dochatuzakchb"), Qt::LeftButton);
    const DateTime pred = platform::localNow();
    klikni(o.najdi<QPushButton>("zakpridatb"));
    QVERIFY2(o.dialogs.boxes.empty(), qPrintable(o.dialogs.texts().join(QLatin1Char('\n'))));
    const QDate valid = QDate::currentDate().addDays(365);
    // The time is stored on the 30.12.1899 base date, kam stays empty, and the validity defaults
    // to today plus 365 days.
    QCOMPARE(o.radky(std::string("select ") + kUlohaSloupce + " from ulohy"),
             QStringList{QStringLiteral("zakazka|Zakázka [cislozakazky] se blíží|novak;svobodova;||True|False|-3|30.12.1899 8:05:00|") +
                         datum(valid) + QStringLiteral("|True")});
    const QString zalozeno = o.radky("select zalozeno from ulohy").constFirst();
    QVERIFY(!zalozeno.isEmpty());
    Q_UNUSED(pred);
    // The editor is back to adding, and the grid shows the new row.
    QCOMPARE(memo->toPlainText(), QString());
    // The label reads 0 once the editor is back to adding.
    QCOMPARE(o.najdi<QLabel>("zakidl")->text(), QStringLiteral("0"));
    auto* grid = o.najdi<UlohyGrid>("zakazkygrid");
    QCOMPARE(grid->model()->rowCount(), 1);
    // The grid shows the time without zero padding: 8:05 is shown as "8:5".
    QCOMPARE(grid->model()->index(0, static_cast<int>(Pole::cas)).data().toString(), QStringLiteral("8:5"));

    // Double-click loads it; saving changes it and keeps its kind and creation time.
    const QRect cell = grid->visualRect(grid->model()->index(0, static_cast<int>(Pole::zprava)));
    // A double-click on row 0's message cell loads the row; the add button is then labelled
    // "aktualizovat" and the cancel button appears.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(bezakceleratoru(o.najdi<QPushButton>("zakpridatb")->text()), QStringLiteral("aktualizovat"));
    QVERIFY(!o.najdi<QPushButton>("zakzrusitb")->isHidden());
    QCOMPARE(memo->toPlainText(), QStringLiteral("Zakázka [cislozakazky] se blíží"));
    QCOMPARE(dni->value(), -3);
    QCOMPARE(cas->time(), QTime(8, 5));
    QVERIFY(!o.najdi<QCheckBox>("dochatuzakchb")->isChecked());
    memo->selectAll();
    napis(memo, QStringLiteral("Nový text"));
    klikni(o.najdi<QPushButton>("zakpridatb"));
    // The update keeps the kind and the zalozeno value read right after the insert.
    QCOMPARE(o.radky("select druh, zprava, zalozeno from ulohy"),
             QStringList{QStringLiteral("zakazka|Nový text|") + zalozeno});
    QCOMPARE(bezakceleratoru(o.najdi<QPushButton>("zakpridatb")->text()), QStringLiteral("přidat"));
    QVERIFY(o.najdi<QPushButton>("zakzrusitb")->isHidden());
  }

  // The stored text splits at "~": the first piece is the success text and the second the failure
  // text, so "a~b~c" drops "c", and a text without a tilde is all failure.
  void backupMessagesJoinAndSplit_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("success");
    QTest::addColumn<QString>("failure");
    QTest::newRow("two texts") << QStringLiteral("hotovo~selhalo") << QStringLiteral("hotovo") << QStringLiteral("selhalo");
    QTest::newRow("three pieces") << QStringLiteral("a~b~c") << QStringLiteral("a") << QStringLiteral("b");
    QTest::newRow("no tilde") << QStringLiteral("jen chyba") << QString() << QStringLiteral("jen chyba");
    QTest::newRow("empty success") << QStringLiteral("~chyba") << QString() << QStringLiteral("chyba");
  }
  void backupMessagesJoinAndSplit() {
    QFETCH(QString, stored);
    QFETCH(QString, success);
    QFETCH(QString, failure);
    DbOkno o;
    o.otevri();  // prepares ulohy
    // The row is inserted behind the window's back, and the window is closed and reopened so that
    // its lists read it.
    o.sql("insert into ulohy (druh,zprava,uzivatele,kam,dni,cas,platnostdo,aktivni) values ('zalohovani',N'" +
          stored.toStdString() + "','Jana;','/srv/zal',0,'1899-12-30 00:30','2030-01-01',1)");
    o.zavri();
    TForm1& f = o.otevri();
    f.sapc()->setCurrentIndex(3);
    auto* grid = o.najdi<UlohyGrid>("zalohovanigrid");
    QCOMPARE(grid->model()->rowCount(), 1);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                       grid->visualRect(grid->model()->index(0, static_cast<int>(Pole::uzivatele))).center());
    QCOMPARE(o.najdi<QLineEdit>("uspechle")->text(), success);
    QCOMPARE(o.najdi<QLineEdit>("neuspechle")->text(), failure);
    QCOMPARE(o.najdi<QLineEdit>("uzle")->text(), QStringLiteral("/srv/zal"));
    // Saved again: joined by one "~", blanks trimmed, backups always 0 days.
    prepis(o.najdi<QLineEdit>("uspechle"), QStringLiteral("   "));
    klikni(o.najdi<QPushButton>("zalpridatb"));
    QCOMPARE(o.radky("select zprava, dni, kam from ulohy"), QStringList{QStringLiteral("~") + failure + QStringLiteral("|0|/srv/zal")});
    QCOMPARE(o.najdi<QLabel>("zalidl")->text(), QStringLiteral("0"));
    // The folder stays in its field after the reset.
    QCOMPARE(o.najdi<QLineEdit>("uzle")->text(), QStringLiteral("/srv/zal"));
  }

  void doubleClickOnEmptyGridKeepsEditor() {
    DbOkno o;
    TForm1& f = o.otevri();
    f.sapc()->setCurrentIndex(2);
    auto* memo = o.najdi<QPlainTextEdit>("zpravazarm");
    memo->setPlainText(QStringLiteral("rozepsáno"));
    auto* grid = o.najdi<UlohyGrid>("zarizenigrid");
    // The point (10,10) of an empty grid hits no row, so the text typed into the editor must
    // survive.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(memo->toPlainText(), QStringLiteral("rozepsáno"));
    QCOMPARE(bezakceleratoru(o.najdi<QPushButton>("zarpridatb")->text()), QStringLiteral("přidat"));
  }

  void gridDeletionAndInPlaceEditing() {
    DbOkno o;
    o.otevri();
    // Three rows, two of them of kind zarizeni, so the device grid shows 2 and the order grid 1.
    for (const char* druh : {"zakazka", "zarizeni", "zarizeni"}) {
      o.sql(std::string("insert into ulohy (druh,zprava,uzivatele,kam,dni,cas,platnostdo,aktivni) values ('") + druh +
            "','z','Jana;','',1,'1899-12-30 00:20','2030-01-01',1)");
    }
    o.zavri();
    TForm1& f = o.otevri();
    f.sapc()->setCurrentIndex(2);
    auto* grid = o.najdi<UlohyGrid>("zarizenigrid");
    QCOMPARE(grid->model()->rowCount(), 2);
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, static_cast<int>(Pole::zprava)));
    // The confirmation answers are used in order: the first Ctrl+Delete is declined and keeps 2
    // rows, the second is confirmed and leaves 1.
    o.dialogs.answers = {false, true};
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(o.radky("select count(*) from ulohy where druh='zarizeni'"), QStringList{QStringLiteral("2")});
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(o.radky("select count(*) from ulohy where druh='zarizeni'"), QStringList{QStringLiteral("1")});
    QCOMPARE(o.dialogs.boxes[0], (Box{QStringLiteral("Potvrzení"), QStringLiteral("Smazat záznam?"), Ikona::Otazka}));
    // A cell typed over in place goes straight to the table.
    grid->setCurrentIndex(grid->model()->index(0, static_cast<int>(Pole::zprava)));
    // F2 opens the in-place cell editor, which takes the focus; Ctrl+A then selects its text so
    // that the typing replaces it.
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget* cellEditor = QApplication::focusWidget();
    QVERIFY(cellEditor && cellEditor != grid);
    QTest::keyClick(cellEditor, Qt::Key_A, Qt::ControlModifier);
    napis(cellEditor, QStringLiteral("upraveno"));
    QTest::keyClick(cellEditor, Qt::Key_Return);
    // The grid commits the cell from its event loop.
    QTRY_COMPARE(grid->model()->index(0, static_cast<int>(Pole::zprava)).data().toString(), QStringLiteral("upraveno"));
    QCOMPARE(o.radky("select zprava from ulohy where druh='zarizeni'"), QStringList{QStringLiteral("upraveno")});
    // The order grid is read-only: Ctrl+Delete deletes nothing there.
    f.sapc()->setCurrentIndex(1);
    auto* zak = o.najdi<UlohyGrid>("zakazkygrid");
    zak->setFocus();
    zak->setCurrentIndex(zak->model()->index(0, static_cast<int>(Pole::zprava)));
    QTest::keyClick(zak, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(o.radky("select count(*) from ulohy where druh='zakazka'"), QStringList{QStringLiteral("1")});
    // Two boxes, both from the device grid's deletions, show that Ctrl+Delete on the order grid
    // asked nothing.
    QCOMPARE(o.dialogs.boxes.size(), std::size_t{2});
  }

  // Ticks made in one picker carry over to the others, sorted by name, until a connection test
  // reads the users again.
  void pickerTicksLastUntilReconnect() {
    DbOkno o;
    o.otevri();
    zaskrtni({QStringLiteral("recepce")});
    klikni(o.najdi<QPushButton>("uzakb"));
    QCOMPARE(o.najdi<QLineEdit>("uzivatelezakle")->text(), QStringLiteral("recepce;"));
    QStringList seen;
    // The reader is set up before the uzarb click; cancelling leaves the device recipients field
    // empty.
    prectiazrus(seen);
    klikni(o.najdi<QPushButton>("uzarb"));
    QCOMPARE(seen, (QStringList{"dvorak", "novak", "recepce+", "svobodova"}));
    QVERIFY(o.najdi<QLineEdit>("uzivatelezarle")->text().isEmpty());
    // A connection test reads the list again, with nothing ticked.
    klikni(o.najdi<QPushButton>("testdbb"));
    QTRY_COMPARE(o.dialogs.boxes.size(), std::size_t{1});
    seen.clear();
    prectiazrus(seen);
    klikni(o.najdi<QPushButton>("zalohovanib"));
    QCOMPARE(seen, (QStringList{"dvorak", "novak", "recepce", "svobodova"}));
  }

  void testBackupWritesAFile_data() {
    QTest::addColumn<QString>("subfolder");
    QTest::addColumn<bool>("works");
    QTest::newRow("plain folder") << QStringLiteral("zalohy") << true;
    // An apostrophe in the path must still give a working backup.
    QTest::newRow("folder with an apostrophe") << QStringLiteral("O'Brien") << true;
    QTest::newRow("missing folder") << QStringLiteral("neni/tu") << false;
  }
  void testBackupWritesAFile() {
    QFETCH(QString, subfolder);
    QFETCH(bool, works);
    DbOkno o;
    o.otevri();
    const QString folder = o.cesta(subfolder);
    if (works) QDir().mkpath(folder);
    o.form().sapc()->setCurrentIndex(3);
    // The path is typed with blanks around it, which must be trimmed before it reaches the server.
    prepis(o.najdi<QLineEdit>("uzle"), QStringLiteral("  ") + folder + QStringLiteral(" "));
    klikni(o.najdi<QPushButton>("testuzalohyb"));
    if (works) {
      const QStringList files = QDir(folder).entryList({QStringLiteral("vorlak_*.bak")}, QDir::Files);
      QCOMPARE(files.size(), 1);
      // The success is said, with the file the server wrote.
      QCOMPARE(o.dialogs.boxes.size(), std::size_t{1});
      QCOMPARE(o.dialogs.boxes[0].caption, QStringLiteral("Informace"));
      QCOMPARE(o.dialogs.boxes[0].ikona, Ikona::Informace);
      // The box joins the folder and the file the server wrote with a backslash.
      QCOMPARE(o.dialogs.boxes[0].text, QStringLiteral("Zkušební záloha je vytvořena, server ji zapsal do souboru:\n") +
                                            folder + QLatin1Char('\\') + files[0]);
    } else {
      // A failure gives two boxes: first what failed, with the server's text, then the general
      // warning.
      QCOMPARE(o.dialogs.boxes.size(), std::size_t{2});
      QCOMPARE(o.dialogs.boxes[1].text,
               QStringLiteral("Pozor, chyba při vytváření zálohy, zkontrolujte nastavení sql serveru a dostupnost "
                              "úložiště ze serveru."));
      // What failed in Czech, then the server's own text.
      const QString chyba = o.dialogs.boxes[0].text;
      QVERIFY2(chyba.startsWith(QStringLiteral("Server nevytvořil zálohu databáze vorlak do souboru ") + folder),
               qPrintable(chyba));
      // Everything after the first newline is the server's own text, which must be longer than
      // three characters.
      QVERIFY2(chyba.section(QLatin1Char('\n'), 1).size() > 3, qPrintable(chyba));
    }
  }

  void testMailReachesThePeer() {
    DbOkno o;
    dorvik::test::SmtpPeer peer;
    // Routes the mail sender's own error box into the recorded dialogs, so it is counted with the
    // window's boxes; it is cleared at the end because the lambda holds a reference to o.
    setMailErrorBox([&o](const std::string& text, const std::string& caption) {
      o.dialogs.zprava(QString::fromStdString(caption), QString::fromStdString(text), Ikona::Chyba);
    });
    o.otevri();
    prepis(o.najdi<QLineEdit>("osobale"), QStringLiteral("Servis Vorlak"));
    prepis(o.najdi<QLineEdit>("smtpjmenole"), QStringLiteral("uzivatel"));
    prepis(o.najdi<QLineEdit>("smtpheslole"), QStringLiteral("heslo"));
    prepis(o.najdi<QLineEdit>("smtpfromle"), QStringLiteral("servis@dilna.cz"));
    prepis(o.najdi<QLineEdit>("subjektle"), QStringLiteral("Zkouška"));
    prepis(o.najdi<QLineEdit>("smtpserverle"), QStringLiteral("127.0.0.1"));
    prepis(o.najdi<QLineEdit>("smtpportle"), QString::number(peer.tlsPort()));
    o.dialogs.inputAnswers = {QStringLiteral("jana@dilna.cz")};
    klikni(o.najdi<QPushButton>("testemailb"));
    // The success is said, with the address.
    QTRY_COMPARE(o.dialogs.boxes.size(), std::size_t{1});
    QCOMPARE(o.dialogs.boxes[0], (Box{QStringLiteral("Informace"), QStringLiteral("Zkušební email byl odeslán na jana@dilna.cz."),
                                      Ikona::Informace}));
    QCOMPARE(peer.messageCount(), 1);
    const auto mail = peer.lastMessage();
    // lastMessage gives the peer's record of the mail as a key-to-text map: the recipients, the
    // headers, the sender name and the text parts.
    QCOMPARE(QString::fromStdString(mail.at("rcpt.0")), QStringLiteral("jana@dilna.cz"));
    QCOMPARE(QString::fromStdString(mail.at("header.subject")), QStringLiteral("Zkouška"));
    QCOMPARE(QString::fromStdString(mail.at("from.display_name")), QStringLiteral("Servis Vorlak"));
    QVERIFY(QString::fromStdString(mail.at("part.1.text")).startsWith(QStringLiteral("testovací zpráva")));

    // TLS refused, so the plain fallback took it, and the login with it: the success comes with a warning.
    const QString plain = QString::number(peer.plainPort());
    // The plain port refuses TLS, so the send falls back to plain text, and the box turns into a
    // warning that names this port.
    prepis(o.najdi<QLineEdit>("smtpportle"), plain);
    o.dialogs.clear();
    o.dialogs.inputAnswers = {QStringLiteral("jana@dilna.cz")};
    klikni(o.najdi<QPushButton>("testemailb"));
    QTRY_COMPARE(o.dialogs.boxes.size(), std::size_t{1});
    QCOMPARE(o.dialogs.boxes[0],
             (Box{QStringLiteral("Upozornění"),
                  QStringLiteral("Zkušební email byl odeslán na jana@dilna.cz, ale bez šifrování: spojení s TLS se "
                                 "nepodařilo, email šel na port ") +
                      plain + QStringLiteral(" bez TLS a přihlašovací jméno a heslo v čitelné podobě. Zkontrolujte "
                                             "server a port SMTP."),
                  Ikona::Varovani}));
    QCOMPARE(peer.messageCount(), 2);
    QCOMPARE(QString::fromStdString(peer.lastMessage().at("listener")), QStringLiteral("plain"));
    // The login went in plain text, and the peer records it as the user name followed by the LOGIN
    // method.
    QCOMPARE(QString::fromStdString(peer.lastMessage().at("auth_user")), QStringLiteral("uzivatel LOGIN"));

    // Nobody listening: the sender's own box first, then the window's, which says in Czech what failed.
    const QString port = QString::number(dorvik::test::closedPort());
    prepis(o.najdi<QLineEdit>("smtpportle"), port);
    o.dialogs.clear();
    o.dialogs.inputAnswers = {QStringLiteral("jana@dilna.cz")};
    klikni(o.najdi<QPushButton>("testemailb"));
    QTRY_COMPARE(o.dialogs.boxes.size(), std::size_t{2});
    QCOMPARE(o.dialogs.boxes[0].caption, QStringLiteral("chyba odesílání:"));
    QVERIFY(!o.dialogs.boxes[0].text.isEmpty());
    QCOMPARE(o.dialogs.boxes[1].caption, QStringLiteral("chyba"));
    // The window's box repeats the sender's box text after its own line, which names the address
    // and server:port.
    QCOMPARE(o.dialogs.boxes[1].text, QStringLiteral("Zkušební email na jana@dilna.cz přes server 127.0.0.1:") + port +
                                          QStringLiteral(" se nepodařilo odeslat.\n") + o.dialogs.boxes[0].text);
    setMailErrorBox({});
  }
};

int main(int argc, char** argv) {
  // The offscreen platform is set unconditionally, even if the environment names another, before
  // the application and its appearance are set up.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  pouzijvzhled(app);
  DbTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "db_test.moc"
