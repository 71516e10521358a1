// Shared tolerances and comparisons of the math tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/math/VzMath.h"
#include "tests/common/estimate_bound.h"

// Pi rounded to float; the tests compare angles against it through tolerances or EXPECT_FLOAT_EQ,
// never exactly.
constexpr float kPi = 3.14159265f;

// Each component is checked on its own. A Tol of 0 demands exact equality. What labels the failure
// so looped cases can be told apart.
inline void ExpectVec3Near(const TVzVec3& A, const TVzVec3& B, float Tol,
                           const std::string& What = "") {
  EXPECT_NEAR(A.x, B.x, Tol) << What;
  EXPECT_NEAR(A.y, B.y, Tol) << What;
  EXPECT_NEAR(A.z, B.z, Tol) << What;
}
