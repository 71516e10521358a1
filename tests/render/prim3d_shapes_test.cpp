// 3D primitives: the shapes' vertex and triangle counts, closed and outward-facing surfaces,
// refused sizes, buffers grown on demand, lighting of a drawn sphere and a device loss.
#include <functional>
#include <string>

#include "engine/graphics/VzGraphics.h"
#include "engine/render/VzPrimitives3D.h"
#include "engine/render/VzRender3D.h"
#include "tests/common/estimate_bound.h"
#include "tests/render/render3d_support.h"

namespace {

using render3d_test::ExpectClosedAndConsistent;
using render3d_test::ExpectNormalsOutward;
using render3d_test::ExpectWindingFollowsNormals;
using render3d_test::ReadShape;
using render3d_test::Render3DTest;
using render3d_test::TShape;

constexpr TVzColor kWhite = {255, 255, 255, 255};
constexpr TVzColor kRed = {0, 0, 255, 255};

class Prim3DTest : public Render3DTest {
 protected:
  void SetUp() override {
    Render3DTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(Core()->RequestMod(m_Prims), grOk);
  }
  void TearDown() override {
    if (m_Prims != nullptr) Core()->ReleaseMod(m_Prims);
    Render3DTest::TearDown();
  }

  // Reads back CurV vertices at the 3D vertex stride and CurI 16-bit indices as one mesh.
  TShape LastShape() const {
    return ReadShape(m_Prims->VB(), sizeof(TVzPrimitives3D::TVzVertex), m_Prims->CurV(),
                     m_Prims->IB(), m_Prims->CurI());
  }

  TVzPrimitives3D* m_Prims = nullptr;
};

struct TShapeCase {
  const char* Name;
  std::function<TVzResult(TVzPrimitives3D&)> Draw;
  std::uint32_t Vertices;
  std::uint32_t Triangles;
  TVzVec3 Centre;  // when Convex: every normal points away from it
  bool Convex;
};

// A box has 4 vertices and 2 triangles per face. A sphere of r rows and c columns has 2 poles plus
// r − 1 rings of c vertices (2 + 31 · 32 = 994), with 2c fan triangles plus 2c per inner band (64
// + 30 · 64 = 1984). Cones and cylinders have 4 vertices and 4 triangles per segment, plus two
// centres. A capsule of k rings and s segments has 2 + 2ks vertices and 2s + 2s(2k − 1) triangles.
// A torus of a × b has ab vertices and 2ab triangles.
const TShapeCase kShapes[] = {
    {"box",
     [](TVzPrimitives3D& P) { return P.DrawBox(-1, -2, -3, 2, 4, 6, kWhite); },
     24,
     12,
     {0, 0, 0},
     true},
    {"sphere 32x32",
     [](TVzPrimitives3D& P) { return P.DrawSphere(1, 2, 3, 1.5f, kWhite, 32, 32); },
     994,
     1984,
     {1, 2, 3},
     true},
    {"sphere with one ring",
     [](TVzPrimitives3D& P) { return P.DrawSphere(0, 0, 0, 1, kWhite, 2, 8); },
     10,
     16,
     {0, 0, 0},
     true},
    {"sphere 7x5",
     [](TVzPrimitives3D& P) { return P.DrawSphere(0, 0, 0, 1, kWhite, 7, 5); },
     32,
     60,
     {0, 0, 0},
     true},
    {"cone of 3",
     [](TVzPrimitives3D& P) { return P.DrawCone(0, 0, 0, 2, 0.5f, 1, kWhite, 3); },
     14,
     12,
     {0, 1, 0},
     true},
    {"light cone of 32",
     [](TVzPrimitives3D& P) { return P.DrawCone(0, -1, 0, 1, 0, 1, kWhite, 32); },
     130,
     128,
     {0, -0.5f, 0},
     false},  // the apex's side normals are level
    {"cylinder of 16",
     [](TVzPrimitives3D& P) { return P.DrawCylinder(0, 0, 0, 3, 1, kWhite, 16); },
     66,
     64,
     {0, 1.5f, 0},
     true},
    {"capsule 1x3",
     [](TVzPrimitives3D& P) { return P.DrawCapsule(0, 0, 0, 2, 1, kWhite, 1, 3); },
     8,
     12,
     {0, 0, 0},
     true},
    {"capsule 4x16",
     [](TVzPrimitives3D& P) { return P.DrawCapsule(0, 1, 0, 2, 0.5f, kWhite, 4, 16); },
     130,
     256,
     {0, 1, 0},
     true},
    {"torus 8x16",
     [](TVzPrimitives3D& P) { return P.DrawTorus(0, 0, 0, 1, 2, kWhite, 8, 16); },
     128,
     256,
     {0, 0, 0},
     false},
};

TEST_F(Prim3DTest, ShapesHaveTheirCountsAndAreClosedAndOutwardFacing) {
  for (const TShapeCase& c : kShapes) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(c.Draw(*m_Prims), grOk);
    EXPECT_EQ(m_Prims->CurV(), c.Vertices);
    // Every shape is an indexed triangle list, three indices per triangle.
    EXPECT_EQ(m_Prims->CurI(), c.Triangles * 3);
    const TShape shape = LastShape();
    // Every index must name one of the shape's own vertices before the helpers walk the mesh.
    for (std::uint16_t index : shape.Indices) ASSERT_LT(index, c.Vertices);
    ExpectClosedAndConsistent(shape);
    ExpectWindingFollowsNormals(shape);
    if (c.Convex) ExpectNormalsOutward(shape, c.Centre);
  }
}

