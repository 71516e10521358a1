// 2D primitives on the back buffer: which pixels each shape covers and which it must leave.
#include <cmath>
#include <numbers>

#include "engine/graphics/VzStates.h"
#include "tests/render/prim2d_support.h"

namespace {

using prim2d_test::kBlue;
using prim2d_test::kRed;
using prim2d_test::kWhite;
using prim2d_test::Prim2DTest;

TEST_F(Prim2DTest, FilledRectangleCoversExactlyItsPixels) {
  ASSERT_EQ(m_Prims->DrawRect(10, 20, 30, 15, kWhite), grOk);
  // TRect: right and bottom inclusive, 21 × 11 pixels.
  ASSERT_EQ(m_Prims->DrawRect(TRect{100, 60, 120, 70}, kWhite), grOk);
  const auto frame = Frame();
  // LitIn is half-open, so (10, 20, 40, 35) spans columns 10–39 and rows 20–34: exactly the 30 ×
  // 15 pixels of a rect given as x, y, width, height.
  EXPECT_EQ(frame.LitIn(10, 20, 40, 35), 30 * 15);
  // With right and bottom inclusive, the box has to end one past 120 and 70 to take in all 21 × 11
  // pixels.
  EXPECT_EQ(frame.LitIn(100, 60, 121, 71), 21 * 11);
  // 450 + 231 = 681 lit pixels in the whole frame; any more means a rect spilled past its edges.
  EXPECT_EQ(frame.LitTotal(), 30 * 15 + 21 * 11) << "pixels lit outside the rectangles";
}

TEST_F(Prim2DTest, VerticalGradientRunsFromTheTopColoursToTheBottomColours) {
  ASSERT_EQ(m_Prims->DrawRect4Col(0, 0, 64, 64, kRed, kRed, kBlue, kBlue), grOk);
  const auto frame = Frame();
  // The masked pixel is read with red in bits 16–23 and blue in bits 0–7. The thresholds leave
  // room for interpolation across the top and bottom rows.
  EXPECT_GT((frame.At(32, 0) >> 16) & 0xFF, 240u);
  EXPECT_LT(frame.At(32, 0) & 0xFF, 16u);
  EXPECT_GT(frame.At(32, 63) & 0xFF, 240u);
  EXPECT_LT((frame.At(32, 63) >> 16) & 0xFF, 16u);
  // Both top corners share one colour and both bottom corners share another, so every pixel of a
  // row must match.
  EXPECT_EQ(frame.At(0, 32), frame.At(63, 32)) << "a vertical gradient is level";
}

TEST_F(Prim2DTest, OutlineLightsTheBorderAndLeavesTheInside) {
  ASSERT_EQ(m_Prims->DrawRectHollow(100, 80, 40, 30, kWhite), grOk);
  const auto frame = Frame();
  // Each side lies on the border pixels or within one pixel outside them.
  const int top = frame.LitIn(104, 79, 136, 81);
  const int bottom = frame.LitIn(104, 109, 136, 111);
  const int left = frame.LitIn(99, 84, 101, 106);
  const int right = frame.LitIn(139, 84, 141, 106);
  EXPECT_EQ(top, 32);
  EXPECT_EQ(bottom, 32);
  EXPECT_EQ(left, 22);
  EXPECT_EQ(right, 22);
  // The checked interior starts two pixels inside the border, leaving slack for an edge drawn one
  // pixel inward.
  EXPECT_EQ(frame.LitIn(102, 82, 138, 108), 0) << "the inside is drawn";
  EXPECT_EQ(frame.LitIn(0, 0, kWidth, 78) + frame.LitIn(0, 112, kWidth, kHeight), 0);
}

TEST_F(Prim2DTest, CircleCoversItsDiscOnly) {
  ASSERT_EQ(m_Prims->DrawCircle({160, 120}, 30, kWhite, 32), grOk);
  const auto frame = Frame();
  int wrong = 0;
  for (int y = 80; y < 160; ++y) {
    for (int x = 120; x < 200; ++x) {
      const double r = std::hypot(x - 160, y - 120);
      if (r < 28 && !frame.Lit(x, y)) ++wrong;  // the 32-gon reaches 29.85 at its edges
      // Pixels between radius 28 and 31 are not judged, so either rounding of the polygon's edge
      // passes.
      if (r > 31 && frame.Lit(x, y)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  const int area = frame.LitTotal();
  // The 32-gon's own area, 16 · 900 · sin(π/16) ≈ 2809, lies well inside the 3% band around π ·
  // 900 ≈ 2827 (about ±85 pixels).
  EXPECT_NEAR(area, std::numbers::pi * 30 * 30, 0.03 * std::numbers::pi * 30 * 30);
}

TEST_F(Prim2DTest, RingLeavesItsHoleAndItsOutside) {
  ASSERT_EQ(m_Prims->DrawCircleHollow({160, 120}, 20, 40, kWhite, 48), grOk);
  const auto frame = Frame();
  int wrong = 0;
  for (int y = 70; y < 170; ++y) {
    for (int x = 110; x < 210; ++x) {
      const double r = std::hypot(x - 160, y - 120);
      // The inner radius comes before the outer one. A pixel is judged only when it is more than
      // one pixel from either rim.
      const bool inside = r > 21 && r < 39;
      const bool outside = r < 19 || r > 41;
      if (inside && !frame.Lit(x, y)) ++wrong;
      if (outside && frame.Lit(x, y)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_FALSE(frame.Lit(160, 120)) << "the hole is filled";
}

TEST_F(Prim2DTest, TriangleQuadAndPolygonFillTheirArea) {
  ASSERT_EQ(m_Prims->DrawTriangle({10, 10}, {50, 10}, {10, 50}, kWhite), grOk);
  ASSERT_EQ(m_Prims->DrawQuad({100, 10}, {140, 20}, {100, 50}, {140, 40}, kWhite), grOk);
  const TVzVec2 diamond[4] = {{200, 10}, {220, 30}, {200, 50}, {180, 30}};
  ASSERT_EQ(m_Prims->DrawPolyConvex(diamond, 4, kWhite), grOk);
  const auto frame = Frame();
  EXPECT_TRUE(frame.Lit(20, 20));
  // (40, 40) sums to 80, past the long edge x + y = 60 that runs from (50, 10) to (10, 50).
  EXPECT_FALSE(frame.Lit(40, 40)) << "beyond the triangle's long edge";
  EXPECT_TRUE(frame.Lit(120, 30));
  // The top edge runs from (100, 10) to (140, 20) and reaches y = 19.5 at x = 138, so y = 12 lies
  // above it.
  EXPECT_FALSE(frame.Lit(138, 12)) << "above the quad's slanted top";
  EXPECT_TRUE(frame.Lit(200, 30));
  // The diamond's upper-left edge is y = 210 − x, which gives y = 26 at x = 184, so (184, 14) lies
  // outside.
  EXPECT_FALSE(frame.Lit(184, 14)) << "outside the diamond";
  // Both diagonals are 40, so the area is 40 · 40 / 2 = 800; ±40 absorbs the edge pixels.
  EXPECT_NEAR(frame.LitIn(175, 5, 225, 55), 800, 40);
}

TEST_F(Prim2DTest, LinesLightThePixelsBetweenTheirEnds) {
  ASSERT_EQ(m_Prims->DrawLine({20, 30}, {80, 30}, kWhite), grOk);
  const TVzVec2 strip[3] = {{20, 100}, {60, 100}, {60, 140}};
  ASSERT_EQ(m_Prims->DrawLineStrip(strip, 3, kWhite), grOk);
  const auto frame = Frame();
  // The box spans 60 columns over rows 29–31. At least 59 lets the line leave out its last pixel.
  EXPECT_GE(frame.LitIn(20, 29, 80, 32), 59);
  EXPECT_EQ(frame.LitIn(0, 0, kWidth, 28), 0);
  EXPECT_GE(frame.LitIn(20, 99, 60, 102), 39);
  EXPECT_GE(frame.LitIn(59, 100, 62, 140), 39);
  // A closing segment from (60, 140) back to (20, 100) would cross this box, so the box must stay
  // dark.
  EXPECT_EQ(frame.LitIn(20, 104, 56, 140), 0) << "a strip is not closed";
}

TEST_F(Prim2DTest, ArrowShowsAnOpaqueHeadAndShaftWithFadedRims) {
  // Under the engine's default blending the faded rims fade to the background.
  ASSERT_TRUE(Gfx()->RenderStates()->AlphaBlendEnable());
  ASSERT_EQ(m_Prims->DrawArrow({40, 120}, {240, 120}, kWhite), grOk);
  const auto frame = Frame();
  // As laid out in the shape tests, the head's widest opaque row is 15 pixels before the tip (x =
  // 225) and reaches six pixels off the axis. The shaft's opaque core is one pixel either side.
  EXPECT_EQ(frame.At(130, 120), 0xFFFFFFu) << "shaft";
  EXPECT_EQ(frame.At(228, 120), 0xFFFFFFu) << "head";
  EXPECT_EQ(frame.At(225, 124), 0xFFFFFFu) << "head beside the shaft's line";
  // Six pixels off the axis is past the shaft's faded rim, which ends four pixels out.
  EXPECT_FALSE(frame.Lit(130, 126)) << "beside the shaft";
  EXPECT_FALSE(frame.Lit(250, 120)) << "beyond the tip";
  EXPECT_FALSE(frame.Lit(30, 120)) << "behind the tail";
  // The rim beside the shaft is partly covered: between background and the opaque colour.
  const std::uint32_t rim = frame.At(130, 122) & 0xFF;
  EXPECT_GT(rim, 0u);
  EXPECT_LT(rim, 255u);
}

}  // namespace
