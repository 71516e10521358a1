// 2D primitives: what each shape writes (counts, order, layout, colours), the guards that refuse
// a shape, buffers grown on demand and kept, and device loss and reset.
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "engine/graphics/VzGraphics.h"
#include "tests/render/prim2d_support.h"

namespace {

using prim2d_test::kBlue;
using prim2d_test::kGreen;
using prim2d_test::kRed;
using prim2d_test::kWhite;
using prim2d_test::Prim2DTest;
using prim2d_test::TVertex;

// A fourth corner colour unlike kRed, kGreen and kBlue, so every corner of a four-colour rect can
// be told apart.
constexpr TVzColor kYellow{0, 255, 255, 255};

void ExpectAt(const TVertex& V, float X, float Y, TVzColor Color) {
  EXPECT_FLOAT_EQ(V.x, X);
  EXPECT_FLOAT_EQ(V.y, Y);
  EXPECT_EQ(V.Color, Color);
}

const TVzVec2 kStrip[5] = {{10, 10}, {20, 15}, {30, 10}, {40, 15}, {50, 10}};
const TVzVec2 kHexagon[6] = {{100, 50}, {120, 60}, {120, 80}, {100, 90}, {80, 80}, {80, 60}};

// Vertices and Indices are the expected CurV and CurI after the draw; Indices is 0 for shapes
// drawn without an index buffer. Z is the depth expected on every vertex.
struct TShapeCase {
  const char* Name;
  std::function<TVzResult(TVzPrimitives2D&)> Draw;
  std::uint32_t Vertices;
  std::uint32_t Indices;
  float Z;
};

// The counts follow each layout. A hollow quad or rect repeats its first corner to close (4 + 1).
// A circle of n is its centre plus n + 1 rim points (3 → 5, 32 → 34). A ring of n is n + 1
// inner/outer pairs (3 → 8, 24 → 50). Strips and polygons write one vertex per point.
const TShapeCase kShapes[] = {
    {"line",
     [](TVzPrimitives2D& P) {
       return P.DrawLine({1, 2}, {30, 40}, kWhite);
     },
     2, 0, 0},
    {"line strip", [](TVzPrimitives2D& P) { return P.DrawLineStrip(kStrip, 5, kWhite); }, 5, 0, 0},
    {"triangle",
     [](TVzPrimitives2D& P) {
       return P.DrawTriangle({10, 10}, {50, 10}, {10, 50}, kWhite);
     },
     3, 0, 0},
    {"quad",
     [](TVzPrimitives2D& P) {
       return P.DrawQuad({10, 10}, {50, 10}, {10, 50}, {50, 50}, kWhite);
     },
     4, 0, 0},
    {"hollow quad",
     [](TVzPrimitives2D& P) {
       return P.DrawQuadHollow({10, 10}, {50, 10}, {10, 50}, {50, 50}, kWhite);
     },
     5, 0, 0},
    {"rect", [](TVzPrimitives2D& P) { return P.DrawRect(5, 5, 20, 10, kWhite); }, 4, 0, 0},
    {"rect of a TRect",
     [](TVzPrimitives2D& P) {
       return P.DrawRect(TRect{5, 5, 20, 10}, kWhite);
     },
     4, 0, 0},
    {"hollow rect", [](TVzPrimitives2D& P) { return P.DrawRectHollow(5, 5, 20, 10, kWhite); }, 5, 0,
     0},
    {"hollow rect of a TRect",
     [](TVzPrimitives2D& P) {
       return P.DrawRectHollow(TRect{5, 5, 20, 10}, kWhite);
     },
     5, 0, 0},
    {"circle of 3",
     [](TVzPrimitives2D& P) {
       return P.DrawCircle({100, 100}, 20, kWhite, 3);
     },
     5, 0, 0},
    {"circle of 32",
     [](TVzPrimitives2D& P) {
       return P.DrawCircle({100, 100}, 20, kWhite, 32);
     },
     34, 0, 0},
    {"ring of 3",
     [](TVzPrimitives2D& P) {
       return P.DrawCircleHollow({100, 100}, 10, 20, kWhite, 3);
     },
     8, 0, 0},
    {"ring of 24",
     [](TVzPrimitives2D& P) {
       return P.DrawCircleHollow({100, 100}, 10, 20, kWhite, 24);
     },
     50, 0, 0},
    {"convex polygon", [](TVzPrimitives2D& P) { return P.DrawPolyConvex(kHexagon, 6, kWhite); }, 6,
     0, 0},
    {"arrow",
     [](TVzPrimitives2D& P) {
       // The arrow is the only indexed shape (19 triangles × 3 = 57 indices) and the only one
       // written at z = 1.
       return P.DrawArrow({20, 100}, {120, 100}, kWhite);
     },
     14, 57, 1},
};

TEST_F(Prim2DTest, EveryShapeWritesItsVerticesAndDrawsFromTheModulesBuffer) {
  for (const TShapeCase& c : kShapes) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(c.Draw(*m_Prims), grOk);
    EXPECT_EQ(m_Prims->CurV(), c.Vertices);
    EXPECT_EQ(m_Prims->CurI(), c.Indices);
    // Vertices() copies from the start of the buffer, so these checks see the current shape only
    // if each draw writes from offset 0.
    for (const TVertex& v : Vertices()) {
      EXPECT_EQ(v.z, c.Z);
      EXPECT_EQ(v.rhw, 1.0f);
    }
    EXPECT_EQ(Device().GetFVF(), 0x44u);
    // Stream 0 must be the module's own vertex buffer, so the draw reads the very vertices checked
    // above.
    EXPECT_EQ(Device().GetStreamSource(0), m_Prims->VB().Buffer());
    // Shapes without indices need not bind an index buffer, so the binding is checked only where
    // the case writes indices.
    if (c.Indices > 0) {
      EXPECT_EQ(Device().GetIndices(), m_Prims->IB().Buffer());
    }
  }
}

