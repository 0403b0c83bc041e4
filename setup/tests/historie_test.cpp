// The tab "historie" and the task grids' last run against the SQL Server stand-in: pages, filters, colours, detail, CSV.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "core/agent_tables.h"
#include "core/datetime_text.h"
#include "core/db/connection.h"
#include "core/db/statement.h"
#include "setup/editor_uloh.h"
#include "setup/historie_dotaz.h"
#include "setup/historie_model.h"
#include "setup/historie_view.h"
#include "setup/tests/dilna_fixture.h"
#include "setup/tests/window_fixture.h"
#include "setup/ulohy_grid.h"
#include "setup/ulohy_model.h"
#include "setup/vzhled.h"
#include "tests/support/host_database.h"
#include "tests/support/standin_server.h"

using namespace dorvik;
using namespace dorvik::setup;
using namespace dorvik::setup::test;

namespace {

constexpr int kHistorieTab = 8;

// A shop with two tasks (1: orders, 2: backups) and a history of its own making.
class Dilna : public DilnaNaStandinu {
 public:
  // aktualizujdb runs on the connection before the insert that relies on the tables it leaves. The
  // two tasks are inserted in one statement, orders first, and every history row and task filter
  // below refers to them by the ids 1 and 2.
  Dilna() {
    aktualizujdb(pripojeni());
    sql("insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,cas,zalozeno,platnostdo,aktivni) values "
        "(N'zakazka',N'Zakázka <cislozakazky> je po termínu',N'novak;',N'',1,1,7,'1899-12-30 08:10','2026-12-01','2027-12-31',1),"
        "(N'zalohovani',N'hotovo~selhalo',N'',N'D:\\zalohy',0,0,0,'1899-12-30 22:30','2026-12-01','2027-12-31',1)");
  }
  // Runs a whole statement as text on the fixture's connection. The tests use it for bulk inserts
  // of hundreds of rows that would be slow to bind one at a time.
  void sql(const std::string& text) {
    db::Statement q(pripojeni());
    q.execute(text);
  }
  // Inserts one history row through bound parameters, so quotes, backslashes and CRLF in the texts
  // reach the table as written. The id is left to the table, so ids follow the order of the calls.
  void radek(int idulohy, const std::string& kdy, const std::string& komu, const std::string& co, const std::string& kam) {
    db::Statement q(pripojeni());
    q.setSql("insert into historieagent (idulohy,kdy,komu,co,kam) values (:pidulohy,:pkdy,:pkomu,:pco,:pkam)");
    q.setInt("pidulohy", idulohy);
    q.setText("pkdy", kdy);
    q.setText("pkomu", komu);
    q.setText("pco", co);
    q.setText("pkam", kam);
    q.execute();
  }
  // Six rows, ids 1 to 6 in time order.
  void sestradku() {
    // The CRLF in the message is shown joined by a space in the grid and on two lines in the
    // detail window.
    radek(1, "2026-12-01 08:10:00", "novak", "Zakázka 1001\r\ndruhý řádek", "chat: ok");
    // Its outcome is not "ok", so the row counts as a failure for the red colour and for the "only
    // failures" filter.
    radek(1, "2026-12-01 08:10:01", "jan@x.cz;", "servis 1001: Zakázka 1001", "email: Couldn't connect to server");
    radek(2, "2026-12-02 22:30:00", "", "hotovo", "zaloha D:\\zalohy\\v.bak: ok");
    // The outcome itself holds a colon and a path, which must stay whole when the path is split
    // off; the orders grid later shows it so.
    radek(2, "2026-12-03 22:30:00", "", "selhalo", "zaloha D:\\zalohy\\w.bak: Pozor, chyba. Cesta: D:\\zalohy\\w.bak");
    // The '%' and '_' here are matched by the search rows that must treat them as plain letters.
    radek(1, "2026-12-03 08:10:00", "svobodova", "100% hotovo_a", "chat: ok");
    // No task has id 99, so a filter by task 1 or 2 drops this row; its outcome marks it a
    // failure.
    radek(99, "2026-12-04 08:10:00", "", "", "beh: Id úlohy nemá správný formát.99");
  }

