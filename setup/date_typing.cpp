// typeOverDates: an event filter on the edit's key presses; pripravdatum.
#include "setup/date_typing.h"

#include <utility>

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextCharFormat>

#include "setup/vzhled.h"

namespace dorvik::setup {
namespace {

class DateTyping : public QObject {
 public:
  explicit DateTyping(QDateTimeEdit& edit) : QObject(&edit), edit_(edit), line_(edit.findChild<QLineEdit*>()) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &edit_ || forwarding_) return false;
    if (event->type() == QEvent::FocusOut || event->type() == QEvent::FocusIn) {
      movedOn_ = false;
      typed_.clear();
    }
    if (event->type() != QEvent::KeyPress) return false;
    const bool movedOn = std::exchange(movedOn_, false);
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->text().size() != 1 || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      typed_.clear();
      return false;
    }
    const QChar c = key->text().front();
    if (c.isDigit()) {
      if (line_ && line_->hasSelectedText() && line_->selectedText() == line_->text()) {
        edit_.setSelectedSection(edit_.sectionAt(0));
        typed_.clear();
      }
      if (typed_.isEmpty() && edit_.currentSectionIndex() != 0) typed_ = QStringLiteral("-");  // not from the start
      const int before = edit_.currentSectionIndex();
      forwarding_ = true;
      QCoreApplication::sendEvent(&edit_, event);
      forwarding_ = false;
      movedOn_ = edit_.currentSectionIndex() != before;
      typed_ += c;
      prevezmicely();
      return true;
    }
    typed_ += c;
    // The digit before filled its section and the edit moved on: this separator is typed already.
    if (movedOn && c.isPunct()) return true;
    return false;
  }

  // A whole date typed from its first section is taken as typed: on the way the edit puts
  // a day that the month typed so far lacks (29, 30, 31) back to that month's last day.
  void prevezmicely() {
    const QDateTime cely = QDateTime::fromString(typed_, edit_.displayFormat());
    if (!cely.isValid()) return;
    if (edit_.displayedSections() & QDateTimeEdit::DateSections_Mask) {
      if (edit_.date() != cely.date()) edit_.setDate(cely.date());
    }
  }

 private:
  QDateTimeEdit& edit_;
  QLineEdit* line_;
  bool forwarding_ = false;
  bool movedOn_ = false;
  QString typed_;  // what was typed from the first section on
};

}  // namespace

void typeOverDates(QDateTimeEdit& edit) { edit.installEventFilter(new DateTyping(edit)); }

void pripravdatum(QDateEdit& edit) {
  edit.setCalendarPopup(true);
  edit.setDisplayFormat(QStringLiteral("d.M.yyyy"));
  // The calendar marks weekends in pure red, too dark on the graphite fields.
  QTextCharFormat vikend = edit.calendarWidget()->weekdayTextFormat(Qt::Saturday);
  vikend.setForeground(vzhled::cervena());
  for (const auto den : {Qt::Saturday, Qt::Sunday}) edit.calendarWidget()->setWeekdayTextFormat(den, vikend);
  typeOverDates(edit);
}

}  // namespace dorvik::setup
