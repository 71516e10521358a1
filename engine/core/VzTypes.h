// Engine-wide result codes.
#pragma once

#include <cstdint>

enum TVzResult : std::uint8_t {
  grOk = 0,
  grFail = 1,
  grConditionalOk = 2,
  grNotInitialized = 3,
  grInvalidCall = 4,
  grRedundantCall = 5,
};

// Any value outside the enumeration counts as a failure.
constexpr bool VzResOk(TVzResult r) { return r == grOk || r == grConditionalOk; }
constexpr bool VzResFail(TVzResult r) { return !VzResOk(r); }
