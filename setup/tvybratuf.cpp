// Tvybratuf: showing, reading the user list, and the result text.
#include "setup/tvybratuf.h"

#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include "core/db/statement.h"
#include "setup/dialogs.h"
#include "setup/handler_guard.h"

namespace dorvik::setup {

// The dialog owns the list widget through its parent. `pripoj_` is called only when the connection
// is found closed at show time, and its result decides whether the list is read.
Tvybratuf::Tvybratuf(db::Connection& con, Dialogs& dialogs, std::function<bool()> pripoj, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      con_(con),
      dialogs_(dialogs),
      pripoj_(std::move(pripoj)),
      uchlb_(new QListWidget(this)) {
  setObjectName(QStringLiteral("vybratuf"));
  setWindowTitle(QStringLiteral("vybrat uživatele"));
  setModal(true);
  uchlb_->setObjectName(QStringLiteral("uchlb"));
  auto* zrusitb = new QPushButton(QStringLiteral("&zrušit"), this);
  zrusitb->setObjectName(QStringLiteral("zrusitb"));
  auto* potvrditb = new QPushButton(QStringLiteral("&potvrdit"), this);
  potvrditb->setObjectName(QStringLiteral("potvrditb"));
  // The two buttons end `exec()` with Rejected or Accepted, and `vyber` reads that result.
  connect(zrusitb, &QPushButton::clicked, this, &QDialog::reject);
  connect(potvrditb, &QPushButton::clicked, this, &QDialog::accept);
  // 202 × 249 at 100 %: the list fills the upper 201 pixels, the buttons sit below it.
  setFixedSize(202, 249);
  uchlb_->setGeometry(0, 0, 202, 201);
  zrusitb->setGeometry(8, 213, 75, 27);
  potvrditb->setGeometry(119, 213, 75, 27);
}

// Blocks until the dialog closes. It is true only for potvrdit; the ticked names are then read
// with `getusers`.
bool Tvybratuf::vyber() { return exec() == QDialog::Accepted; }

void Tvybratuf::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only shows started by the program, such as `exec()`, load the list. Spontaneous shows from the
  // window system, such as restoring a minimised window, do not.
  if (!event->spontaneous()) obsluha(dialogs_, [this] { FormShow(); });
}

void Tvybratuf::FormShow() {
  // With an open connection the list is read at once. Otherwise `pripoj_` gets one attempt, and on
  // failure a message is shown and the list keeps what it had.
  if (con_.isOpen()) {
    otevriuq();
    return;
  }
  if (pripoj_()) {
    otevriuq();
  } else {
    dialogs_.zprava(QStringLiteral("chyba"), QStringLiteral("Připojení k databázi není dostupné."), Ikona::Chyba);
  }
}

void Tvybratuf::otevriuq() {
  // Opening an open query does nothing: the names and their ticks stay.
  if (uqOpen_ && uqGeneration_ == con_.generation() && con_.isOpen()) return;
  QStringList names;
  db::Statement uq(con_);
  uq.execute("select uzivatel from users order by uzivatel");
  while (uq.next()) names << QString::fromStdString(uq.field(0).asText());
  // These flags are set only after every row was read, so a query that throws leaves the flags and
  // the list as they were.
  uqOpen_ = true;
  uqGeneration_ = con_.generation();
  uqAfterOpen(names);
}

void Tvybratuf::uqAfterOpen(const QStringList& names) {
  // Every name starts unticked, so a real re-read after a reconnect drops the earlier ticks.
  uchlb_->clear();
  for (const QString& name : names) {
    auto* item = new QListWidgetItem(name, uchlb_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
}

// Each ticked name is followed by ';', in list order. For example, ticked "ana" and "petr" give
// "ana;petr;", and no ticks give an empty string.
QString Tvybratuf::getusers() const {
  QString result;
  for (int i = 0; i < uchlb_->count(); ++i) {
    if (uchlb_->item(i)->checkState() == Qt::Checked) result += uchlb_->item(i)->text() + QLatin1Char(';');
  }
  return result;
}

}  // namespace dorvik::setup
