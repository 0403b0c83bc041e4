// HistorieView: the filters, the paged grid, a row's detail and the CSV export.
#include "setup/historie_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "core/datetime_text.h"
#include "core/db/connection.h"
#include "platform/error.h"
#include "setup/background_task.h"
#include "setup/date_typing.h"
#include "setup/dialogs.h"
#include "setup/handler_guard.h"
#include "setup/historie_dotaz.h"
#include "setup/historie_model.h"

namespace dorvik::setup {
namespace {

// Rows per query during the export, which pages by id the same way the grid does.
constexpr int kStrankaExportu = 2000;

QString t(const char* utf8) { return QString::fromUtf8(utf8); }

// Midnight at the start of the day; the filter's bounds are whole days.
DateTime zacatekdne(const QDate& d) { return DateTime{d.year(), d.month(), d.day(), 0, 0, 0, 0}; }

// The cell texts of one row in column order, the same ones the grid shows, for one CSV line.
std::vector<std::string> textyradku(const RadekHistorie& r) {
  std::vector<std::string> pole;
  for (int c = 0; c < kPocetSloupcuHistorie; ++c) pole.push_back(texthistorie(r, static_cast<SloupecHistorie>(c)));
  return pole;
}

}  // namespace

long long exportujhistorii(const std::string& retezec, const FiltrHistorie& filtr, const QString& soubor) {
  // QSaveFile writes to a temporary file and replaces `soubor` only on commit. If a write or a
  // query throws, nothing is committed and any earlier file stays as it was.
  QSaveFile file(soubor);
  if (!file.open(QIODevice::WriteOnly)) {
    throw FileError("Nelze vytvořit soubor \"" + soubor.toStdString() + "\". " + file.errorString().toStdString());
  }
  const auto zapis = [&](const std::string& text) {
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
      throw FileError("Nelze zapsat soubor \"" + soubor.toStdString() + "\". " + file.errorString().toStdString());
    }
  };
  std::vector<std::string> hlavicka;
  // The header line holds the grid's column titles.
  for (int c = 0; c < kPocetSloupcuHistorie; ++c) hlavicka.emplace_back(titulekhistorie(static_cast<SloupecHistorie>(c)));
  zapis("\xEF\xBB\xBF" + radekcsv(hlavicka));  // the mark lets spreadsheet programs read UTF-8
  // The export uses a connection of its own because it runs on a worker thread, with the same
  // 30-second login limit as the history model.
  db::Connection con;
  con.open(retezec, 30);
  long long radku = 0;
  std::optional<std::int64_t> poid;
  // Example: 4500 matching rows are read as 2000, 2000 and 500, and the short last page ends the
  // loop with 4500 counted. With exactly 4000 rows, a third query returns none and ends the loop.
  for (;;) {
    const std::vector<RadekHistorie> stranka = nactistranku(con, filtr, poid, kStrankaExportu);
    for (const RadekHistorie& r : stranka) zapis(radekcsv(textyradku(r)));
    radku += static_cast<long long>(stranka.size());
    if (static_cast<int>(stranka.size()) < kStrankaExportu) break;
    poid = stranka.back().id;
  }
  if (!file.commit()) {
    throw FileError("Nelze uložit soubor \"" + soubor.toStdString() + "\". " + file.errorString().toStdString());
  }
  return radku;
}

