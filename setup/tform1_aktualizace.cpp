// TForm1's component update: brings the runner, the service program and the setup tool up to the published versions.
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTemporaryFile>
#include <QThread>

#include "platform/http_client.h"
#include "platform/program_folder.h"
#include "setup/busy_call.h"
#include "setup/busy_panel.h"
#include "setup/dialogs.h"
#include "setup/novaverze.h"
#include "setup/procesy.h"
#include "setup/prubeh_stahovani.h"
#include "setup/servicemanager/servicemanager.h"
#include "setup/soubory_programu.h"
#include "setup/sprava_sluzby.h"
#include "setup/tform1.h"

namespace dorvik::setup {
namespace {

const QString kNenainstalovano = QStringLiteral("nenainstalováno");

QString stav() { return QString::fromStdString(stavsluzby(kSluzba)); }

// The runner must not be replaced while it runs. Windows names it "uloha.exe",
// and a name starting with that is the runner; here the name has no suffix,
// and "uloha" as a prefix would also match other programs, so it must be equal.
bool ulohabezi() {
  const bool sPriponou = *platform::kExecutableSuffix != '\0';
  return sPriponou ? procesbezi(souborulohy()) : procesexistuje(souborulohy());
}

}  // namespace

void TForm1::aktualizacebClick() {
  if (!aktualizacenastaveny(adresaaktualizaci())) {
    dialogs_.zprava(QStringLiteral("aktualizace"),
                    QString::fromUtf8(kAktualizaceNenastaveny) +
                        QStringLiteral(".\nAdresu serveru aktualizací nastavíte klíčem „%1“ v oddílu [setup] "
                                       "souboru nastavení.")
                            .arg(QString::fromLatin1(kKlicAktualizace)),
                    Ikona::Informace);
    return;
  }
  if (dialogs_.otazka(QStringLiteral("Otázka"), QStringLiteral("Opravdu aktualizovat? Tato operace může trvat i několik minut"))) {
    aktualizace();
  }
}

void TForm1::popismradek(const QString& radek) { popism_->appendPlainText(radek); }

namespace {

// Downloads the program published at `cesta` beside `cil` under a temporary
// name and checks it, so that the program in place stays whole until a
// verified file takes its name (nahrad). Empty on success, else the reason.
QString stahni(const QString& adresa, const char* cesta, const QString& cil, const std::optional<QString>& verze,
               BusyPanel& prubeh, std::unique_ptr<QTemporaryFile>& stazeny) {
  // Without a published version nothing could tell the right program from a wrong one.
  if (verze && verze->isEmpty()) {
    return QStringLiteral("Zveřejněná verze souboru %1 není známa (dokument verzí se nepodařilo načíst); "
                          "nainstalovaný program zůstal beze změny.")
        .arg(QString::fromLatin1(cesta));
  }
  const QString slozka = QFileInfo(cil).absolutePath();
  if (!QDir().mkpath(slozka)) return QStringLiteral("Nelze vytvořit složku „%1“.").arg(slozka);
  auto docasny = std::make_unique<QTemporaryFile>(cil + QStringLiteral(".XXXXXX.stahuje"));
  if (!docasny->open()) {
    return QStringLiteral("Nelze vytvořit soubor ve složce „%1“: %2").arg(slozka, docasny->errorString());
  }
  docasny->close();
  const QString url = adresa + QLatin1String(cesta);
  try {
    // The worker owns copies of what it needs; a cancel stops it at its next piece.
    const bool stazeno = stahujsprubehem(
        prubeh, QStringLiteral("stahuji %1…").arg(url), platform::HttpLimits{},
        [adresa = url.toStdString(), soubor = docasny->fileName().toStdString()](const platform::HttpLimits& limity) {
          platform::httpDownload(adresa, soubor, limity);
        });
    if (!stazeno) {
      return QStringLiteral("Stahování %1 bylo zrušeno; nainstalovaný program zůstal beze změny.").arg(url);
    }
  } catch (const std::exception& e) {
    return QStringLiteral("Stažení %1 se nezdařilo: %2").arg(url, QString::fromUtf8(e.what()));
  }
  // A complete download is still refused unless it is the program that was published.
  const QString stazena = verzesouboru(docasny->fileName());
  if (verze && !stejneverze(stazena, *verze)) {
    return QStringLiteral("Stažený soubor %1 má verzi „%2“, zveřejněná verze je „%3“; nainstalovaný program zůstal "
                          "beze změny.")
        .arg(QString::fromLatin1(cesta), stazena, *verze);
  }
  if (!verze && stazena.isEmpty()) {
    return QStringLiteral("Stažený soubor %1 nenese žádnou verzi: není to program tohoto doplňku.")
        .arg(QString::fromLatin1(cesta));
  }
  stazeny = std::move(docasny);
  return {};
}

// Puts a verified download in the place of `cil`, keeping the old file's permissions.
QString nahrad(QTemporaryFile& stazeny, const QString& cil) {
  const auto prava = QFileInfo::exists(cil) ? QFile::permissions(cil)
                                            : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
  stazeny.setPermissions(prava);
  std::error_code chyba;
  std::filesystem::rename(stazeny.fileName().toStdString(), cil.toStdString(), chyba);
  if (chyba) return QStringLiteral("Nelze nahradit „%1“: %2").arg(cil, QString::fromStdString(chyba.message()));
  stazeny.setAutoRemove(false);  // it is the program now
  return {};
}

}  // namespace

QString TForm1::stahniprogram(const char* cesta, const QString& soubor, const std::optional<QString>& verze) {
  const QString cil = QString::fromStdString(folder_) + soubor;
  std::unique_ptr<QTemporaryFile> stazeny;
  if (QString e = stahni(adresaaktualizaci(), cesta, cil, verze, prubehaktualizace(), stazeny); !e.isEmpty()) return e;
  return nahrad(*stazeny, cil);
}

void TForm1::aktualizace() {
  const auto chyba = [this](const QString& text, const QString& duvod = {}) {
    dialogs_.zprava(QStringLiteral("chyba"), duvod.isEmpty() ? text : text + QLatin1Char('\n') + duvod, Ikona::Chyba);
  };
  if (!pripojeno(adresaaktualizaci())) {
    chyba(QStringLiteral("Ověřte funkčnost síťového připojení."));
    return;
  }
  const QString slozka = QString::fromStdString(folder_);
  const QString uloha = slozka + souborulohy();
  const QString sluzba = slozka + souborsluzby();
  if (!QFileInfo::exists(uloha)) {
    if (const QString e = stahniprogram(kCestaUlohy, souborulohy(), std::nullopt); !e.isEmpty()) {
      chyba(QStringLiteral("Soubor uloha.exe neexistuje a nepodařilo se ho nainstalovat automaticky."), e);
    }
  }
  if (!QFileInfo::exists(sluzba)) {
    if (const QString e = stahniprogram(kCestaSluzby, souborsluzby(), std::nullopt); !e.isEmpty()) {
      chyba(QStringLiteral("Soubor služby neexistuje a nepodařilo se ho nainstalovat automaticky."), e);
    }
  }
  if (!jespravce()) {
    zpravaopravech(dialogs_);
    return;
  }
  Tnovaverze v;
  if (!novaverze(v)) {
    popismradek(QStringLiteral("Aktualizace byla zrušena, nic se nezměnilo."));
    return;
  }

  if (QFileInfo::exists(uloha) && !stejneverze(verzesouboru(uloha), v.verzeuloha)) {
    if (ulohabezi()) {
      chyba(QStringLiteral("Úloha zřejmě právě běží a proto ji nelze aktualizovat."));
    } else if (const QString e = stahniprogram(kCestaUlohy, souborulohy(), v.verzeuloha); e.isEmpty()) {
      popismradek(QStringLiteral("Úloha aktualizována."));
    } else {
      chyba(QStringLiteral("Soubor uloha.exe nelze aktualizovat. Ověřte funkčnost síťového připojení."), e);
    }
  }

  if (QFileInfo::exists(sluzba) && !stejneverze(verzesouboru(sluzba), v.verzedvsc)) {
    // The new service program is downloaded and verified first: without it
    // the service is neither stopped nor removed for nothing.
    std::unique_ptr<QTemporaryFile> nova;
    if (const QString nestazena = stahni(adresaaktualizaci(), kCestaSluzby, sluzba, v.verzedvsc, prubehaktualizace(), nova);
        !nestazena.isEmpty()) {
      popismradek(QStringLiteral("službu se nepodařilo aktualizovat"));
      popismradek(nestazena);
    } else {
      const QString p = stav();
      if (p == QStringLiteral("spuštěno")) {
        popismradek(QStringLiteral("zastavuje se služba..."));
        const std::string e = zastavsluzbu(kSluzba);
        QThread::msleep(2000);
        if (!e.empty()) {
          chyba(QStringLiteral("Službu nelze zastavit.") + QString::fromStdString(e));
          return;
        }
      }
      QString s = stav();
      if (s == QStringLiteral("pozastaveno") || s == QStringLiteral("vypnuto")) {
        popismradek(QStringLiteral("odinstalovává se služba..."));
        spustapockej(prikazsluzby(slozka, "/uninstall"));
      }
      s = stav();
      popismradek(s);
      // A service still registered (still stopping, say) is left alone.
      if (s == kNenainstalovano) {
        if (const QString e = nahrad(*nova, sluzba); !e.isEmpty()) {
          popismradek(QStringLiteral("službu se nepodařilo aktualizovat"));
          popismradek(e);
        }
        aktualizovatstavsluzby();
        popismradek(QStringLiteral("instaluje se služba..."));
        if (p != kNenainstalovano && QFileInfo::exists(sluzba)) spustapockej(prikazsluzby(slozka, "/install"));
        if (p == QStringLiteral("spuštěno")) {
          if (const std::string e = spustsluzbu(kSluzba); !e.empty()) {
            chyba(QStringLiteral("Službu nelze spustit.") + QString::fromStdString(e));
          }
        }
      }
    }
  }

  if (!stejneverze(verzesouboru(QCoreApplication::applicationFilePath()), v.verzedv)) {
    if (const QString e = stahniprogram(kCestaNastroje, soubornovehonastroje(), v.verzedv); e.isEmpty()) {
      spustsoubor(slozka + soubornovehonastroje());
      close();
      return;
    } else {
      // Reported only here: the setup tool that runs stays as it is.
      popismradek(e);
    }
  }
  zjistinovouverzi();
}

}  // namespace dorvik::setup
