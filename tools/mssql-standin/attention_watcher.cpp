// The attention watcher's thread.
#include "attention_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "channel.h"
#include "sql_error.h"

namespace standin {
namespace {

constexpr long kGraceNanoseconds = 10'000'000;

void drain(int fd) {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto n = ::read(fd, &count, sizeof count);
}

void signal(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(fd, &one, sizeof one);
}

}  // namespace

AttentionWatcher::AttentionWatcher(Channel& channel, std::function<void()> onAttention)
    : channel_(channel), onAttention_(std::move(onAttention)) {
  timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (timer_ < 0 || wake_ < 0) {
    if (timer_ >= 0) ::close(timer_);
    if (wake_ >= 0) ::close(wake_);
    throw std::runtime_error("cannot create the attention watcher's timer");
  }
  thread_ = std::thread([this] { loop(); });
}

AttentionWatcher::~AttentionWatcher() {
  quit_ = true;
  signal(wake_);
  thread_.join();
  ::close(timer_);
  ::close(wake_);
}

void AttentionWatcher::setTimer(long nanoseconds) {
  itimerspec when{};
  when.it_value.tv_nsec = std::max(nanoseconds, 1L);
  ::timerfd_settime(timer_, 0, &when, nullptr);
}

long long AttentionWatcher::nowNanoseconds() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

void AttentionWatcher::start() {
  startedAt_.store(nowNanoseconds());
  state_.store(kRunning);
  // The request is marked running before the timer is looked at: a timer that fires
  // meanwhile finds it running and is set again for it.
  if (!timerSet_.exchange(true)) setTimer(kGraceNanoseconds);
}

AttentionWatcher::Outcome AttentionWatcher::finish() {
  int seen = kRunning;
  if (state_.compare_exchange_strong(seen, kIdle)) return {};  // the timer, if set, finds nothing to watch
  // The watcher is reading the connection (or has just read from it): wake it and wait.
  if (seen == kReading) signal(wake_);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return state_.load() == kDone; });
  Outcome out = std::move(outcome_);
  outcome_ = Outcome{};
  drain(wake_);  // a wake-up the watcher did not need
  state_.store(kIdle);
  return out;
}

void AttentionWatcher::loop() {
  for (;;) {
    pollfd fds[2] = {{timer_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (quit_) return;
    if (fds[1].revents != 0) drain(wake_);
    if (fds[0].revents == 0) continue;
    drain(timer_);
    timerSet_.store(false);
    if (state_.load() != kRunning) continue;
    // Only a request still running after the grace period is watched; for one that
    // started since the timer was set, the timer is set to the end of its own grace period.
    const long long left = startedAt_.load() + kGraceNanoseconds - nowNanoseconds();
    if (left > 0) {
      if (!timerSet_.exchange(true)) setTimer(static_cast<long>(left));
      continue;
    }
    int expected = kRunning;
    if (state_.compare_exchange_strong(expected, kReading)) watch();
  }
}

void AttentionWatcher::watch() {
  Outcome seen;
  for (;;) {
    if (!channel_.hasBufferedInput()) {
      pollfd fds[2] = {{channel_.fd(), POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents != 0) break;  // the request ended
      if (fds[0].revents == 0) continue;
    }
    try {
      auto message = readMessage(channel_, MessageLimits{.packetSize = kLargestPacket});
      if (!message) seen.clientLeft = true;
      else if (message->type == static_cast<std::uint8_t>(PacketType::Attention)) seen.attention = true;
      else seen.early = std::move(message);
    } catch (const std::exception&) {
      seen.clientLeft = true;
    }
    break;
  }
  // A statement whose client cancelled or left is stopped now, not when it ends.
  if (seen.attention || seen.clientLeft) onAttention_();
  {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(seen);
    state_.store(kDone);
  }
  done_.notify_one();
}

}  // namespace standin
