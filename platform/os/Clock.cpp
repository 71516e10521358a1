/*
 * Provides the performance counter, tick count and sleep on the monotonic clock, counting in
 * nanoseconds, so the counter's frequency is one billion per second.
 */
#include "platform/os/Clock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace os {

namespace {

// CLOCK_MONOTONIC never jumps with the wall clock, which the frame pacing relies on.
bool MonotonicNanoseconds(std::int64_t& Value) {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
  Value = static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  return true;
}

}  // namespace

bool QueryPerformanceFrequency(std::int64_t& Frequency) {
  std::int64_t probe = 0;
  if (!MonotonicNanoseconds(probe)) return false;
  // The frequency is fixed because the counter is in nanoseconds; the probe only checks that the
  // clock can be read.
  Frequency = 1000000000;
  return true;
}

bool QueryPerformanceCounter(std::int64_t& Counter) { return MonotonicNanoseconds(Counter); }

std::uint32_t GetTickCount() {
  std::int64_t ns = 0;
  MonotonicNanoseconds(ns);
  // A failed read leaves ns at 0, so the tick count is 0. Truncating to 32 bits wraps after 2^32
  // ms, about 49.7 days.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ns / 1000000));
}

void Sleep(std::uint32_t Milliseconds) {
  if (Milliseconds == 0) {
    // A zero sleep only gives up the rest of the time slice.
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

}  // namespace os
