// Loading and saving the scrambled settings file.
#include "core/settings_file.h"

#include "core/nastaveni.h"
#include "core/scrambler.h"
#include "platform/atomic_file.h"
#include "platform/file_append.h"
#include "platform/text_codec.h"

namespace dorvik {
namespace {

// saveSettingsFile writes this before the scrambled text; decodeTextFile and
// createSettingsDocument strip it.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// substr clamps to the string's length, so a prefix longer than `s` compares unequal, and an empty
// prefix always matches.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Reads two bytes per unit in the given byte order; little-endian "A\0" gives u'A'. An odd final
// byte is dropped because the size is halved.
std::u16string utf16FromBytes(std::string_view bytes, bool bigEndian) {
  std::u16string out(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    out[i] = static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  }
  return out;
}

}  // namespace

// A UTF-8 file comes back without its mark and without any check of its bytes. A file with no mark
// goes through the ANSI code page conversion.
std::string decodeTextFile(std::string_view bytes) {
  if (startsWith(bytes, kUtf8Bom)) return std::string(bytes.substr(kUtf8Bom.size()));
  if (startsWith(bytes, "\xFF\xFE")) return platform::utf16ToUtf8(utf16FromBytes(bytes.substr(2), false));
  if (startsWith(bytes, "\xFE\xFF")) return platform::utf16ToUtf8(utf16FromBytes(bytes.substr(2), true));
  return platform::ansiToUtf8(bytes);
}

// "a\rb\nc" becomes "a\r\nb\r\nc\r\n". A CR directly followed by LF counts as one break, a last
// line without a break gets one, "\r\r" gives two breaks, and empty input stays empty.
std::string normalizeLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    out.append(text.substr(start, i - start)).append("\r\n");
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) out.append(text.substr(start)).append("\r\n");
  return out;
}

// The plain file is taken as UTF-8 after a UTF-8 mark is dropped; it is neither unscrambled nor
// line-normalized. `folder` must end in a separator because the file name is appended directly.
IniDocument createSettingsDocument(const std::string& folder) {
  IniDocument settings;
  const std::string plain = folder + std::string(kPlainSettingsFileName);
  if (platform::fileExists(plain)) {
    std::string text = platform::readWholeFile(plain);
    if (startsWith(text, kUtf8Bom)) text.erase(0, kUtf8Bom.size());
    settings.setText(text);
  }
  return settings;
}

// Line breaks lie outside 32..126 and are never shifted, but each one still uses a key position.
// Normalizing to CR LF before unscrambling puts every character back at the position it had when
// saved with CR LF, so files whose breaks became LF or CR still load.
bool loadSettingsFile(IniDocument& settings, const std::string& path) {
  if (!platform::fileExists(path)) return false;
  const std::string text = normalizeLineBreaks(decodeTextFile(platform::readRegularFile(path, kLargestSettingsFile)));
  settings.setText(sifruj(text, kPassPhrase, false));
  return true;
}

bool nactinastavenisouboru(IniDocument& settings, const std::string& path) {
  if (!platform::fileExists(path)) return false;
  // Builds the error rather than throwing it, so each check reads `throw refuse(...)`.
  const auto refuse = [&path](std::string why) {
    // A file error names the file again; this text already does.
    if (const std::string named = "Soubor \"" + path + "\" "; why.rfind(named, 0) == 0) why.erase(0, named.size());
    if (!why.empty() && why.back() == '.') why.pop_back();
    return SettingsFileError("Soubor nastavení \"" + path + "\" nelze použít: " + why +
                             ". Úloha ani připojení k databázi se bez platného nastavení neprovede; "
                             "uložte nastavení znovu v programu dorvik.");
  };
  std::string bytes;
  try {
    bytes = platform::readRegularFile(path, kLargestSettingsFile);
  } catch (const FileError& e) {
    throw refuse(e.what());
  }
  // Checked before decoding, because an empty file would otherwise unscramble into a document that
  // lacks every key.
  if (bytes.empty()) throw refuse("soubor je prázdný (0 bajtů)");
  const std::string text = normalizeLineBreaks(decodeTextFile(bytes));
  // Parsed into a local document, so a refused file leaves `settings` untouched.
  IniDocument loaded;
  loaded.setText(sifruj(text, kPassPhrase, false));
  const std::vector<std::string> missing = chybejiciklice(loaded);
  if (!missing.empty()) {
    IniDocument plain;
    plain.setText(text);
    // The raw text is parsed as well. If it holds more of the thirteen keys than the unscrambled
    // text, the file was saved unscrambled; a plain file misses 13 keys after unscrambling and 0
    // as it stands.
    if (chybejiciklice(plain).size() < missing.size()) {
      throw refuse("soubor není zašifrovaný (obsahuje čitelný text nastavení, program dorvik ho tak neukládá)");
    }
    // All thirteen missing after unscrambling means garbage or another phrase. Fewer means the
    // file was cut short, and those keys are listed in writing order.
    if (missing.size() == kPocetKlicu) {
      throw refuse("ani po dešifrování v něm není žádné nastavení (soubor je poškozený, "
                   "nebo je zašifrovaný jiným heslem)");
    }
    std::string list;
    for (const std::string& key : missing) list += (list.empty() ? "" : ", ") + key;
    throw refuse("soubor je neúplný, chybí v něm " + list + " (zřejmě byl při ukládání useknut)");
  }
  // Reached only when all thirteen keys are present.
  settings = std::move(loaded);
  return true;
}

void saveSettingsFile(const IniDocument& settings, const std::string& path) {
  // The mark is added after scrambling, so it stays a mark that decodeTextFile recognizes.
  const std::string scrambled = sifruj(settings.text(), kPassPhrase, true);
  platform::replaceFileAtomically(path, std::string(kUtf8Bom) + scrambled, /*ownerOnly=*/true);
}

}  // namespace dorvik
