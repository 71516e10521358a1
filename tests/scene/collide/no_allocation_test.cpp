// Collision calls allocate nothing once the scene's scratch lists have grown (counted by the
// program's replaced operator new).
#include <gtest/gtest.h>

#include <vector>

#include "tests/common/new_probe.h"
#include "tests/scene/collide/collide_support.h"

namespace {

using collide_test::CollideTest;
using collide_test::HeightField;
using collide_test::Waves;

using test_probe::TNewCounter;

// The warm-up rounds run before the counter exists, so the scene, the field's face octree, the
// characters and the scratch lists may allocate freely there. Only allocations made during the 100
// later rounds are counted.
TEST_F(CollideTest, CollisionCallsAllocateNothing) {
  std::vector<TVzVec3> positions;
  std::vector<std::uint16_t> faces;
  HeightField(40, Waves, positions, faces);
  TVzSGGeom* field = Solid(AddGeom(positions, faces));
  field->SetOcTree(true);
  SolidFloor(-10, -10, 50, 50, -3);
  SolidWall(-5, 20);
  std::vector<TVzSGChar*> characters;
  for (int c = 0; c < 5; ++c) characters.push_back(CharAt({5.0f + 6 * c, 3, 10}));
  BuildOcTree();
  const auto oneRound = [&](int Round) {
    // Even-numbered characters walk toward -x and odd ones toward +x, all with a slight fall. This
    // spreads their contacts over the field, the floor and the wall.
    for (std::size_t c = 0; c < characters.size(); ++c)
      characters[c]->Vel = {0.2f * static_cast<float>(c % 2 ? 1 : -1), -0.05f, 0.1f};
    Scene().Update(Query());
    TVzSphere sphere = {{-4.5f, 0, 10}, 1};
    Scene().CollideSphere(sphere, Query());
    // The origin's x follows the round number modulo 40, so successive rounds aim the ray at
    // different parts of the field.
    const TVzRay ray = {{static_cast<float>(Round % 40), 10, 7}, {0.1f, -1, 0.2f}};
    Scene().CollideRay(ray, nullptr, nullptr, nullptr, nullptr, nullptr);
    Scene().CollideRay(ray, Query(), 20, nullptr, nullptr, nullptr, nullptr, nullptr);
    field->IntersectRay(ray);
  };
  for (int round = 0; round < 20; ++round) oneRound(round);  // the scratch lists grow
  TNewCounter counter;
  for (int round = 0; round < 100; ++round) oneRound(round);
  EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace
