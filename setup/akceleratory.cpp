// bezakceleratoru: a caption without its accelerator mark.
#include "setup/akceleratory.h"

namespace dorvik::setup {

QString bezakceleratoru(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;  // "&x" shows x, "&&" shows "&"
    shown += text[i];
  }
  return shown;
}

}  // namespace dorvik::setup
