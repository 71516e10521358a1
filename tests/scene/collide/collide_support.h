// Shared helpers of the collision tests: collidable geometry filed in a built octree, characters
// placed by their sphere centre, and a height-field grid large enough for a face octree.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/common/deterministic_random.h"
#include "tests/scene/scene_support.h"

namespace collide_test {

// Float rounding of a handful of operations on coordinates below 100: a few ulps of 100.
constexpr float kCoordTolerance = 1e-4f;

class CollideTest : public scene_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_Query = Scene().QueryCreate();
  }

  PVzSGQuery Query() const { return m_Query; }

  // Collidable, with its collider built.
  TVzSGGeom* Solid(TVzSGGeom* Geom) {
    Geom->SetCollide(true);
    return Geom;
  }
  TVzSGGeom* SolidFloor(float X0, float Z0, float X1, float Z1, float Y) {
    return Solid(AddFloor(X0, Z0, X1, Z1, Y));
  }
  // A vertical wall in the plane x = X facing +x, over y and z from -Half to Half.
  TVzSGGeom* SolidWall(float X, float Half) {
    return Solid(AddGeom({{X, -Half, -Half}, {X, Half, -Half}, {X, Half, Half}, {X, -Half, Half}},
                         {0, 1, 2, 0, 2, 3}));
  }

  // Files the geometry in a fresh octree, as loading does; characters stay where they are.
  void BuildOcTree() {
    Scene().OcTreeRebuildCheck();
    for (TVzSGGeom* geom : Scene().Geoms) geom->Update();
  }

  // A character whose collision sphere is centred at Centre (default step and radius).
  TVzSGChar* CharAt(const TVzVec3& Centre) {
    auto* character = new TVzSGChar(&Scene());
    PlaceChar(*character, Centre);
    return character;
  }
  static void PlaceChar(TVzSGChar& Char, const TVzVec3& Centre) {
    Char.Transform.e30 = Centre.x + Char.Step.x;
    Char.Transform.e31 = Centre.y + Char.Step.y;
    Char.Transform.e32 = Centre.z + Char.Step.z;
  }
  static TVzVec3 Centre(const TVzSGChar& Char) {
    return {Char.Transform.e30 - Char.Step.x, Char.Transform.e31 - Char.Step.y,
            Char.Transform.e32 - Char.Step.z};
  }

 private:
  PVzSGQuery m_Query = nullptr;
};

// A Side x Side grid of squares (two faces each) over x and z from 0 to Side, with heights
// Height(x, z), faces facing up.
template <class THeight>
void HeightField(int Side, THeight&& Height, std::vector<TVzVec3>& Positions,
                 std::vector<std::uint16_t>& Faces) {
  Positions.clear();
  Faces.clear();
  for (int x = 0; x <= Side; ++x)
    for (int z = 0; z <= Side; ++z)
      Positions.push_back({static_cast<float>(x),
                           Height(static_cast<float>(x), static_cast<float>(z)),
                           static_cast<float>(z)});
  const auto at = [&](int X, int Z) { return static_cast<std::uint16_t>(X * (Side + 1) + Z); };
  for (int x = 0; x < Side; ++x) {
    for (int z = 0; z < Side; ++z) {
      Faces.insert(Faces.end(), {at(x, z), at(x, z + 1), at(x + 1, z + 1)});
      Faces.insert(Faces.end(), {at(x, z), at(x + 1, z + 1), at(x + 1, z)});
    }
  }
}

inline float Waves(float X, float Z) { return 2.0f * std::sin(0.21f * X) * std::cos(0.17f * Z); }

using TRandom = TVzDeterministicRandom;

}  // namespace collide_test