TEST_F(Prim3DTest, TorusNormalsPointAwayFromTheTubeCentre) {
  // Radii 2 and 4 give the centre-line radius 3 (their mean) and the tube radius 1 (half their
  // difference) that are checked below.
  ASSERT_EQ(m_Prims->DrawTorus(1, 0, 0, 2, 4, kWhite, 6, 12), grOk);
  for (const TShape::TPoint& p : LastShape().Points) {
    // The tube's centre line is the circle of radius 3 around (1, 0, 0) in the xz plane.
    const float dx = p.Pos.x - 1.0f;
    const float length = std::sqrt(dx * dx + p.Pos.z * p.Pos.z);
    // Scales the point's xz direction from the torus centre to length 3, giving the nearest point
    // on the tube's centre line.
    const TVzVec3 centre = {1.0f + dx / length * 3.0f, 0.0f, p.Pos.z / length * 3.0f};
    const TVzVec3 out = render3d_test::Sub(p.Pos, centre);
    EXPECT_NEAR(VzVec3Length(out), 1.0f, 1e-4f);
    // out has unit length, so a dot product above 0.99 keeps the normal within about 8° of it.
    EXPECT_GT(VzVec3Dot(out, p.Normal), 0.99f);
  }
}

TEST_F(Prim3DTest, SphereFollowsTheVertexLayout) {
  ASSERT_EQ(m_Prims->DrawSphere(0, 0, 0, 2, kWhite, 4, 4), grOk);
  const TShape shape = LastShape();
  // Top pole first, bottom pole last; ring 0 starts at φ = 0 (towards +z) at θ = π/4.
  EXPECT_NEAR(shape.Points.front().Pos.y, 2.0f, 1e-6f);
  EXPECT_NEAR(shape.Points.back().Pos.y, -2.0f, 1e-6f);
  // With 4 rows, ring 0 sits at θ = π/4, so it is √2 from the axis and √2 above the centre.
  const float s = 2.0f * std::sin(std::numbers::pi_v<float> / 4.0f);
  EXPECT_NEAR(shape.Points[1].Pos.z, s, 1e-5f);
  EXPECT_NEAR(shape.Points[1].Pos.y, s, 1e-5f);
  EXPECT_NEAR(shape.Points[2].Pos.x, s, 1e-5f);  // φ = π/2 lies towards +x
  // The first fan triangle and the seam triangles of the first band.
  const std::vector<std::uint16_t> first(shape.Indices.begin(), shape.Indices.begin() + 3);
  EXPECT_EQ(first, (std::vector<std::uint16_t>{0, 1, 2}));
  const std::size_t seam = 3 * (4 + 6);  // after the top fan and three cells of the first band
  const std::vector<std::uint16_t> seamCell(shape.Indices.begin() + seam,
                                            shape.Indices.begin() + seam + 6);
  // Ring 0 is vertices 1–4 and ring 1 is vertices 5–8. The last cell joins column 3 (4, 8) back to
  // column 0 (1, 5), so the seam repeats no vertex.
  EXPECT_EQ(seamCell, (std::vector<std::uint16_t>{4, 8, 1, 1, 8, 5}));
}

