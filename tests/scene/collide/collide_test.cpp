// Characters and spheres pushed out of collidable geometry: ground distances, landing, sliding
// along walls, strict contact distances, slopes, and the stamps that wrap.
#include <gtest/gtest.h>

#include <string>

#include "tests/scene/collide/collide_support.h"

namespace {

using collide_test::CollideTest;
using collide_test::kCoordTolerance;

// The default step is 2 long (L = 2) and the hardness 0.9: a sphere centre less than 2 above the
// floor is lifted by 0.9 of the penetration, between 2 and 3 it keeps its ground state, above 3
// it is airborne.
TEST_F(CollideTest, GroundStateFollowsTheHeightAboveTheFloor) {
  struct TCase {
    float Height;
    bool WasGrounded;
    bool Contact;
    bool Grounded;
    float HeightAfter;
  };
  const TCase cases[] = {
      {1.9f, false, true, true, 1.99f}, {1.9f, true, true, true, 1.99f},
      {2.5f, true, false, true, 2.5f},  {2.5f, false, false, false, 2.5f},
      {3.1f, true, false, false, 3.1f}, {1.0f, false, true, true, 1.9f},
  };
  SolidFloor(-10, -10, 10, 10, 0);
  TVzSGChar* character = CharAt({0, 0, 0});
  BuildOcTree();
  for (const TCase& c : cases) {
    SCOPED_TRACE("height " + std::to_string(c.Height) +
                 (c.WasGrounded ? " grounded" : " airborne"));
    // Off the floor's diagonal, so that one face is under the sphere.
    PlaceChar(*character, {3, c.Height, -4});
    character->Grounded = c.WasGrounded;
    character->Vel = {0.25f, 0, 0};
    EXPECT_EQ(Scene().CollideChar(*character, Query()), c.Contact);
    EXPECT_EQ(character->Grounded, c.Grounded);
    EXPECT_NEAR(Centre(*character).y, c.HeightAfter, kCoordTolerance);
    EXPECT_NEAR(Centre(*character).x, 3, kCoordTolerance);
    EXPECT_NEAR(Centre(*character).z, -4, kCoordTolerance);
    EXPECT_EQ(character->Vel.x, 0.25f);
  }
}

TEST_F(CollideTest, FallingCharacterLandsWithoutVerticalVelocity) {
  SolidFloor(-10, -10, 10, 10, 0);
  TVzSGChar* character = CharAt({3, 2.5f, -4});
  character->Vel = {0.5f, -1, 0};
  BuildOcTree();
  Scene().Update(Query());  // moves by Vel to 1.5 above the floor, then collides
  EXPECT_TRUE(character->Grounded);
  EXPECT_EQ(character->Vel.y, 0.0f);
  EXPECT_EQ(character->Vel.x, 0.5f);
  EXPECT_NEAR(Centre(*character).y, 1.5f + 0.9f * 0.5f, kCoordTolerance);
}

TEST_F(CollideTest, UpdatesClimbTowardsTheStepHeight) {
  SolidFloor(-10, -10, 10, 10, 0);
  TVzSGChar* character = CharAt({3, 1.9f, -4});
  BuildOcTree();
  float expected = 1.9f;
  for (int update = 0; update < 4; ++update) {
    Scene().Update(Query());
    expected += 0.9f * (2.0f - expected);
    EXPECT_NEAR(Centre(*character).y, expected, kCoordTolerance) << "update " << update;
  }
}

TEST_F(CollideTest, CharacterSlidesAlongAWall) {
  SolidWall(0, 10);
  TVzSGChar* character = CharAt({0.8f, 0.5f, 3});
  character->Vel = {-1, 0, 0.5f};
  BuildOcTree();
  EXPECT_TRUE(Scene().CollideChar(*character, Query()));
  EXPECT_NEAR(Centre(*character).x, 1.0f, kCoordTolerance);
  EXPECT_NEAR(Centre(*character).y, 0.5f, kCoordTolerance);
  EXPECT_NEAR(Centre(*character).z, 3.0f, kCoordTolerance);
  EXPECT_EQ(character->Vel.x, 0.0f);
  EXPECT_EQ(character->Vel.z, 0.5f);
  EXPECT_FALSE(character->Grounded);
}

// Contacts are strict: a sphere exactly one radius from a face is left alone.
constexpr float kHalfRoot2 = 0.70710678f;

TEST_F(CollideTest, SphereIsPushedOnlyWhenCloserThanItsRadius) {
  struct TCase {
    const char* Name;
    TVzVec3 C;
    bool Contact;
    TVzVec3 After;
  };
  const TCase cases[] = {
      {"face at exactly R", {3, 1, -4}, false, {3, 1, -4}},
      {"into the face", {3, 0.5f, -4}, true, {3, 1, -4}},
      {"below the face", {3, -0.25f, -4}, true, {3, -1, -4}},
      // Beyond the floor's edge x = 10: pushed away from the edge along the line to it.
      {"over the edge", {10.6f, 0.6f, -4}, true, {10 + kHalfRoot2, kHalfRoot2, -4}},
      {"edge at exactly R", {11, 0, -4}, false, {11, 0, -4}},
      // Beyond the corner (10, 0, 10), off every edge's ends: the corner pushes along
      // (0.3, 0.4, 0.3) / sqrt(0.34).
      {"at a corner", {10.3f, 0.4f, 10.3f}, true, {10.514496f, 0.685994f, 10.514496f}},
      {"far away", {3, 5, -4}, false, {3, 5, -4}},
  };
  SolidFloor(-10, -10, 10, 10, 0);
  BuildOcTree();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVzSphere sphere = {c.C, 1};
    EXPECT_EQ(Scene().CollideSphere(sphere, Query()), c.Contact);
    EXPECT_NEAR(sphere.C.x, c.After.x, kCoordTolerance);
    EXPECT_NEAR(sphere.C.y, c.After.y, kCoordTolerance);
    EXPECT_NEAR(sphere.C.z, c.After.z, kCoordTolerance);
  }
}

