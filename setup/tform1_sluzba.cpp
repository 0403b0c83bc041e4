// TForm1's service page "služba Dorvik": the service's state, start and stop, install and removal, the poll interval.
#include <exception>

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>

#include "platform/service_manager.h"
#include "platform/tls_libraries.h"
#include "setup/akceleratory.h"
#include "setup/dialogs.h"
#include "setup/handler_guard.h"
#include "setup/servicemanager/servicemanager.h"
#include "setup/soubory_programu.h"
#include "setup/sprava_sluzby.h"
#include "setup/tform1.h"

namespace dorvik::setup {
namespace {

// A caption of the service page with its accelerator (the tabs own n k z h d l g r e).
QString sakceleratorem(const QString& caption) {
  // z belongs to the tabs, so zastavit takes its t; every other caption takes its first letter, as
  // in start becoming &start.
  if (caption == QStringLiteral("zastavit")) return QStringLiteral("zas&tavit");
  return QLatin1Char('&') + caption;
}

}  // namespace

QWidget* TForm1::vytvorsluzbu() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("sluzbats"));
  auto* g = new QGridLayout(page);
  // Shown until the first read of the state replaces it.
  stavsluzbyl_ = new QLabel(QStringLiteral("... zjišťuje se stav služby"), page);
  stavsluzbyl_->setObjectName(QStringLiteral("stavsluzbyl"));
  stavsluzbyl_->setWordWrap(true);
  g->addWidget(stavsluzbyl_, 0, 0, 1, 4);
  const auto tlacitko = [&](const char* name, const char* caption, int column) {
    auto* b = new QPushButton(sakceleratorem(QString::fromUtf8(caption)), page);
    b->setObjectName(QString::fromLatin1(name));
    g->addWidget(b, 1, column);
    return b;
  };
  aktualizovatb_ = tlacitko("aktualizovatb", "aktualizovat", 0);
  startb_ = tlacitko("startb", "start", 1);
  instalovatb_ = tlacitko("instalovatb", "instalovat", 2);
  auto* kontrolal = new QLabel(QStringLiteral("kontrola úloh v intervalu [sec]"), page);
  kontrolal->setObjectName(QStringLiteral("kontrolal"));
  dvscse_ = new QSpinBox(page);
  dvscse_->setObjectName(QStringLiteral("dvscse"));
  // 30 to 3600 seconds; 30 stays only until nactiini sets the stored value, and the spin box
  // clamps any stored value outside the range.
  dvscse_->setRange(30, 3600);
  dvscse_->setValue(30);
  kontrolal->setBuddy(dvscse_);
  g->addWidget(kontrolal, 2, 0, 1, 2);
  g->addWidget(dvscse_, 2, 2);
  // The empty row 3 and column 3 take the spare space, keeping the controls at the top left.
  g->setRowStretch(3, 1);
  g->setColumnStretch(3, 1);

  connect(aktualizovatb_, &QPushButton::clicked, this,
          [this] { obsluha(dialogs_, [this] { aktualizovatstavsluzby(); }); });
  connect(startb_, &QPushButton::clicked, this, [this] { obsluha(dialogs_, [this] { startbClick(); }); });
  connect(instalovatb_, &QPushButton::clicked, this, [this] { obsluha(dialogs_, [this] { instalovatbClick(); }); });
  return page;
}

