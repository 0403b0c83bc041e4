// Task messages of several lines as ulohy keeps them, and the task grids' tooltips, against the SQL Server stand-in.
#include <QApplication>
#include <QHelpEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>

#include "core/db/connection.h"
#include "core/db/statement.h"
#include "setup/editor_uloh.h"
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

// A stand-in with the host fixture and a program folder whose settings point at it.
class Dilna : public DilnaNaStandinu {
 public:
  // A task row of the kind with the message, written as another program would (the window
  // opened once before creates ulohy).
  void ulohu(const char* druh, const std::string& zprava) {
    otevri();
    zavri();
    db::Statement q(pripojeni());
    q.setSql("insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,cas,platnostdo,aktivni) values "
             "(:pdruh,:pzprava,'Petr;','',1,1,3,'1899-12-30 08:10','2030-12-31',1)");
    q.setText("pdruh", druh);
    q.setText("pzprava", zprava);
    q.execute();
  }
  std::string zprava() {
    db::Statement q(pripojeni());
    q.execute("select zprava from ulohy");
    return q.next() ? q.field(0).asText() : std::string("(no row)");
  }
};

// The tab of the editor with the given message memo, shown.
EditorUloh* zobraz(TForm1& f, bool zarizeni) {
  EditorUloh* e = zarizeni ? f.zarizeni() : f.zakazky();
  f.sapc()->setCurrentWidget(e);
  return e;
}

}  // namespace

class ZpravyTest : public QObject {
  Q_OBJECT

 private slots:
  void typedLinesAreStoredWithCrLf_data() {
    QTest::addColumn<bool>("zarizeni");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("orders, two lines") << false << QStringLiteral("Zakázka [cislozakazky]\nse blíží") << QByteArray("Zakázka [cislozakazky]\r\nse blíží");
    QTest::newRow("devices, an empty line between") << true << QStringLiteral("Servis\n\nzařízení [nazev]")
                                                    << QByteArray("Servis\r\n\r\nzařízení [nazev]");
    QTest::newRow("one line") << false << QStringLiteral("Jen jeden řádek") << QByteArray("Jen jeden řádek");
  }
  void typedLinesAreStoredWithCrLf() {
    QFETCH(bool, zarizeni);
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    Dilna o;
    TForm1& f = o.otevri();
    EditorUloh* e = zobraz(f, zarizeni);
    auto* memo = e->findChild<QPlainTextEdit*>();
    memo->setFocus();
    napis(memo, typed);
    e->prijemci()->setText(QStringLiteral("Petr;"));
    QTest::mouseClick(e->findChild<QPushButton*>(QString::fromLatin1(e->druh().pridat)), Qt::LeftButton);
    QVERIFY2(o.dialogs.boxes.empty(), qPrintable(o.dialogs.texts().join(QLatin1Char('\n'))));
    QCOMPARE(QByteArray::fromStdString(o.zprava()), stored);
  }

  // A message stored with CR LF (by this editor, or by the one before it) loads as its lines and is
  // saved back unchanged.
  void storedCrLfLoadsAsLinesAndSavesBackUnchanged() {
    Dilna o;
    const std::string text = "Zakázka [cislozakazky]\r\nse blíží\r\n\r\nServis";
    o.ulohu("zakazka", text);
    TForm1& f = o.otevri();
    EditorUloh* e = zobraz(f, false);
    UlohyGrid* grid = e->grid();
    QCOMPARE(grid->model()->rowCount(), 1);
    const QRect cell = grid->visualRect(grid->model()->index(0, static_cast<int>(Pole::zprava)));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    auto* memo = e->findChild<QPlainTextEdit*>();
    QCOMPARE(memo->document()->blockCount(), 4);
    QCOMPARE(memo->toPlainText(), QStringLiteral("Zakázka [cislozakazky]\nse blíží\n\nServis"));
    QTest::mouseClick(e->findChild<QPushButton*>(QString::fromLatin1(e->druh().pridat)), Qt::LeftButton);
    QVERIFY2(o.dialogs.boxes.empty(), qPrintable(o.dialogs.texts().join(QLatin1Char('\n'))));
    QCOMPARE(o.zprava(), text);
  }

  // A cell shows its whole text as a tooltip where the column cuts it, and no tooltip where it does not.
  void cutCellsShowTheirWholeText_data() {
    QTest::addColumn<QString>("zprava");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("tooltip");
    QTest::addColumn<QString>("shown");
    const QString dlouha = QStringLiteral("Zakázka [cislozakazky] pro [zakaznik] se blíží termínu, zavolejte mu prosím");
    QTest::newRow("long text in a narrow column") << dlouha << 100 << true << dlouha;
    QTest::newRow("the same text in a wide column") << dlouha << 1200 << false << QString();
    QTest::newRow("two short lines") << QStringLiteral("Servis\r\nzítra") << 300 << true << QStringLiteral("Servis\nzítra");
    QTest::newRow("short text") << QStringLiteral("Servis") << 100 << false << QString();
  }
  void cutCellsShowTheirWholeText() {
    QFETCH(QString, zprava);
    QFETCH(int, width);
    QFETCH(bool, tooltip);
    QFETCH(QString, shown);
    Dilna o;
    o.ulohu("zarizeni", zprava.toStdString());
    TForm1& f = o.otevri();
    f.resize(1400, 600);
    UlohyGrid* grid = zobraz(f, true)->grid();
    const int column = static_cast<int>(Pole::zprava);
    grid->setColumnWidth(column, width);
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QToolTip::hideText();
    const QRect cell = grid->visualRect(grid->model()->index(0, column));
    QHelpEvent help(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(grid->viewport(), &help);
    if (tooltip) {
      QTRY_VERIFY(QToolTip::isVisible());
      QCOMPARE(QToolTip::text(), shown);
    } else {
      QTest::qWait(50);
      QVERIFY2(!QToolTip::isVisible(), qPrintable(QToolTip::text()));
    }
    QToolTip::hideText();
  }
};

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  pouzijvzhled(app);
  ZpravyTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "zpravy_test.moc"
