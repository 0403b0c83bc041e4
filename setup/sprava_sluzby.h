// What the service page and the component update need besides the service control library.
#pragma once
#include <functional>

#include <QString>

#include "platform/admin_rights.h"

namespace dorvik::setup {

class Dialogs;

// The service's registered name.
inline constexpr const char* kSluzba = "dvservice";

// Whether this process may install, remove, start and stop the service.
bool jespravce();
// Replaces the rights check (nothing restores the real one). Tests run as
// root, where the check cannot fail otherwise.
void nahradjespravce(std::function<bool()> kontrola);

// What the tool says when the rights are missing, after how this system grants them: the box
// for an action and the status bar's hint on the service page. `program` is the tool's own path.
struct TextyPrav {
  QString zprava;        // the box's text (caption "Chyba nedostatečné oprávnění.")
  QString stavovyradek;  // the status bar's hint
};
TextyPrav textyprav(platform::RightsElevation jak, const QString& program);
// The same for this system and this program.
TextyPrav textyprav();

// The box shown when the rights are missing.
void zpravaopravech(Dialogs& dialogs);

// What to do where no service manager runs: start the service program in the foreground.
// `slozka` is the program folder with its trailing separator.
QString radabezspravcesluzeb(const QString& slozka);

// Runs a command line without a window and waits until it ends, keeping the
// window's events flowing; a command that cannot be started throws.
void spustapockej(const QString& prikaz);

// What the service page shows for a state text of stavsluzby.
struct VzhledSluzby {
  QString startb;       // caption of the start/stop button
  bool startbEnabled;
  QString instalovatb;  // caption of the install/remove button
};
// `startb` is the button's caption so far: a state without an order of its own keeps it.
VzhledSluzby vzhledsluzby(const QString& stav, const QString& startb);

// The command line that runs the service program with `prepinac` ("/install", "/uninstall").
QString prikazsluzby(const QString& slozka, const char* prepinac);

// The TLS libraries the runner's mail sending loads: empty when all are
// present, else the names of the missing ones, separated by ", ".
QString chybejicitlsknihovny();

// What the service page says about TLS before it installs or removes the service: the missing
// libraries (`chybi`, from chybejicitlsknihovny) as a warning box, or, where TLS is part of the
// system (`vestavene`), a line for the status bar. Empty texts say nothing.
struct ZpravaTls {
  QString varovani;   // for a warning box
  QString stavovyradek;  // for the status bar
};
ZpravaTls zpravatls(const QString& chybi, bool vestavene);

}  // namespace dorvik::setup
