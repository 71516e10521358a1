#include "platform/os/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace os {

namespace {

// Below this, a block is unlikely to hold a whole large page.
constexpr std::size_t kLargeBlock = std::size_t{4} << 20;

}  // namespace

void AdviseLargePages(void* Data, std::size_t Bytes) {
  if (Data == nullptr || Bytes < kLargeBlock) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(Data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(Data) + Bytes) & ~(page - 1);
  // Advice only: a system that refuses it (no transparent large pages) just faults page by page.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace os