  // The window on the history tab, its first page read.
  HistorieView& historie() {
    // The window is opened only once per fixture. Later calls only switch to the tab again and
    // wait for the read that switching may start.
    if (!formotevren_) {
      otevri();
      formotevren_ = true;
    }
    // Showing the history tab starts the read of the first page; cekej then waits until the model
    // no longer reports it loading.
    form().sapc()->setCurrentIndex(kHistorieTab);
    HistorieView& h = *form().historie();
    cekej(h);
    return h;
  }
  static void cekej(HistorieView& h) {
    // On a timeout QVERIFY fails the test and returns only from this helper, so the caller goes on
    // with whatever the model holds.
    QVERIFY(QTest::qWaitFor([&] { return !h.model()->nacita(); }, 30000));
  }
  // Ids in the model's row order, newest first, as the expected lists are written.
  static QList<qint64> idcka(const HistorieModel& m) {
    QList<qint64> ids;
    for (int r = 0; r < m.rowCount(); ++r) ids << m.radek(r).id;
    return ids;
  }

 private:
  // Set once otevri has run, so a second call to historie() does not open the window again.
  bool formotevren_ = false;
};

}  // namespace

class HistorieTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row gives a stored outcome text and its expected split. The split falls at the first
  // colon followed by a space: the colon of a drive letter has no space after it, and later colons
  // stay in the outcome.
  void outcomeOfARow_data() {
    QTest::addColumn<QString>("kam");
    QTest::addColumn<QString>("cesta");
    QTest::addColumn<QString>("vysledek");
    QTest::newRow("mail delivered") << "email: ok" << "email" << "ok";
    QTest::newRow("chat refused") << "chat: neplatný příjemce (0) nebo odesilatel (4)" << "chat"
                                  << "neplatný příjemce (0) nebo odesilatel (4)";
    QTest::newRow("backup on Windows") << "zaloha D:\\z\\v_1_2.bak: ok" << "zaloha D:\\z\\v_1_2.bak" << "ok";
    QTest::newRow("backup failed") << "zaloha D:\\z\\v.bak: Pozor. Cesta: D:\\z\\v.bak" << "zaloha D:\\z\\v.bak"
                                   << "Pozor. Cesta: D:\\z\\v.bak";
    // Empty text yields an empty path and an empty outcome; since that is not "ok", the row still
    // counts as an error.
    QTest::newRow("no outcome") << "" << "" << "";
  }
  void outcomeOfARow() {
    QFETCH(QString, kam);
    QFETCH(QString, cesta);
    QFETCH(QString, vysledek);
    const CastiKam c = rozdelkam(kam.toStdString());
    QCOMPARE(QString::fromStdString(c.cesta), cesta);
    QCOMPARE(QString::fromStdString(c.vysledek), vysledek);
    // jechyba must be true for every outcome other than exactly "ok", the empty one included.
    QCOMPARE(jechyba(kam.toStdString()), vysledek != QStringLiteral("ok"));
  }

  // Fields are joined by ';' and the line ends in CRLF. A field holding ';', a quote or a line
  // break is wrapped in quotes with its own quotes doubled; an empty field stays empty.
  void csvLine() {
    QCOMPARE(radekcsv({"a", "b c", ""}), std::string("a;b c;\r\n"));
    QCOMPARE(radekcsv({"jan@x.cz;eva@x.cz;", "řekl \"ne\"", "dva\r\nřádky"}),
             std::string("\"jan@x.cz;eva@x.cz;\";\"řekl \"\"ne\"\"\";\"dva\r\nřádky\"\r\n"));
  }

  // 450 rows: a page of 200 when the tab opens, the next as the user scrolls to the end.
  void scrollingFetchesAPageAtATime() {
    Dilna o;
    std::string sql = "insert into historieagent (idulohy,kdy,komu,co,kam) values ";
    // Builds one insert of 450 rows a minute apart, so the last one inserted, id 450, is the
    // newest and comes first.
    for (int i = 0; i < 450; ++i) {
      sql += (i ? "," : "") + std::string("(1,dateadd(minute,") + std::to_string(i) +
             ",'2026-12-01 08:00'),N'novak',N'zpráva " + std::to_string(i + 1) + "',N'chat: ok')";
    }
    o.sql(sql);
    HistorieView& h = o.historie();
    HistorieModel& m = *h.model();
    // Opening the tab loads one page only, kStranka rows.
    QCOMPARE(m.rowCount(), HistorieModel::kStranka);
    QCOMPARE(m.radek(0).id, 450);
    QVERIFY(!m.vse());
    QCOMPARE(o.najdi<QLabel>("historiel")->text(), QStringLiteral("načteno záznamů: 200, další při posunu dolů"));
    // Each scroll to the bottom fetches one more page: 400 rows after the first scroll, then 450,
    // since the third page holds only 50.
    for (int stranka = 2; stranka <= 3; ++stranka) {
      h.grid()->scrollToBottom();
      QTRY_VERIFY_WITH_TIMEOUT(m.rowCount() == std::min(450, stranka * HistorieModel::kStranka) && !m.nacita(), 30000);
    }
    // The short third page tells the model there is nothing more to fetch, and the label drops its
    // hint about scrolling.
    QVERIFY(m.vse());
    QCOMPARE(m.radek(449).id, 1);
    QCOMPARE(o.najdi<QLabel>("historiel")->text(), QStringLiteral("záznamů: 450"));
  }

  void filters_data() {
    QTest::addColumn<int>("uloha");  // 0: all
    QTest::addColumn<QString>("od");
    QTest::addColumn<QString>("po");
    QTest::addColumn<bool>("chyby");
    QTest::addColumn<QString>("hledat");
    QTest::addColumn<QList<qint64>>("ids");
    QTest::newRow("none") << 0 << "" << "" << false << "" << QList<qint64>{6, 5, 4, 3, 2, 1};
    QTest::newRow("one task") << 1 << "" << "" << false << "" << QList<qint64>{5, 2, 1};
    // Both bounds take whole days inclusive. Rows 3, 4 and 5 fall on the two days; row 6, one day
    // later, is cut off by the upper bound.
    QTest::newRow("two whole days") << 0 << "2026-12-02" << "2026-12-03" << false << "" << QList<qint64>{5, 4, 3};
    QTest::newRow("from a day on") << 0 << "2026-12-03" << "" << false << "" << QList<qint64>{6, 5, 4};
    QTest::newRow("only failures") << 0 << "" << "" << true << "" << QList<qint64>{6, 4, 2};
    QTest::newRow("failures of a task") << 2 << "" << "" << true << "" << QList<qint64>{4};
    QTest::newRow("a percent sign is a letter") << 0 << "" << "" << false << "100%" << QList<qint64>{5};
    QTest::newRow("so is an underscore") << 0 << "" << "" << false << "o_a" << QList<qint64>{5};
    // Letter case is ignored but accents are not: the stored recipient has no accent, so the
    // accented query matches nothing, while the mixed-case one matches row 5.
    QTest::newRow("any letter case, the recipient") << 0 << "" << "" << false << "SVOBODOVÁ" << QList<qint64>{};
    QTest::newRow("the recipient") << 0 << "" << "" << false << "SvoBodova" << QList<qint64>{5};
    QTest::newRow("the outcome") << 0 << "" << "" << false << "connect" << QList<qint64>{2};
    QTest::newRow("the message") << 0 << "" << "" << false << "druhý" << QList<qint64>{1};
  }
  void filters() {
    QFETCH(int, uloha);
    QFETCH(QString, od);
    QFETCH(QString, po);
    QFETCH(bool, chyby);
    QFETCH(QString, hledat);
    QFETCH(QList<qint64>, ids);
    Dilna o;
    o.sestradku();
    HistorieView& h = o.historie();
    // Before any filter, all six rows show, the one of the unknown task 99 included.
    QCOMPARE(Dilna::idcka(*h.model()), (QList<qint64>{6, 5, 4, 3, 2, 1}));
    if (uloha) {
      auto* cb = o.najdi<QComboBox>("ulohacb");
      // Item 1 is the first task, labelled with its id, kind and message; the same label appears
      // as the task in the detail window.
      QCOMPARE(cb->itemText(1), QStringLiteral("1 zakazka: Zakázka <cislozakazky> je po termínu"));
      // Items are found by their data, the task id, not by their position.
      cb->setCurrentIndex(cb->findData(uloha));
    }
    if (!od.isEmpty()) {
      o.najdi<QDateEdit>("oddtp")->setDate(QDate::fromString(od, Qt::ISODate));
      // A date bound applies only once its check box is ticked, so the date is set first.
      o.najdi<QCheckBox>("odchb")->setChecked(true);
    }
    if (!po.isEmpty()) {
      o.najdi<QDateEdit>("dodtp")->setDate(QDate::fromString(po, Qt::ISODate));
      o.najdi<QCheckBox>("dochb")->setChecked(true);
    }
    o.najdi<QCheckBox>("jenchybychb")->setChecked(chyby);
    if (!hledat.isEmpty()) napis(o.najdi<QLineEdit>("hledatle"), hledat);
    // The search text reaches the model only after the typing pause, so the test first waits until
    // the model's filter equals the view's and then waits for the reload it starts.
    QTRY_COMPARE_WITH_TIMEOUT(h.model()->filtr(), h.filtr(), 10000);  // the search waits for a pause in typing
    Dilna::cekej(h);
    QCOMPARE(Dilna::idcka(*h.model()), ids);
  }

  void failuresInTheirColourAndTheWholeRowOnDoubleClick() {
    Dilna o;
    o.sestradku();
    HistorieView& h = o.historie();
    HistorieModel& m = *h.model();
    for (int r = 0; r < m.rowCount(); ++r) {
      // Ids 2, 4 and 6 are the rows whose outcome is not "ok".
      const bool chyba = m.radek(r).id == 2 || m.radek(r).id == 4 || m.radek(r).id == 6;
      for (int c = 0; c < m.columnCount(); ++c) {
        const QVariant barva = m.data(m.index(r, c), Qt::ForegroundRole);
        QCOMPARE(barva.isValid(), chyba);
        // Every cell of a failed row is red; every other row has no foreground at all.
        if (chyba) QCOMPARE(barva.value<QColor>(), vzhled::cervena());
      }
    }
    // Row 5 is id 1, the oldest, since the rows run newest first.
    const QModelIndex prvni = m.index(5, static_cast<int>(SloupecHistorie::co));  // id 1
    QCOMPARE(m.data(prvni, Qt::DisplayRole).toString(), QStringLiteral("Zakázka 1001 druhý řádek"));
    QString detail;
    // The handler is registered before the double click opens the detail window; it copies that
    // window's text and closes it.
    azseotevre([&](QWidget* okno) {
      detail = okno->findChild<QPlainTextEdit*>(QStringLiteral("detailm"))->toPlainText();
      okno->close();
    });
    const QModelIndex cas = m.index(5, static_cast<int>(SloupecHistorie::cas));
    // The cell must be on screen for its visual rectangle to give a point to click.
    h.grid()->scrollTo(cas);
    QTest::mouseDClick(h.grid()->viewport(), Qt::LeftButton, {}, h.grid()->visualRect(cas).center());
    // The detail keeps the message's own line break and shows the recipient, the path and the
    // outcome split apart.
    QVERIFY2(detail.contains(QStringLiteral("příjemce: novak\ncesta: chat\nvýsledek: ok\n\nzpráva:\nZakázka 1001\ndruhý řádek")),
             qPrintable(detail));
    QVERIFY2(detail.contains(QStringLiteral("úloha: 1 zakazka: Zakázka <cislozakazky> je po termínu")), qPrintable(detail));
  }

  // The export writes every row the filter shows, with the grid's texts, also beyond the pages loaded.
  void csvHoldsWhatTheGridShows() {
    Dilna o;
    o.sestradku();
    // Adds 300 failing rows whose outcome holds a ';', so the export has to reach past the loaded
    // pages and quote fields.
    std::string sql = "insert into historieagent (idulohy,kdy,komu,co,kam) values ";
    for (int i = 0; i < 300; ++i) {
      sql += (i ? "," : "") + std::string("(1,dateadd(minute,") + std::to_string(i) +
             ",'2026-12-05 08:00'),N'eva;',N'zpráva " + std::to_string(i) + "',N'email: spadlo; znovu')";
    }
    o.sql(sql);
    HistorieView& h = o.historie();
    // Only failures: rows 2, 4 and 6 plus the 300 new ones, 303 in all.
    o.najdi<QCheckBox>("jenchybychb")->setChecked(true);
    Dilna::cekej(h);
    HistorieModel& m = *h.model();
    // All pages are loaded only so that every model row can be compared with its line in the file.
    while (!m.vse()) {
      m.fetchMore({});
      Dilna::cekej(h);
    }
    QCOMPARE(m.rowCount(), 303);
    QTemporaryDir dir;
    const QString soubor = dir.path() + QStringLiteral("/historie.csv");
    // The file name the save dialog answers with is queued before the click that asks for it.
    o.dialogs.saveAnswers.push_back(soubor);
    QSignalSpy hotovo(&h, &HistorieView::exportovano);
    QTest::mouseClick(o.najdi<QPushButton>("exportb"), Qt::LeftButton);
    QVERIFY(hotovo.wait(30000));
    // The signal's second argument is the count of rows written; the third is empty when nothing
    // failed.
    QCOMPARE(hotovo.at(0).at(1).toLongLong(), 303);
    QCOMPARE(hotovo.at(0).at(2).toString(), QString());
    QFile f(soubor);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file starts with the UTF-8 byte order mark and a header row in the grid's column order.
    std::string expected = "\xEF\xBB\xBF" + radekcsv({"čas", "úloha", "příjemce", "cesta", "výsledek", "zpráva"});
    for (int r = 0; r < m.rowCount(); ++r) {
      std::vector<std::string> pole;
      // The message, the last column, is left out of the comparison with the grid, which shows its
      // line breaks as spaces; the file keeps the texthistorie text.
      for (int c = 0; c < m.columnCount(); ++c) pole.push_back(texthistorie(m.radek(r), static_cast<SloupecHistorie>(c)));
      for (int c = 0; c < m.columnCount() - 1; ++c) {
        QCOMPARE(QString::fromStdString(pole[static_cast<std::size_t>(c)]), m.data(m.index(r, c), Qt::DisplayRole).toString());
      }
      expected += radekcsv(pole);
    }
    // The whole file is compared byte for byte, line ends and quoting included.
    QCOMPARE(f.readAll().toStdString(), expected);
    QCOMPARE(o.najdi<QLabel>("historiel")->text(), QStringLiteral("Uloženo záznamů: 303 do ") + soubor);
  }

  void withoutAConnectionTheTabSaysSo() {
    // An Okno without the shop fixture has no database behind it.
    Okno o;
    TForm1& f = o.otevri();
    f.sapc()->setCurrentIndex(kHistorieTab);
    QCOMPARE(f.historie()->model()->rowCount(), 0);
    QCOMPARE(o.najdi<QLabel>("historiel")->text(), QStringLiteral("Nepřipojeno k databázi: historii nelze zobrazit."));
    QTest::mouseClick(o.najdi<QPushButton>("exportb"), Qt::LeftButton);
    // Without a connection the export shows a message and never asks for a file name.
    QCOMPARE(o.dialogs.texts(), QStringList{QStringLiteral("Nepřipojeno k databázi: historii nelze exportovat.")});
  }

  // The task grids show each task's last run and its outcome, read again when the tab is shown.
  void taskGridsShowTheLastRun() {
    Dilna o;
    o.sestradku();
    TForm1& f = o.otevri();
    // Tab 1 holds the orders grid, whose first row is task 1.
    f.sapc()->setCurrentIndex(1);
    const UlohyModel& zakazky = *f.zakazky()->model();
    const auto beh = static_cast<int>(Pole::poslednibeh), vysledek = static_cast<int>(Pole::poslednivysledek);
    QCOMPARE(zakazky.headerData(beh, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("poslední běh"));
    // The last run is the newest row of task 1, row 5, formatted by datumcas just as the grid
    // formats it.
    QCOMPARE(zakazky.data(zakazky.index(0, beh), Qt::DisplayRole).toString(),
             QString::fromStdString(datumcas(DateTime{2026, 12, 3, 8, 10, 0, 0})));
    QCOMPARE(zakazky.data(zakazky.index(0, vysledek), Qt::DisplayRole).toString(), QStringLiteral("ok"));
    // An "ok" outcome has no colour, and the column cannot be edited.
    QVERIFY(!zakazky.data(zakazky.index(0, vysledek), Qt::ForegroundRole).isValid());
    QVERIFY(!(zakazky.flags(zakazky.index(0, vysledek)) & Qt::ItemIsEditable));
    const UlohyModel& zalohy = *f.zalohovani()->model();
    // Only the outcome after the path of row 4 is shown, its inner colon and path kept.
    QCOMPARE(zalohy.data(zalohy.index(0, vysledek), Qt::DisplayRole).toString(), QStringLiteral("Pozor, chyba. Cesta: D:\\zalohy\\w.bak"));
    QCOMPARE(zalohy.data(zalohy.index(0, vysledek), Qt::ForegroundRole).value<QColor>(), vzhled::cervena());

    // A newer failed run of task 1; leaving the tab and showing it again must read the grid anew.
    o.radek(1, "2026-12-05 08:10:00", "novak", "Zakázka 1002", "chat: neplatný příjemce (0) nebo odesilatel (4)");
    f.sapc()->setCurrentIndex(0);
    f.sapc()->setCurrentIndex(1);
    QCOMPARE(zakazky.data(zakazky.index(0, vysledek), Qt::DisplayRole).toString(),
             QStringLiteral("neplatný příjemce (0) nebo odesilatel (4)"));
  }
};

int main(int argc, char** argv) {
  // Set before QApplication is built, so the tests need no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Applies the program's style, so that colours and fonts match what users see.
  pouzijvzhled(app);
  HistorieTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "historie_test.moc"
