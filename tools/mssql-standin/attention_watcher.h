// Reads the connection while a request runs, so that a client's cancel (an attention message) stops it at once.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "packet.h"

namespace standin {

class Channel;

// A request usually ends within microseconds: the watcher starts reading only when
// it runs longer than a short grace period. The grace timer is not set and cleared
// for every request: once set it stays until it fires, and then the watcher looks
// at the request running at that moment, so quick requests in a row cost one timer
// setting per grace period rather than two system calls each.
class AttentionWatcher {
 public:
  // onAttention runs on the watcher's thread when the client cancels (or leaves).
  AttentionWatcher(Channel& channel, std::function<void()> onAttention);
  ~AttentionWatcher();
  AttentionWatcher(const AttentionWatcher&) = delete;
  AttentionWatcher& operator=(const AttentionWatcher&) = delete;

  struct Outcome {
    bool attention = false;        // the client cancelled the request
    bool clientLeft = false;       // the connection ended or broke
    std::optional<Message> early;  // another message the client sent before the answer
  };

  // The request starts: after the grace period the watcher may read the connection, until finish().
  void start();
  // The request ended: returns once the watcher no longer touches the connection.
  Outcome finish();

 private:
  enum State : int { kIdle, kRunning, kReading, kDone };
  void loop();
  void watch();
  void setTimer(long nanoseconds);
  static long long nowNanoseconds();

  Channel& channel_;
  std::function<void()> onAttention_;
  int timer_ = -1;                 // timerfd: the grace period
  int wake_ = -1;                  // eventfd: ends the watcher's waits
  std::atomic<int> state_{kIdle};
  std::atomic<long long> startedAt_{0};  // of the running request, steady clock
  std::atomic<bool> timerSet_{false};
  std::atomic<bool> quit_{false};
  std::mutex mutex_;  // outcome_ and the wait for kDone
  std::condition_variable done_;
  Outcome outcome_;
  std::thread thread_;
};

}  // namespace standin
