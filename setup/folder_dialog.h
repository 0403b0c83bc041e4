// FolderDialog: Qt's own folder dialog that offers to create a typed folder that does not exist yet.
#pragma once
#include <QFileDialog>

namespace dorvik::setup {

class Dialogs;

class FolderDialog : public QFileDialog {
 public:
  // Starts at `start`; the question and a failure to create a folder go through `dialogs`.
  FolderDialog(Dialogs& dialogs, const QString& start, QWidget* parent = nullptr);

  // The chosen folder with the system's separators; meaningful once the dialog was accepted.
  QString chosen() const;

  // A typed folder that does not exist is offered for creation; Yes creates it
  // and accepts it, No (or a failure, which says why) returns to the dialog.
  void accept() override;

 private:
  Dialogs& dialogs_;
};

}  // namespace dorvik::setup
