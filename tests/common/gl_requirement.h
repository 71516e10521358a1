// The one rule for tests that draw: without an OpenGL 3.3 context they fail and say why, so a
// runner whose driver set-up broke cannot pass on skipped tests. A developer on a machine without
// GL sets VZ_ALLOW_NO_GL=1 to have them skipped instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/gpu/Adapter.h"
#include "platform/os/Thread.h"

namespace gl_test {

struct Probe {
  std::unique_ptr<gpu::Adapter> Adapter;
  std::string Failure;  // why no context could be made
};

// Made once per process, on the main thread.
inline const Probe& SharedProbe() {
  static const Probe Result = [] {
    os::SetMainThread();
    Probe P;
    P.Adapter = gpu::Adapter::Create(&P.Failure);
    return P;
  }();
  return Result;
}

// nullptr when no OpenGL 3.3 context can be made.
inline gpu::Adapter* SharedAdapter() { return SharedProbe().Adapter.get(); }
inline const std::string& NoContextReason() { return SharedProbe().Failure; }

inline bool NoGlAllowed() {
  const char* Value = std::getenv("VZ_ALLOW_NO_GL");
  return Value != nullptr && std::strcmp(Value, "1") == 0;
}

}  // namespace gl_test

// Ends the test (called from SetUp or a test body) when HaveGl is false: a failure naming Reason,
// or a skip under VZ_ALLOW_NO_GL=1.
#define VZ_REQUIRE_GL(HaveGl, Reason)                                                         \
  do {                                                                                        \
    if (!(HaveGl)) {                                                                          \
      if (::gl_test::NoGlAllowed()) GTEST_SKIP() << "no OpenGL 3.3 context: " << (Reason);    \
      FAIL() << "no OpenGL 3.3 context: " << (Reason) << " (VZ_ALLOW_NO_GL=1 skips instead)"; \
    }                                                                                         \
  } while (false)

// The same for the process's shared probe.
#define VZ_REQUIRE_GL_CONTEXT() \
  VZ_REQUIRE_GL(::gl_test::SharedAdapter() != nullptr, ::gl_test::NoContextReason())