TEST_F(CollideTest, NothingNearGivesNoContactAndClearsGround) {
  SolidFloor(-10, -10, 10, 10, 0);
  TVzSGChar* character = CharAt({3, 1.5f, -4});
  BuildOcTree();
  for (const TVzVec3& far : {TVzVec3{500, 1.5f, 0}, TVzVec3{3, 1.5f, -500}}) {
    PlaceChar(*character, far);
    character->Grounded = true;
    EXPECT_FALSE(Scene().CollideChar(*character, Query()));
    EXPECT_FALSE(character->Grounded);
    EXPECT_EQ(Centre(*character).x, far.x);
  }
  TVzSphere sphere = {{500, 0, 0}, 1};
  EXPECT_FALSE(Scene().CollideSphere(sphere, Query()));
}

// A ramp rising along x by Slope degrees; the character 1.9 above it, vertically, is grounded
// on gentle ramps only (normal . up must exceed 0.8, about 36.9 degrees).
TEST_F(CollideTest, SteepRampsAreNotGround) {
  struct TCase {
    float Slope;
    bool Grounded;
  };
  const TCase cases[] = {{0, true}, {30, true}, {36, true}, {38, false}, {45, false}, {60, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE("slope " + std::to_string(c.Slope));
    const float t = std::tan(c.Slope * 3.14159265f / 180.0f);
    TVzSGGeom* ramp = Solid(AddGeom(
        {{-5, -5 * t, -5}, {-5, -5 * t, 5}, {5, 5 * t, 5}, {5, 5 * t, -5}}, {0, 1, 2, 0, 2, 3}));
    TVzSGChar* character = CharAt({1, t + 1.9f, -3});
    BuildOcTree();
    Scene().CollideChar(*character, Query());
    EXPECT_EQ(character->Grounded, c.Grounded);
    delete character;
    delete ramp;
  }
}

// The stamps of a call wrap before they overflow: stale stamps from before the wrap must not
// make faces look dealt with, nor frames look visited.
TEST_F(CollideTest, StampsWrapWithoutLosingContacts) {
  TVzSGGeom* floor = SolidFloor(-10, -10, 10, 10, 0);
  BuildOcTree();
  Scene().m_CurCollideID = 0xFFFFFFFFu;
  for (TVzSGColliderFace& face : floor->Collider.Faces) face.CillideID = 1;
  Query()->FetchID = 0xFFFFFFFEu;
  for (auto& link : floor->OcTreeItem.QueryLinks) link->FetchID = 0xFFFFFFFEu;

  TVzSphere sphere = {{3, 0.5f, -4}, 1};
  EXPECT_TRUE(Scene().CollideSphere(sphere, Query()));
  EXPECT_NEAR(sphere.C.y, 1, kCoordTolerance);
  EXPECT_EQ(Scene().m_CurCollideID, 1u);
  EXPECT_EQ(Query()->FetchID, 1u);
}

// A geometry reached through several leaves of the octree is listed once per call.
TEST_F(CollideTest, GeometryInSeveralLeavesIsListedOnce) {
  SolidFloor(-100, -100, 100, 100, 0);
  for (int i = 0; i < 8; ++i)
    SolidFloor(-100 + 25.0f * i, 200, -90 + 25.0f * i, 210, 0);  // many frames: small cells
  BuildOcTree();
  TVzSphere sphere = {{0, 65, 0}, 70};
  EXPECT_TRUE(Scene().CollideSphere(sphere, Query()));
  EXPECT_NEAR(sphere.C.y, 70, kCoordTolerance);
  EXPECT_GT(Scene().m_OcTreeNodeFetch.size(), 1u);
  EXPECT_EQ(Scene().m_GeomCollideList.size(), 1u);
  // Without a query to stamp frames with, the list itself keeps the geometry once.
  sphere = {{0, 65, 0}, 70};
  EXPECT_TRUE(Scene().CollideSphere(sphere, nullptr));
  EXPECT_NEAR(sphere.C.y, 70, kCoordTolerance);
  EXPECT_EQ(Scene().m_GeomCollideList.size(), 1u);
  float d = 0;
  EXPECT_TRUE(Scene().CollideRay({{3, 5, -4}, {0, -1, 0}}, nullptr, 10, nullptr, nullptr, nullptr,
                                 nullptr, &d));
  EXPECT_NEAR(d, 5, kCoordTolerance);
}

}  // namespace
