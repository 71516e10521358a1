/*
 * Keeps the registered sinks in one process-wide registry guarded by a mutex; each call takes the
 * lock, so sinks run one line at a time, in registration order, while the lock is held.
 */
#include "engine/core/VzLog.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {

struct TSinkEntry {
  int Handle;
  TVzLogSink Sink;
};

// Sinks are few and registered rarely; a plain mutex keeps worker-thread logging safe.
struct TSinkRegistry {
  std::mutex Lock;
  std::vector<TSinkEntry> Entries;
  // Handles start at 1 and count up, so removing one sink cannot make another's handle match.
  int NextHandle = 1;
};

TSinkRegistry& Registry() {
  static TSinkRegistry registry;
  return registry;
}

}  // namespace

void VzWriteLog(std::string_view Text, std::string_view Source) {
  TSinkRegistry& reg = Registry();
  std::lock_guard<std::mutex> guard(reg.Lock);
  for (const TSinkEntry& entry : reg.Entries) entry.Sink(Text, Source);
}

int VzAddLogSink(TVzLogSink Sink) {
  TSinkRegistry& reg = Registry();
  std::lock_guard<std::mutex> guard(reg.Lock);
  const int handle = reg.NextHandle++;
  reg.Entries.push_back({handle, std::move(Sink)});
  return handle;
}

void VzRemoveLogSink(int Handle) {
  TSinkRegistry& reg = Registry();
  std::lock_guard<std::mutex> guard(reg.Lock);
  // Removing an unknown handle changes nothing.
  std::erase_if(reg.Entries, [Handle](const TSinkEntry& e) { return e.Handle == Handle; });
}
