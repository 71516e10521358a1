// The face octree of a geometry: its cells against the faces they list, and rays through it that
// find what a test of every face finds, also from two threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/scene/collide/collide_support.h"

namespace {

using collide_test::CollideTest;
using collide_test::HeightField;
using collide_test::TRandom;
using collide_test::Waves;

struct TRayAnswer {
  bool Hit = false;
  std::uint16_t FaceID = 0;
  float U = 0, V = 0, D = 0;
  bool operator==(const TRayAnswer&) const = default;
};

TRayAnswer Answer(TVzSGGeom& Geom, const TVzRay& Ray) {
  TRayAnswer a;
  a.Hit = Geom.IntersectRay(Ray, &a.FaceID, &a.U, &a.V, &a.D);
  return a;
}

TVzAABox FaceBox(const TVzSGGeom& Geom, std::size_t Face) {
  const TVzVec3& first = Geom.Vertices[Geom.Faces[Face * 3]].Position;
  TVzAABox box = {first, first};
  for (int i = 1; i < 3; ++i)
    VzAABoxInclude(box, box, Geom.Vertices[Geom.Faces[Face * 3 + i]].Position);
  return box;
}

bool Overlap(const TVzAABox& A, const TVzAABox& B) {
  return A.MinV.x <= B.MaxV.x && A.MaxV.x >= B.MinV.x && A.MinV.y <= B.MaxV.y &&
         A.MaxV.y >= B.MinV.y && A.MinV.z <= B.MaxV.z && A.MaxV.z >= B.MinV.z;
}

// Walks the cells and checks each against the faces: a leaf lists exactly the faces whose boxes
// touch it, a split cell's children tile it, counts add up, and a leaf above the depth limit
// that holds faces is no larger than the minimum cell size.
class TCellChecker {
 public:
  TCellChecker(const TVzSGGeom& Geom, const TVzVec3& MinSize) : m_Geom(Geom), m_MinSize(MinSize) {
    m_Listed.assign(Geom.Faces.size() / 3, false);
  }

  std::int32_t Check(const TVzSGGeomOcTreeNode& Cell) {
    EXPECT_LE(Cell.Depth, 8);
    if (Cell.NoDiv) return CheckLeaf(Cell);
    EXPECT_EQ(Cell.SubNodes.size(),
              static_cast<std::size_t>(Cell.CountX * Cell.CountY * Cell.CountZ));
    EXPECT_TRUE(Cell.Faces.empty());
    TVzAABox covered = Cell.SubNodes.front()->AABox;
    std::int32_t total = 0;
    for (const auto& child : Cell.SubNodes) {
      EXPECT_EQ(child->Parent, &Cell);
      EXPECT_EQ(child->Depth, Cell.Depth + 1);
      VzAABoxUnion(covered, covered, child->AABox);
      total += Check(*child);
    }
    EXPECT_EQ(std::memcmp(&covered, &Cell.AABox, sizeof covered), 0) << "children tile the cell";
    EXPECT_EQ(Cell.TotalFaces, total);
    return total;
  }

  bool EveryFaceListed() const {
    return std::all_of(m_Listed.begin(), m_Listed.end(), [](bool L) { return L; });
  }

 private:
  std::int32_t CheckLeaf(const TVzSGGeomOcTreeNode& Leaf) {
    std::vector<std::uint16_t> expected;
    for (std::size_t f = 0; f < m_Listed.size(); ++f)
      if (Overlap(FaceBox(m_Geom, f), Leaf.AABox))
        expected.push_back(static_cast<std::uint16_t>(f));
    std::vector<std::uint16_t> listed = Leaf.Faces;
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
    for (std::uint16_t f : listed) m_Listed[f] = true;
    EXPECT_EQ(Leaf.TotalFaces, static_cast<std::int32_t>(listed.size()));
    if (!listed.empty() && Leaf.Depth < 8) {
      EXPECT_LE(Leaf.AABox.MaxV.x - Leaf.AABox.MinV.x, m_MinSize.x);
      EXPECT_LE(Leaf.AABox.MaxV.y - Leaf.AABox.MinV.y, m_MinSize.y);
      EXPECT_LE(Leaf.AABox.MaxV.z - Leaf.AABox.MinV.z, m_MinSize.z);
    }
    return Leaf.TotalFaces;
  }

