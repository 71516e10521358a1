// Rays against the collidable geometry: nearest hits, ties, misses that leave the outputs alone,
// the query form's search box, and geometries that do not collide.
#include <gtest/gtest.h>

#include <string>

#include "tests/scene/collide/collide_support.h"

namespace {

using collide_test::CollideTest;
using collide_test::kCoordTolerance;

struct TRayResult {
  bool Hit = false;
  std::int32_t GeomID = -7;
  std::uint16_t FaceID = 777;
  float U = -5, V = -5, D = -5;

  bool operator==(const TRayResult&) const = default;
};

class RayTest : public CollideTest {
 protected:
  enum TForm { fmEveryGeom, fmQuery };

  TRayResult Cast(TForm Form, const TVzRay& Ray, float Distance = 100) {
    TRayResult r;
    r.Hit = Form == fmEveryGeom ? Scene().CollideRay(Ray, &r.GeomID, &r.FaceID, &r.U, &r.V, &r.D)
                                : Scene().CollideRay(Ray, Query(), Distance, &r.GeomID, &r.FaceID,
                                                     &r.U, &r.V, &r.D);
    return r;
  }
  static const char* Name(TForm Form) { return Form == fmEveryGeom ? "every geometry" : "query"; }
};

// Floors at heights 0 (made first) and 3, and a second floor at 3 made last.
TEST_F(RayTest, NearestHitWinsAndTheFirstOfEqualDistancesStays) {
  SolidFloor(-10, -10, 10, 10, 0);
  SolidFloor(-10, -10, 10, 10, 3);
  AddFloor(-10, -10, 10, 10, 6);  // not collidable: never hit
  SolidFloor(-10, -10, 10, 10, 3);
  BuildOcTree();
  struct TCase {
    const char* Name;
    TVzRay Ray;
    std::int32_t GeomID;
    std::uint16_t FaceID;
    float D;
  };
  const TCase cases[] = {
      // From above: the floors at 3 tie, the first of them in the list wins.
      {"down from 8", {{3, 8, -4}, {0, -1, 0}}, 1, 1, 5},
      {"down from 8, direction twice as long", {{3, 8, -4}, {0, -2, 0}}, 1, 1, 2.5f},
      {"up from below", {{-4, -1, 3}, {0, 1, 0}}, 0, 0, 1},
      {"down between the floors", {{3, 2, -4}, {0, -1, 0}}, 0, 1, 2},
  };
  for (const TForm form : {fmEveryGeom, fmQuery}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(Name(form)) + ": " + c.Name);
      const TRayResult r = Cast(form, c.Ray);
      ASSERT_TRUE(r.Hit);
      EXPECT_EQ(r.GeomID, c.GeomID);
      EXPECT_EQ(r.FaceID, c.FaceID);
      EXPECT_NEAR(r.D, c.D, kCoordTolerance);
      // The hit point from the barycentric coordinates is the one along the ray.
      const TVzSGGeom& geom = *Scene().Geoms[static_cast<std::size_t>(r.GeomID)];
      const TVzSGColliderFace& face = geom.Collider.Faces[r.FaceID];
      const TVzVec3& a = geom.Collider.Vertices[face.Indices[0]];
      const TVzVec3& b = geom.Collider.Vertices[face.Indices[1]];
      const TVzVec3& cc = geom.Collider.Vertices[face.Indices[2]];
      EXPECT_NEAR(a.x + r.U * (b.x - a.x) + r.V * (cc.x - a.x), c.Ray.Origin.x, kCoordTolerance);
      EXPECT_NEAR(a.z + r.U * (b.z - a.z) + r.V * (cc.z - a.z), c.Ray.Origin.z, kCoordTolerance);
    }
  }
}

