// LayoutStore over the shared INI document; the file is plain UTF-8 text.
#include "setup/layout_store.h"

#include <algorithm>

#include "core/integer_text.h"
#include "platform/atomic_file.h"
#include "platform/file_append.h"

namespace dorvik::setup {

LayoutStore::LayoutStore(std::string path, std::string section) : path_(std::move(path)), section_(std::move(section)) {}

void LayoutStore::nacti() {
  // Without a file, the document keeps its current contents.
  if (!platform::fileExists(path_)) return;
  std::string text = platform::readWholeFile(path_);
  // A leading UTF-8 byte-order mark is removed before parsing.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  ini_.setText(text);
}

void LayoutStore::uloz() const { platform::replaceFileAtomically(path_, ini_.text(), /*ownerOnly=*/false); }

QPoint viditelnemisto(const QRect& okno, const QList<QRect>& plochy) {
  if (plochy.isEmpty()) return okno.topLeft();
  // The title bar: the frame's top strip, which the user drags.
  const QRect lista(okno.left(), okno.top(), okno.width(), 24);
  const int potreba = std::min(okno.width(), 100);
  for (const QRect& plocha : plochy) {
    const QRect spolecne = lista.intersected(plocha);
    // The window stays put when its title strip overlaps some screen by at least min(width, 100)
    // pixels across and 12 down, and its top is not above that screen's top. Example: an
    // 800-pixel-wide window showing only 60 pixels of strip on a screen gets moved.
    if (spolecne.width() >= potreba && spolecne.height() >= std::min(lista.height(), 12) && okno.top() >= plocha.top()) {
      return okno.topLeft();
    }
  }
  // Otherwise the window is centred on the first screen, or placed at that screen's top left when
  // it is larger than the screen.
  const QRect& plocha = plochy.front();
  return {plocha.left() + std::max(0, (plocha.width() - okno.width()) / 2),
          plocha.top() + std::max(0, (plocha.height() - okno.height()) / 2)};
}

void LayoutStore::odeber(const std::string& key) { ini_.remove(section_, key); }

std::optional<std::string> LayoutStore::hodnota(const std::string& key) const { return ini_.value(section_, key); }

std::optional<int> LayoutStore::cislo(const std::string& key) const {
  const auto text = hodnota(key);
  if (!text) return std::nullopt;
  return tryParseInt32(*text);
}

std::optional<bool> LayoutStore::logicka(const std::string& key) const {
  auto text = hodnota(key);
  if (!text) return std::nullopt;
  std::transform(text->begin(), text->end(), text->begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // Case is ignored, so "yes", "Y" and "True" are all true. Any other text gives no value, as a
  // missing key does.
  if (*text == "TRUE" || *text == "YES" || *text == "Y") return true;
  if (*text == "FALSE" || *text == "NO" || *text == "N") return false;
  return std::nullopt;
}

void LayoutStore::zapis(const std::string& key, const std::string& value) { ini_.writeString(section_, key, value); }

}  // namespace dorvik::setup
