// The attention watcher's thread.
#include "attention_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "channel.h"
#include "sql_error.h"

namespace standin {
namespace {

constexpr auto kGrace = std::chrono::milliseconds(10);

}  // namespace

AttentionWatcher::AttentionWatcher(Channel& channel, std::size_t packetSize, std::function<void()> onAttention)
    : channel_(channel), packetSize_(packetSize), onAttention_(std::move(onAttention)) {
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) throw std::runtime_error("cannot create an eventfd for the attention watcher");
  thread_ = std::thread([this] { loop(); });
}

AttentionWatcher::~AttentionWatcher() {
  {
    std::lock_guard lock(mutex_);
    state_ = State::Quit;
  }
  changed_.notify_all();
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(wake_);
}

void AttentionWatcher::start(std::size_t packetSize) {
  {
    std::lock_guard lock(mutex_);
    packetSize_ = packetSize;
    outcome_ = Outcome{};
    state_ = State::Running;
  }
  changed_.notify_one();
}

AttentionWatcher::Outcome AttentionWatcher::finish() {
  std::unique_lock lock(mutex_);
  if (state_ == State::Reading) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
    changed_.wait(lock, [&] { return state_ != State::Reading; });
  }
  if (state_ != State::Quit) state_ = State::Idle;
  Outcome out = std::move(outcome_);
  outcome_ = Outcome{};
  lock.unlock();
  changed_.notify_one();
  return out;
}

void AttentionWatcher::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return state_ == State::Running || state_ == State::Quit; });
    if (state_ == State::Quit) return;
    // Quick requests end within the grace period; only longer ones are watched.
    if (changed_.wait_for(lock, kGrace, [&] { return state_ != State::Running; })) continue;
    state_ = State::Reading;
    watch(lock);
  }
}

// Called with the lock held and state Reading; returns with the lock held and state Done (or Quit).
void AttentionWatcher::watch(std::unique_lock<std::mutex>& lock) {
  const std::size_t packetSize = packetSize_;
  lock.unlock();
  Outcome seen;
  for (;;) {
    if (!channel_.hasBufferedInput()) {
      pollfd fds[2] = {{channel_.fd(), POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents != 0) break;
      if (fds[0].revents == 0) continue;
    }
    try {
      auto message = readMessage(channel_, MessageLimits{.packetSize = packetSize});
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
  lock.lock();
  // The wake-up (also one written while a message was being read) is used up here, so the next wait does not see it.
  std::uint64_t count = 0;
  [[maybe_unused]] const auto n = ::read(wake_, &count, sizeof count);
  outcome_ = std::move(seen);
  if (state_ != State::Quit) state_ = State::Done;
  lock.unlock();
  changed_.notify_all();
  lock.lock();
}

}  // namespace standin
