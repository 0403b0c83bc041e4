// EditorUloh: the editor panel and grid of one task kind, and the insert and update of its rows in ulohy.
#include "setup/editor_uloh.h"

#include <limits>

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "core/datetime_text.h"
#include "core/db/statement.h"
#include "platform/local_time.h"
#include "setup/date_typing.h"
#include "setup/dialogs.h"
#include "setup/handler_guard.h"
#include "setup/konce_radku.h"
#include "setup/ulohy_grid.h"
#include "setup/ulohy_model.h"

namespace dorvik::setup {
namespace {

// The Czech literals in this file are UTF-8, so they are converted explicitly to keep their
// diacritics.
QString t(const char* utf8) { return QString::fromUtf8(utf8); }

// Column titles in field order: id, druh, zprava, uzivatele, kam, dni, cas, zalozeno, platnostdo, aktivni, doemailu,
// dochatu, then the last run and its outcome.
std::array<QString, kPocetPoli> titulky(bool zakazky) {
  // Titles follow the Pole order. Empty titles go to id, druh and kam, which the editor hides, and
  // to založeno when zakazky is true.
  return {QString(), QString(), t("zpráva"), t("uživatelé"), QString(), t("dní"), t("čas"),
          zakazky ? QString() : t("založeno"), t("platnost do"), t("aktivní"), t("do emailu"), t("do chatu"),
          t("poslední běh"), t("výsledek")};
}

// Copies the date and time field by field into the core DateTime, keeping milliseconds.
DateTime naDateTime(const QDate& d, const QTime& time) {
  return DateTime{d.year(), d.month(), d.day(), time.hour(), time.minute(), time.second(), time.msec()};
}

// The buddy takes the focus when the label's accelerator is pressed.
QLabel* popisek(const QString& text, QWidget* buddy, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setBuddy(buddy);
  return l;
}

}  // namespace

// Each kind is a function-local static, built once on the first call, so the reference EditorUloh
// keeps in druh_ stays valid for the program's life.
const DruhUlohy& druhZakazky() {
  static const DruhUlohy d{"zakazka",
                           "dnizakazkyse", "zpravazakm", "uzivatelezakle", "uzakb", "zaktp", "aktivnizakchb",
                           "doemailuzakchb", "dochatuzakchb", "platnostdozakdtp", "zakidl", "zakpridatb", "zakzrusitb",
                           "zakazkygrid", t("uživatelům"),
                           t("Pokud zbývá k vyřízení zakázky méně než "), t("dní, potom poslat následující zprávu:"),
                           t("kontrolovat v čase"), QTime(0, 10), false};
  return d;
}

const DruhUlohy& druhZarizeni() {
  static const DruhUlohy d{"zarizeni",
                           "dnizarizenise", "zpravazarm", "uzivatelezarle", "uzarb", "zartp", "aktivnizarchb",
                           "doemailuzarchb", "dochatuzarchb", "platnostdozardtp", "zaridl", "zarpridatb", "zarzrusitb",
                           "zarizenigrid", t("uživatelům"),
                           t("Pokud zbývá do servisu zařízení méně než "), t("dní, potom poslat následující zprávu:"),
                           t("kontrolovat v čase"), QTime(0, 20), false};
  return d;
}

// Backups have empty names for dni and zprava and no sentence, because the constructor builds
// success and failure fields for them instead.
const DruhUlohy& druhZalohovani() {
  static const DruhUlohy d{"zalohovani",
                           "", "", "uzalohovanile", "zalohovanib", "zalohadbtp", "aktivnizalohachb",
                           "doemailuzalohachb", "dochatuzalohachb", "platnostzaldodtp", "zalidl", "zalpridatb",
                           "zalzrusitb", "zalohovanigrid", t("informovat uživatele"), QString(), QString(),
                           t("provést v čase"), QTime(0, 30), true};
  return d;
}

// Drops every character with a code of 32 or less from both ends, so spaces, tabs and CR LF go but
// inner blanks stay. For example "\t a b \r\n" gives "a b", and a text of blanks only gives an
// empty string.
QString orizni(const QString& text) {
  qsizetype start = 0, end = text.size();
  while (start < end && text[start].unicode() <= 32) ++start;
  while (end > start && text[end - 1].unicode() <= 32) --end;
  return text.mid(start, end - start);
}

// Builds a four-column form panel, then the model and grid over ulohy rows of this kind, wires the
// buttons, and ends in vymaz, which needs every widget to exist.
EditorUloh::EditorUloh(const DruhUlohy& druh, db::Connection& con, Dialogs& dialogs, std::function<bool()> pripoj,
                       QWidget* parent)
    : QWidget(parent), druh_(druh), con_(con), dialogs_(dialogs), pripoj_(std::move(pripoj)) {
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("editor"));
  auto* g = new QGridLayout(panel);
  int row = 0;

