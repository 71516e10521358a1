#include "platform/os/Thread.h"

#include <atomic>
#include <utility>
#include <vector>

namespace os {

namespace {

std::atomic<std::thread::id> g_MainThread{};

struct CallQueue {
  std::mutex Mutex;
  std::vector<std::function<void()>> Pending;
  std::vector<std::function<void()>> Running;  // kept between runs for its capacity
  bool Busy = false;                           // main thread only
};

CallQueue& Calls() {
  static CallQueue queue;
  return queue;
}

// The first thread that pumps becomes the main thread when none was marked.
bool ClaimMainThread() {
  std::thread::id none{};
  const std::thread::id self = std::this_thread::get_id();
  return g_MainThread.compare_exchange_strong(none, self) || none == self;
}

}  // namespace

void SetMainThread() { g_MainThread.store(std::this_thread::get_id()); }

bool IsMainThread() { return g_MainThread.load() == std::this_thread::get_id(); }

void QueueOnMainThread(std::function<void()> Call) {
  if (!Call) return;
  CallQueue& q = Calls();
  std::lock_guard lock(q.Mutex);
  q.Pending.push_back(std::move(Call));
}

bool CheckSynchronize() {
  if (!ClaimMainThread()) return false;
  CallQueue& q = Calls();
  // A call that pumps messages itself must not run the batch it belongs to again.
  if (q.Busy) return false;
  {
    std::lock_guard lock(q.Mutex);
    if (q.Pending.empty()) return false;
    q.Running.swap(q.Pending);
  }
  // Calls queued while these run wait for the next pump, so a call that re-queues itself cannot
  // starve the loop.
  std::size_t next = 0;
  q.Busy = true;
  try {
    for (; next < q.Running.size(); ++next) q.Running[next]();
  } catch (...) {
    // The calls after the failing one keep their place at the front of the queue.
    std::lock_guard lock(q.Mutex);
    q.Pending.insert(q.Pending.begin(), std::make_move_iterator(q.Running.begin() + next + 1),
                     std::make_move_iterator(q.Running.end()));
    q.Running.clear();
    q.Busy = false;
    throw;
  }
  q.Running.clear();
  q.Busy = false;
  return true;
}

}  // namespace os