void TForm1::aktualizovatstavsluzby() {
  // All three buttons are off while the state is read, so nothing can be clicked against a state
  // that is being replaced.
  aktualizovatb_->setEnabled(false);
  stavsluzbyl_->setText(QStringLiteral("zjišťuje se stav služby"));
  startb_->setEnabled(false);
  instalovatb_->setEnabled(false);
  QString s;
  try {
    s = QString::fromStdString(stavsluzby(kSluzba));
  } catch (const std::exception& e) {
    // No state is shown that was not read: the page says why, and only re-reading stays possible.
    QString text = QStringLiteral("stav služby nelze zjistit: ") + QString::fromUtf8(e.what());
    // When the service manager itself is not running, the advice comes before the error text.
    if (!platform::serviceManagerRunning()) {
      text = radabezspravcesluzeb(QString::fromStdString(folder_)) + QStringLiteral("\n\n") + text;
    }
    stavsluzbyl_->setText(text);
    aktualizovatb_->setEnabled(true);
    // The caller decides whether to report it; start and install stay disabled, and only the
    // refresh button works.
    throw;
  }
  // vzhledsluzby gets the plain captions; the accelerators are added back below on every read.
  const VzhledSluzby v = vzhledsluzby(s, bezakceleratoru(startb_->text()));
  instalovatb_->setText(sakceleratorem(v.instalovatb));
  stavsluzbyl_->setText(s);
  startb_->setText(sakceleratorem(v.startb));
  startb_->setEnabled(v.startbEnabled);
  instalovatb_->setEnabled(true);
  aktualizovatb_->setEnabled(true);
}

void TForm1::sluzbatsShow() {
  try {
    aktualizovatstavsluzby();
  } catch (const std::exception&) {
    // Showing the page is no action of the user's: the label already says why.
  }
  // sb1_ shows the rights notice after every showing of the page to a user without administrator
  // rights.
  if (!jespravce()) sb1_->setText(textyprav().stavovyradek);
}

void TForm1::startbClick() {
  // Without administrator rights nothing is changed; only the notice is shown.
  if (!jespravce()) {
    zpravaopravech(dialogs_);
    return;
  }
  startb_->setEnabled(false);
  // When the service is not installed, the start button stays disabled and the state is not read
  // again.
  if (stavsluzby(kSluzba) == "nenainstalováno") return;
  const auto chyba = [this](const QString& zacatek, const std::string& e) {
    // An empty string from spustsluzbu or zastavsluzbu means success, and no dialog appears.
    if (!e.empty()) dialogs_.zprava(QStringLiteral("chyba"), zacatek + QString::fromStdString(e), Ikona::Chyba);
  };
  const QString tlacitko = bezakceleratoru(startb_->text());
  // The action follows the caption the last read set; any other caption only waits and re-reads.
  if (tlacitko == QStringLiteral("spustit")) {
    chyba(QStringLiteral("Službu nelze spustit."), spustsluzbu(kSluzba));
  } else if (tlacitko == QStringLiteral("zastavit")) {
    chyba(QStringLiteral("Službu nelze zastavit."), zastavsluzbu(kSluzba));
  }
  // The order is not waited for; a second later the state may still be pending.
  QThread::msleep(1000);
  aktualizovatstavsluzby();
  // Not reached when the re-read throws, so start then stays disabled.
  startb_->setEnabled(true);
}

void TForm1::instalovatbClick() {
  if (!jespravce()) {
    zpravaopravech(dialogs_);
    return;
  }
  const ZpravaTls tls = zpravatls(chybejicitlsknihovny(), platform::kTlsBuiltIntoSystem);
  // A missing TLS library only warns; installation continues.
  if (!tls.varovani.isEmpty()) dialogs_.zprava(QStringLiteral("chyba"), tls.varovani, Ikona::Varovani);
  if (!tls.stavovyradek.isEmpty()) sb1_->setText(tls.stavovyradek);
  const QString slozka = QString::fromStdString(folder_);
  if (!QFileInfo::exists(slozka + souborsluzby())) {
    dialogs_.zprava(QStringLiteral("chyba"), QStringLiteral("Služba nenalezena."), Ikona::Chyba);
    return;
  }
  // The caption set by the last read chooses the command: instalovat installs, any other caption
  // uninstalls.
  const bool instalovat = bezakceleratoru(instalovatb_->text()) == QStringLiteral("instalovat");
  // spustapockej returns when the command has ended, so the re-read below sees its outcome.
  spustapockej(prikazsluzby(slozka, instalovat ? "/install" : "/uninstall"));
  aktualizovatstavsluzby();
}

}  // namespace dorvik::setup