  // Object names come from the DruhUlohy tables, so each kind's widgets get their own names.
  auto name = [](QWidget* w, const char* n) {
    w->setObjectName(QString::fromLatin1(n));
    return w;
  };

  // Orders and devices get the days sentence and a multi-line message; backups get two one-line
  // messages.
  if (!druh.zalohy) {
    dni_ = new QSpinBox(panel);
    name(dni_, druh.dni);
    // The full int range lets dvojklik load any stored dni without the spin box clamping it.
    dni_->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    auto* veta = new QHBoxLayout;
    veta->addWidget(popisek(druh.vetaPred, dni_, panel));
    veta->addWidget(dni_);
    veta->addWidget(new QLabel(druh.vetaPo, panel));
    veta->addStretch();
    g->addLayout(veta, row++, 0, 1, 4);
    zprava_ = new QPlainTextEdit(panel);
    name(zprava_, druh.zprava);
    zprava_->setTabChangesFocus(true);
    // Five lines are enough to write in; the rest of the tab belongs to the grid.
    zprava_->setMaximumHeight(zprava_->fontMetrics().lineSpacing() * 5 + 12);
    g->addWidget(zprava_, row++, 0, 1, 4);
  } else {
    uspech_ = new QLineEdit(panel);
    name(uspech_, "uspechle");
    neuspech_ = new QLineEdit(panel);
    name(neuspech_, "neuspechle");
    g->addWidget(popisek(t("zpráva při úspěchu"), uspech_, panel), row, 0);
    g->addWidget(uspech_, row++, 1, 1, 3);
    g->addWidget(popisek(t("zpráva při selhání"), neuspech_, panel), row, 0);
    g->addWidget(neuspech_, row++, 1, 1, 3);
  }

  uzivatele_ = new QLineEdit(panel);
  name(uzivatele_, druh.uzivatele);
  // Accelerators: the tabs own n k z h d l g r.
  vybrat_ = new QPushButton(t("&vybrat"), panel);
  name(vybrat_, druh.vybrat);
  auto* prijemci = new QHBoxLayout;
  prijemci->addWidget(uzivatele_, 1);
  prijemci->addWidget(vybrat_);
  g->addWidget(popisek(druh.uzivatelePopisek, uzivatele_, panel), row, 0);
  g->addLayout(prijemci, row++, 1, 1, 3);

  // The backup folder row. This constructor connects neither button; they are reached through
  // uzle, vybratuzalohyb and testuzalohyb.
  if (druh.zalohy) {
    uzle_ = new QLineEdit(panel);
    name(uzle_, "uzle");
    vybratUz_ = new QPushButton(t("vy&brat"), panel);
    name(vybratUz_, "vybratuzalohyb");
    vybratUz_->setToolTip(t("vybrat"));
    testUz_ = new QPushButton(t("&test"), panel);
    name(testUz_, "testuzalohyb");
    g->addWidget(popisek(t("umístění záloh dostupné pro službu sql serveru"), uzle_, panel), row++, 0, 1, 4);
    auto* radek = new QHBoxLayout;
    radek->addWidget(uzle_, 1);
    radek->addWidget(vybratUz_);
    radek->addWidget(testUz_);
    g->addLayout(radek, row++, 0, 1, 4);
  }

