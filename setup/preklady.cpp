// nactipreklady: Qt's Czech catalogue from beside the program or from Qt's own translations folder.
#include "setup/preklady.h"

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace dorvik::setup {

QStringList slozkyprekladu() {
  return {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QString nactipreklady(QCoreApplication& app, const QStringList& slozky) {
  for (const QString& slozka : slozky) {
    auto translator = std::make_unique<QTranslator>(&app);
    if (translator->load(QStringLiteral("qtbase_cs"), slozka) && QCoreApplication::installTranslator(translator.get())) {
      translator.release();  // owned by the application from here on
      return QDir::cleanPath(slozka);
    }
  }
  return {};
}

}  // namespace dorvik::setup