TEST_F(Prim2DTest, RectanglesPutTheirCornersHalfAPixelOutsideTheCoveredPixels) {
  // Colours go top-left, top-right, bottom-left, bottom-right, which is the order the vertices are
  // written.
  ASSERT_EQ(m_Prims->DrawRect4Col(0, 0, 100, 50, kRed, kGreen, kBlue, kYellow), grOk);
  std::vector<TVertex> v = Vertices();
  ASSERT_EQ(v.size(), 4u);
  // Width 100 covers columns 0–99, so the corners sit at 0 − 0.5 and 99 + 0.5. Height 50 likewise
  // gives −0.5 and 49.5.
  ExpectAt(v[0], -0.5f, -0.5f, kRed);
  ExpectAt(v[1], 99.5f, -0.5f, kGreen);
  ExpectAt(v[2], -0.5f, 49.5f, kBlue);
  ExpectAt(v[3], 99.5f, 49.5f, kYellow);

  // Right and bottom of a TRect are inside.
  ASSERT_EQ(m_Prims->DrawRect4Col(TRect{0, 0, 100, 50}, kRed, kGreen, kBlue, kYellow), grOk);
  // A TRect's right 100 and bottom 50 are covered pixels, so the far corners move out one more
  // pixel, to 100.5 and 50.5.
  v = Vertices();
  ASSERT_EQ(v.size(), 4u);
  ExpectAt(v[0], -0.5f, -0.5f, kRed);
  ExpectAt(v[1], 100.5f, -0.5f, kGreen);
  ExpectAt(v[2], -0.5f, 50.5f, kBlue);
  ExpectAt(v[3], 100.5f, 50.5f, kYellow);
}

TEST_F(Prim2DTest, OutlinesRunAroundTheQuadAndCloseOnTheFirstCorner) {
  // x 10 with width 30 puts the sides at 9.5 and 39.5; y 20 with height 40 puts them at 19.5 and
  // 59.5.
  ASSERT_EQ(m_Prims->DrawRectHollow4Col(10, 20, 30, 40, kRed, kGreen, kBlue, kYellow), grOk);
  const std::vector<TVertex> v = Vertices();
  ASSERT_EQ(v.size(), 5u);
  ExpectAt(v[0], 9.5f, 19.5f, kRed);      // top-left
  ExpectAt(v[1], 39.5f, 19.5f, kGreen);   // top-right
  // The outline goes round, so the third vertex is the bottom-right corner and carries the fourth
  // colour argument.
  ExpectAt(v[2], 39.5f, 59.5f, kYellow);  // bottom-right
  ExpectAt(v[3], 9.5f, 59.5f, kBlue);     // bottom-left
  ExpectAt(v[4], 9.5f, 19.5f, kRed);
}