  cas_ = new QTimeEdit(panel);
  name(cas_, druh.cas);
  // Seconds are not shown; pridat stores only hours and minutes.
  cas_->setDisplayFormat(QStringLiteral("h:mm"));
  // Lets a time such as "8:15" be typed over the selected one, as in the date fields.
  typeOverDates(*cas_);
  platnost_ = new QDateEdit(panel);
  name(platnost_, druh.platnost);
  pripravdatum(*platnost_);
  g->addWidget(popisek(druh.casPopisek, cas_, panel), row, 0);
  g->addWidget(cas_, row, 1);
  g->addWidget(popisek(t("platnost do"), platnost_, panel), row, 2, Qt::AlignRight);
  g->addWidget(platnost_, row++, 3);

  aktivni_ = new QCheckBox(t("aktivní úloha"), panel);
  name(aktivni_, druh.aktivni);
  doemailu_ = new QCheckBox(t("do emailu"), panel);
  name(doemailu_, druh.doemailu);
  dochatu_ = new QCheckBox(t("do chatu"), panel);
  name(dochatu_, druh.dochatu);
  auto* volby = new QHBoxLayout;
  volby->addWidget(aktivni_);
  volby->addWidget(doemailu_);
  volby->addWidget(dochatu_);
  volby->addStretch();
  id_ = new QLabel(QStringLiteral("0"), panel);
  name(id_, druh.id);
  id_->setProperty("small", true);
  volby->addWidget(id_);
  zrusitb_ = new QPushButton(t("zr&ušit"), panel);
  name(zrusitb_, druh.zrusit);
  pridatb_ = new QPushButton(t("&přidat"), panel);
  name(pridatb_, druh.pridat);
  volby->addWidget(zrusitb_);
  volby->addWidget(pridatb_);
  g->addLayout(volby, row++, 0, 1, 4);
  // The field columns 1 and 3 take the extra width; the label columns 0 and 2 keep theirs.
  g->setColumnStretch(1, 1);
  g->setColumnStretch(3, 1);

  // The druh value is spliced into the SQL text; it comes only from the three static kinds above.
  const std::string sql = std::string("select * from ulohy where druh='") + druh.druh + "'";
  // The order grid is read-only; devices and backups are edited in place.
  const bool readOnly = std::string_view(druh.druh) == "zakazka";
  model_ = new UlohyModel(con, sql, titulky(readOnly), readOnly, this);
  grid_ = new UlohyGrid(QString::fromLatin1(druh.grid), model_, readOnly, dialogs, this);
  // Columns stay in the model but are not shown: id, druh, kam and založeno for every kind.
  grid_->setColumnHidden(static_cast<int>(Pole::id), true);
  grid_->setColumnHidden(static_cast<int>(Pole::druh), true);
  grid_->setColumnHidden(static_cast<int>(Pole::kam), true);
  grid_->setColumnHidden(static_cast<int>(Pole::zalozeno), true);
  // Days are hidden only for backups, which have none.
  grid_->setColumnHidden(static_cast<int>(Pole::dni), druh.zalohy);
  grid_->setColumnWidth(static_cast<int>(Pole::zprava), 100);
  grid_->setColumnWidth(static_cast<int>(Pole::uzivatele), druh.zalohy ? 80 : 100);
  for (Pole p : {Pole::dni, Pole::cas, Pole::aktivni, Pole::doemailu, Pole::dochatu}) {
    grid_->setColumnWidth(static_cast<int>(p), 72);
  }
  // The last run's time whole, so that a glance tells which tasks ran.
  grid_->setColumnWidth(static_cast<int>(Pole::poslednibeh),
                        fontMetrics().horizontalAdvance(
                            QString::fromStdString(datumcas(DateTime{2026, 12, 28, 20, 58, 58, 0}))) +
                            fontMetrics().horizontalAdvance(QLatin1Char('m')) * 2);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(panel);
  layout->addWidget(grid_, 1);