HistorieView::HistorieView(Dialogs& dialogs, Pripojeni pripojeni, Ulohy ulohy, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs), pripojeni_(std::move(pripojeni)), ulohy_(std::move(ulohy)),
      export_(std::make_unique<BackgroundTask>()) {
  setObjectName(QStringLiteral("historiets"));
  // The model is a child of the view, so Qt deletes it with the view.
  model_ = new HistorieModel(this);

  ulohacb_ = new QComboBox(this);
  ulohacb_->setObjectName(QStringLiteral("ulohacb"));
  ulohacb_->setMinimumContentsLength(16);
  ulohacb_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  odchb_ = new QCheckBox(t("od"), this);
  odchb_->setObjectName(QStringLiteral("odchb"));
  // The "od" date starts a week back; neither date filters anything until its checkbox is ticked.
  oddtp_ = new QDateEdit(QDate::currentDate().addDays(-7), this);
  oddtp_->setObjectName(QStringLiteral("oddtp"));
  dochb_ = new QCheckBox(t("do"), this);
  dochb_->setObjectName(QStringLiteral("dochb"));
  dodtp_ = new QDateEdit(QDate::currentDate(), this);
  dodtp_->setObjectName(QStringLiteral("dodtp"));
  for (QDateEdit* d : {oddtp_, dodtp_}) pripravdatum(*d);
  jenchybychb_ = new QCheckBox(t("jen chyby"), this);
  jenchybychb_->setObjectName(QStringLiteral("jenchybychb"));
  hledatle_ = new QLineEdit(this);
  hledatle_->setObjectName(QStringLiteral("hledatle"));
  hledatle_->setPlaceholderText(t("hledat v příjemci, zprávě a výsledku"));
  hledatle_->setClearButtonEnabled(true);
  obnovitb_ = new QPushButton(t("&obnovit"), this);
  obnovitb_->setObjectName(QStringLiteral("obnovitb"));
  exportb_ = new QPushButton(t("e&xport CSV"), this);
  exportb_->setObjectName(QStringLiteral("exportb"));
  stavl_ = new QLabel(this);
  stavl_->setObjectName(QStringLiteral("historiel"));

  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("historiegrid"));
  grid_->setModel(model_);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setWordWrap(false);
  grid_->setAlternatingRowColors(true);
  grid_->verticalHeader()->hide();
  // Fixed heights and widths: the view never measures the rows it has not shown.
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The row height is the font's line height plus 8 pixels.
  grid_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  grid_->horizontalHeader()->setStretchLastSection(true);
  const int em = fontMetrics().horizontalAdvance(QLatin1Char('m'));
  // The time whole (the widest date and time of the regional format), the others a first look.
  grid_->setColumnWidth(0, fontMetrics().horizontalAdvance(QString::fromStdString(datumcas(DateTime{2026, 12, 28, 20, 58, 58, 0}))) + 2 * em);
  // Widths in em for columns 1 to 4. Column 5, the message, takes the remaining width as the
  // stretched last section.
  const int sirky[] = {16, 13, 9, 16};
  for (int c = 1; c < 5; ++c) grid_->setColumnWidth(c, sirky[c - 1] * em);

  // Two rows, so that the page asks for no more width than the window's other pages.
  auto* filtry = new QHBoxLayout;
  auto* ulohal = new QLabel(t("úloha"), this);
  ulohal->setBuddy(ulohacb_);
  filtry->addWidget(ulohal);
  filtry->addWidget(ulohacb_, 1);
  filtry->addWidget(jenchybychb_);
  auto* filtry2 = new QHBoxLayout;
  filtry2->addWidget(odchb_);
  filtry2->addWidget(oddtp_);
  filtry2->addWidget(dochb_);
  filtry2->addWidget(dodtp_);
  filtry2->addWidget(hledatle_, 1);
  auto* tlacitka = new QHBoxLayout;
  tlacitka->addWidget(stavl_, 1);
  tlacitka->addWidget(obnovitb_);
  tlacitka->addWidget(exportb_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filtry);
  layout->addLayout(filtry2);
  layout->addWidget(grid_, 1);
  layout->addLayout(tlacitka);

  // Every keystroke restarts this single-shot timer, so filtrzmenen runs 300 ms after the last
  // change of the search text. The other filters apply at once.
  psani_ = new QTimer(this);
  psani_->setSingleShot(true);
  psani_->setInterval(300);
  connect(psani_, &QTimer::timeout, this, &HistorieView::filtrzmenen);
  // qOverload selects start() without arguments, which restarts the timer with its set interval.
  connect(hledatle_, &QLineEdit::textChanged, psani_, qOverload<>(&QTimer::start));
  connect(ulohacb_, &QComboBox::currentIndexChanged, this, &HistorieView::filtrzmenen);
  for (QCheckBox* c : {odchb_, dochb_, jenchybychb_}) connect(c, &QCheckBox::toggled, this, &HistorieView::filtrzmenen);
  for (QDateEdit* d : {oddtp_, dodtp_}) connect(d, &QDateEdit::dateChanged, this, &HistorieView::filtrzmenen);
  connect(obnovitb_, &QPushButton::clicked, this, &HistorieView::obnovit);
  connect(exportb_, &QPushButton::clicked, this, [this] { obsluha(dialogs_, [this] { exportovat(); }); });
  // Any double-click on a row, also one whose first click the view did not see as a press on it.
  grid_->viewport()->installEventFilter(this);
  connect(model_, &HistorieModel::nacteno, this, &HistorieView::nacteno);
}

