// Reads the connection while a request runs, so that a client's cancel (an attention message) stops it at once.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "packet.h"

namespace standin {

class Channel;

// A request usually ends within microseconds; the watcher starts reading only
// when it runs longer than a short grace period, so quick requests cost two
// wake-ups of an idle thread and no system call on the request's path.
class AttentionWatcher {
 public:
  // onAttention runs on the watcher's thread when the client cancels (or leaves).
  AttentionWatcher(Channel& channel, std::size_t packetSize, std::function<void()> onAttention);
  ~AttentionWatcher();
  AttentionWatcher(const AttentionWatcher&) = delete;
  AttentionWatcher& operator=(const AttentionWatcher&) = delete;

  struct Outcome {
    bool attention = false;        // the client cancelled the request
    bool clientLeft = false;       // the connection ended or broke
    std::optional<Message> early;  // another message the client sent before the answer
  };

  // The request starts: the watcher may read the connection until finish().
  void start(std::size_t packetSize);
  // The request ended: returns once the watcher no longer touches the connection.
  Outcome finish();

 private:
  enum class State { Idle, Running, Reading, Done, Quit };
  void loop();
  void watch(std::unique_lock<std::mutex>& lock);

  Channel& channel_;
  std::size_t packetSize_;
  std::function<void()> onAttention_;
  int wake_ = -1;  // eventfd: ends a wait in poll()
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::Idle;
  Outcome outcome_;
  std::thread thread_;
};

}  // namespace standin
