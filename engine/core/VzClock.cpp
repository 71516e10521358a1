/*
 * The os clock forwards to the platform's performance counter, tick count and sleep. The manual
 * clock counts sleeps and advances its own time instead of waiting.
 */
#include "engine/core/VzClock.h"

#include <cmath>

#include "platform/os/Clock.h"

bool TVzOsClock::Frequency(std::int64_t& Value) { return os::QueryPerformanceFrequency(Value); }

std::int64_t TVzOsClock::Counter() {
  std::int64_t value = 0;
  os::QueryPerformanceCounter(value);
  return value;
}

std::uint32_t TVzOsClock::TickCount() { return os::GetTickCount(); }

void TVzOsClock::Sleep(std::uint32_t Milliseconds) { os::Sleep(Milliseconds); }

void TVzManualClock::Sleep(std::uint32_t Milliseconds) {
  ++m_SleepCount;
  Advance(Milliseconds / 1000.0);
}

void TVzManualClock::Advance(double Seconds) {
  // Advance(0.0015) at the default 1 MHz adds 1500 counter ticks, and round(1.5) = 2 ms to the
  // tick count. With a frequency of 0, only the tick count moves.
  if (m_Frequency > 0) m_Counter += std::llround(Seconds * static_cast<double>(m_Frequency));
  m_TickCount += static_cast<std::uint32_t>(std::llround(Seconds * 1000.0));
}