TEST_F(Prim2DTest, CircleIsAFanFromItsCentreWhoseRimClosesOnItself) {
  const TVzVec2 centre = {100, 80};
  ASSERT_EQ(m_Prims->DrawCircle2Col(centre, 25, kRed, kBlue, 8), grOk);
  const std::vector<TVertex> v = Vertices();
  ASSERT_EQ(v.size(), 10u);
  ExpectAt(v[0], 100, 80, kRed);
  for (int k = 0; k <= 8; ++k) {
    SCOPED_TRACE(k);
    // Each step is k / 8 of a turn from +x, with y growing by the sine, so k = 2 lands at (100,
    // 105).
    const double a = k / 8.0 * 2.0 * std::numbers::pi;
    EXPECT_NEAR(v[k + 1].x, 100 + 25 * std::cos(a), 1e-3);
    EXPECT_NEAR(v[k + 1].y, 80 + 25 * std::sin(a), 1e-3);
    EXPECT_EQ(v[k + 1].Color, kBlue);
  }
  // The last rim point comes back onto the first, so the fan closes without a gap. The tolerance
  // absorbs the rounding of cos and sin at 2π.
  EXPECT_NEAR(v[9].x, v[1].x, 1e-3);
  EXPECT_NEAR(v[9].y, v[1].y, 1e-3);
}

TEST_F(Prim2DTest, RingAlternatesInnerAndOuterRimVertices) {
  ASSERT_EQ(m_Prims->DrawCircleHollow2Col({50, 60}, 10, 30, kRed, kBlue, 4), grOk);
  const std::vector<TVertex> v = Vertices();
  ASSERT_EQ(v.size(), 10u);
  // Five angle steps, each with an inner and an outer vertex, give 10 vertices. k = 1 is a quarter
  // turn, so the pair is (50, 60 + 10) and (50, 60 + 30).
  const float inner[5][2] = {{60, 60}, {50, 70}, {40, 60}, {50, 50}, {60, 60}};
  const float outer[5][2] = {{80, 60}, {50, 90}, {20, 60}, {50, 30}, {80, 60}};
  for (int k = 0; k <= 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(v[2 * k].x, inner[k][0], 1e-4);
    EXPECT_NEAR(v[2 * k].y, inner[k][1], 1e-4);
    EXPECT_EQ(v[2 * k].Color, kRed);
    EXPECT_NEAR(v[2 * k + 1].x, outer[k][0], 1e-4);
    EXPECT_NEAR(v[2 * k + 1].y, outer[k][1], 1e-4);
    EXPECT_EQ(v[2 * k + 1].Color, kBlue);
  }
}

TEST_F(Prim2DTest, ArrowHasItsFourteenVerticesAndNineteenTriangles) {
  const TVzColor color = TVzColor::FromARGB(0xC0123456);
  // The faded colour keeps the RGB and drops the alpha to 0, so the rims differ only in alpha.
  const TVzColor faded = TVzColor::FromARGB(0x00123456);
  // From (20, 100) to (120, 100): d = (1, 0), N = (0, 1), A = (105, 100), B = (102, 100).
  ASSERT_EQ(m_Prims->DrawArrow({20, 100}, {120, 100}, color), grOk);
  const std::vector<TVertex> v = Vertices();
  ASSERT_EQ(v.size(), 14u);
  // Vertex 0 is the tip and vertex 1 the opaque point 4.5 before it. Vertices 2–5 at A are the
  // head edges at ±6 and the shaft core at ±1. Vertices 6–9 at B are the faded head rims at ±10.5
  // and shaft rims at ±4. Vertices 10–13 are the tail's faded rims and, three pixels in, its
  // opaque core.
  const struct {
    float X, Y;
    bool Opaque;
  } expected[14] = {
      {120, 100, false}, {115.5f, 100, true},  {105, 94, true},     {105, 99, true},
      {105, 101, true},  {105, 106, true},     {102, 89.5f, false}, {102, 96, false},
      {102, 104, false}, {102, 110.5f, false}, {20, 96, false},     {23, 99, true},
      {23, 101, true},   {20, 104, false},
  };
  // The whole index list is compared afterwards, so reordering any of the 19 triangles, or any
  // triangle's corners, fails.
  for (int i = 0; i < 14; ++i) {
    SCOPED_TRACE(i);
    ExpectAt(v[i], expected[i].X, expected[i].Y, expected[i].Opaque ? color : faded);
  }
  // clang-format off
  const std::vector<std::uint16_t> expectedIndices = {
      0, 9, 5,    5, 1, 0,     0, 1, 2,     2, 6, 0,     1, 3, 2,     1, 4, 3,     1, 5, 4,
      5, 9, 8,    8, 4, 5,     3, 7, 2,     2, 7, 6,     4, 8, 12,    12, 8, 13,   12, 13, 11,
      11, 13, 10, 11, 10, 7,   7, 3, 11,    3, 4, 12,    12, 11, 3};
  // clang-format on
  EXPECT_EQ(Indices(), expectedIndices);
}

