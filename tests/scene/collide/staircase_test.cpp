// A character walked up a staircase by the scene's updates alone: it climbs each 0.3-unit step
// through its ground probe, stands on the top floor at the end and never sinks through a step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/scene/collide/collide_support.h"

namespace {

using collide_test::CollideTest;

constexpr int kSteps = 10;
constexpr float kRise = 0.3f, kTread = 1.0f;
constexpr float kTop = kSteps * kRise;
constexpr float kStairsStart = 0;  // the first riser
constexpr float kTopStart = kStairsStart + kSteps * kTread;

// Height of the walking surface at x: the ground floor, the steps, then the top floor.
float FloorAt(float X) {
  if (X < kStairsStart) return 0;
  if (X >= kTopStart) return kTop;
  return kRise * (1 + std::floor((X - kStairsStart) / kTread));
}

class StaircaseTest : public CollideTest {
 protected:
  void SetUp() override {
    CollideTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SolidFloor(-10, -3, kStairsStart, 3, 0);
    for (int s = 0; s < kSteps; ++s) {
      const float x0 = kStairsStart + s * kTread, x1 = x0 + kTread, y = (s + 1) * kRise;
      SolidFloor(x0, -3, x1, 3, y);
      // The riser faces the walker (-x).
      Solid(AddGeom({{x0, y - kRise, -3}, {x0, y, -3}, {x0, y, 3}, {x0, y - kRise, 3}},
                    {0, 2, 1, 0, 3, 2}));
    }
    SolidFloor(kTopStart, -3, kTopStart + 20, 3, kTop);
    BuildOcTree();
  }
};

TEST_F(StaircaseTest, WalkingCharacterClimbsToTheTopFloor) {
  TVzSGChar* character = CharAt({-5, 2, 0.4f});
  float lowest = 0;  // the deepest the feet went below the floor under them, before correction
  for (int update = 0; update < 400; ++update) {
    // Walking speed along x with gravity; the controller takes away what the floor stops.
    character->Vel = {0.08f, character->Vel.y - 0.01f, 0};
    Scene().Update(Query());
    const float x = character->Transform.e30, feet = character->Transform.e31;
    lowest = std::min(lowest, feet - FloorAt(x));
    // The feet never fall below the step the character came from.
    ASSERT_GE(feet, FloorAt(x) - kRise) << "update " << update << " at x " << x;
  }
  EXPECT_GT(character->Transform.e30, kTopStart + 1);
  EXPECT_LT(character->Transform.e30, kTopStart + 20);
  EXPECT_TRUE(character->Grounded);
  // Standing on the top floor: the ground probe leaves a tenth of the penetration per update,
  // and gravity adds 0.01 a tick.
  EXPECT_NEAR(character->Transform.e31, kTop, 0.02f);
  EXPECT_GT(lowest, -kRise);
}

}  // namespace
