// The layout store dvgrid.ini: the window's placement and the task grids' column layouts under the form's section.
#pragma once
#include <optional>
#include <string>

#include <QList>
#include <QPoint>
#include <QRect>

#include "core/ini_document.h"

namespace dorvik::setup {

class LayoutStore {
 public:
  // The file and the section path ("%FORM_NAME%\" gives the form's name as the section).
  LayoutStore(std::string path, std::string section);

  // Reads the file; a missing file leaves the store empty. Throws FileError when it cannot be read.
  void nacti();
  // Writes the file whole as UTF-8. Throws FileError.
  void uloz() const;

  std::optional<std::string> hodnota(const std::string& key) const;
  std::optional<int> cislo(const std::string& key) const;
  // "TRUE", "YES", "Y" and "FALSE", "NO", "N", any case; anything else is nothing.
  std::optional<bool> logicka(const std::string& key) const;
  void zapis(const std::string& key, const std::string& value);
  // Drops the key from the form's section.
  void odeber(const std::string& key);

 private:
  std::string path_;
  std::string section_;
  IniDocument ini_;
};

// Where a window with the outer frame `okno` goes so that it can be seen and moved: where it is
// while its title bar lies on one of the work areas `plochy`, else inside the first of them (the
// primary screen's), centred.
QPoint viditelnemisto(const QRect& okno, const QList<QRect>& plochy);

}  // namespace dorvik::setup
