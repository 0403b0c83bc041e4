// The real message boxes, input dialog and folder dialog behind the Dialogs seam.
#include "setup/dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "setup/folder_dialog.h"

namespace dorvik::setup {
namespace {

// Maps the seam's four icon kinds onto QMessageBox icons, one case for each enumerator.
QMessageBox::Icon icon(Ikona ikona) {
  switch (ikona) {
    case Ikona::Chyba: return QMessageBox::Critical;
    case Ikona::Otazka: return QMessageBox::Question;
    case Ikona::Informace: return QMessageBox::Information;
    case Ikona::Varovani: return QMessageBox::Warning;
  }
  // Reached only by a value outside the four enumerators, such as an integer cast to Ikona; the
  // box then shows no icon.
  return QMessageBox::NoIcon;
}

}  // namespace

void QtDialogs::zprava(const QString& caption, const QString& text, Ikona ikona) {
  // Modal over parent_ with a single OK button; exec blocks until the box is closed, and its
  // result is not needed.
  QMessageBox box(icon(ikona), caption, text, QMessageBox::Ok, parent_);
  box.exec();
}

bool QtDialogs::otazka(const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent_);
  // Anything but Yes, closing the box included, reads as false.
  return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::vstup(const QString& caption, const QString& prompt, const QString& initial) {
  bool ok = false;
  const QString text = QInputDialog::getText(parent_, caption, prompt, QLineEdit::Normal, initial, &ok);
  // Cancel leaves ok false. An accepted empty text is still returned as an empty string, not as
  // nothing.
  if (!ok) return std::nullopt;
  return text;
}

std::optional<QString> QtDialogs::slozka(const QString& start) {
  FolderDialog dialog(*this, start, parent_);
  // An accepted dialog with nothing selected also gives nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.chosen().isEmpty()) return std::nullopt;
  return dialog.chosen();
}

std::optional<QString> QtDialogs::souborkulozeni(const QString& caption, const QString& navrh) {
  const QString soubor = QFileDialog::getSaveFileName(parent_, caption, navrh, QStringLiteral("CSV (*.csv)"));
  // getSaveFileName signals a cancel only by an empty name, so an empty name is taken as a cancel.
  if (soubor.isEmpty()) return std::nullopt;
  return soubor;
}

}  // namespace dorvik::setup
