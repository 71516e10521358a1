// What the test program's operator new saw: the largest single request, and how many requests
// the calling thread made while counting. A program that links the probe has its operator new
// replaced by this counting one.
#pragma once

#include <cstddef>

namespace test_probe {

// Largest request since the last reset, from any thread.
std::size_t LargestNew();
void ResetLargestNew();

// Requests made by this thread while a counter lives.
class TNewCounter {
 public:
  TNewCounter();
  ~TNewCounter();
  TNewCounter(const TNewCounter&) = delete;
  TNewCounter& operator=(const TNewCounter&) = delete;
  std::size_t Count() const;
};

}  // namespace test_probe
