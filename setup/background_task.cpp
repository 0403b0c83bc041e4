// BackgroundTask: the detached worker thread and the hand-over of its outcome through a channel that abandoning closes.
#include "setup/background_task.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace dorvik::setup {

// What a worker thread shares with the task that started it. The worker posts
// its outcome only while `receiver` is set, under the mutex, so that abandoning
// (or destroying the task) can never race with the post.
struct BackgroundTask::Channel {
  std::mutex mutex;
  BackgroundTask* receiver = nullptr;
};

namespace {

std::atomic<int> alive{0};

}  // namespace

int BackgroundTask::threadsAlive() { return alive.load(); }

BackgroundTask::BackgroundTask(QObject* parent) : QObject(parent) {}

BackgroundTask::~BackgroundTask() { abandon(); }

void BackgroundTask::start(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
  abandon();
  auto channel = std::make_shared<Channel>();
  channel->receiver = this;
  auto run = [channel, work = std::move(work)]() mutable {
    // Counted down last, once nothing of the work is left on this thread.
    struct Ended {
      ~Ended() { --alive; }
    } ended;
    std::exception_ptr failure;
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    // What the work owned goes here, on its own thread, not on the window's.
    work = nullptr;
    const std::lock_guard lock(channel->mutex);
    if (BackgroundTask* receiver = channel->receiver) {
      // A post to an object destroyed before the event is handled is discarded by Qt.
      QMetaObject::invokeMethod(
          receiver, [receiver, channel, failure] { receiver->finish(channel, failure); }, Qt::QueuedConnection);
    }
  };
  ++alive;
  try {
    // Detached: abandoned, it must not hold up the window or its closing.
    std::thread(std::move(run)).detach();
  } catch (...) {
    --alive;
    throw;
  }
  channel_ = std::move(channel);
  done_ = std::move(done);
}

void BackgroundTask::abandon() {
  if (!channel_) return;
  {
    const std::lock_guard lock(channel_->mutex);
    channel_->receiver = nullptr;
  }
  channel_.reset();
  done_ = nullptr;
}

void BackgroundTask::finish(const std::shared_ptr<Channel>& channel, std::exception_ptr failure) {
  // An outcome posted just before the call was abandoned or replaced.
  if (channel != channel_) return;
  channel_.reset();
  const auto done = std::exchange(done_, nullptr);
  if (done) done(failure);
}

}  // namespace dorvik::setup