  // Saving runs inside obsluha, so an exception from the statement becomes an error box instead of
  // leaving the slot.
  connect(pridatb_, &QPushButton::clicked, this, [this] { obsluha(dialogs_, [this] { pridat(); }); });
  connect(zrusitb_, &QPushButton::clicked, this, &EditorUloh::zrusit);
  connect(grid_, &UlohyGrid::dvojklik, this, &EditorUloh::dvojklik);
  vymaz();
}

// Afterwards id 0 marks a new task: all three checkboxes are on, the time is the kind's default
// and the task is valid for a year from today.
void EditorUloh::vymaz() {
  if (druh_.zalohy) {
    uzivatele_->clear();
    uspech_->clear();
    neuspech_->clear();
  } else {
    zprava_->clear();
    uzivatele_->clear();
    dni_->setValue(0);
  }
  doemailu_->setChecked(true);
  dochatu_->setChecked(true);
  aktivni_->setChecked(true);
  cas_->setTime(druh_.vychoziCas);
  platnost_->setDate(QDate::currentDate().addDays(365));
  id_->setText(QStringLiteral("0"));
  pridatb_->setText(t("&přidat"));
  zrusitb_->hide();
}

// Only a new task (id "0") gets its date moved; a loaded task keeps the date read from its row.
void EditorUloh::zobrazeno() {
  if (id_->text() == QLatin1String("0")) platnost_->setDate(QDate::currentDate().addDays(365));
  // What the runner did since the list was read.
  model_->obnovsouhrn();
}

// An empty grid is ignored. With no current index, row() is -1 and the first row is loaded.
void EditorUloh::dvojklik() {
  if (model_->rowCount() == 0) return;
  const int row = std::max(grid_->currentIndex().row(), 0);
  auto text = [&](Pole p) { return QString::fromStdString(model_->hodnota(row, p).asText()); };
  id_->setText(text(Pole::id));
  if (!druh_.zalohy) {
    dni_->setValue(static_cast<int>(model_->hodnota(row, Pole::dni).asInt()));
    // Stored text passes through skoncilf for the editor; pridat writes it back through
    // skoncicrlf.
    zprava_->setPlainText(skoncilf(text(Pole::zprava)));
    uzivatele_->setText(text(Pole::uzivatele));
  } else {
    uzle_->setText(text(Pole::kam));
    uzivatele_->setText(text(Pole::uzivatele));
    const QString zprava = text(Pole::zprava);
    // Backup messages are stored as "success~failure". "hotovo~chyba" fills both fields; a third
    // piece after another '~' is dropped.
    if (zprava.contains(QLatin1Char('~'))) {
      const QStringList kusy = zprava.split(QLatin1Char('~'));
      uspech_->setText(kusy.value(0));
      neuspech_->setText(kusy.value(1));
    } else {
      // No success text stored: the field shows none rather than one left from another task.
      uspech_->clear();
      neuspech_->setText(zprava);
    }
  }
  doemailu_->setChecked(model_->hodnota(row, Pole::doemailu).asBool());
  dochatu_->setChecked(model_->hodnota(row, Pole::dochatu).asBool());
  aktivni_->setChecked(model_->hodnota(row, Pole::aktivni).asBool());
  // A null time or date leaves the field's previous value, which may come from the reset or an
  // earlier load.
  if (const auto& c = model_->hodnota(row, Pole::cas); !c.isNull()) {
    const DateTime v = c.asDateTime();
    cas_->setTime(QTime(v.hour, v.minute, v.second));
  }
  if (const auto& p = model_->hodnota(row, Pole::platnostdo); !p.isNull()) {
    const DateTime v = p.asDateTime();
    platnost_->setDate(QDate(v.year, v.month, v.day));
  }
  // The id label now holds the row's id, so the next save becomes an update.
  pridatb_->setText(t("&aktualizovat"));
  zrusitb_->show();
}

// Reports a validation error, then puts the focus on the field at fault; a null focus leaves it
// where it is.
void EditorUloh::chyba(const QString& text, QWidget* focus) {
  dialogs_.zprava(QStringLiteral("chyba"), text, Ikona::Chyba);
  if (focus) focus->setFocus();
}