  const TVzSGGeom& m_Geom;
  TVzVec3 m_MinSize;
  std::vector<bool> m_Listed;
};

// 4 x the average size of the faces' boxes, per axis.
TVzVec3 MinCellSize(const TVzSGGeom& Geom) {
  double sum[3] = {0, 0, 0};
  const std::size_t faces = Geom.Faces.size() / 3;
  for (std::size_t f = 0; f < faces; ++f) {
    const TVzAABox box = FaceBox(Geom, f);
    sum[0] += box.MaxV.x - box.MinV.x;
    sum[1] += box.MaxV.y - box.MinV.y;
    sum[2] += box.MaxV.z - box.MinV.z;
  }
  return {static_cast<float>(4 * sum[0] / faces), static_cast<float>(4 * sum[1] / faces),
          static_cast<float>(4 * sum[2] / faces)};
}

class FaceOcTreeTest : public CollideTest {
 protected:
  // Side x Side squares of the wave field, turned, scaled and moved.
  TVzSGGeom* WaveField(int Side) {
    std::vector<TVzVec3> positions;
    std::vector<std::uint16_t> faces;
    HeightField(Side, Waves, positions, faces);
    TVzMat turn, scale, move, m;
    VzMatRotationY(turn, 0.5f);
    VzMatScaling(scale, 1.5f);
    VzMatTranslation(move, {-40, 3, 20});
    VzMatMultiply(m, scale, turn);
    VzMatMultiply(m, m, move);
    return AddGeom(positions, faces, &m);
  }

