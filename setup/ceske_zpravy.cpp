// ceskazprava: the known English messages of the number parser and the HTTP client, in Czech.
#include "setup/ceske_zpravy.h"

#include <QRegularExpression>

namespace dorvik::setup {
namespace {

struct Preklad {
  const char* vzor;   // the whole English message; the groups are its details
  const char* cesky;  // %1, %2… are the groups
  int duvod;          // the group that is a reason with its own translation, 0 for none
};

// Reasons of a failed connection: WinHTTP's (its own table, or the system's texts) and the POSIX system's.
QString ceskyduvod(const QString& duvod) {
  static const std::pair<const char*, const char*> kDuvody[] = {
      {"the connection was refused or the server cannot be reached", "server spojení odmítl nebo není dosažitelný"},
      {"the operation timed out", "server neodpověděl včas"},
      {"the server name could not be resolved", "název serveru nelze najít"},
      {"the connection was reset or closed", "spojení bylo přerušeno"},
      {"the secure connection failed", "zabezpečené spojení selhalo"},
      {"the URL is invalid", "adresa je neplatná"},
      {"the URL's scheme is not http or https", "adresa nezačíná http ani https"},
      {"only http and https are supported", "podporováno je jen http a https"},
      {"Connection refused", "server spojení odmítl"},
      {"Connection timed out", "server neodpověděl včas"},
      {"Timeout was reached", "server neodpověděl včas"},
      {"No route to host", "server není dosažitelný"},
      {"Network is unreachable", "síť není dostupná"},
      {"Connection reset by peer", "spojení bylo přerušeno"},
  };
  static const QRegularExpression kKod(QStringLiteral("^(.*) \\(error (\\d+)\\)$"));
  QString text = duvod, kod;
  if (const auto m = kKod.match(duvod); m.hasMatch()) {
    text = m.captured(1);
    kod = QStringLiteral(" (chyba %1)").arg(m.captured(2));
  }
  for (const auto& [anglicky, cesky] : kDuvody) {
    if (text == QLatin1String(anglicky)) return QString::fromUtf8(cesky) + kod;
  }
  if (text.startsWith(QLatin1String("Could not resolve host: "))) {
    return QStringLiteral("název serveru nelze najít: ") + text.mid(24) + kod;
  }
  // A system's own text (Czech on a Czech Windows) stays; only the code's word is Czech.
  return text + kod;
}

const Preklad kPreklady[] = {
    {"'(.*)' is not a valid integer value", "„%1“ není celé číslo", 0},
    {"Cannot connect to (\\S+): (.*)", "Nelze se spojit se serverem %1: %2", 2},
    {"Cannot download (\\S+): (.*)", "Nelze stáhnout %1: %2", 2},
    {"HTTP (\\d+.*): (\\S+)", "Server odpověděl chybou HTTP %1: %2", 0},
    {"Incomplete answer from (\\S+): the connection closed after (\\d+) bytes of (\\d+)",
     "Neúplná odpověď z %1: spojení skončilo po %2 bajtech z %3", 0},
    {"Incomplete answer from (\\S+): the connection closed after (\\d+) bytes",
     "Neúplná odpověď z %1: spojení skončilo po %2 bajtech", 0},
    {"Incomplete answer from (\\S+): (.*) after (\\d+) bytes", "Neúplná odpověď z %1 po %3 bajtech: %2", 2},
    {"The answer from (\\S+) is larger than (\\d+) bytes, the most taken",
     "Odpověď z %1 je větší než %2 bajtů, víc se nepřijímá", 0},
    {"No complete answer from (\\S+) within (\\d+) s \\((\\d+) bytes received\\)",
     "Z %1 nepřišla celá odpověď do %2 s (přijato bajtů: %3)", 0},
    {"The download of (\\S+) was cancelled", "Stahování %1 bylo zrušeno", 0},
};

}  // namespace

QString ceskazprava(const std::string& zprava) {
  const QString text = QString::fromUtf8(zprava);
  for (const Preklad& p : kPreklady) {
    const QRegularExpression vzor(QStringLiteral("^") + QLatin1String(p.vzor) + QStringLiteral("$"),
                                  QRegularExpression::DotMatchesEverythingOption);
    const auto m = vzor.match(text);
    if (!m.hasMatch()) continue;
    // One pass over the Czech text: a detail that itself holds "%1" is not filled in again.
    const QString cesky = QString::fromUtf8(p.cesky);
    QString vysledek;
    for (qsizetype i = 0; i < cesky.size(); ++i) {
      if (cesky[i] == QLatin1Char('%') && i + 1 < cesky.size() && cesky[i + 1].isDigit()) {
        const int skupina = cesky[++i].digitValue();
        vysledek += skupina == p.duvod ? ceskyduvod(m.captured(skupina)) : m.captured(skupina);
      } else {
        vysledek += cesky[i];
      }
    }
    return vysledek;
  }
  return text;
}

}  // namespace dorvik::setup
