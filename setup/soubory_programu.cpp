// File names of the add-on's programs and the update server's address.
#include "setup/soubory_programu.h"

#include <QUrl>

#include "core/ini_document.h"
#include "platform/program_folder.h"

#ifndef DORVIK_UPDATE_SERVER
#error "DORVIK_UPDATE_SERVER (the default update server address) is set by the build"
#endif

namespace dorvik::setup {
namespace {

// Appends the platform's executable suffix, so "uloha" becomes "uloha.exe" on Windows.
QString program(const char* name) { return QString::fromLatin1(name) + QString::fromLatin1(platform::kExecutableSuffix); }

QString bezlomitka(QString adresa) {
  adresa = adresa.trimmed();
  while (adresa.endsWith(QLatin1Char('/'))) adresa.chop(1);
  return adresa;
}

}  // namespace

QString souborulohy() { return program("uloha"); }
// The service program lies in its own subfolder "dvsc", joined with the platform's separator.
QString souborsluzby() { return QStringLiteral("dvsc") + QLatin1Char(platform::pathSeparator()) + program("dvsc"); }
// The build names the setup tool's file: "dorvik.exe" on Windows, "dorvik-setup" elsewhere.
QString soubornastroje() { return QStringLiteral(DORVIK_SETUP_TOOL_FILE); }
QString soubornovehonastroje() { return program("dorvika"); }

QString adresaaktualizaci(const IniDocument& nastaveni) {
  // A key that is blank, or holds only slashes, counts as unset and falls through to the
  // environment variable. That variable is likewise skipped when empty after trimming, leaving the
  // built-in address.
  if (const auto klic = nastaveni.value("setup", kKlicAktualizace); klic && !bezlomitka(QString::fromStdString(*klic)).isEmpty()) {
    return bezlomitka(QString::fromStdString(*klic));
  }
  const QString prostredi = bezlomitka(qEnvironmentVariable("DORVIK_UPDATE_SERVER"));
  if (!prostredi.isEmpty()) return prostredi;
  return bezlomitka(QStringLiteral(DORVIK_UPDATE_SERVER));
}

bool adresajemistni(const QString& adresa) {
  // An address without a scheme gives QUrl an empty host, so it is not local. The "127." prefix
  // covers the whole loopback block, not only 127.0.0.1.
  const QString host = QUrl(adresa).host();
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
  // QUrl gives an IPv6 host without its brackets.
  return host.startsWith(QStringLiteral("127.")) || host == QStringLiteral("::1");
}

bool aktualizacenastaveny(const QString& adresa) {
  const QString host = QUrl(adresa).host();
  // Both the bare host "invalid" and any name ending in ".invalid" count as unset, in any case.
  return !host.isEmpty() && !host.endsWith(QStringLiteral(".invalid"), Qt::CaseInsensitive) &&
         host.compare(QStringLiteral("invalid"), Qt::CaseInsensitive) != 0;
}

}  // namespace dorvik::setup
