// naplnsablonu and its case-insensitive replacement.
#include "runner/naplnsablonu.h"

#include "core/db/statement.h"
#include "runner/pismena.h"

namespace dorvik {
namespace {

// The length in `text` of a match of `what` at `at`, letters compared without
// regard to case, or npos. The two may differ in bytes where a letter and its
// other case differ in length (İ and i).
std::size_t matchAt(std::string_view text, std::size_t at, std::string_view what) {
  std::size_t i = at, j = 0;
  while (j < what.size()) {
    if (i >= text.size()) return std::string_view::npos;
    std::size_t inText = 0, inWhat = 0;
    const char32_t a = znakna(text, i, inText);
    const char32_t b = znakna(what, j, inWhat);
    if (a != b && malepismeno(a) != malepismeno(b)) return std::string_view::npos;
    i += inText;
    j += inWhat;
  }
  return i - at;
}

}  // namespace

std::string nahradvse(std::string_view text, std::string_view placeholder, std::string_view value) {
  if (placeholder.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t matched = matchAt(text, i, placeholder);
    if (matched != std::string_view::npos) {
      out.append(value);
      i += matched;
    } else {
      // Whole characters, so that no match can start inside one.
      std::size_t length = 0;
      znakna(text, i, length);
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string naplnsablonu(std::string_view sablona, std::string_view druh, std::int64_t klic, db::Statement& q) {
  if (druh == "zakazka") {
    q.prepare("select * from opravy where cislozakazky=:pcislozakazky");
    q.setBigInt("pcislozakazky", klic);
  } else if (druh == "zarizeni") {
    q.prepare("select * from devices where devicenumber=:pdevicenumber");
    q.setBigInt("pdevicenumber", klic);
  } else {
    return std::string(sablona);
  }
  q.execute();
  if (!q.next()) return std::string(sablona);
  std::vector<Zastupce> zastupci;
  zastupci.reserve(q.columnCount());
  for (std::size_t i = 0; i < q.columnCount(); ++i) zastupci.push_back({"<" + q.columnName(i) + ">", q.field(i).asText()});
  q.close();
  return vyplnzastupce(sablona, zastupci);
}

std::string vyplnzastupce(std::string_view sablona, const std::vector<Zastupce>& zastupci) {
  std::string out;
  out.reserve(sablona.size());
  std::size_t i = 0;
  while (i < sablona.size()) {
    bool nahrazeno = false;
    if (sablona[i] == '<') {
      for (const Zastupce& z : zastupci) {
        const std::size_t matched = matchAt(sablona, i, z.nazev);
        if (matched == std::string_view::npos || z.nazev.empty()) continue;
        out.append(z.hodnota);
        i += matched;
        nahrazeno = true;
        break;
      }
    }
    if (nahrazeno) continue;
    // Whole characters, so that no match can start inside one.
    std::size_t length = 0;
    znakna(sablona, i, length);
    out.append(sablona.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace dorvik
