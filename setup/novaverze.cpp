// novaverze, verzesouboru, pripojeno: what is published and what is installed.
#include "setup/novaverze.h"

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <optional>

#include <QStringList>
#include <QXmlStreamReader>

#include "platform/error.h"
#include "platform/file_version.h"
#include "platform/http_client.h"
#include "platform/network_state.h"
#include "setup/soubory_programu.h"

namespace dorvik::setup {

bool pripojeno(const QString& adresa) { return adresajemistni(adresa) || platform::networkConnected(); }

void prectiverze(const QByteArray& dokument, Tnovaverze& v) {
  // The whole document is checked before anything is stored: a body that is
  // not XML (an error page, a cut-off answer) must not leave half its values.
  std::map<QString, QString> hodnoty;
  QXmlStreamReader xml(dokument);
  int hloubka = 0;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      ++hloubka;
      // Direct children of the document element; the first of each name counts.
      if (hloubka == 2) {
        const QString nazev = xml.name().toString();
        const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        --hloubka;  // readElementText consumed the end element
        hodnoty.try_emplace(nazev, text);
      }
    } else if (token == QXmlStreamReader::EndElement) {
      --hloubka;
    }
  }
  if (xml.hasError()) {
    throw Error("odpověď není platné XML (řádek " + std::to_string(xml.lineNumber()) + ", sloupec " +
                std::to_string(xml.columnNumber()) + "): " + xml.errorString().toStdString());
  }
  const auto uloz = [&](const char* nazev, QString& pole) {
    if (const auto it = hodnoty.find(QString::fromLatin1(nazev)); it != hodnoty.end()) pole = it->second;
  };
  uloz("verzedv", v.verzedv);
  uloz("verzedvsc", v.verzedvsc);
  uloz("verzeuloha", v.verzeuloha);
  uloz("popis", v.popis);
  uloz("soubory", v.soubory);
}

void novaverze(const QString& adresa, Tnovaverze& v, const platform::HttpLimits& limity) {
  if (!pripojeno(adresa)) return;
  try {
    const std::string telo = platform::httpGet((adresa + QLatin1String(kCestaVerze)).toStdString(),
                                              {{"Accept", "*/*"}, {"Content-Type", "text/xml"}}, limity);
    prectiverze(QByteArray::fromStdString(telo), v);
  } catch (const std::exception& e) {
    // Czech for the user, the library's own words after it.
    v.popis = QStringLiteral("Dokument verzí se nepodařilo načíst: ") + QString::fromUtf8(e.what());
  }
}

namespace {

// The four numbers of "a.b.c.d", or nothing when the text is not of that form.
std::optional<std::array<quint64, 4>> ctyricisla(const QString& verze) {
  const QStringList casti = verze.split(QLatin1Char('.'));
  if (casti.size() != 4) return std::nullopt;
  std::array<quint64, 4> cisla{};
  for (int i = 0; i < 4; ++i) {
    const QString& cast = casti[i];
    bool ok = !cast.isEmpty() && std::all_of(cast.begin(), cast.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (ok) cisla[static_cast<std::size_t>(i)] = cast.toULongLong(&ok);
    if (!ok) return std::nullopt;
  }
  return cisla;
}

}  // namespace

bool stejneverze(const QString& a, const QString& b) {
  if (a.isEmpty() || b.isEmpty() || a == QStringLiteral("nenalezeno") || b == QStringLiteral("nenalezeno")) return false;
  const auto ca = ctyricisla(a);
  const auto cb = ctyricisla(b);
  if (ca && cb) return *ca == *cb;
  return a == b;
}

QString verzesouboru(const QString& cesta) {
  return QString::fromStdString(platform::fileVersionText(cesta.toStdString()));
}

}  // namespace dorvik::setup
