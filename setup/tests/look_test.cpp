// The setup tool as a user meets it without a database: contrast of the style, check boxes, accelerators,
// Qt's own texts in Czech, typing dates and times, the logs the runner and the service append to, the window's place.
#include <cmath>
#include <set>

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTranslator>

#include "core/nastaveni.h"
#include "platform/file_append.h"
#include "runner/zapislog.h"
#include "service/zapislogsluzby.h"
#include "setup/akceleratory.h"
#include "setup/editor_uloh.h"
#include "setup/layout_store.h"
#include "setup/log_view.h"
#include "setup/preklady.h"
#include "setup/tests/window_fixture.h"
#include "setup/vzhled.h"

using namespace dorvik;
using namespace dorvik::setup;
using namespace dorvik::setup::test;

namespace {

// WCAG 2 relative luminance and contrast ratio.
double svetelnost(const QColor& c) {
  // Turns an sRGB channel into linear light: values up to 0.04045 scale linearly, larger ones
  // follow the 2.4 power curve.
  const auto slozka = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  // Weighted sum of the linear channels: white gives 1 and black gives 0.
  return 0.2126 * slozka(c.redF()) + 0.7152 * slozka(c.greenF()) + 0.0722 * slozka(c.blueF());
}

double kontrast(const QColor& a, const QColor& b) {
  const double la = svetelnost(a), lb = svetelnost(b);
  // Lighter over darker, each plus 0.05. Black on white gives 1.05 / 0.05 = 21, and any colour on
  // itself gives 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The highest contrast any pixel of `area` in `image` has against `background`.
double nejvyssikontrast(const QImage& image, const QRect& area, const QColor& background) {
  // Starts at 1, the ratio of identical colours, so an area that is empty or lies outside the
  // image yields 1.
  double best = 1.0;
  // The area is clipped to the image, and its bottom and right edges count as inclusive, as QRect
  // gives them.
  for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y) {
    for (int x = std::max(area.left(), 0); x <= std::min(area.right(), image.width() - 1); ++x) {
      best = std::max(best, kontrast(image.pixelColor(x, y), background));
    }
  }
  return best;
}

// The letter a caption's "&" marks, lower case; nothing without one.
QChar akcelerator(const QString& text) {
  // Stops one short of the end, so a trailing '&' marks nothing.
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == QLatin1Char('&')) {
      // "&&" stands for a literal ampersand, and ++i steps over its second half. For "A && &b" the
      // pair is skipped and 'b' is returned.
      if (text[i + 1] != QLatin1Char('&')) return text[i + 1].toLower();
      ++i;
    }
  }
  // A null QChar, which the accelerator test reports as a caption without a letter.
  return {};
}

// Two decimals, enough to show how far a ratio misses 4.5.
QString cislo(double v) { return QString::number(v, 'f', 2); }

// Indexes of the runner's and the service's log pages in the main tab widget.
constexpr int kLogts = 5, kLogsluzbats = 6;

}  // namespace

class LookTest : public QObject {
  Q_OBJECT

 private slots:
  // The formula itself, against figures the WCAG documents give.
  void contrastFormula_data() {
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("same colour") << QColor(0x3f, 0x42, 0x46) << QColor(0x3f, 0x42, 0x46) << 1.0;
    // Expected 4.48, just under the 4.5 that the tests below demand.
    QTest::newRow("#777 on white, just under 4.5") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
    QTest::newRow("pure red on white") << QColor(Qt::red) << QColor(Qt::white) << 4.0;
  }
  void contrastFormula() {
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    // Allows 0.01 around the published figures, which are themselves rounded.
    QVERIFY2(std::abs(kontrast(a, b) - ratio) < 0.01, qPrintable(cislo(kontrast(a, b))));
  }

