// TForm1's connection: testcon (the setup tool's variant), conAfterConnect, the database list and the connection test.
#include <memory>

#include <QComboBox>
#include <QLineEdit>

#include "core/agent_tables.h"
#include "core/datetime_text.h"
#include "core/db/odbc_error.h"
#include "core/db/statement.h"
#include "core/nastaveni.h"
#include "core/testcon.h"
#include "platform/local_time.h"
#include "setup/busy_call.h"
#include "setup/busy_panel.h"
#include "setup/dialogs.h"
#include "setup/editor_uloh.h"
#include "setup/handler_guard.h"
#include "setup/log_view.h"
#include "setup/tform1.h"
#include "setup/ulohy_model.h"

namespace dorvik::setup {
namespace {

QString className(const std::exception& e) {
  if (const auto* own = dynamic_cast<const Error*>(&e)) return QString::fromLatin1(own->className());
  return QStringLiteral("Exception");
}

// The wait for the server: the new connection is the worker's own until the window takes it over.
std::function<void()> otevri(const std::shared_ptr<db::Connection>& nove, std::string retezec, int casovylimit) {
  return [nove, retezec = std::move(retezec), casovylimit] { nove->open(retezec, casovylimit); };
}

}  // namespace

bool TForm1::testcon(const QString& serverport, const QString& databaze, const QString& jmeno, const QString& heslo,
                     bool silent, bool conokmessage, bool aktualizovat) {
  int casovylimit = 0;
  const std::string retezec = zacnipokus(serverport, databaze, jmeno, heslo, silent, casovylimit);
  if (retezec.empty()) return false;
  auto nove = std::make_shared<db::Connection>();
  try {
    // Up to the time-out: off the window thread, so that the window keeps painting. Cancelled, nothing is connected.
    if (!busyWait(prubehspojeni(), QStringLiteral("připojuji se k databázi…"), otevri(nove, retezec, casovylimit)))
      return false;
  } catch (const std::exception& e) {
    ohlasselhani(serverport, e, silent);
    return false;
  }
  return dokoncipokus(*nove, serverport, databaze, silent, conokmessage, aktualizovat);
}

void TForm1::testconnapozadi(const QString& serverport, const QString& databaze, const QString& jmeno,
                             const QString& heslo, bool conokmessage, bool aktualizovat, const QString& popis) {
  int casovylimit = 0;
  const std::string retezec = zacnipokus(serverport, databaze, jmeno, heslo, /*silent=*/false, casovylimit);
  if (retezec.empty()) return;
  auto nove = std::make_shared<db::Connection>();
  // The panel belongs to the window: once the window is gone, this is never called.
  prubehspojeni().start(popis, otevri(nove, retezec, casovylimit),
                        [this, nove, serverport, databaze, conokmessage, aktualizovat](std::exception_ptr chyba) {
                          obsluha(dialogs_, [&] {
                            if (!chyba) {
                              dokoncipokus(*nove, serverport, databaze, false, conokmessage, aktualizovat);
                              return;
                            }
                            try {
                              std::rethrow_exception(chyba);
                            } catch (const std::exception& e) {
                              ohlasselhani(serverport, e, false);
                            }
                          });
                        });
}

std::string TForm1::zacnipokus(const QString& serverport, const QString& databaze, const QString& jmeno,
                               const QString& heslo, bool silent, int& casovylimit) {
  // A newer attempt replaces one still running: its outcome would otherwise arrive over this one's.
  if (prubehspojeni_) prubehspojeni_->cancel();
  // Closing the connection closes every query on it: the task grids empty.
  con_.close();
  for (EditorUloh* e : {zakazky_, zarizeni_, zalohovani_}) e->model()->close();

  // A port that is no whole number fails here, before anything is opened, and reaches the caller.
  const ParametrySpojeni p = rozeberspojeni(serverport.toStdString(), databaze.toStdString(), jmeno.toStdString(),
                                            heslo.toStdString(), /*runner=*/false);
  try {
    requireLocalDbAvailable(p);
    casovylimit = p.casovylimit;
    // The history tab opens its own connection with it once this one is up.
    retezecspojeni_ = pripojovaciretezec(p);
    return retezecspojeni_;
  } catch (const std::exception& e) {
    ohlasselhani(serverport, e, silent);
    return {};
  }
}

bool TForm1::dokoncipokus(db::Connection& nove, const QString& serverport, const QString& databaze, bool silent,
                          bool conokmessage, bool aktualizovat) {
  QString serverText;
  try {
    con_.takeOver(nove);
    conAfterConnect(databaze, aktualizovat);
    db::Statement qpom(con_);
    qpom.execute(std::string(kTestovaciDotaz));
    if (qpom.next()) serverText = QString::fromStdString(qpom.field(0).asText());
  } catch (const std::exception& e) {
    ohlasselhani(serverport, e, silent);
    return false;
  }
  if (conokmessage && !silent && con_.isOpen()) {
    dialogs_.zprava(QStringLiteral("Informace"),
                    QStringLiteral("připojeno k: ") + serverText + QStringLiteral("\r\ndatabáze:") +
                        QString::fromStdString(con_.databaseName()),
                    Ikona::Informace);
  }
  return true;
}

void TForm1::ohlasselhani(const QString& serverport, const std::exception& chyba, bool silent) {
  const QString trida = className(chyba);
  const QString zprava = QString::fromUtf8(chyba.what());
  if (!silent) dialogs_.zprava(QStringLiteral("chyba"), trida + QStringLiteral(": ") + zprava, Ikona::Chyba);
  logre_->pridejradek(QString::fromStdString(datumcas(platform::localNow())) + QStringLiteral(": ") +
                      QString::fromStdString(nazevserveru(serverport.toStdString())) + QStringLiteral(" chyba: ") +
                      trida + QStringLiteral(", ") + zprava);
}

bool TForm1::pripojzpolicek() {
  return testcon(serverportle_->text(), databazecb_->currentText(), jmenole_->text(), heslole_->text(), false, false);
}

void TForm1::conAfterConnect(const QString& databaze, bool aktualizovat) {
  // 1. The server's databases; the typed text stays.
  {
    QStringList names;
    db::Statement qpom(con_);
    qpom.execute("select name from sys.databases order by name");
    while (qpom.next()) names << QString::fromStdString(qpom.field(0).asText());
    const QString text = databazecb_->currentText();
    databazecb_->clear();
    databazecb_->addItems(names);
    databazecb_->setEditText(text);
  }
  // 2. Without a database only the list was wanted.
  if (databaze.isEmpty()) return;
  // A fresh host database has no ulohy yet: create the agent tables before the lists need them.
  if (aktualizovat) aktualizujdb(con_);
  // 3. The task lists.
  for (EditorUloh* e : {zakazky_, zarizeni_, zalohovani_}) e->model()->open();
  // 4. The chat senders, in the order the server returns them.
  {
    db::Statement qpom(con_);
    qpom.execute("select uzivatel from users");
    chatusercb_->clear();
    while (qpom.next()) chatusercb_->addItem(QString::fromStdString(qpom.field(0).asText()));
  }
  // 5. The sender as loaded at start: the in-memory settings change only when the window closes.
  chatusercb_->setEditText(QString::fromStdString(prectinastaveni(ini_).chatusercb));
}

void TForm1::databazecbEnter() {
  if (!serverportle_->text().isEmpty() && !jmenole_->text().isEmpty() && !heslole_->text().isEmpty() &&
      databazecb_->currentText().isEmpty()) {
    testconnapozadi(serverportle_->text(), QString(), jmenole_->text(), heslole_->text(), false, false,
                    QStringLiteral("načítám seznam databází…"));
  }
}

void TForm1::testdbbClick() {
  testconnapozadi(serverportle_->text(), databazecb_->currentText(), jmenole_->text(), heslole_->text(), true,
                  /*aktualizovat=*/true, QStringLiteral("zkouším spojení s databází…"));
}

}  // namespace dorvik::setup
