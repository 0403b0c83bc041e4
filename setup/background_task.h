// BackgroundTask: one blocking call on a thread of its own whose outcome comes back to the window thread, or is dropped once abandoned.
#pragma once
#include <exception>
#include <functional>
#include <memory>

#include <QObject>

namespace dorvik::setup {

class BackgroundTask : public QObject {
 public:
  explicit BackgroundTask(QObject* parent = nullptr);
  // Abandons a call still running.
  ~BackgroundTask() override;
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  // Runs `work` on a new thread and then calls `done` on this object's thread
  // with what `work` threw (null when it returned). A call still running is
  // abandoned first. `work` may outlive this object and the window: it must
  // own everything it touches (copies, shared pointers), never the window.
  void start(std::function<void()> work, std::function<void(std::exception_ptr)> done);
  // Drops the running call: its `done` is never called and its thread ends on
  // its own (or at its time-out) without touching this object. Nothing happens
  // when nothing runs.
  void abandon();
  bool running() const { return channel_ != nullptr; }

  // Worker threads of all tasks that have not ended yet, abandoned ones included.
  static int threadsAlive();

 private:
  struct Channel;
  void finish(const std::shared_ptr<Channel>& channel, std::exception_ptr failure);

  std::shared_ptr<Channel> channel_;  // the running call's, null when none runs
  std::function<void(std::exception_ptr)> done_;
};

}  // namespace dorvik::setup
