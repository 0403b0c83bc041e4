// Table locks with a bounded wait and deadlock detection.
#include "table_locks.h"

#include "sql_error.h"

namespace standin {

// A request is refused while another session holds the lock exclusively; otherwise a shared
// request passes, and an exclusive one passes only if no other session holds it shared. The
// owner's own shared hold does not block its upgrade: with shared = {A}, A's exclusive request is
// granted.
bool TableLocks::grantable(const Lock& l, Owner owner, Mode mode) const {
  if (l.exclusive != nullptr && l.exclusive != owner) return false;
  if (mode == Mode::Shared) return true;
  for (Owner o : l.shared) {
    if (o != owner) return false;
  }
  return true;
}

// Whether from waits, directly or through other waiting sessions, for a lock to.
bool TableLocks::waitsFor(Owner from, Owner to, std::set<Owner>& seen) const {
  // The seen set stops the recursion on a loop of waits that does not reach to, and lets each
  // session be explored at most once per check.
  if (!seen.insert(from).second) return false;
  const auto w = waiting_.find(from);
  if (w == waiting_.end()) return false;
  const auto l = locks_.find(w->second);
  if (l == locks_.end()) return false;
  std::set<Owner> holders = l->second.shared;
  if (l->second.exclusive != nullptr) holders.insert(l->second.exclusive);
  for (Owner h : holders) {
    // A session waiting to upgrade its own shared lock appears among that lock's holders, and it
    // does not wait for itself.
    if (h == from) continue;
    if (h == to || waitsFor(h, to, seen)) return true;
  }
  return false;
}

void TableLocks::acquire(Owner owner, const std::string& key, Mode mode, std::chrono::milliseconds timeout, int spid,
                         const std::atomic<bool>& cancelled) {
  std::unique_lock<std::mutex> guard(mutex_);
  // The deadline is fixed once, so wake-ups from releases do not lengthen the total wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Lock& l = locks_[key];
    if (grantable(l, owner, mode)) {
      waiting_.erase(owner);
      if (mode == Mode::Exclusive) {
        l.exclusive = owner;
        l.shared.erase(owner);
      } else if (l.exclusive != owner) {
        l.shared.insert(owner);
      }
      return;
    }
    if (cancelled) {
      waiting_.erase(owner);
      throw LockWaitCancelled{};
    }
    // The wait is recorded before the cycle check, so that sessions checking later can follow
    // chains through this one.
    waiting_[owner] = key;
    // The session that would close a cycle gives way, as SQL Server picks a victim.
    std::set<Owner> seen;
    bool cycle = false;
    // Example: A holds x exclusively and waits for y, which B holds. When B asks for x, holder A
    // waits for a lock B holds, so B is thrown out as the victim.
    std::set<Owner> holders = l.shared;
    if (l.exclusive != nullptr) holders.insert(l.exclusive);
    for (Owner h : holders) {
      if (h != owner && waitsFor(h, owner, seen)) cycle = true;
    }
    if (cycle) {
      waiting_.erase(owner);
      throw SqlError(1205, 13, 51, "Transaction (Process ID " + std::to_string(spid) +
                                       ") was deadlocked on lock resources with another process and has been chosen as the deadlock victim. Rerun the transaction.");
    }
    // Release may erase the entry, so the reference l may no longer be valid after the wait and
    // the lock is looked up again. A lock freed just at the deadline is granted on the next turn
    // of the loop.
    if (changed_.wait_until(guard, deadline) == std::cv_status::timeout && !grantable(locks_[key], owner, mode)) {
      waiting_.erase(owner);
      throw SqlError(1222, 16, 56, "Lock request time out period exceeded.");
    }
  }
}

std::size_t TableLocks::waiting() {
  std::lock_guard<std::mutex> guard(mutex_);
  return waiting_.size();
}

void TableLocks::release(Owner owner, const std::string& key) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto l = locks_.find(key);
    if (l == locks_.end()) return;
    if (l->second.exclusive == owner) l->second.exclusive = nullptr;
    l->second.shared.erase(owner);
    // Entries with no holder are erased, so locks_ only holds keys that some session has locked.
    if (l->second.exclusive == nullptr && l->second.shared.empty()) locks_.erase(l);
  }
  // Waiters are notified after the mutex is released, so they do not wake only to block on it.
  changed_.notify_all();
}

}  // namespace standin