TEST_F(Prim2DTest, ArrowOfEighteenPixelsHasTheBackOfItsHeadThroughTheTail) {
  ASSERT_EQ(m_Prims->DrawArrow({50, 40}, {50, 58}, kWhite), grOk);
  const std::vector<TVertex> v = Vertices();
  ASSERT_EQ(v.size(), 14u);
  // B lies 18 before the tip and this arrow is 18 long, so vertices 6–9 fall on the tail's y of
  // 40. An arrow of 17 pixels is refused.
  for (int i = 6; i <= 9; ++i) EXPECT_NEAR(v[i].y, 40.0f, 1e-4) << i;
}

TEST_F(Prim2DTest, RefusedShapesDrawNothing) {
  const struct {
    const char* Name;
    std::function<TVzResult(TVzPrimitives2D&)> Draw;
  } cases[] = {
      {"circle of 2",
       [](TVzPrimitives2D& P) {
         return P.DrawCircle({160, 120}, 50, kWhite, 2);
       }},
      {"circle of 0",
       [](TVzPrimitives2D& P) {
         return P.DrawCircle({160, 120}, 50, kWhite, 0);
       }},
      {"ring of 2",
       [](TVzPrimitives2D& P) {
         return P.DrawCircleHollow({160, 120}, 10, 50, kWhite, 2);
       }},
      {"arrow of 17 pixels",
       [](TVzPrimitives2D& P) {
         return P.DrawArrow({100, 100}, {117, 100}, kWhite);
       }},
      {"arrow of no length",
       [](TVzPrimitives2D& P) {
         return P.DrawArrow({100, 100}, {100, 100}, kWhite);
       }},
      {"line strip of 1", [](TVzPrimitives2D& P) { return P.DrawLineStrip(kStrip, 1, kWhite); }},
      {"line strip without points",
       [](TVzPrimitives2D& P) { return P.DrawLineStrip(nullptr, 5, kWhite); }},
      {"polygon of 1", [](TVzPrimitives2D& P) { return P.DrawPolyConvex(kHexagon, 1, kWhite); }},
      // Passes the guard but makes no triangle: the device refuses the empty draw.
      {"polygon of 2", [](TVzPrimitives2D& P) { return P.DrawPolyConvex(kHexagon, 2, kWhite); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Draw(*m_Prims), grFail);
    // The target is cleared only once, in SetUp, so the count stays 0 only if no refused case drew
    // anything.
    EXPECT_EQ(Frame().LitTotal(), 0);
  }
  EXPECT_EQ(m_Prims->CurI(), 0u);
}

TEST_F(Prim2DTest, BuffersGrowToTheLargestShapeAndNeverShrink) {
  EXPECT_EQ(m_Prims->VBSize(), TVzPrimitives2D::kInitialVertices);
  EXPECT_EQ(m_Prims->IBSize(), TVzPrimitives2D::kInitialIndices);
  std::vector<TVzVec2> points(300);
  for (int i = 0; i < 300; ++i) points[i] = {static_cast<float>(i), static_cast<float>(i % 7)};
  // 300 points need 300 vertices. The buffer grows to exactly that, at 20 bytes each, 6000 bytes.
  ASSERT_EQ(m_Prims->DrawLineStrip(points.data(), 300, kWhite), grOk);
  EXPECT_EQ(m_Prims->VBSize(), 300u);
  EXPECT_EQ(m_Prims->VB().Buffer()->GetLength(), 300u * 20u);
  // Kept so the next, smaller draw can be shown to reuse this buffer.
  const gpu::VertexBuffer* grown = m_Prims->VB().Buffer();

  ASSERT_EQ(m_Prims->DrawLine({0, 0}, {10, 10}, kWhite), grOk);
  EXPECT_EQ(m_Prims->VBSize(), 300u);
  EXPECT_EQ(m_Prims->VB().Buffer(), grown) << "a smaller shape re-made the buffer";
  // Usage and pool must stay what the module asks for, since a default-pool buffer has to be let
  // go before a device reset and made again after it.
  EXPECT_EQ(m_Prims->VB().Buffer()->GetUsage(), 0x208u);
  EXPECT_EQ(m_Prims->VB().Buffer()->GetPool(), gpu::Pool::Default);
}

TEST_F(Prim2DTest, ShapesDrawAgainAfterADeviceLossAndReset) {
  std::vector<TVzVec2> points(300, TVzVec2{1, 1});
  ASSERT_EQ(m_Prims->DrawLineStrip(points.data(), 300, kWhite), grOk);
  ASSERT_TRUE(LoseAndReset());
  // The grown size of 300 survives the reset, and the buffers are made again at that size.
  EXPECT_EQ(m_Prims->VBSize(), 300u);
  ASSERT_NE(m_Prims->VB().Buffer(), nullptr);
  EXPECT_EQ(m_Prims->VB().Buffer()->GetLength(), 300u * 20u);
  ASSERT_NE(m_Prims->IB().Buffer(), nullptr);
  ClearTarget(0xFF000000);
  ASSERT_EQ(m_Prims->DrawRect(10, 10, 5, 5, kWhite), grOk);
  // The arrow is indexed, so drawing it shows that the remade index buffer works.
  ASSERT_EQ(m_Prims->DrawArrow({40, 40}, {100, 40}, kWhite), grOk);
  EXPECT_EQ(Frame().LitIn(10, 10, 15, 15), 25);
  EXPECT_TRUE(LoseAndReset()) << "a buffer of ours kept the device from resetting";
}

TEST_F(Prim2DTest, DrawingWhileTheDeviceIsLostFailsAndLeavesTheResetPossible) {
  Device().ForceDeviceLost();
  Gfx()->CheckDevice();
  ASSERT_TRUE(Gfx()->DeviceLost());
  // While the device is lost, every draw fails, including one that would need a larger buffer.
  EXPECT_EQ(m_Prims->DrawRect(10, 10, 5, 5, kWhite), grFail);
  std::vector<TVzVec2> points(400, TVzVec2{1, 1});
  EXPECT_EQ(m_Prims->DrawLineStrip(points.data(), 400, kWhite), grFail);
  // The device may need several checks before it is reset; the loop gives up after three.
  for (int check = 0; check < 3 && Gfx()->DeviceLost(); ++check) Gfx()->CheckDevice();
  ASSERT_TRUE(Gfx()->CanRender());
  EXPECT_EQ(m_Prims->DrawLineStrip(points.data(), 400, kWhite), grOk);
  // The vertex buffer reaches 400 through the draw made after the reset.
  EXPECT_EQ(m_Prims->VBSize(), 400u);
}

TEST_F(Prim2DTest, AReleasedModuleLeavesNoBufferBehind) {
  const std::size_t withModule = Device().LiveDefaultPoolCount();
  ASSERT_EQ(Core()->ReleaseMod(m_Prims), grOk);
  m_Prims = nullptr;
  // Releasing the module frees two default-pool buffers: its vertex buffer and its index buffer.
  EXPECT_EQ(Device().LiveDefaultPoolCount(), withModule - 2);
  EXPECT_TRUE(LoseAndReset());
}

TEST_F(Prim2DTest, AModuleLeftToTheCoreGivesUpItsBuffersBeforeTheDeviceGoes) {
  TVzPrimitives2D* leftover = nullptr;
  ASSERT_EQ(Core()->RequestMod(leftover), grOk);
  // 600 segments make a circle of 602 vertices, so the module holds grown buffers when Finalize
  // runs.
  ASSERT_EQ(leftover->DrawCircle({50, 50}, 20, kWhite, 600), grOk);
  EXPECT_EQ(Core()->Finalize(), grOk);
  // Nulled so that TearDown does not release the module a second time.
  m_Prims = nullptr;  // released by the core's cleanup
}

}  // namespace