void EditorUloh::pridat() {
  // The trimmed texts are written back into the fields, so the user sees what is saved and what is
  // validated.
  if (!druh_.zalohy) zprava_->setPlainText(orizni(zprava_->toPlainText()));
  uzivatele_->setText(orizni(uzivatele_->text()));

  // pripoj_ runs only when the connection is closed; if it fails, nothing is saved.
  if (!con_.isOpen() && !pripoj_()) {
    chyba(t("Nelze přidat úlohu, připojení k databázi není dostupné."), nullptr);
    return;
  }
  // For backups either message is enough; only both empty is an error.
  if (!druh_.zalohy ? zprava_->toPlainText().isEmpty() : uspech_->text().isEmpty() && neuspech_->text().isEmpty()) {
    chyba(t("Zpráva pro odeslání není zadána."), druh_.zalohy ? static_cast<QWidget*>(uspech_) : zprava_);
    return;
  }
  if (uzivatele_->text().isEmpty()) {
    chyba(t("Příjemci zprávy nejsou zadáni."), uzivatele_);
    return;
  }
  if (!doemailu_->isChecked() && !dochatu_->isChecked()) {
    chyba(t("Není vybrán cíl zprávy"), doemailu_);
    return;
  }

  // The id comes from the label: "0" or a non-number inserts, and "17" updates row 17.
  bool cislo = false;
  const int id = id_->text().toInt(&cislo);
  const bool zmena = cislo && id > 0;
  db::Statement editquery(con_);
  if (zmena) {
    // The update leaves druh and zalozeno as they were inserted.
    editquery.setSql(
        "update ulohy set zprava=:pzprava,uzivatele=:puzivatele,kam=:pkam,doemailu=:pdoemailu,dochatu=:pdochatu,"
        "dni=:pdni,cas=:pcas,platnostdo=:pplatnostdo,aktivni=:paktivni where id=:pid");
    editquery.setInt("pid", id);
  } else {
    editquery.setSql(
        "insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,cas,zalozeno,platnostdo,aktivni) values "
        "(:pdruh,:pzprava,:puzivatele,:pkam,:pdoemailu,:pdochatu,:pdni,:pcas,:pzalozeno,:pplatnostdo,:paktivni)");
    editquery.setText("pdruh", druh_.druh);
    // The creation time is set only on insert, from the local clock.
    editquery.setDateTime("pzalozeno", platform::localNow());
  }
  // For example, success "hotovo" with an empty failure text is stored as "hotovo~".
  const QString zprava = druh_.zalohy ? orizni(uspech_->text()) + QLatin1Char('~') + orizni(neuspech_->text())
                                      : skoncicrlf(zprava_->toPlainText());
  editquery.setText("pzprava", zprava.toStdString());
  editquery.setText("puzivatele", uzivatele_->text().toStdString());
  // Only backups have a target folder; the other kinds store an empty string.
  editquery.setText("pkam", druh_.zalohy ? orizni(uzle_->text()).toStdString() : std::string());
  editquery.setBool("pdoemailu", doemailu_->isChecked());
  editquery.setBool("pdochatu", dochatu_->isChecked());
  editquery.setInt("pdni", druh_.zalohy ? 0 : dni_->value());
  // Only hour and minute are kept, on the fixed date 30.12.1899; 8:15 is stored as that date at
  // 08:15:00.000.
  editquery.setDateTime("pcas", naDateTime(QDate(1899, 12, 30), QTime(cas_->time().hour(), cas_->time().minute())));
  // Valid-until is stored at midnight of the chosen date.
  editquery.setDateTime("pplatnostdo", naDateTime(platnost_->date(), QTime(0, 0)));
  editquery.setBool("paktivni", aktivni_->isChecked());
  // If execute throws, the reset and refresh below are skipped, so the typed values stay for
  // another try.
  editquery.execute();

  vymaz();
  // The grid is reread only while the connection is still open.
  if (con_.isOpen()) model_->refresh();
}

// Drops whatever was loaded or typed. vymaz sets the id back to 0, so the next save inserts.
void EditorUloh::zrusit() {
  vymaz();
  zrusitb_->hide();
}

}  // namespace dorvik::setup
