#include "tests/common/new_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> g_LargestNew{0};
thread_local bool t_Counting = false;
thread_local std::size_t t_Count = 0;
}  // namespace

void* operator new(std::size_t Size) {
  std::size_t seen = g_LargestNew.load(std::memory_order_relaxed);
  while (Size > seen &&
         !g_LargestNew.compare_exchange_weak(seen, Size, std::memory_order_relaxed)) {
  }
  if (t_Counting) ++t_Count;
  if (void* p = std::malloc(Size ? Size : 1)) return p;
  throw std::bad_alloc();
}
// The library's temporary buffers come from the nothrow form and go back through the plain delete:
// both forms must be this pair, or a sanitizer sees its allocation freed by malloc's free.
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(Size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // this operator new is malloc
void operator delete(void* Block) noexcept { std::free(Block); }
void operator delete(void* Block, std::size_t) noexcept { std::free(Block); }
void operator delete(void* Block, const std::nothrow_t&) noexcept { std::free(Block); }
#pragma GCC diagnostic pop

namespace test_probe {

std::size_t LargestNew() { return g_LargestNew.load(); }
void ResetLargestNew() { g_LargestNew = 0; }

TNewCounter::TNewCounter() {
  t_Count = 0;
  t_Counting = true;
}
TNewCounter::~TNewCounter() { t_Counting = false; }
std::size_t TNewCounter::Count() const { return t_Count; }

}  // namespace test_probe
