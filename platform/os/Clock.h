// Time sources: the high-resolution counter and its frequency, the millisecond tick count, sleep.
#pragma once

#include <cstdint>

namespace os {

// False when no high-resolution counter exists.
bool QueryPerformanceFrequency(std::int64_t& Frequency);
bool QueryPerformanceCounter(std::int64_t& Counter);
// Milliseconds since an arbitrary start; wraps at 2^32.
std::uint32_t GetTickCount();
void Sleep(std::uint32_t Milliseconds);

}  // namespace os
