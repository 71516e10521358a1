/*
 * Tests the main-thread call queue, the recursive lock and the clocks of the os layer. Calls
 * queued with QueueOnMainThread run only on the thread the fixture registered with SetMainThread.
 * They run either through CheckSynchronize, which reports whether it ran any, or through a message
 * pump. The lock is checked for reentry by its owner and exclusion of other threads. The clocks
 * are checked for monotonic counts, for sleeps that show on both, and for agreement with each
 * other.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/os/Clock.h"
#include "tests/os/os_support.h"

namespace {

using namespace os_test;

class ThreadTest : public OsTest {};

TEST_F(ThreadTest, QueuedCallsRunOnTheMainThreadAtTheNextPump) {
  const std::thread::id main = std::this_thread::get_id();
  EXPECT_TRUE(os::IsMainThread());
  std::vector<int> order;
  bool ranOnMain = true;
  std::thread worker([&] {
    EXPECT_FALSE(os::IsMainThread());
    for (int i = 0; i < 3; ++i)
      os::QueueOnMainThread([&, i] {
        order.push_back(i);
        ranOnMain = ranOnMain && std::this_thread::get_id() == main && os::IsMainThread();
      });
    // On the worker, CheckSynchronize returns false and runs nothing, so order stays empty until
    // the main thread pumps.
    EXPECT_FALSE(os::CheckSynchronize()) << "only the main thread runs them";
  });
  worker.join();
  EXPECT_TRUE(order.empty());
  os::Message m;
  // The empty peek runs the three queued calls on the main thread in queue order. A later
  // CheckSynchronize then finds nothing left.
  EXPECT_FALSE(os::PeekMessage(m, true));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(ranOnMain);
  EXPECT_FALSE(os::CheckSynchronize());
}

TEST_F(ThreadTest, CallsQueuedByAQueuedCallWaitForTheNextRun) {
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    os::QueueOnMainThread(again);
  };
  os::QueueOnMainThread(again);
  // Each run executes only the calls queued before it began. A call queued during a run waits for
  // the next one.
  EXPECT_TRUE(os::CheckSynchronize());
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(os::CheckSynchronize());
  EXPECT_EQ(runs, 2);
  // The queue holds copies. The copy queued at the second run is still the old lambda: at the
  // third run it raises runs to 3 and queues the new lambda, which at the fourth run makes 4 and
  // queues nothing.
  again = [&] { ++runs; };  // the call queued last queues this one, which ends the chain
  EXPECT_TRUE(os::CheckSynchronize());
  EXPECT_TRUE(os::CheckSynchronize());
  EXPECT_FALSE(os::CheckSynchronize());
  EXPECT_EQ(runs, 4);
}

TEST_F(ThreadTest, AFailingCallKeepsTheRestQueued) {
  std::vector<int> ran;
  os::QueueOnMainThread([&] { ran.push_back(1); });
  os::QueueOnMainThread([] { throw std::runtime_error("boom"); });
  os::QueueOnMainThread([&] { ran.push_back(3); });
  // The exception leaves CheckSynchronize after the first call ran. The third call stays queued
  // and runs at the next CheckSynchronize.
  EXPECT_THROW(os::CheckSynchronize(), std::runtime_error);
  EXPECT_EQ(ran, std::vector<int>{1});
  EXPECT_TRUE(os::CheckSynchronize());
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TEST(CriticalSectionTest, IsRecursiveAndExcludesOtherThreads) {
  os::CriticalSection cs;
  cs.Enter();
  // The owner now holds the lock twice. Another thread's TryEnter fails until both Leave calls
  // have happened.
  ASSERT_TRUE(cs.TryEnter()) << "the owner enters again";
  const auto tryFromOtherThread = [&] {
    bool entered = false;
    std::thread([&] {
      entered = cs.TryEnter();
      if (entered) cs.Leave();
    }).join();
    return entered;
  };
  EXPECT_FALSE(tryFromOtherThread());
  cs.Leave();
  EXPECT_FALSE(tryFromOtherThread()) << "still held once";
  cs.Leave();
  EXPECT_TRUE(tryFromOtherThread());

  // Many threads counting under the lock lose nothing.
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        // lock_guard works because the class offers lock and unlock. The inner guard re-enters on
        // the same thread, and all 4 × 10000 increments must count.
        std::lock_guard outer(cs);
        std::lock_guard inner(cs);
        ++counter;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

TEST(ClockTest, CounterIsMonotonicAtItsFrequency) {
  std::int64_t frequency = 0;
  ASSERT_TRUE(os::QueryPerformanceFrequency(frequency));
  // A frequency of 10^9 per second makes the counter count nanoseconds.
  EXPECT_EQ(frequency, 1000000000);
  std::int64_t previous = 0;
  ASSERT_TRUE(os::QueryPerformanceCounter(previous));
  for (int i = 0; i < 1000; ++i) {
    std::int64_t now = 0;
    ASSERT_TRUE(os::QueryPerformanceCounter(now));
    ASSERT_GE(now, previous);
    previous = now;
  }
  // A sleep of 3 ms shows as at least that much on both clocks.
  std::int64_t before = 0, after = 0;
  os::QueryPerformanceCounter(before);
  const std::uint32_t ticksBefore = os::GetTickCount();
  os::Sleep(3);
  // after is read just before ticksAfter, so both name nearly the same moment for the agreement
  // check below.
  os::QueryPerformanceCounter(after);
  const std::uint32_t ticksAfter = os::GetTickCount();
  // 3 ms at this frequency is 3 × 10^9 / 1000 = 3 000 000 counts.
  EXPECT_GE(after - before, 3 * frequency / 1000);
  EXPECT_GE(static_cast<std::uint32_t>(ticksAfter - ticksBefore), 2u);
  // The difference is taken in 32 bits, so a tick count that went backwards would wrap to a huge
  // value and fail this bound. Below, after / 1000000 turns nanoseconds into milliseconds, and the
  // 32-bit cast aligns it with the wrapping tick count.
  EXPECT_LT(static_cast<std::uint32_t>(ticksAfter - ticksBefore), 60000u);
  // The tick count and the counter tell the same time (modulo 2^32 ms).
  EXPECT_NEAR(static_cast<double>(static_cast<std::uint32_t>(after / 1000000) - ticksAfter), 0.0,
              50.0);
}

}  // namespace
