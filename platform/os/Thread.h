// Threads, critical sections and the main-thread call queue.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace os {

// Recursive lock, as a desktop critical section is.
class CriticalSection {
 public:
  void Enter() { m_Mutex.lock(); }
  void Leave() { m_Mutex.unlock(); }
  bool TryEnter() { return m_Mutex.try_lock(); }
  // BasicLockable, so std::lock_guard works.
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex m_Mutex;
};

// Marks the calling thread as the main thread (the first thread to pump messages is taken
// otherwise).
void SetMainThread();
bool IsMainThread();

// Queues Call to run on the main thread the next time it pumps messages (PeekMessage) or calls
// CheckSynchronize. Safe from any thread.
void QueueOnMainThread(std::function<void()> Call);
// Runs every queued call on the calling (main) thread; returns whether any ran.
bool CheckSynchronize();

}  // namespace os