  // Rays aimed from random points above and around the field at random points of random faces,
  // and a few that pass beside it.
  static std::vector<TVzRay> RaysAt(const TVzSGGeom& Geom, int Count) {
    TRandom random(2024);
    std::vector<TVzRay> rays;
    const std::size_t faces = Geom.Faces.size() / 3;
    for (int i = 0; i < Count; ++i) {
      const auto face = std::min(static_cast<std::size_t>(random.Next() * faces), faces - 1);
      const float u = random.Between(0.05f, 0.6f), v = random.Between(0.05f, 0.35f);
      TVzVec3 corner[3];
      for (int c = 0; c < 3; ++c)
        VzVec3TransformAffine(corner[c], Geom.Vertices[Geom.Faces[face * 3 + c]].Position,
                              Geom.Transform);
      const TVzVec3 target = {
          corner[0].x + u * (corner[1].x - corner[0].x) + v * (corner[2].x - corner[0].x),
          corner[0].y + u * (corner[1].y - corner[0].y) + v * (corner[2].y - corner[0].y),
          corner[0].z + u * (corner[1].z - corner[0].z) + v * (corner[2].z - corner[0].z)};
      const TVzVec3 origin = {target.x + random.Between(-80, 80), target.y + random.Between(-5, 40),
                              target.z + random.Between(-80, 80)};
      const float length = random.Between(0.5f, 3);
      rays.push_back({origin,
                      {(target.x - origin.x) * length, (target.y - origin.y) * length,
                       (target.z - origin.z) * length}});
    }
    for (int i = 0; i < Count / 10; ++i)
      rays.push_back({{random.Between(-300, 300), 60, random.Between(-300, 300)},
                      {random.Between(-1, 1), random.Between(0.05f, 1), random.Between(-1, 1)}});
    return rays;
  }
};

TEST_F(FaceOcTreeTest, CellsListTheFacesThatTouchThem) {
  struct TCase {
    const char* Name;
    int Side;
  };
  // 2, 128, 200 and 20,000 faces.
  const TCase cases[] = {{"1 x 1", 1}, {"8 x 8", 8}, {"10 x 10", 10}, {"100 x 100", 100}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVzSGGeom* geom = WaveField(c.Side);
    geom->SetOcTree(true);
    ASSERT_TRUE(geom->OcTree());
    ASSERT_NE(geom->OcTreeNode, nullptr);
    const TVzSGGeomOcTreeNode& root = *geom->OcTreeNode;
    EXPECT_EQ(root.Parent, nullptr);
    EXPECT_EQ(root.Depth, 0);
    TVzAABox bounds = {geom->Vertices[0].Position, geom->Vertices[0].Position};
    for (const TVzSGVertexGeom& v : geom->Vertices) VzAABoxInclude(bounds, bounds, v.Position);
    EXPECT_FLOAT_EQ(root.AABox.MinV.x, bounds.MinV.x - 0.1f);
    EXPECT_FLOAT_EQ(root.AABox.MaxV.y, bounds.MaxV.y + 0.1f);
    EXPECT_FLOAT_EQ(root.AABox.MaxV.z, bounds.MaxV.z + 0.1f);
    TCellChecker checker(*geom, MinCellSize(*geom));
    checker.Check(root);
    EXPECT_TRUE(checker.EveryFaceListed());
    delete geom;
  }
}

// The switch: a geometry with 60 or 61 faces gets its tree when switched on, an empty one stays
// off, and switching off only clears the flag.
TEST_F(FaceOcTreeTest, SwitchBuildsOnlyForGeometryWithFaces) {
  for (const int faces : {60, 61}) {
    std::vector<TVzVec3> positions;
    std::vector<std::uint16_t> indices;
    for (int f = 0; f < faces; ++f) {
      const auto base = static_cast<std::uint16_t>(positions.size());
      const float x = static_cast<float>(f);
      positions.insert(positions.end(), {{x, 0, 0}, {x, 0, 1}, {x + 1, 0, 1}});
      indices.insert(indices.end(), {base, static_cast<std::uint16_t>(base + 1),
                                     static_cast<std::uint16_t>(base + 2)});
    }
    TVzSGGeom* geom = AddGeom(positions, indices);
    geom->SetOcTree(true);
    EXPECT_TRUE(geom->OcTree()) << faces;
    ASSERT_NE(geom->OcTreeNode, nullptr);
    EXPECT_GE(geom->OcTreeNode->TotalFaces, faces);
    geom->SetOcTree(false);
    EXPECT_FALSE(geom->OcTree());
    EXPECT_NE(geom->OcTreeNode, nullptr);
  }
  auto* empty = new TVzSGGeom(&Scene());
  empty->SetOcTree(true);
  EXPECT_FALSE(empty->OcTree());
  EXPECT_FALSE(empty->IntersectRay({{0, 1, 0}, {0, -1, 0}}));
}

// 20,000 faces: the walk through the cells answers every ray as the test of every face does,
// with the collider and with the transformed object-space corners, ties between faces included
// (the lower index wins either way).
TEST_F(FaceOcTreeTest, RaysThroughTheTreeFindWhatEveryFaceFinds) {
  TVzSGGeom* geom = WaveField(100);
  ASSERT_EQ(geom->Faces.size() / 3, 20000u);
  std::vector<TVzRay> rays = RaysAt(*geom, 300);
  // Straight down onto corners and shared edges, where faces of several leaves tie.
  for (int i = 0; i < 60; ++i) {
    const TVzVec3& a =
        geom->Vertices[static_cast<std::size_t>(i * 167) % geom->Vertices.size()].Position;
    TVzVec3 p = {a.x + (i % 3 == 1 ? 0.5f : 0.0f), a.y, a.z + (i % 3 == 2 ? 0.5f : 0.0f)};
    VzVec3TransformAffine(p, p, geom->Transform);
    rays.push_back({{p.x, p.y + 10, p.z}, {0, -1, 0}});
  }
  for (const bool collide : {false, true}) {
    geom->SetCollide(collide);
    geom->SetOcTree(false);
    std::vector<TRayAnswer> everyFace;
    for (const TVzRay& ray : rays) everyFace.push_back(Answer(*geom, ray));
    geom->SetOcTree(true);
    int hits = 0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
      EXPECT_EQ(Answer(*geom, rays[i]), everyFace[i])
          << "ray " << i << (collide ? " collider" : "");
      hits += everyFace[i].Hit;
    }
    EXPECT_GT(hits, 300) << "most rays are aimed at a face";
    EXPECT_LT(hits, static_cast<int>(rays.size()));
  }
}

