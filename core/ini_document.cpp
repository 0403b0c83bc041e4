// IniDocument: parsing, layout, reading and writing of keys.
#include "core/ini_document.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>
#include <utility>

#include "core/integer_text.h"

namespace dorvik {
namespace {

// The unsigned cast keeps UTF-8 bytes of 128 and above out of the blank range. Characters such as
// "ř" therefore survive stripping.
bool isControlOrBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view stripLeft(std::string_view s) {
  while (!s.empty() && isControlOrBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view stripRight(std::string_view s) {
  while (!s.empty() && isControlOrBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view strip(std::string_view s) { return stripRight(stripLeft(s)); }

// Lengths must match first. After that, each byte is compared after std::tolower.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Splits at CR LF, CR or LF; a final line break does not start another line.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // CR LF is one line break, not a break followed by an empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The form under which sameName finds a key equal: every byte in lower case.
std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

void IniDocument::setText(std::string_view text) {
  sections_.clear();
  Section* current = nullptr;  // nothing while outside a section or under a repeated header
  // The keys of the current section so far: a long file must not cost a scan of them per line.
  std::unordered_set<std::string> known;
  for (std::string_view raw : splitLines(text)) {
    const std::string_view line = strip(raw);
    if (line.empty() || line.front() == ';') continue;
    // A one-character "[" or "]" fails this test, so substr always gets a length of at least 0.
    if (line.front() == '[' && line.back() == ']') {
      const std::string_view name = strip(line.substr(1, line.size() - 2));
      // Only sections already added are searched, case-insensitively. On a repeated header, lines
      // are dropped until the next new header.
      if (findSection(name) != nullptr) {
        current = nullptr;
      } else {
        sections_.push_back(Section{std::string(name), {}});
        current = &sections_.back();
        // Keys are unique only within a section, so the set starts over with each new one.
        known.clear();
      }
      continue;
    }
    if (current == nullptr) continue;
    Entry entry;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
      entry.key = std::string(line);
    } else {
      entry.key = std::string(stripRight(line.substr(0, eq)));
      entry.value = std::string(stripLeft(line.substr(eq + 1)));
    }
    // Insertion fails for a key already seen in any case, including one without "=", so the first
    // occurrence wins.
    if (known.insert(folded(entry.key)).second) current->entries.push_back(std::move(entry));
  }
}

// A key without a value is written bare, so reparsing text() rebuilds the same entries.
std::string IniDocument::text() const {
  std::string out;
  for (const Section& s : sections_) {
    out += "[" + s.name + "]\r\n";
    for (const Entry& e : s.entries) {
      out += e.key;
      if (e.value) out += "=" + *e.value;
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

const IniDocument::Section* IniDocument::findSection(std::string_view name) const {
  for (const Section& s : sections_) {
    if (sameName(s.name, name)) return &s;
  }
  return nullptr;
}

IniDocument::Section* IniDocument::findSection(std::string_view name) {
  // One search serves both overloads. The const_cast only removes the const that std::as_const
  // added to this non-const object.
  return const_cast<Section*>(std::as_const(*this).findSection(name));
}

std::optional<std::string> IniDocument::value(std::string_view section, std::string_view key) const {
  const Section* s = findSection(section);
  if (s == nullptr) return std::nullopt;
  for (const Entry& e : s->entries) {
    // Entries without "=" are skipped, so such a key reads as absent.
    if (e.value && sameName(e.key, key)) return e.value;
  }
  return std::nullopt;
}

std::string IniDocument::readString(std::string_view section, std::string_view key, std::string_view fallback) const {
  return value(section, key).value_or(std::string(fallback));
}

int IniDocument::readInteger(std::string_view section, std::string_view key, int fallback) const {
  const auto v = value(section, key);
  if (!v) return fallback;
  // The value has already lost its leading blanks when parsed, but trailing blanks make
  // tryParseInt32 fail.
  return tryParseInt32(*v).value_or(fallback);
}

void IniDocument::writeString(std::string_view section, std::string_view key, std::string_view value) {
  Section* s = findSection(section);
  if (s == nullptr) {
    // s is taken after push_back, so a reallocation cannot leave it pointing at freed memory.
    sections_.push_back(Section{std::string(section), {}});
    s = &sections_.back();
  }
  for (Entry& e : s->entries) {
    // A key stored without a value is matched too. It gains the value and keeps its original
    // spelling and place.
    if (sameName(e.key, key)) {
      e.value = std::string(value);
      return;
    }
  }
  s->entries.push_back(Entry{std::string(key), std::string(value)});
}

void IniDocument::remove(std::string_view section, std::string_view key) {
  if (Section* s = findSection(section)) {
    // Every case-insensitive match is removed, not only the first.
    std::erase_if(s->entries, [&](const Entry& e) { return sameName(e.key, key); });
  }
}

void IniDocument::writeInteger(std::string_view section, std::string_view key, int value) {
  writeString(section, key, std::to_string(value));
}

}  // namespace dorvik
