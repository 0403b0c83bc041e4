// Table locks between sessions: what keeps one session's open transaction
// private while every statement writes to SQLite in a short transaction of its own.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace standin {

// A lock wait ended by the client's cancel.
struct LockWaitCancelled {};

class TableLocks {
 public:
  enum class Mode { Shared, Exclusive };
  using Owner = const void*;

  // Waits until owner holds the lock on key (a database file and table) in mode
  // (an exclusive holder keeps it for shared requests too). Throws SqlError 1205
  // when waiting would close a cycle of sessions waiting for each other, and
  // 1222 when the lock is not free within timeout, and LockWaitCancelled as soon
  // as cancelled is set and wakeWaiters() is called.
  void acquire(Owner owner, const std::string& key, Mode mode, std::chrono::milliseconds timeout, int spid,
               const std::atomic<bool>& cancelled);
  // Lets waiting sessions look at their cancel flag.
  void wakeWaiters() { changed_.notify_all(); }
  // Gives up owner's lock on key; nothing if it holds none.
  void release(Owner owner, const std::string& key);
  // How many sessions wait for a lock now.
  std::size_t waiting();

 private:
  struct Lock {
    Owner exclusive = nullptr;
    std::set<Owner> shared;
  };
  bool grantable(const Lock& l, Owner owner, Mode mode) const;
  bool waitsFor(Owner from, Owner to, std::set<Owner>& seen) const;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Lock> locks_;
  std::map<Owner, std::string> waiting_;  // owner -> key it waits for
};

}  // namespace standin
