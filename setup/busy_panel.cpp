// BusyPanel: its label, bar and cancel button around one BackgroundTask.
#include "setup/busy_panel.h"

#include <utility>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace dorvik::setup {

BusyPanel::BusyPanel(QWidget* parent) : QWidget(parent), task_(this) {
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("text"));
  auto* bar = new QProgressBar(this);
  bar->setObjectName(QStringLiteral("bar"));
  bar->setRange(0, 0);  // no measure of progress: the bar only runs
  bar->setMaximumWidth(120);
  bar->setTextVisible(false);
  cancelButton_ = new QPushButton(QStringLiteral("zrušit"), this);
  cancelButton_->setObjectName(QStringLiteral("zrusitb"));
  cancelButton_->setToolTip(QStringLiteral("přestat čekat; okno pokračuje a výsledek pokusu se zahodí"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label_);
  layout->addWidget(bar);
  layout->addWidget(cancelButton_);
  connect(cancelButton_, &QPushButton::clicked, this, &BusyPanel::cancel);
  hide();
  // Closing the window abandons the call: nothing of it may come up after the window has gone.
  if (parent) window()->installEventFilter(this);
}

bool BusyPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && watched == window()) cancel();
  return QWidget::eventFilter(watched, event);
}

void BusyPanel::start(const QString& text, std::function<void()> work, std::function<void(std::exception_ptr)> done,
                      bool cancellable) {
  if (task_.running()) {
    task_.abandon();
    emit abandoned();
  }
  label_->setText(text);
  cancellable_ = cancellable;
  cancelButton_->setVisible(cancellable);
  task_.start(std::move(work), [this, done = std::move(done)](std::exception_ptr failure) { finish(done, failure); });
  show();
}

void BusyPanel::cancel() {
  if (!task_.running() || !cancellable_) return;
  task_.abandon();
  hide();
  emit abandoned();
}

QString BusyPanel::text() const { return running() ? label_->text() : QString(); }

void BusyPanel::setText(const QString& text) {
  if (running()) label_->setText(text);
}

void BusyPanel::finish(const std::function<void(std::exception_ptr)>& done, std::exception_ptr failure) {
  // Hidden first: what `done` shows (a box, a new call) comes after the wait has visibly ended.
  if (!task_.running()) hide();
  if (done) done(failure);
}

}  // namespace dorvik::setup
