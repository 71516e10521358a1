// Time sources of the timer: the os clock, or a manual one that tests and headless drivers step.
#pragma once

#include <cstdint>

class TVzClock {
 public:
  virtual ~TVzClock() = default;
  // False when no high-resolution counter exists.
  virtual bool Frequency(std::int64_t& Value) = 0;
  virtual std::int64_t Counter() = 0;
  // Milliseconds; wraps at 2^32.
  virtual std::uint32_t TickCount() = 0;
  virtual void Sleep(std::uint32_t Milliseconds) = 0;
};

class TVzOsClock : public TVzClock {
 public:
  bool Frequency(std::int64_t& Value) override;
  std::int64_t Counter() override;
  std::uint32_t TickCount() override;
  void Sleep(std::uint32_t Milliseconds) override;
};

// Time moves only when told to. A frequency of 0 means no high-resolution counter; then the tick
// count is the time source. Sleeping is counted and advances the time.
class TVzManualClock : public TVzClock {
 public:
  explicit TVzManualClock(std::int64_t Frequency = 1000000) : m_Frequency(Frequency) {}

  bool Frequency(std::int64_t& Value) override {
    Value = m_Frequency;
    return m_Frequency > 0;
  }
  std::int64_t Counter() override { return m_Counter; }
  std::uint32_t TickCount() override { return m_TickCount; }
  void Sleep(std::uint32_t Milliseconds) override;

  void SetCounter(std::int64_t Value) { m_Counter = Value; }
  void AdvanceCounter(std::int64_t Ticks) { m_Counter += Ticks; }
  void SetTickCount(std::uint32_t Value) { m_TickCount = Value; }
  // Moves both time sources by a number of seconds.
  void Advance(double Seconds);
  int SleepCount() const { return m_SleepCount; }

 private:
  std::int64_t m_Frequency;
  std::int64_t m_Counter = 0;
  std::uint32_t m_TickCount = 0;
  int m_SleepCount = 0;
};
