// busyCall and busyWait: the worker thread, the input-blocking wait and the busy cursor.
#include "setup/busy_call.h"

#include <exception>
#include <thread>
#include <utility>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "setup/busy_panel.h"

namespace dorvik::setup {
namespace {

// Restores the cursor and hides the indicator however the wait ends.
class BusyState {
 public:
  BusyState(QWidget* indicator, Qt::CursorShape cursor) : indicator_(indicator) {
    QApplication::setOverrideCursor(cursor);
    if (indicator_) indicator_->show();
  }
  ~BusyState() {
    if (indicator_) indicator_->hide();
    QApplication::restoreOverrideCursor();
  }
  BusyState(const BusyState&) = delete;
  BusyState& operator=(const BusyState&) = delete;

 private:
  QWidget* indicator_;
};

// Swallows the user's input and close requests while the call runs; painting
// goes on, and `allowed` (the cancel button), when given, still takes its clicks.
class InputBlocker : public QObject {
 public:
  explicit InputBlocker(QWidget* allowed = nullptr) : allowed_(allowed) { qApp->installEventFilter(this); }
  ~InputBlocker() override { qApp->removeEventFilter(this); }
  InputBlocker(const InputBlocker&) = delete;
  InputBlocker& operator=(const InputBlocker&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        if (allowed_ && watched == allowed_) return QObject::eventFilter(watched, event);
        [[fallthrough]];
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Wheel:
      case QEvent::Close:
        event->ignore();
        return true;
      default:
        return QObject::eventFilter(watched, event);
    }
  }

 private:
  QPointer<QWidget> allowed_;
};

}  // namespace

void busyCall(const std::function<void()>& work, QWidget* indicator) {
  BusyState busy(indicator, Qt::WaitCursor);
  InputBlocker blocker;
  QEventLoop loop;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

bool busyWait(BusyPanel& panel, const QString& text, std::function<void()> work, bool cancellable) {
  // The arrow with the busy sign: the cancel button can still be clicked.
  BusyState busy(nullptr, cancellable ? Qt::BusyCursor : Qt::WaitCursor);
  InputBlocker blocker(cancellable ? panel.cancelButton() : nullptr);
  QEventLoop loop;
  bool ended = false;
  std::exception_ptr failure;
  panel.start(
      text, std::move(work),
      [&](std::exception_ptr e) {
        ended = true;
        failure = e;
        loop.quit();
      },
      cancellable);
  // Connected after the start: the start's own abandoning of an older call is not this call's end.
  QObject::connect(&panel, &BusyPanel::abandoned, &loop, &QEventLoop::quit);
  QObject::connect(&panel, &QObject::destroyed, &loop, &QEventLoop::quit);
  loop.exec();
  if (!ended) return false;
  if (failure) std::rethrow_exception(failure);
  return true;
}

}  // namespace dorvik::setup
