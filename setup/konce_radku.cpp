// skoncicrlf and skoncilf: one kind of line end at a time.
#include "setup/konce_radku.h"

#include <utility>

namespace dorvik::setup {

QString skoncilf(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

QString skoncicrlf(QString text) { return skoncilf(std::move(text)).replace(QLatin1Char('\n'), QStringLiteral("\r\n")); }

}  // namespace dorvik::setup
