// A Dialogs seam for tests: records every box and answers questions, input and folder dialogs from queues.
#pragma once
#include <deque>
#include <optional>
#include <vector>

#include <QString>

#include "setup/dialogs.h"

namespace dorvik::setup::test {

// One recorded dialog; the defaulted == lets a test compare caption, text and icon in a single
// check.
struct Box {
  QString caption, text;
  Ikona ikona;
  bool operator==(const Box&) const = default;
};

// Nothing is shown on screen: each call is logged into one of the public vectors and answered from
// the matching public queue, which a test fills before acting and reads afterwards.
class RecordingDialogs : public Dialogs {
 public:
  void zprava(const QString& caption, const QString& text, Ikona ikona) override {
    boxes.push_back({caption, text, ikona});
  }
  // The question is logged in boxes with the Otazka icon and then takes the next queued answer; an
  // empty queue answers false.
  bool otazka(const QString& caption, const QString& text) override {
    boxes.push_back({caption, text, Ikona::Otazka});
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  // Logged in inputs, not boxes, with prompt and initial value joined by '|': prompt "Jméno" with
  // initial "x" is recorded as "Jméno|x".
  std::optional<QString> vstup(const QString& caption, const QString& prompt, const QString& initial) override {
    inputs.push_back({caption, prompt + QLatin1Char('|') + initial, Ikona::Informace});
    return odeber(inputAnswers);
  }
  std::optional<QString> slozka(const QString& start) override {
    folderStarts.push_back(start);
    return odeber(folderAnswers);
  }
  // Also logged in inputs, with the suggested name as its text.
  std::optional<QString> souborkulozeni(const QString& caption, const QString& navrh) override {
    inputs.push_back({caption, navrh, Ikona::Informace});
    return odeber(saveAnswers);
  }

  // Texts of the recorded boxes, in order.
  QStringList texts() const {
    QStringList out;
    for (const Box& b : boxes) out << b.text;
    return out;
  }
  // Empties the records only; answers still queued stay for the next calls.
  void clear() {
    boxes.clear();
    inputs.clear();
    folderStarts.clear();
  }

  // The next answer of a queue; nothing (a cancelled dialog) when it is empty.
  static std::optional<QString> odeber(std::deque<std::optional<QString>>& queue) {
    // A queued nullopt is used up and returned as a cancelled dialog; the value is copied out
    // before pop_front, because the front element no longer exists after it.
    if (queue.empty()) return std::nullopt;
    const bool has = queue.front().has_value();
    const QString value = has ? *queue.front() : QString();
    queue.pop_front();
    if (!has) return std::nullopt;
    return value;
  }

  std::vector<Box> boxes;
  std::vector<Box> inputs;
  std::vector<QString> folderStarts;
  std::deque<bool> answers;
  std::deque<std::optional<QString>> inputAnswers;
  std::deque<std::optional<QString>> folderAnswers;
  std::deque<std::optional<QString>> saveAnswers;
};

}  // namespace dorvik::setup::test
