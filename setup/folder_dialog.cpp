// FolderDialog: the creation of a typed folder in accept, and an OK button that takes a name not yet on disk.
#include "setup/folder_dialog.h"

#include <filesystem>
#include <system_error>

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include "setup/dialogs.h"

namespace dorvik::setup {

FolderDialog::FolderDialog(Dialogs& dialogs, const QString& start, QWidget* parent)
    : QFileDialog(parent, QString(), start), dialogs_(dialogs) {
  // Qt's own dialog: it shows drives and folders and lets the user type a new folder's name.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setFileMode(QFileDialog::Directory);
  setOption(QFileDialog::ShowDirsOnly, true);
  setAcceptMode(QFileDialog::AcceptOpen);
  // Qt greys the OK button out while the typed name is no existing folder; here such a name is a folder to create.
  auto* jmeno = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  auto* tlacitka = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  if (jmeno && tlacitka) {
    connect(jmeno, &QLineEdit::textChanged, this, [tlacitka](const QString& text) {
      if (QPushButton* ok = tlacitka->button(QDialogButtonBox::Open); ok && !text.trimmed().isEmpty())
        ok->setEnabled(true);
    });
  }
}

QString FolderDialog::chosen() const {
  const QStringList files = selectedFiles();
  return files.isEmpty() ? QString() : QDir::toNativeSeparators(files.constFirst());
}

void FolderDialog::accept() {
  const QStringList files = selectedFiles();
  if (files.isEmpty() || QFileInfo::exists(files.constFirst())) {
    QFileDialog::accept();
    return;
  }
  const QString slozka = QDir::toNativeSeparators(files.constFirst());
  // The Czech question, then the text the folder dialog has always asked with.
  if (!dialogs_.otazka(QString(), QStringLiteral("Složka „%1“ neexistuje. Vytvořit ji?\n").arg(slozka) +
                                      QStringLiteral("The specified directory does not exist. Create it?")))
    return;
  std::error_code chyba;
  std::filesystem::create_directories(std::filesystem::path(files.constFirst().toStdU16String()), chyba);
  if (chyba) {
    dialogs_.zprava(QStringLiteral("chyba"),
                    QStringLiteral("Složku „%1“ se nepodařilo vytvořit:\n").arg(slozka) +
                        QString::fromLocal8Bit(chyba.message()),
                    Ikona::Chyba);
    return;
  }
  QFileDialog::accept();
}

}  // namespace dorvik::setup