TEST_F(Prim3DTest, ConeSideNormalsIgnoreTheSlope) {
  // Four vertices per segment come first (4 × 4 = 16), then the two centres at 16 and 17. The base
  // is at y = 0 with radius 2, and the top is at y = 1.
  ASSERT_EQ(m_Prims->DrawCone(0, 0, 0, 1, 0, 2, kWhite, 4), grOk);
  const TShape shape = LastShape();
  // Segment 0 at φ = 0: top cap, top side, bottom side, bottom cap.
  EXPECT_NEAR(shape.Points[0].Normal.y, 1.0f, 1e-6f);
  EXPECT_NEAR(shape.Points[1].Normal.z, 1.0f, 1e-6f);
  // The side slopes, yet the side normal at φ = 0 is plain +z at both ends.
  EXPECT_NEAR(shape.Points[2].Normal.z, 1.0f, 1e-6f);
  EXPECT_NEAR(shape.Points[2].Pos.z, 2.0f, 1e-6f);
  EXPECT_NEAR(shape.Points[3].Normal.y, -1.0f, 1e-6f);
  EXPECT_NEAR(shape.Points[16].Pos.y, 1.0f, 1e-6f);  // top centre
  EXPECT_NEAR(shape.Points[17].Pos.y, 0.0f, 1e-6f);  // bottom centre
}

TEST_F(Prim3DTest, ShapesThatCannotBeBuiltDrawNothing) {
  // Each case fails on its counts: fewer than 3 around, negative, no cap rings, one sphere row, or
  // a total that no 16-bit index reaches (300 × 300 gives 2 + 299 · 300 = 89,702 vertices).
  const std::pair<const char*, std::function<TVzResult()>> cases[] = {
      {"cone of 2", [&] { return m_Prims->DrawCone(0, 0, 0, 1, 1, 1, kWhite, 2); }},
      {"cylinder of -5", [&] { return m_Prims->DrawCylinder(0, 0, 0, 1, 1, kWhite, -5); }},
      {"capsule without cap rings",
       [&] { return m_Prims->DrawCapsule(0, 0, 0, 1, 1, kWhite, 0, 8); }},
      {"capsule of 2", [&] { return m_Prims->DrawCapsule(0, 0, 0, 1, 1, kWhite, 3, 2); }},
      {"torus of 2 sides", [&] { return m_Prims->DrawTorus(0, 0, 0, 1, 2, kWhite, 2, 8); }},
      {"torus of 2 segments", [&] { return m_Prims->DrawTorus(0, 0, 0, 1, 2, kWhite, 8, 2); }},
      {"sphere of one row", [&] { return m_Prims->DrawSphere(0, 0, 0, 1, kWhite, 1, 8); }},
      {"sphere of 2 columns", [&] { return m_Prims->DrawSphere(0, 0, 0, 1, kWhite, 8, 2); }},
      // More vertices than 16-bit indices reach.
      {"sphere 300x300", [&] { return m_Prims->DrawSphere(0, 0, 0, 1, kWhite, 300, 300); }},
      {"torus of 2^31",
       [&] { return m_Prims->DrawTorus(0, 0, 0, 1, 2, kWhite, 0x7FFFFFFF, 0x7FFFFFFF); }},
  };
  for (const auto& [name, draw] : cases) {
    SCOPED_TRACE(name);
    // The box leaves CurV at 24, so a refused draw must reset it to 0 rather than keep the last
    // shape.
    ASSERT_EQ(m_Prims->DrawBox(0, 0, 0, 1, 1, 1, kWhite), grOk);
    EXPECT_EQ(draw(), grFail);
    EXPECT_EQ(m_Prims->CurV(), 0u);
    // A refused shape must not grow the vertex buffer past its initial size.
    EXPECT_EQ(m_Prims->VB().Size(), TVzPrimitives3D::kInitialVertices);
  }
}

