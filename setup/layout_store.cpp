// LayoutStore over the shared INI document; the file is plain UTF-8 text.
#include "setup/layout_store.h"

#include <algorithm>
#include <cctype>

#include "core/integer_text.h"
#include "platform/atomic_file.h"
#include "platform/file_append.h"

namespace dorvik::setup {

LayoutStore::LayoutStore(std::string path, std::string section) : path_(std::move(path)), section_(std::move(section)) {}

void LayoutStore::nacti() {
  if (!platform::fileExists(path_)) return;
  std::string text = platform::readWholeFile(path_);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  ini_.setText(text);
}

namespace {

std::string velkymi(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

void LayoutStore::uloz() const {
  // The document has no removal of its own: the dropped keys' lines are left out of its text.
  std::string text;
  std::string sekce;
  const std::string text0 = ini_.text();
  for (std::size_t from = 0; from < text0.size();) {
    std::size_t to = text0.find('\n', from);
    to = to == std::string::npos ? text0.size() : to + 1;
    const std::string line = text0.substr(from, to - from);
    from = to;
    if (line.rfind('[', 0) == 0) {
      sekce = velkymi(line.substr(1, line.find(']') - 1));
    } else if (sekce == velkymi(section_) && line.find('=') != std::string::npos) {
      const std::string key = velkymi(line.substr(0, line.find('=')));
      if (std::any_of(odebrane_.begin(), odebrane_.end(), [&](const std::string& k) { return velkymi(k) == key; })) {
        continue;
      }
    }
    text += line;
  }
  platform::replaceFileAtomically(path_, text, /*ownerOnly=*/false);
}

QPoint viditelnemisto(const QRect& okno, const QList<QRect>& plochy) {
  if (plochy.isEmpty()) return okno.topLeft();
  // The title bar: the frame's top strip, which the user drags.
  const QRect lista(okno.left(), okno.top(), okno.width(), 24);
  const int potreba = std::min(okno.width(), 100);
  for (const QRect& plocha : plochy) {
    const QRect spolecne = lista.intersected(plocha);
    if (spolecne.width() >= potreba && spolecne.height() >= std::min(lista.height(), 12) && okno.top() >= plocha.top()) {
      return okno.topLeft();
    }
  }
  const QRect& plocha = plochy.front();
  return {plocha.left() + std::max(0, (plocha.width() - okno.width()) / 2),
          plocha.top() + std::max(0, (plocha.height() - okno.height()) / 2)};
}

void LayoutStore::odeber(const std::string& key) {
  if (std::find(odebrane_.begin(), odebrane_.end(), key) == odebrane_.end()) odebrane_.push_back(key);
}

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
  if (*text == "TRUE" || *text == "YES" || *text == "Y") return true;
  if (*text == "FALSE" || *text == "NO" || *text == "N") return false;
  return std::nullopt;
}

void LayoutStore::zapis(const std::string& key, const std::string& value) {
  std::erase(odebrane_, key);
  ini_.writeString(section_, key, value);
}

}  // namespace dorvik::setup