// Shapes at the edges of the walk's boxes, which are stored coarser than the faces: a flat field
// (no height to divide), a handful of faces, small faces far from the origin, and a corner that
// is not a number (no walk at all). Rays come straight down onto corners and edges, along the
// flat plane and its axes, and at random faces; every answer is the one every face gives.
TEST_F(FaceOcTreeTest, RaysThroughAnyShapeFindWhatEveryFaceFinds) {
  struct TShape {
    const char* Name;
    int Side;
    float (*Height)(float, float);
    std::size_t Faces;  // the first ones kept; 0 keeps all
    TVzVec3 Offset;
    bool NotANumber;
  };
  const auto flat = [](float, float) { return 0.0f; };
  // clang-format off
  const TShape shapes[] = {
      {"flat field",            30, flat,  0, {0, 0, 0},             false},
      {"one face",               4, Waves, 1, {0, 0, 0},             false},
      {"five faces",             4, Waves, 5, {0, 0, 0},             false},
      {"small faces far away",  40, Waves, 0, {20000, -9000, 30000}, false},
      {"a corner not a number", 30, flat,  0, {0, 0, 0},             true},
  };
  // clang-format on
  for (const TShape& shape : shapes) {
    std::vector<TVzVec3> positions;
    std::vector<std::uint16_t> faces;
    HeightField(shape.Side, shape.Height, positions, faces);
    if (shape.Faces != 0) faces.resize(shape.Faces * 3);
    for (TVzVec3& p : positions)
      p = {p.x + shape.Offset.x, p.y + shape.Offset.y, p.z + shape.Offset.z};
    if (shape.NotANumber) positions[7].y = std::nanf("");
    TVzSGGeom* geom = AddGeom(positions, faces);
    geom->SetCollide(true);
    std::vector<TVzRay> rays = RaysAt(*geom, 100);
    const TVzVec3 o = shape.Offset;
    const float side = static_cast<float>(shape.Side);
    for (int i = 0; i <= 20; ++i) {
      const float x = o.x + side * static_cast<float>(i) / 20,
                  z = o.z + side * static_cast<float>(i % 7) / 7;
      rays.push_back({{x, o.y + 5, z}, {0, -1, 0}});
      rays.push_back({{x + 0.5f, o.y + 5, z}, {0, -2, 0}});
      rays.push_back({{o.x - 3, o.y, z}, {1, 0, 0}});
      rays.push_back({{x, o.y, o.z + side + 3}, {0, 0, -1}});
      rays.push_back({{o.x - 3, o.y, z}, {1, 0, 0.25f}});
    }
    geom->SetOcTree(false);
    std::vector<TRayAnswer> everyFace;
    for (const TVzRay& ray : rays) everyFace.push_back(Answer(*geom, ray));
    geom->SetOcTree(true);
    int hits = 0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
      EXPECT_EQ(Answer(*geom, rays[i]), everyFace[i]) << shape.Name << ", ray " << i;
      hits += everyFace[i].Hit;
    }
    EXPECT_GT(hits, 10) << shape.Name;
  }
}

