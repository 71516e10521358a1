// The one log entry point. It stores nothing itself: every line goes to the sinks registered at
// the moment it is written (none by default).
#pragma once

#include <functional>
#include <string>
#include <string_view>

using TVzLogSink = std::function<void(std::string_view Text, std::string_view Source)>;

void VzWriteLog(std::string_view Text, std::string_view Source);

// Returns a handle for VzRemoveLogSink. Safe to call from any thread.
int VzAddLogSink(TVzLogSink Sink);
void VzRemoveLogSink(int Handle);

// Registers a sink for its own lifetime.
class TVzLogSinkScope {
 public:
  explicit TVzLogSinkScope(TVzLogSink Sink) : m_Handle(VzAddLogSink(std::move(Sink))) {}
  ~TVzLogSinkScope() { VzRemoveLogSink(m_Handle); }
  TVzLogSinkScope(const TVzLogSinkScope&) = delete;
  TVzLogSinkScope& operator=(const TVzLogSinkScope&) = delete;

 private:
  int m_Handle;
};