HistorieView::~HistorieView() = default;

bool HistorieView::eventFilter(QObject* watched, QEvent* event) {
  // A double-click on a cell is consumed after the detail opens. A double-click outside any row
  // goes on to the default handling.
  if (watched == grid_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    const QModelIndex index = grid_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    if (index.isValid()) {
      detail(index.row());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

FiltrHistorie HistorieView::filtr() const {
  FiltrHistorie f;
  const QVariant id = ulohacb_->currentData();
  // The first item, "všechny úlohy", carries no data, so its invalid QVariant sets no task filter.
  if (id.isValid()) f.idulohy = id.toInt();
  if (odchb_->isChecked()) f.od = zacatekdne(oddtp_->date());
  // Example: with "do" set to 5 March, pred is 6 March 00:00, and h.kdy < pred keeps all of 5
  // March.
  if (dochb_->isChecked()) f.pred = zacatekdne(dodtp_->date().addDays(1));  // the whole last day
  f.jenchyby = jenchybychb_->isChecked();
  // Surrounding spaces are dropped, so a search of only spaces filters nothing.
  f.hledat = hledatle_->text().trimmed().toStdString();
  return f;
}

void HistorieView::zobrazeno() {
  const QVariant vybrana = ulohacb_->currentData();
  {
    // The combo's signals are blocked so that clearing and refilling it does not call filtrzmenen
    // for each change.
    const QSignalBlocker ticho(ulohacb_);
    ulohacb_->clear();
    ulohacb_->addItem(t("všechny úlohy"));
    for (const auto& [id, text] : ulohy_()) ulohacb_->addItem(text, id);
    // The task chosen before is kept by its id. If it is gone (findData gives -1) or none was
    // chosen, the list falls back to all tasks.
    const int index = vybrana.isValid() ? ulohacb_->findData(vybrana) : 0;
    ulohacb_->setCurrentIndex(index < 0 ? 0 : index);
  }
  const std::string retezec = pripojeni_();
  // The grid reloads when the database changed, when the filter changed (for instance because the
  // chosen task vanished), or when nothing is loaded yet, which also retries an empty result.
  if (retezec != model_->retezec() || model_->filtr() != filtr() || model_->rowCount() == 0) {
    model_->nacti(retezec, filtr());
  }
  // nacti with an empty string requests no page, so no nacteno arrives to set the status, and it
  // is set here.
  if (retezec.empty()) stavl_->setText(t("Nepřipojeno k databázi: historii nelze zobrazit."));
}

void HistorieView::obnovit() {
  // Stopping the timer keeps a pending search from reloading a second time.
  psani_->stop();
  model_->nacti(pripojeni_(), filtr());
  if (model_->retezec().empty()) stavl_->setText(t("Nepřipojeno k databázi: historii nelze zobrazit."));
}

void HistorieView::filtrzmenen() {
  psani_->stop();
  // Nothing is done when the filter is back where it was, for example after a letter is typed and
  // erased within 300 ms. Without a connection obnovit still runs and reads the connection string
  // again.
  if (model_->filtr() == filtr() && !model_->retezec().empty()) return;
  obnovit();
}

void HistorieView::nacteno(const QString& chyba) {
  if (!chyba.isEmpty()) {
    // The rows already loaded stay in the grid.
    stavl_->setText(t("Historii nelze načíst: ") + chyba);
    return;
  }
  const int n = model_->rowCount();
  // Example: 200 rows with more to come show "načteno záznamů: 200, další při posunu dolů"; once
  // vse() holds, only the count is shown.
  stavl_->setText(model_->vse() ? t("záznamů: %1").arg(n) : t("načteno záznamů: %1, další při posunu dolů").arg(n));
}

void HistorieView::detail(int row) {
  // detail is public, so the row is checked here as well as by the caller.
  if (row < 0 || row >= model_->rowCount()) return;
  const RadekHistorie& r = model_->radek(row);
  const CastiKam casti = rozdelkam(r.kam);
  // The way and the outcome get lines of their own, and the whole message r.co follows with its
  // line breaks kept.
  const std::string text = "záznam: " + std::to_string(r.id) +
                           "\nčas: " + texthistorie(r, SloupecHistorie::cas) +
                           "\núloha: " + texthistorie(r, SloupecHistorie::uloha) + "\npříjemce: " + r.komu +
                           "\ncesta: " + casti.cesta + "\nvýsledek: " + casti.vysledek + "\n\nzpráva:\n" + r.co;
  QDialog okno(this);
  okno.setObjectName(QStringLiteral("historiedetail"));
  okno.setWindowTitle(t("záznam historie"));
  auto* pole = new QPlainTextEdit(QString::fromStdString(text), &okno);
  pole->setObjectName(QStringLiteral("detailm"));
  pole->setReadOnly(true);
  auto* tlacitka = new QDialogButtonBox(QDialogButtonBox::Close, &okno);
  connect(tlacitka, &QDialogButtonBox::rejected, &okno, &QDialog::reject);
  auto* layout = new QVBoxLayout(&okno);
  layout->addWidget(pole);
  layout->addWidget(tlacitka);
  const int em = fontMetrics().horizontalAdvance(QLatin1Char('m'));
  okno.resize(40 * em, 24 * fontMetrics().height());
  // exec is modal and returns when the window is closed. The dialog is a local and is destroyed
  // with its children when detail returns.
  okno.exec();
}

bool HistorieView::exportuje() const { return export_->running(); }

void HistorieView::exportovat() {
  const std::string retezec = pripojeni_();
  if (retezec.empty()) {
    dialogs_.zprava(QStringLiteral("chyba"), t("Nepřipojeno k databázi: historii nelze exportovat."), Ikona::Chyba);
    return;
  }
  const auto soubor = dialogs_.souborkulozeni(t("export historie"), QStringLiteral("historie.csv"));
  // The user cancelled the choice of a file.
  if (!soubor) return;
  // The filter and the connection string are taken now, so changing the filters during the export
  // does not affect it.
  const FiltrHistorie f = filtr();
  // The worker writes the count and the completion reads it; both closures hold the shared
  // pointer.
  auto radku = std::make_shared<long long>(0);
  // The button stays disabled until the completion runs, so a second export cannot start in the
  // meantime.
  exportb_->setEnabled(false);
  stavl_->setText(t("exportuji do %1…").arg(*soubor));
  const QString cesta = *soubor;
  export_->start([retezec, f, cesta, radku] { *radku = exportujhistorii(retezec, f, cesta); },
                 [this, cesta, radku](std::exception_ptr chyba) {
                   // The button is enabled again after success and after an error alike.
                   exportb_->setEnabled(true);
                   QString text;
                   if (chyba) {
                     try {
                       std::rethrow_exception(chyba);
                     } catch (const std::exception& e) {
                       text = QString::fromUtf8(e.what());
                     }
                     stavl_->setText(t("Export se nezdařil."));
                     dialogs_.zprava(QStringLiteral("chyba"), text, Ikona::Chyba);
                   } else {
                     stavl_->setText(t("Uloženo záznamů: %1 do %2").arg(*radku).arg(cesta));
                   }
                   // This is emitted in both cases; `text` is empty after success.
                   emit exportovano(cesta, *radku, text);
                 });
}

}  // namespace dorvik::setup