// The walk tests world-space corners taken when the collider was last built: after a move they
// must be the moved ones, and a collider switched off leaves nothing behind to hit.
TEST_F(FaceOcTreeTest, WalkFollowsTheColliderThroughMovesAndSwitches) {
  TVzSGGeom* geom = WaveField(40);
  geom->SetCollide(true);
  geom->SetOcTree(true);
  TVzMat move;
  VzMatTranslation(move, {7, -2, 3});
  VzMatMultiply(geom->Transform, geom->Transform, move);
  geom->Update();
  const std::vector<TVzRay> rays = RaysAt(*geom, 200);
  std::vector<TRayAnswer> walked;
  for (const TVzRay& ray : rays) walked.push_back(Answer(*geom, ray));
  geom->SetOcTree(false);
  int hits = 0;
  for (std::size_t i = 0; i < rays.size(); ++i) {
    EXPECT_EQ(walked[i], Answer(*geom, rays[i])) << "ray " << i;
    hits += walked[i].Hit;
  }
  EXPECT_GT(hits, 150) << "the rays are aimed at the moved faces";

  geom->SetOcTree(true);
  geom->SetCollide(false);
  std::vector<TRayAnswer> plain;
  for (const TVzRay& ray : rays) plain.push_back(Answer(*geom, ray));
  geom->SetOcTree(false);
  for (std::size_t i = 0; i < rays.size(); ++i)
    EXPECT_EQ(plain[i], Answer(*geom, rays[i])) << "ray " << i << " without the collider";
}

// Straight down onto a face of the field the ray meets that face first, at the height between
// the origin and the point aimed at (computed here from the corners).
TEST_F(FaceOcTreeTest, VerticalRaysHitTheFaceBelow) {
  std::vector<TVzVec3> positions;
  std::vector<std::uint16_t> faces;
  HeightField(100, Waves, positions, faces);
  TVzSGGeom* geom = AddGeom(positions, faces);
  geom->SetCollide(true);
  geom->SetOcTree(true);
  TRandom random(7);
  for (int i = 0; i < 200; ++i) {
    const auto face = static_cast<std::size_t>(random.Next() * 20000);
    const TVzVec3& a = positions[faces[face * 3]];
    const TVzVec3& b = positions[faces[face * 3 + 1]];
    const TVzVec3& c = positions[faces[face * 3 + 2]];
    const float u = 0.25f, v = 0.25f;
    const TVzVec3 target = {a.x + u * (b.x - a.x) + v * (c.x - a.x),
                            a.y + u * (b.y - a.y) + v * (c.y - a.y),
                            a.z + u * (b.z - a.z) + v * (c.z - a.z)};
    const TRayAnswer answer = Answer(*geom, {{target.x, 10, target.z}, {0, -1, 0}});
    ASSERT_TRUE(answer.Hit) << "face " << face;
    EXPECT_EQ(answer.FaceID, face);
    EXPECT_NEAR(answer.D, 10 - target.y, collide_test::kCoordTolerance);
    // Coordinates up to 100 round by a few ulps of 100 against unit-sized faces.
    EXPECT_NEAR(answer.U, u, collide_test::kCoordTolerance);
    EXPECT_NEAR(answer.V, v, collide_test::kCoordTolerance);
  }
}

// Two threads ray-test one geometry at once; its face stamps are shared, so without the scene's
// lock they would skip each other's faces.
TEST_F(FaceOcTreeTest, TwoThreadsMayTestOneTreeAtOnce) {
  TVzSGGeom* geom = WaveField(100);
  geom->SetCollide(true);
  geom->SetOcTree(true);
  const std::vector<TVzRay> rays = RaysAt(*geom, 400);
  std::vector<TRayAnswer> expected;
  for (const TVzRay& ray : rays) expected.push_back(Answer(*geom, ray));
  int wrong[2] = {0, 0};
  const auto run = [&](int Thread) {
    for (int round = 0; round < 20; ++round)
      for (std::size_t i = 0; i < rays.size(); ++i) {
        const std::size_t r = Thread == 0 ? i : rays.size() - 1 - i;
        wrong[Thread] += !(Answer(*geom, rays[r]) == expected[r]);
      }
  };
  std::thread other(run, 1);
  run(0);
  other.join();
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
}

}  // namespace