TEST_F(Prim3DTest, BuffersGrowToWhatAShapeNeedsAndNeverShrink) {
  EXPECT_EQ(m_Prims->VB().Size(), 256u);
  EXPECT_EQ(m_Prims->IB().Size(), 1024u);
  ASSERT_EQ(m_Prims->DrawSphere(0, 0, 0, 1, kWhite, 32, 32), grOk);
  EXPECT_EQ(m_Prims->VB().Size(), 994u);
  // The 32 × 32 sphere needs 994 vertices and 1984 · 3 = 5952 indices, and both buffers grow to
  // exactly that.
  EXPECT_EQ(m_Prims->IB().Size(), 5952u);
  ASSERT_EQ(m_Prims->DrawBox(0, 0, 0, 1, 1, 1, kWhite), grOk);
  EXPECT_EQ(m_Prims->VB().Size(), 994u);
  EXPECT_EQ(m_Prims->IB().Size(), 5952u);
}

TEST_F(Prim3DTest, LinesAndTrianglesCarryTheirColoursAndNormals) {
  ASSERT_EQ(m_Prims->DrawLine2Col({0, 0, 0}, {1, 2, 3}, kWhite, kRed), grOk);
  const auto* line =
      reinterpret_cast<const TVzPrimitives3D::TVzVertex*>(m_Prims->VB().Buffer()->Data());
  EXPECT_EQ(line[0].Color, kWhite);
  EXPECT_EQ(line[1].Color, kRed);
  EXPECT_EQ(line[1].z, 3.0f);
  // For the line, only the sum of the first vertex's normal components is checked, and it must be
  // 0.
  EXPECT_EQ(line[0].nx + line[0].ny + line[0].nz, 0.0f);

  // Clockwise as seen from -z: the normal faces -z (normalised, one estimate).
  ASSERT_EQ(m_Prims->DrawTriangle({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, kRed), grOk);
  const auto* tri =
      reinterpret_cast<const TVzPrimitives3D::TVzVertex*>(m_Prims->VB().Buffer()->Data());
  // (b − a) × (c − a) = (0, 1, 0) × (1, 0, 0) = (0, 0, −1), so every corner gets nz = −1 within
  // EstimateTol's bound.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(tri[i].nz, -1.0f, EstimateTol(1.0));
}

TEST_F(Prim3DTest, QuadNormalsBlendAtTheSharedCorners) {
  // A quad folded along its diagonal: left half faces -z, right half faces +x.
  ASSERT_EQ(m_Prims->DrawQuad({-1, 1, 0}, {0, 1, 0}, {-1, -1, 0}, {0, -1, 1}, kWhite), grOk);
  const auto* v =
      reinterpret_cast<const TVzPrimitives3D::TVzVertex*>(m_Prims->VB().Buffer()->Data());
  TVzVec3 n1, n2;
  // These are the two triangles (0, 1, 2) and (2, 1, 3) that the quad is split into.
  VzTriangleNormal(n1, {-1, 1, 0}, {0, 1, 0}, {-1, -1, 0});
  VzTriangleNormal(n2, {-1, -1, 0}, {0, 1, 0}, {0, -1, 1});
  // Corners 0 and 3 each belong to one triangle and keep that triangle's normal.
  EXPECT_NEAR(v[0].nz, n1.z, 1e-6f);
  EXPECT_NEAR(v[3].nx, n2.x, 1e-6f);
  // Corners 1 and 2 are shared, so they get the normalised sum of both triangle normals.
  TVzVec3 blend = {n1.x + n2.x, n1.y + n2.y, n1.z + n2.z};
  VzVec3Normalize(blend, blend);
  for (int i : {1, 2}) {
    EXPECT_NEAR(v[i].nx, blend.x, 1e-6f);
    EXPECT_NEAR(v[i].nz, blend.z, 1e-6f);
  }
}

TEST_F(Prim3DTest, LitSphereIsBrighterOnTheLightsSide) {
  States().SetLighting(true);
  Gfx()->SetMaterialDefault();
  TVzLight& light = Gfx()->Lights()->Light(0);
  light.SetDirectional({-1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f});  // shining towards -x
  light.Enabled = true;
  ASSERT_EQ(light.Apply(), gpu::Result::Ok);
  ClearTarget(0xFF000000);
  ASSERT_EQ(m_Prims->DrawSphere(0, 0, 0, 1.5f, kWhite, 32, 32), grOk);
  // The +x side faces a light that travels towards −x. It is read 60 pixels right of the centre,
  // and the dark side 60 pixels left of it.
  const int lit = Brightness(PixelAt(kWidth / 2 + 60, kHeight / 2));
  const int shaded = Brightness(PixelAt(kWidth / 2 - 60, kHeight / 2));
  EXPECT_GT(lit, 300);
  EXPECT_LT(shaded, 60);
  EXPECT_EQ(PixelAt(5, 5), 0xFF000000u) << "nothing outside the sphere";
}

TEST_F(Prim3DTest, ShapesDrawAgainAfterADeviceLossAndReset) {
  ASSERT_EQ(m_Prims->DrawSphere(0, 0, 0, 1, kWhite, 32, 32), grOk);
  ASSERT_TRUE(LoseAndReset());
  // The grown size of 994 survives the reset, and the buffers are made again.
  EXPECT_EQ(m_Prims->VB().Size(), 994u);
  ASSERT_NE(m_Prims->VB().Buffer(), nullptr);
  ASSERT_NE(m_Prims->IB().Buffer(), nullptr);
  ClearTarget(0xFF000000);
  ASSERT_EQ(m_Prims->DrawBox(-1, -1, -1, 2, 2, 2, kRed), grOk);
  // The centre pixel must be exactly kRed, which is 0xFFFF0000 when packed as ARGB.
  EXPECT_EQ(PixelAt(kWidth / 2, kHeight / 2), 0xFFFF0000u);
  // A second cycle leaves nothing of ours behind that would block the reset.
  EXPECT_TRUE(LoseAndReset());
}

TEST_F(Prim3DTest, DrawingWhileTheDeviceIsLostFailsAndLeavesTheResetFree) {
  Device().ForceDeviceLost();
  Gfx()->CheckDevice();
  ASSERT_TRUE(Gfx()->DeviceLost());
  EXPECT_EQ(m_Prims->DrawBox(0, 0, 0, 1, 1, 1, kWhite), grFail);
  // A module requested meanwhile starts without buffers and makes them at its first draw.
  TVzRender3D* render = nullptr;
  ASSERT_EQ(Core()->RequestMod(render), grOk);
  EXPECT_EQ(render->VB().Buffer(), nullptr);
  for (int check = 0; check < 3 && Gfx()->DeviceLost(); ++check) Gfx()->CheckDevice();
  EXPECT_TRUE(Gfx()->CanRender()) << "a buffer made while lost would block the reset";
  EXPECT_EQ(m_Prims->DrawBox(0, 0, 0, 1, 1, 1, kWhite), grOk);
  // The new module's first draw, a single point, makes its buffer now that the device is back.
  ASSERT_EQ(render->DrawBegin(ptPointList), grOk);
  render->AddPos(0, 0, 0);
  EXPECT_EQ(render->DrawEnd(), grOk);
  // Released here, because the fixture releases only m_Prims.
  Core()->ReleaseMod(render);
}

}  // namespace