  void everyColourPairingReachesContrast() {
    // Every pairing the style declares must reach 4.5:1, the WCAG AA level for normal text.
    for (const vzhled::DvojiceBarev& d : vzhled::dvojicebarev()) {
      const double k = kontrast(d.popredi, d.pozadi);
      QVERIFY2(k >= 4.5, qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                        .arg(QLatin1String(d.co), d.popredi.name(), d.pozadi.name(), cislo(k))));
    }
  }

  // What the palette hands to every widget that the style sheet does not colour itself.
  void paletteRolesReachContrast_data() {
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("text");
    QTest::addColumn<int>("background");
    // The enums are stored as int so the data columns need no registered types.
    const auto row = [](const char* name, QPalette::ColorGroup g, QPalette::ColorRole t, QPalette::ColorRole b) {
      QTest::newRow(name) << int(g) << int(t) << int(b);
    };
    row("window text", QPalette::Active, QPalette::WindowText, QPalette::Window);
    row("field text", QPalette::Active, QPalette::Text, QPalette::Base);
    row("every other row", QPalette::Active, QPalette::Text, QPalette::AlternateBase);
    row("button text", QPalette::Active, QPalette::ButtonText, QPalette::Button);
    row("selection", QPalette::Active, QPalette::HighlightedText, QPalette::Highlight);
    // The selection colours are checked for an inactive window as well.
    row("selection, window inactive", QPalette::Inactive, QPalette::HighlightedText, QPalette::Highlight);
    row("placeholder", QPalette::Active, QPalette::PlaceholderText, QPalette::Base);
    row("tooltip", QPalette::Active, QPalette::ToolTipText, QPalette::ToolTipBase);
    row("link in a field", QPalette::Active, QPalette::Link, QPalette::Base);
    row("link on a page", QPalette::Active, QPalette::Link, QPalette::Window);
    row("disabled field text", QPalette::Disabled, QPalette::Text, QPalette::Base);
    row("disabled label", QPalette::Disabled, QPalette::WindowText, QPalette::Window);
    row("disabled button", QPalette::Disabled, QPalette::ButtonText, QPalette::Button);
  }
  void paletteRolesReachContrast() {
    QFETCH(int, group);
    QFETCH(int, text);
    QFETCH(int, background);
    // The application palette as pouzijvzhled in main left it.
    const QPalette p = QApplication::palette();
    const auto g = static_cast<QPalette::ColorGroup>(group);
    const QColor fg = p.color(g, static_cast<QPalette::ColorRole>(text));
    const QColor bg = p.color(g, static_cast<QPalette::ColorRole>(background));
    QVERIFY2(kontrast(fg, bg) >= 4.5, qPrintable(fg.name() + " on " + bg.name() + ": " + cislo(kontrast(fg, bg))));
  }

  // Labels and buttons as the style sheet leaves them on every page, the status bar's warning included,
  // enabled and disabled, at no smaller a size than the window's text.
  void widgetsOnEveryPageReachContrast() {
    Okno o;
    TForm1& f = o.otevri();
    // Empty labels are skipped below, so the warning label is given text to be measured.
    f.statusBar()->findChild<QLabel*>(QStringLiteral("sb1"))->setText(QStringLiteral("upozornění"));
    const QColor page = f.palette().color(QPalette::Window);
    for (int tab = 0; tab < f.sapc()->count(); ++tab) {
      f.sapc()->setCurrentIndex(tab);
      // Every descendant of the page, plus the status bar's widgets, since the bar shows on every
      // page.
      QList<QWidget*> widgets = f.sapc()->widget(tab)->findChildren<QWidget*>();
      widgets << f.statusBar()->findChildren<QWidget*>();
      for (QWidget* w : widgets) {
        // Only widgets that are shown on the current page are measured.
        if (!w->isVisible()) continue;
        // Polishing applies the style sheet, so the palette and font read below are the ones
        // drawn.
        w->ensurePolished();
        const bool label = qobject_cast<QLabel*>(w) && !qobject_cast<QLabel*>(w)->text().isEmpty();
        const bool button = qobject_cast<QPushButton*>(w) != nullptr;
        if (!label && !button) continue;
        for (const auto group : {QPalette::Active, QPalette::Disabled}) {
          const QColor fg = w->palette().color(group, w->foregroundRole());
          // Buttons are measured against their own button colour, labels against the window colour
          // of the page.
          const QColor bg = button ? w->palette().color(group, QPalette::Button) : page;
          QVERIFY2(kontrast(fg, bg) >= 4.5, qPrintable(QStringLiteral("%1 on tab %2: %3 on %4 is %5:1")
                                                           .arg(w->objectName())
                                                           .arg(tab)
                                                           .arg(fg.name(), bg.name(), cislo(kontrast(fg, bg)))));
        }
        // A widget's font may not be smaller than the application's font.
        QVERIFY2(w->font().pointSizeF() >= QApplication::font().pointSizeF(),
                 qPrintable(w->objectName() + QStringLiteral(": ") + QString::number(w->font().pointSizeF()) + " pt"));
      }
    }
  }

  // The date pickers' calendars mark weekends in a red that reads on the field.
  void calendarWeekendsReachContrast() {
    Okno o;
    o.otevri();
    const auto edits = o.form().findChildren<QDateEdit*>();
    // The count is fixed, so a new date field must be added to it on purpose.
    QCOMPARE(edits.size(), 5);  // a task's valid-until date in each editor, the history's range
    for (QDateEdit* edit : edits) {
      QCalendarWidget* calendar = edit->calendarWidget();
      const QColor base = calendar->palette().color(QPalette::Base);
      for (const auto day : {Qt::Saturday, Qt::Sunday}) {
        // The weekend colour comes from the calendar's text format for that day and is measured
        // against the calendar's field colour.
        const QColor red = calendar->weekdayTextFormat(day).foreground().color();
        QVERIFY2(kontrast(red, base) >= 4.5, qPrintable(edit->objectName() + ": " + red.name() + " on " + base.name()));
      }
    }
  }

  // A tick box must show whether ticked or not: drawn, its edge or fill stands out from what it sits on.
  void checkBoxesShow_data() {
    QTest::addColumn<bool>("inList");
    QTest::addColumn<bool>("ticked");
    QTest::newRow("picker's list, unticked") << true << false;
    QTest::newRow("picker's list, ticked") << true << true;
    QTest::newRow("editor's check box, unticked") << false << false;
    QTest::newRow("editor's check box, ticked") << false << true;
  }
  void checkBoxesShow() {
    QFETCH(bool, inList);
    QFETCH(bool, ticked);
    // Without a caption, so that only the box is drawn on its background.
    QWidget page;
    // The page fills its background, so nothing undefined shows behind the box when it is drawn.
    page.setAutoFillBackground(true);
    page.resize(240, 120);
    QWidget* drawn = nullptr;
    QRect area;
    QColor background;
    if (inList) {
      auto* list = new QListWidget(&page);
      list->setGeometry(0, 0, 240, 120);
      auto* item = new QListWidgetItem(QString(), list);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
      page.show();
      QVERIFY(QTest::qWaitForWindowExposed(&page));
      // The item's rectangle is in viewport coordinates; shifting it by the viewport's position
      // matches the grab of the whole list, frame included.
      area = list->visualItemRect(item).translated(list->viewport()->pos());
      background = list->palette().color(QPalette::Base);
      drawn = list;
    } else {
      auto* box = new QCheckBox(&page);
      box->move(10, 10);
      box->setChecked(ticked);
      page.show();
      QVERIFY(QTest::qWaitForWindowExposed(&page));
      // Without a caption, the box's whole rectangle holds only the tick box.
      area = box->rect();
      background = page.palette().color(QPalette::Window);
      drawn = box;
    }
    // The box passes if at least one pixel of its edge, fill or tick reaches 4.5:1; a box drawn
    // only in faint shades fails.
    const double k = nejvyssikontrast(drawn->grab().toImage(), area, background);
    QVERIFY2(k >= 4.5, qPrintable(QStringLiteral("the box reaches only %1:1").arg(cislo(k))));
  }

  // Alt with a letter reaches every button of a page and every tab, and no letter means two of them.
  void everyPageHasItsOwnAccelerators_data() {
    QTest::addColumn<int>("tab");
    // Only the listed pages are checked; tabs 5 and 6, the two log pages, are not among them.
    for (const auto& [tab, name] : std::initializer_list<std::pair<int, const char*>>{
             {0, "nastavení"}, {1, "zakázky"}, {2, "zařízení"}, {3, "zálohování databáze"}, {4, "služba Dorvik"},
             {7, "o programu"}, {8, "historie"}}) {
      QTest::newRow(name) << tab;
    }
  }
  void everyPageHasItsOwnAccelerators() {
    QFETCH(int, tab);
    Okno o;
    TForm1& f = o.otevri();
    QStringList seen;
    std::set<QChar> letters;
    const auto add = [&](const QString& text, const QString& what) {
      const QChar letter = akcelerator(text);
      QVERIFY2(!letter.isNull(), qPrintable(what + QStringLiteral(" has no accelerator: ") + text));
      // insert fails on a letter already taken. Tab captions and the page's buttons share one set,
      // since Alt with a letter reaches both.
      QVERIFY2(letters.insert(letter).second,
               qPrintable(QStringLiteral("Alt+%1 of %2 also means %3").arg(letter, text, seen.join(QStringLiteral(", ")))));
      seen << text;
    };
    // All tab captions are checked on every row, together with the buttons of one page.
    for (int i = 0; i < f.sapc()->count(); ++i) add(f.sapc()->tabText(i), QStringLiteral("tab"));
    f.sapc()->setCurrentIndex(tab);
    for (QPushButton* b : f.sapc()->widget(tab)->findChildren<QPushButton*>()) {
      // Hidden buttons are ignored; a duplicate among them is not reported.
      if (b->isVisible()) add(b->text(), b->objectName());
    }
  }

  // Qt's own dialogs speak Czech: from "translations" beside the program when it is there (the Windows
  // setup folder), else from Qt's own folder.
  void qtTextsAreCzech_data() {
    QTest::addColumn<bool>("besideProgram");
    QTest::newRow("beside the program") << true;
    QTest::newRow("Qt's own folder") << false;
  }
  void qtTextsAreCzech() {
    QFETCH(bool, besideProgram);
    QTemporaryDir dir;
    // A folder that does not exist comes first, so the loader has to pass over it.
    const QString nowhere = dir.path() + QStringLiteral("/missing");
    const QString beside = dir.path() + QStringLiteral("/translations");
    QStringList folders{nowhere};
    if (besideProgram) {
      QVERIFY(QDir().mkpath(beside));
      // The last folder of slozkyprekladu is Qt's own; its Czech file is copied beside the program
      // for the first row.
      const QString qts = slozkyprekladu().constLast() + QStringLiteral("/qtbase_cs.qm");
      QVERIFY2(QFile::copy(qts, beside + QStringLiteral("/qtbase_cs.qm")), qPrintable(qts));
      folders << beside;
    }
    folders << slozkyprekladu().constLast();
    // nactipreklady returns the folder it loaded from, in cleaned form; when both hold the file,
    // the one beside the program wins.
    QCOMPARE(nactipreklady(*qApp, folders), QDir::cleanPath(besideProgram ? beside : slozkyprekladu().constLast()));

    QMessageBox question(QMessageBox::Question, QStringLiteral("Otázka"), QStringLiteral("Opravdu vymazat log?"),
                         QMessageBox::Yes | QMessageBox::No);
    // bezakceleratoru drops the '&' markers, so the captions are compared as plain words.
    QCOMPARE(bezakceleratoru(question.button(QMessageBox::Yes)->text()), QStringLiteral("Ano"));
    QCOMPARE(bezakceleratoru(question.button(QMessageBox::No)->text()), QStringLiteral("Ne"));
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(bezakceleratoru(buttons.button(QDialogButtonBox::Cancel)->text()), QStringLiteral("Zrušit"));
    const QString title = QCoreApplication::translate("QFileDialog", "Find Directory");
    // Any text other than the English source shows that the file dialog's strings were translated
    // too.
    QVERIFY2(title != QStringLiteral("Find Directory"), qPrintable(title));
    // The translators are removed and deleted, so the next row and later tests start without them.
    for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
      QCoreApplication::removeTranslator(t);
      delete t;
    }
  }

  // Typed over the whole selected text, or from the first section as Tab leaves it.
  void typingOverADateOrTime_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("wholeSelected");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    // Each case is run twice: once typed over the selected text, once after Tab has left the
    // cursor in the first section.
    for (const bool whole : {true, false}) {
      const char* how = whole ? "over all" : "after Tab";
      const auto row = [&](const char* name, const char* field, const char* typed, const char* expected) {
        QTest::addRow("%s, %s", name, how) << QByteArray(field) << whole << QString::fromLatin1(typed)
                                           << QString::fromLatin1(expected);
      };
      row("time 8:15", "zaktp", "8:15", "8:15");
      row("time 18:05", "zartp", "18:05", "18:05");
      row("date 31.3.2027", "platnostdozakdtp", "31.3.2027", "31.3.2027");
      row("date 1.12.2027", "platnostdozardtp", "1.12.2027", "1.12.2027");
      // The field holds a February first, and the day 31 must be kept until the month typed after
      // it makes the date valid.
      row("date 31.5. typed in February", "platnostdozakdtp", "31.5.2027", "31.5.2027");
      row("date 29.2. of a leap year", "platnostzaldodtp", "29.2.2028", "29.2.2028");
    }
  }
  void typingOverADateOrTime() {
    QFETCH(QByteArray, field);
    QFETCH(bool, wholeSelected);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    Okno o;
    TForm1& f = o.otevri();
    auto* edit = o.najdi<QDateTimeEdit>(field.constData());
    QWidget* tab = edit;
    while (tab && !qobject_cast<EditorUloh*>(tab)) tab = tab->parentWidget();
    f.sapc()->setCurrentWidget(tab);
    f.activateWindow();
    // Key clicks reach the field only when its window is active.
    QVERIFY(QTest::qWaitForWindowActive(&f));
    if (qobject_cast<QDateEdit*>(edit)) edit->setDate(QDate(2027, 2, 12));  // a February: 29 to 31 do not fit it
    edit->setFocus(Qt::TabFocusReason);
    // Ctrl+A selects the whole text for the case typed over everything.
    if (wholeSelected) QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, typed);
    // Tab leaves the field, which commits what was typed.
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(edit->text(), expected);
  }

  // Whatever the viewer writes ends its last line, so that the line the runner or the service appends
  // next starts a line of its own; the lines collected before (a failed connection) stay whole.
  void aLineAppendedAfterTheViewerStandsAlone_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("collected");
    QTest::newRow("runner log, empty view") << kLogts << QString();
    QTest::newRow("runner log, a failed connection collected")
        << kLogts << QStringLiteral("12.12.2026 13:46:17: 127.0.0.1 chyba: DatabaseError, data source");
    QTest::newRow("service log, empty view") << kLogsluzbats << QString();
    QTest::newRow("service log, two lines typed in") << kLogsluzbats << QStringLiteral("první\ndruhý");
  }
  void aLineAppendedAfterTheViewerStandsAlone() {
    QFETCH(int, tab);
    QFETCH(QString, collected);
    Okno o;
    TForm1& f = o.otevri();
    LogView* view = tab == kLogts ? f.logre() : f.logsluzbare();
    // Text in the view before the tab is shown, such as lines collected from a failed connection.
    if (!collected.isEmpty()) view->setPlainText(collected);
    f.sapc()->setCurrentIndex(tab);  // the file is missing: the view's content creates it
    QVERIFY(QFile::exists(view->cesta()));
    const DateTime kdy{2026, 12, 12, 13, 46, 18};
    std::string line;
    if (tab == kLogts) {
      // The runner writes its line for task 8 into the log in the fixture's folder.
      zapislog(o.slozka(), 8, "Chyba spojení na databázi, nelze se připojit k sql serveru, úlohu nelze provést.");
      line = radeklogu(kdy, 8, "");  // only its beginning is compared below
    } else {
      // The service's line is built and appended straight to the file the view shows.
      line = radeklogusluzby(kdy, "STANDIN", o.slozka() + "dvsc/../uloha;8");
      platform::appendToFile(view->cesta().toStdString(), line);
    }
    // Leaving the tab and showing it again makes the view read the file anew.
    f.sapc()->setCurrentIndex(0);
    f.sapc()->setCurrentIndex(tab);
    QStringList lines = view->toPlainText().split(QLatin1Char('\n'));
    // The file ends in a line break, which leaves an empty last piece after the split.
    if (lines.constLast().isEmpty()) lines.removeLast();
    const QStringList before = collected.isEmpty() ? QStringList() : collected.split(QLatin1Char('\n'));
    // The earlier lines must stay unchanged, followed by exactly one new line.
    QCOMPARE(lines.mid(0, before.size()), before);
    QCOMPARE(lines.size(), before.size() + 1);
    if (tab == kLogts) {
      QVERIFY2(lines.constLast().endsWith(QStringLiteral(": ID ulohy: 8: Chyba spojení na databázi, nelze se připojit "
                                                         "k sql serveru, úlohu nelze provést.")),
               qPrintable(lines.constLast()));
    } else {
      // The service's line ends in CRLF, so the view's last line plus CRLF must equal it.
      QCOMPARE(lines.constLast() + QStringLiteral("\r\n"), QString::fromStdString(line));
    }
  }

  // The window opens where it was closed, with its size, however thick the frame around it.
  void windowReopensWhereItWasClosed() {
    Okno o;
    TForm1& f = o.otevri();
    f.resize(620, 410);
    f.move(31, 47);
    // QTRY waits until the window system has applied the move.
    QTRY_COMPARE(f.frameGeometry().topLeft(), QPoint(31, 47));
    // The place is taken from the frame, title bar included, while the size is taken from the
    // client area, so a thick frame does not change either.
    const QRect frame = f.frameGeometry();
    const QSize size = f.size();
    o.zavri();
    // Three more opens and closes, so a placement that drifts by the frame on each save would
    // show.
    for (int start = 0; start < 3; ++start) {
      TForm1& again = o.otevri();
      QTRY_COMPARE(again.frameGeometry().topLeft(), frame.topLeft());
      QCOMPARE(again.size(), size);
      o.zavri();
    }
    const QString ini = QString::fromUtf8(o.prectisoubor(QStringLiteral("dvgrid.ini")));
    // The placement is saved under a single Geometry key.
    QVERIFY2(ini.contains(QStringLiteral("Geometry=")), qPrintable(ini));
  }

  // An older file's placement is read once; a place on a monitor that is gone comes back onto the screen.
  void olderPlacementOffTheScreenComesBack() {
    Okno o;
    // An older file's placement in separate keys, far off any screen, together with an unrelated
    // column setting.
    o.zapissoubor(QStringLiteral("dvgrid.ini"),
                  "[Form1]\r\nLeft=5000\r\nTop=3000\r\nWidth=700\r\nHeight=450\r\nWindowState=0\r\n"
                  "zakazkygrid.kam=2,70\r\n");
    TForm1& f = o.otevri();
    // The size comes from Width and Height even though the place is corrected.
    QCOMPARE(f.size(), QSize(700, 450));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(screen.contains(f.frameGeometry().topLeft()),
             qPrintable(QStringLiteral("%1,%2").arg(f.frameGeometry().x()).arg(f.frameGeometry().y())));
    o.zavri();
    const QString ini = QString::fromUtf8(o.prectisoubor(QStringLiteral("dvgrid.ini")));
    // After closing, the old keys are replaced by Geometry, while the column setting in the same
    // section is kept.
    QVERIFY2(ini.contains(QStringLiteral("Geometry=")) && !ini.contains(QStringLiteral("Left=")) &&
                 !ini.contains(QStringLiteral("WindowState=")) && ini.contains(QStringLiteral("zakazkygrid.kam=2,70")),
             qPrintable(ini));
  }

  void placeOnAVisibleScreen_data() {
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QPoint>("expected");
    // Two monitors side by side, the primary one first; the task bar takes 40 pixels below.
    QTest::newRow("on the primary screen") << QRect(100, 80, 800, 500) << QPoint(100, 80);
    QTest::newRow("on the second screen") << QRect(2100, 200, 800, 500) << QPoint(2100, 200);
    // A window across both screens keeps its place, since its title bar stays on visible screens.
    QTest::newRow("across both") << QRect(1700, 100, 800, 500) << QPoint(1700, 100);
    // Off every screen, it is centred on the primary screen: (1920 − 800) / 2 = 560 and (1040 −
    // 500) / 2 = 270.
    QTest::newRow("where a third monitor was") << QRect(4200, 100, 800, 500) << QPoint(560, 270);
    QTest::newRow("title bar above the screens") << QRect(100, -300, 800, 500) << QPoint(560, 270);
    // Only 40 pixels of it, from 3800 to 3840, lie on the second screen, and it is centred as if
    // it were off the screens.
    QTest::newRow("only a sliver of the title bar left") << QRect(3800, 100, 800, 500) << QPoint(560, 270);
    // A window larger than the screen goes to the top left corner of the primary screen, 0, 0.
    QTest::newRow("larger than the screen") << QRect(6000, 0, 2500, 1500) << QPoint(0, 0);
  }
  void placeOnAVisibleScreen() {
    QFETCH(QRect, window);
    QFETCH(QPoint, expected);
    // The two screen areas described above, each 1920 by 1040 after the task bar.
    const QList<QRect> areas{QRect(0, 0, 1920, 1040), QRect(1920, 0, 1920, 1040)};
    QCOMPARE(viditelnemisto(window, areas), expected);
  }
};

int main(int argc, char** argv) {
  // Set before QApplication is built, so the tests need no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The program's style must be in place before any contrast is measured.
  pouzijvzhled(app);
  LookTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "look_test.moc"