TEST_F(RayTest, MissLeavesTheOutputsAsTheyWere) {
  SolidFloor(-10, -10, 10, 10, 0);
  BuildOcTree();
  const TVzRay misses[] = {
      {{3, 5, -4}, {0, 1, 0}},    // away from the floor
      {{30, 5, -4}, {0, -1, 0}},  // beside it
      {{3, 5, -4}, {1, 0, 0}},    // parallel to it
      {{3, 0, -4}, {0, 0, 0}},    // no direction
  };
  for (const TForm form : {fmEveryGeom, fmQuery}) {
    for (const TVzRay& ray : misses) {
      SCOPED_TRACE(Name(form));
      EXPECT_EQ(Cast(form, ray), TRayResult{});
    }
  }
  // Null outputs are allowed.
  EXPECT_TRUE(
      Scene().CollideRay({{3, 5, -4}, {0, -1, 0}}, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(Scene().CollideRay({{3, 5, -4}, {0, -1, 0}}, Query(), 10, nullptr, nullptr, nullptr,
                                 nullptr, nullptr));
}

// The query form looks only in leaves over the box from the origin to origin + Dir x Distance;
// a geometry found there is hit even beyond that distance.
TEST_F(RayTest, QueryFormSearchesTheBoxAlongTheRay) {
  SolidFloor(-100, -100, 100, 100, 0);
  for (int i = 0; i < 8; ++i)
    SolidFloor(-100 + 25.0f * i, -100, -90 + 25.0f * i, -90, 4);  // many frames: small cells
  BuildOcTree();
  const TVzRay along = {{-95, 2, 80}, {1, -0.02f, 0}};  // meets the big floor at x = 5
  const TRayResult everyGeom = Cast(fmEveryGeom, along);
  ASSERT_TRUE(everyGeom.Hit);
  EXPECT_EQ(everyGeom.GeomID, 0);
  EXPECT_NEAR(everyGeom.D, 100, kCoordTolerance);
  // Only 1 unit along: the box lies in the big floor's leaves, whose face is hit far away.
  EXPECT_EQ(Cast(fmQuery, along, 1), everyGeom);
  // From outside the octree (which ends at z = 120) into the floor at z = 50: a search box that
  // stays outside finds nothing.
  const TVzRay inwards = {{3, 2, 150}, {0, -0.02f, -1}};
  ASSERT_TRUE(Cast(fmEveryGeom, inwards).Hit);
  EXPECT_FALSE(Cast(fmQuery, inwards, 10).Hit);
  EXPECT_EQ(Cast(fmQuery, inwards, 100), Cast(fmEveryGeom, inwards));
}

TEST_F(RayTest, QueryFetchIDWrapsAndFramesAreVisitedAgain) {
  TVzSGGeom* floor = SolidFloor(-10, -10, 10, 10, 0);
  BuildOcTree();
  Query()->FetchID = 0xFFFFFFFEu;
  for (auto& link : floor->OcTreeItem.QueryLinks) link->FetchID = 0xFFFFFFFEu;
  EXPECT_TRUE(Cast(fmQuery, {{3, 5, -4}, {0, -1, 0}}).Hit);
  EXPECT_EQ(Query()->FetchID, 1u);
  EXPECT_TRUE(Cast(fmQuery, {{3, 5, -4}, {0, -1, 0}}).Hit);
  EXPECT_EQ(Query()->FetchID, 2u);
}

// A geometry moved after its collider was built collides where its transform puts it once it
// has been updated; IntersectRay without a collider uses the transform directly.
TEST_F(RayTest, GeometryFollowsItsTransform) {
  TVzMat lifted;
  VzMatTranslation(lifted, {0, 2, 0});
  TVzSGGeom* floor = SolidFloor(-10, -10, 10, 10, 0);
  TVzSGGeom* loose = AddFloor(-10, -10, 10, 10, 0);
  floor->Transform = lifted;
  loose->Transform = lifted;
  BuildOcTree();
  for (TVzSGGeom* geom : {floor, loose}) {
    float d = 0;
    std::uint16_t face = 9;
    ASSERT_TRUE(geom->IntersectRay({{3, 5, -4}, {0, -1, 0}}, &face, nullptr, nullptr, &d));
    EXPECT_NEAR(d, 3, kCoordTolerance);
    EXPECT_EQ(face, 1);
    EXPECT_FALSE(geom->IntersectRay({{3, 1, -4}, {0, -1, 0}}));
  }
}

}  // namespace
