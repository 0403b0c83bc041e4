// BusyPanel: the status bar's sign of a long operation: what is being done, in words, a running bar and a cancel button.
#pragma once
#include <exception>
#include <functional>

#include <QWidget>

#include "setup/background_task.h"

class QLabel;
class QPushButton;

namespace dorvik::setup {

class BusyPanel : public QWidget {
  Q_OBJECT

 public:
  explicit BusyPanel(QWidget* parent = nullptr);

  // Shows `text` and runs `work` off the window thread (see BackgroundTask);
  // `done` gets its outcome on the window thread unless the call is cancelled
  // first. A call still running is abandoned. Without `cancellable` the cancel
  // button stays hidden (for work on the window's own connection, which must end).
  void start(const QString& text, std::function<void()> work, std::function<void(std::exception_ptr)> done,
             bool cancellable = true);
  // Abandons the running call as the cancel button does; nothing when nothing
  // runs or the call is not cancellable.
  void cancel();
  bool running() const { return task_.running(); }
  // What the running call does; empty when nothing runs.
  QString text() const;
  // Changes the words of the running call (how far a download has come).
  void setText(const QString& text);
  QPushButton* cancelButton() const { return cancelButton_; }

 signals:
  // A running call was abandoned: cancelled by the user, replaced by a new one
  // or dropped because its window closed.
  void abandoned();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void finish(const std::function<void(std::exception_ptr)>& done, std::exception_ptr failure);

  QLabel* label_;
  QPushButton* cancelButton_;
  bool cancellable_ = true;
  BackgroundTask task_;
};

}  // namespace dorvik::setup
