// jespravce, spustapockej, the service program's command lines and the TLS library check.
#include "setup/sprava_sluzby.h"

#include <QCoreApplication>
#include <QStringList>

#include "platform/admin_rights.h"
#include "platform/run_and_wait.h"
#include "platform/tls_libraries.h"
#include "setup/dialogs.h"
#include "setup/soubory_programu.h"

namespace dorvik::setup {
namespace {

// A function-local static holds the check. nahradjespravce assigns into this same object, so every
// later jespravce call uses the replacement.
std::function<bool()>& kontrolaprav() {
  static std::function<bool()> kontrola = [] { return platform::hasAdministratorRights(); };
  return kontrola;
}

}  // namespace

// The check runs afresh on each call; nothing is cached.
bool jespravce() { return kontrolaprav()(); }

void nahradjespravce(std::function<bool()> kontrola) { kontrolaprav() = std::move(kontrola); }

// runAsAdministrator gets the icon-menu wording; any other elevation gets the root wording, with
// both %1 replaced by `program`. For example, "/opt/dv/dorvik-setup" gives "sudo
// /opt/dv/dorvik-setup".
TextyPrav textyprav(platform::RightsElevation jak, const QString& program) {
  if (jak == platform::RightsElevation::runAsAdministrator) {
    return {QStringLiteral("Pro tuto funkci musí být program spuštěn s právy administrátora, ukončete program, "
                           "pravým tl. myši na ikoně programu zvolte spustit jako správce..."),
            QStringLiteral("Pro práci se službou musíte program spustit jako správce..")};
  }
  // No icon menu offers this here: the tool is started again by root.
  return {QStringLiteral("Pro tuto funkci musí být program spuštěn s právy administrátora (root), ukončete program "
                         "a spusťte ho znovu jako root, např. příkazem „sudo %1“ nebo „pkexec %1“...")
              .arg(program),
          QStringLiteral("Pro práci se službou musíte program spustit jako správce (root, např. přes sudo nebo pkexec)..")};
}

TextyPrav textyprav() { return textyprav(platform::kRightsElevation, QCoreApplication::applicationFilePath()); }

void zpravaopravech(Dialogs& dialogs) {
  dialogs.zprava(QStringLiteral("Chyba nedostatečné oprávnění."), textyprav().zprava, Ikona::Chyba);
}

// `slozka` is concatenated directly, so it needs its trailing separator: "/opt/dv/" plus
// "dvsc/dvsc" gives "/opt/dv/dvsc/dvsc".
QString radabezspravcesluzeb(const QString& slozka) {
  return QStringLiteral("Na tomto počítači neběží systemd, proto zde službu nelze instalovat, spouštět ani zastavovat. "
                        "Plánovač lze spustit v popředí příkazem „%1“ (ukončí ho Ctrl+C) a nechat běžet, dokud má "
                        "úlohy spouštět; viz README, oddíl „The scheduler service“.")
      .arg(slozka + souborsluzby());
}

void spustapockej(const QString& prikaz) {
  // processEvents is passed as runAndWait's callback, keeping the window's events flowing while
  // the command runs.
  platform::runAndWait(prikaz.toStdString(), [] { QCoreApplication::processEvents(); });
}

// Example: "nenainstalováno" keeps the start caption, disables the button and offers "instalovat".
// "spuštěno" gives "zastavit" with "odinstalovat". Any unlisted state keeps `startb`, enabled.
VzhledSluzby vzhledsluzby(const QString& stav, const QString& startb) {
  const bool nenainstalovano = stav == QStringLiteral("nenainstalováno");
  VzhledSluzby v{startb, !nenainstalovano, nenainstalovano ? QStringLiteral("instalovat") : QStringLiteral("odinstalovat")};
  if (stav == QStringLiteral("pozastaveno") || stav == QStringLiteral("vypnuto")) v.startb = QStringLiteral("spustit");
  if (stav == QStringLiteral("spuštěno")) v.startb = QStringLiteral("zastavit");
  return v;
}

// Example: folder "C:\Program Files\dv\" with "/install" gives "\"C:\Program
// Files\dv\dvsc\dvsc.exe\" /install".
QString prikazsluzby(const QString& slozka, const char* prepinac) {
  // Quoted, so that a program folder with blanks still names one program.
  return QLatin1Char('"') + slozka + souborsluzby() + QStringLiteral("\" ") + QLatin1String(prepinac);
}

ZpravaTls zpravatls(const QString& chybi, bool vestavene) {
  // Missing libraries take precedence: `vestavene` is not consulted then, and only the warning is
  // filled.
  if (!chybi.isEmpty()) {
    // Nothing is downloaded here: the libraries come with the system's packages.
    return {QStringLiteral("Chybí knihovny TLS, bez kterých úloha neodešle e-mail: ") + chybi +
                QStringLiteral(". Nainstalujte je správcem balíčků systému."),
            {}};
  }
  if (vestavene) {
    return {{}, QStringLiteral("Šifrování e-mailů (TLS) je součástí systému Windows, knihovny OpenSSL nejsou potřeba.")};
  }
  // No missing libraries and no built-in TLS give two empty texts, so nothing is shown.
  return {};
}

QString chybejicitlsknihovny() {
  // With nothing missing the join yields an empty text, which zpravatls reads as nothing to warn
  // about.
  QStringList chybi;
  for (const std::string& knihovna : platform::missingTlsLibraries()) chybi << QString::fromStdString(knihovna);
  return chybi.join(QStringLiteral(", "));
}

}  // namespace dorvik::setup
