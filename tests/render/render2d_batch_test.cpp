// Batches and the primitive builder of the 2D renderer: flush rules counted in draw calls, wrong
// call orders, immediate draws inside a batch, the builder's defaults, its primitive counts per
// type (indexed or not), the base vertex index and growing buffers.
#include <cmath>

#include "tests/render/render2d_support.h"

namespace render2d_test {
namespace {

// Texture coordinate at the centre of the texture. Every helper quad samples it at all four
// corners, so a solid texture fills the whole quad with its one colour.
const TVzVec2 kTc{0.5f, 0.5f};

// Batch tests. The helper draws through DrawQuad, so the same call is collected when a batch is
// open and drawn at once when none is.
class Render2DBatchTest : public Render2DTest {
 protected:
  // A 10 × 10 quad at (X, Y) in the current routine (batched inside a batch).
  TVzResult Quad(float X, float Y, const TVzTexture2DBase* Texture) {
    // Corners go in strip order: top-left, top-right, bottom-left, bottom-right. The vertex
    // colours are white, and the tests expect the texture's own colour in the frame.
    return m_Render2D->DrawQuad({X, Y}, {X + 10, Y}, {X, Y + 10}, {X + 10, Y + 10}, kWhite, kWhite,
                                kWhite, kWhite, Texture, kTc, kTc, kTc, kTc);
  }
};

// A wrong call order returns grInvalidCall. Sizes outside 1 … kMaxBatchQuads are refused, and so
// is a second BatchBegin. An empty batch costs no draw call.
TEST_F(Render2DBatchTest, CallOrderIsChecked) {
  EXPECT_EQ(m_Render2D->BatchFlush(), grInvalidCall);
  EXPECT_EQ(m_Render2D->BatchEnd(), grInvalidCall);
  // Zero, a negative size and one quad past the maximum are all refused.
  for (int bad : {0, -1, TVzRender2D::kMaxBatchQuads + 1})
    EXPECT_EQ(m_Render2D->BatchBegin(bad), grInvalidCall) << bad;
  ASSERT_EQ(m_Render2D->BatchBegin(4), grOk);
  EXPECT_EQ(m_Render2D->BatchBegin(4), grInvalidCall);
  // Flushing an empty open batch is reported as redundant, not as an error.
  EXPECT_EQ(m_Render2D->BatchFlush(), grRedundantCall);
  EXPECT_EQ(m_Render2D->BatchEnd(), grOk);
  EXPECT_EQ(m_Render2D->BatchDrawCalls(), 0u);
  EXPECT_FALSE(m_Render2D->Batching());
  // With nothing collected, ending the batch leaves no index buffer bound on the device.
  EXPECT_EQ(Device().GetIndices(), nullptr);
}

// A batch of two quads flushes as soon as the second quad fills it. The third quad waits for
// BatchEnd, which costs the second draw call.
TEST_F(Render2DBatchTest, FullBatchFlushesAndLeavesTheRestPending) {
  TVzTexture2D* red = Solid("Red", kRed);
  ASSERT_NE(red, nullptr);
  ASSERT_EQ(m_Render2D->BatchBegin(2), grOk);
  ASSERT_EQ(Quad(10, 10, red), grOk);
  EXPECT_EQ(m_Render2D->BatchDrawCalls(), 0u);
  ASSERT_EQ(Quad(30, 10, red), grOk);
  // The flush happens on the call that fills the batch, not on the next one.
  EXPECT_EQ(m_Render2D->BatchDrawCalls(), 1u);
  ASSERT_EQ(Quad(50, 10, red), grOk);
  EXPECT_EQ(m_Render2D->BatchDrawCalls(), 1u);
  // Zero at x 55 means the target is untouched there, so the third quad was not drawn yet.
  EXPECT_EQ(Frame().At(55, 15), 0u) << "the third quad is still pending";
  ASSERT_EQ(m_Render2D->BatchEnd(), grOk);
  EXPECT_EQ(m_Render2D->BatchDrawCalls(), 2u);

  const TFrame frame = Frame();
  for (int x : {15, 35, 55}) EXPECT_EQ(frame.At(x, 15), Rgb(kRed)) << x;
  // Three 10-pixel quads at x 10, 30 and 50 give exactly 30 lit pixels, so no quad spills past its
  // 10 × 10 square.
  EXPECT_EQ(frame.LitInRow(15), 30);
}

// Changing the texture first draws the quads already collected. Red, red, then green costs one
// call. Green, green, then red costs a second call. BatchEnd draws the last red quad as the third.
TEST_F(Render2DBatchTest, TextureChangeFlushesTheQuadsOfTheOldTextureFirst) {
  TVzTexture2D* red = Solid("Red", kRed);
  TVzTexture2D* green = Solid("Green", kGreen);
  ASSERT_NE(red, nullptr);
  ASSERT_NE(green, nullptr);
  ASSERT_EQ(m_Render2D->BatchBegin(8), grOk);
  ASSERT_EQ(Quad(10, 10, red), grOk);
  ASSERT_EQ(Quad(30, 10, red), grOk);
  EXPECT_EQ(m_Render2D->BatchDrawCalls(), 0u);
  ASSERT_EQ(Quad(50, 10, green), grOk);
  EXPECT_EQ(m_Render2D->BatchDrawCalls(), 1u);
  // Once the red quads are out, stage 0 holds the green texture for the quads that follow.
  EXPECT_EQ(Device().GetTexture(0), green->GetTexture());
  ASSERT_EQ(Quad(70, 10, green), grOk);
  ASSERT_EQ(Quad(90, 10, red), grOk);
  EXPECT_EQ(m_Render2D->BatchDrawCalls(), 2u);
  ASSERT_EQ(m_Render2D->BatchEnd(), grOk);
  EXPECT_EQ(m_Render2D->BatchDrawCalls(), 3u);

  const TFrame frame = Frame();
  const TVzColor expected[] = {kRed, kRed, kGreen, kGreen, kRed};
  // The probes at x 15, 35, 55, 75 and 95 are the centres of the five quads, in drawing order.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(frame.At(15 + 20 * i, 15), Rgb(expected[i])) << i;
}

// Raw quads carry no texture of their own. They draw with whatever stage 0 holds, here the green
// set before the batch, and both go out in the one draw call at BatchEnd.
TEST_F(Render2DBatchTest, RawQuadsJoinTheBatchWithTheBoundTexture) {
  TVzTexture2D* green = Solid("Green", kGreen);
  ASSERT_NE(green, nullptr);
  ASSERT_EQ(m_Render->TextureSet(green, 0), grOk);
  ASSERT_EQ(m_Render2D->BatchBegin(4), grOk);
  for (float x : {10.0f, 30.0f})
    ASSERT_EQ(m_Render2D->DrawQuadRaw({x, 10}, {x + 10, 10}, {x, 20}, {x + 10, 20}, kWhite, kWhite,
                                      kWhite, kWhite, kTc, kTc, kTc, kTc),
              grOk);
  EXPECT_EQ(m_Render2D->BatchDrawCalls(), 0u);
  ASSERT_EQ(m_Render2D->BatchEnd(), grOk);
  EXPECT_EQ(m_Render2D->BatchDrawCalls(), 1u);
  const TFrame frame = Frame();
  EXPECT_EQ(frame.At(15, 15), Rgb(kGreen));
  EXPECT_EQ(frame.At(35, 15), Rgb(kGreen));
}

TEST_F(Render2DBatchTest, ImmediateDrawsInsideABatchLeaveItsBindingsIntact) {
  TVzTexture2D* red = Solid("Red", kRed);
  TVzTexture2D* blue = Solid("Blue", kBlue);
  ASSERT_NE(red, nullptr);
  ASSERT_NE(blue, nullptr);
  // The same centre coordinates serve both texture stages of DrawQuad2.
  const TVzQuadTexCoords tc{{kTc, kTc, kTc, kTc}};
  ASSERT_EQ(m_Render2D->BatchBegin(4), grOk);
  ASSERT_EQ(Quad(10, 10, red), grOk);
  // A two-texture quad with no second texture, drawn at once rather than collected. The red quad
  // collected before it is drawn first.
  ASSERT_EQ(m_Render2D->DrawQuad2({30, 10}, {40, 10}, {30, 20}, {40, 20}, kWhite, kWhite, kWhite,
                                  kWhite, blue, nullptr, tc, tc),
            grOk);
  // A builder shape with positions only: two faces covering the square from (50, 10) to (60, 20).
  ASSERT_EQ(m_Render2D->DrawBegin(ptTriangleList), grOk);
  for (TVzVec2 p : {TVzVec2{50, 10}, TVzVec2{60, 10}, TVzVec2{50, 20}, TVzVec2{60, 20}})
    m_Render2D->AddPos(p);
  m_Render2D->AddFace(0, 1, 2);
  m_Render2D->AddFace(2, 1, 3);
  ASSERT_EQ(m_Render2D->DrawEnd(), grOk);
  // Collected again after the immediate draws. BatchEnd then draws it as the second batch call.
  ASSERT_EQ(Quad(70, 10, red), grOk);
  ASSERT_EQ(m_Render2D->BatchEnd(), grOk);
  // The red quad collected before the immediate draws went out first.
  EXPECT_EQ(m_Render2D->BatchDrawCalls(), 2u);

  const TFrame frame = Frame();
  EXPECT_EQ(frame.At(15, 15), Rgb(kRed));
  EXPECT_EQ(frame.At(35, 15), Rgb(kBlue));
  // (57, 17) lies inside the builder square. It shows red because the builder shape has no texture
  // of its own.
  EXPECT_EQ(frame.At(57, 17), Rgb(kRed)) << "the builder draws with the batch's texture bound";
  EXPECT_EQ(frame.At(75, 15), Rgb(kRed));
}

// A batch bigger than the current vertex buffer grows it at BatchBegin. Three hundred same-texture
// quads fit in the 500 asked for, so one draw call covers them all.
TEST_F(Render2DBatchTest, BatchesLargerThanTheBufferGrowIt) {
  TVzTexture2D* white = Solid("White", kWhite);
  ASSERT_NE(white, nullptr);
  ASSERT_EQ(m_Render2D->BatchBegin(500), grOk);
  // Four vertices per quad: 500 × 4 = 2000.
  EXPECT_GE(m_Render2D->VBSize(), 2000u);
  // q % 30 reuses 30 positions, x 0 … 290, ten quads each. Row 105 should therefore have 30 × 10 =
  // 300 lit pixels.
  for (int q = 0; q < 300; ++q) ASSERT_EQ(Quad(static_cast<float>(q % 30) * 10, 100, white), grOk);
  ASSERT_EQ(m_Render2D->BatchEnd(), grOk);
  EXPECT_EQ(m_Render2D->BatchDrawCalls(), 1u);
  EXPECT_EQ(Frame().LitInRow(105), 300);
}

// --- Primitive builder. Culling is off: the cases below care about counts, not winding. ---

class Render2DBuilderTest : public Render2DTest {
 protected:
  // Builder fixture setup. Culling is turned off and stage 0 is emptied, so untextured shapes show
  // their vertex colours.
  void SetUp() override {
    Render2DTest::SetUp();
    // Nothing more is set up when the base fixture skipped the test or failed.
    if (IsSkipped() || HasFatalFailure()) return;
    Gfx()->RenderStates()->SetCullMode(gpu::cull::None);
    ASSERT_EQ(m_Render->TextureClear(0), grOk);
  }
};

// The first triangle has no colours and draws white. The second adds one colour and no texture
// coordinates, so every vertex samples texel (0, 0).
TEST_F(Render2DBuilderTest, MissingColoursAreWhiteAndMissingCoordinatesZero) {
  ASSERT_EQ(m_Render2D->DrawBegin(ptTriangleList), grOk);
  for (TVzVec2 p : {TVzVec2{10, 10}, TVzVec2{60, 10}, TVzVec2{10, 60}}) m_Render2D->AddPos(p);
  ASSERT_EQ(m_Render2D->DrawEnd(), grOk);
  EXPECT_EQ(Frame().At(20, 20), Rgb(kWhite));

  // Texel (0, 0) is green and every other one red: the coordinates are (0, 0).
  TVzTexture2D* marked =
      Texture("Marked", 4, 4, [](int X, int Y) { return X == 0 && Y == 0 ? kGreen : kRed; });
  ASSERT_NE(marked, nullptr);
  ASSERT_EQ(m_Render->TextureSet(marked, 0), grOk);
  ASSERT_EQ(m_Render2D->DrawBegin(ptTriangleList), grOk);
  for (TVzVec2 p : {TVzVec2{110, 10}, TVzVec2{160, 10}, TVzVec2{110, 60}}) m_Render2D->AddPos(p);
  m_Render2D->AddCol(kWhite);  // only the first vertex has a colour of its own
  ASSERT_EQ(m_Render2D->DrawEnd(), grOk);
  // Green inside the triangle shows that every vertex sampled texel (0, 0).
  EXPECT_EQ(Frame().At(120, 20), Rgb(kGreen));
}

// A count of zero tops the colours up to the number of positions. A positive count appends that
// many. A negative count adds nothing.
TEST_F(Render2DBuilderTest, ColourCountZeroFillsThePositionsStillWithout) {
  ASSERT_EQ(m_Render2D->DrawBegin(ptTriangleList), grOk);
  for (int i = 0; i < 5; ++i) m_Render2D->AddPos(static_cast<float>(i), 0);
  m_Render2D->AddCol(kRed);
  // One colour and five positions: this call adds four more, giving 5.
  m_Render2D->AddCol(kGreen, 0);
  EXPECT_EQ(m_Render2D->CurCol(), 5);
  // The colours already match the positions, so a count of zero adds nothing.
  m_Render2D->AddCol(kGreen, 0);
  EXPECT_EQ(m_Render2D->CurCol(), 5);
  // A positive count ignores the position count: 5 + 3 = 8.
  m_Render2D->AddCol(kBlue, 3);
  EXPECT_EQ(m_Render2D->CurCol(), 8);
  // A negative count leaves the colours at 8.
  m_Render2D->AddCol(kBlue, -2);
  EXPECT_EQ(m_Render2D->CurCol(), 8);
  EXPECT_EQ(m_Render2D->CurPos(), 5);
  // Having more colours than positions does not make DrawEnd fail.
  ASSERT_EQ(m_Render2D->DrawEnd(), grOk);
}

// Four corners of the square (10, 10)–(50, 50) in strip order: top-left, top-right, bottom-left,
// bottom-right. The probe at (40, 40) lies in the second triangle only; (45, 30) lies on the
// right edge's segment, (30, 45) on the bottom's, (10, 10) is the first corner.
TEST_F(Render2DBuilderTest, PrimitiveCountsFollowTheTypeAndTheIndices) {
  // SecondTriangle tells whether the probe at (40, 40) is lit. Result tells whether the first
  // triangle, probed at (20, 20), is drawn at all.
  struct Case {
    const char* Name;
    TVzPrimType Type;
    std::vector<TVzVec2> Positions;
    std::vector<std::uint16_t> Indices;
    TVzResult Result;
    bool SecondTriangle;
  };
  const TVzVec2 tl{10, 10}, tr{50, 10}, bl{10, 50}, br{50, 50};
  // Lists use whole triples and drop any leftover, so 4 vertices or 5 indices make one triangle.
  // The indexed strip and fan reorder their vertices into the strip and fan corner orders. Too few
  // vertices for one primitive returns grFail.
  const Case cases[] = {
      {"strip of 4", ptTriangleStrip, {tl, tr, bl, br}, {}, grOk, true},
      {"list of 4: one triangle", ptTriangleList, {tl, tr, bl, br}, {}, grOk, false},
      {"list of 6", ptTriangleList, {tl, tr, bl, bl, tr, br}, {}, grOk, true},
      {"fan of 4", ptTriangleFan, {tl, tr, br, bl}, {}, grOk, true},
      {"indexed list of 6", ptTriangleList, {tl, tr, bl, br}, {0, 1, 2, 2, 1, 3}, grOk, true},
      {"indexed list of 5: one triangle",
       ptTriangleList,
       {tl, tr, bl, br},
       {0, 1, 2, 2, 1},
       grOk,
       false},
      {"indexed strip of 4", ptTriangleStrip, {br, tl, tr, bl}, {1, 2, 3, 0}, grOk, true},
      {"indexed strip of 3: one triangle",
       ptTriangleStrip,
       {br, tl, tr, bl},
       {1, 2, 3},
       grOk,
       false},
      {"indexed fan of 4", ptTriangleFan, {tl, tr, bl, br}, {0, 1, 3, 2}, grOk, true},
      {"strip of 2: nothing to draw", ptTriangleStrip, {tl, tr}, {}, grFail, false},
      {"fan of 1", ptTriangleFan, {tl}, {}, grFail, false},
      {"list of 2", ptTriangleList, {tl, tr}, {}, grFail, false},
      {"no positions", ptTriangleList, {}, {}, grFail, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The target is cleared so each case's probes see only its own shape.
    ClearTarget(0xFF000000);
    ASSERT_EQ(m_Render2D->DrawBegin(c.Type), grOk);
    for (const TVzVec2& p : c.Positions) m_Render2D->AddPos(p);
    for (std::uint16_t i : c.Indices) m_Render2D->AddInd(i);
    EXPECT_EQ(m_Render2D->DrawEnd(), c.Result);
    // The builder leaves drawing mode even when DrawEnd fails.
    EXPECT_FALSE(m_Render2D->Drawing());
    const TFrame frame = Frame();
    EXPECT_EQ(frame.At(40, 40) != 0, c.SecondTriangle);
    EXPECT_EQ(frame.At(20, 20) != 0, c.Result == grOk);
  }
}

// All cases use the same four corners. Lists take pairs and strips chain them, with or without
// indices, and the side probes show which lines were drawn.
TEST_F(Render2DBuilderTest, LineAndPointCounts) {
  struct Case {
    const char* Name;
    TVzPrimType Type;
    std::vector<std::uint16_t> Indices;
    bool Top, Right, Bottom;
  };
  // Corners (10, 10), (40, 10), (40, 40), (10, 40); probes in the middle of three sides.
  const Case cases[] = {
      {"line list of 4: top and bottom", ptLineList, {}, true, false, true},
      {"line strip of 4: three sides", ptLineStrip, {}, true, true, true},
      {"indexed line list of 2: the right side", ptLineList, {1, 2}, false, true, false},
      {"indexed line strip 0-1-2", ptLineStrip, {0, 1, 2}, true, true, false},
      {"indexed line list of 3: one line", ptLineList, {2, 3, 0}, false, false, true},
  };
  const TVzVec2 corners[] = {{10, 10}, {40, 10}, {40, 40}, {10, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ClearTarget(0xFF000000);
    ASSERT_EQ(m_Render2D->DrawBegin(c.Type), grOk);
    for (const TVzVec2& p : corners) m_Render2D->AddPos(p);
    for (std::uint16_t i : c.Indices) m_Render2D->AddInd(i);
    ASSERT_EQ(m_Render2D->DrawEnd(), grOk);
    const TFrame frame = Frame();
    // Probes: (25, 10) on the top side, (40, 25) on the right side, (25, 40) on the bottom side.
    EXPECT_EQ(frame.At(25, 10) != 0, c.Top);
    EXPECT_EQ(frame.At(40, 25) != 0, c.Right);
    EXPECT_EQ(frame.At(25, 40) != 0, c.Bottom);
  }

  // Points ignore indices: all four are drawn although one index was given.
  ClearTarget(0xFF000000);
  ASSERT_EQ(m_Render2D->DrawBegin(ptPointList), grOk);
  for (const TVzVec2& p : corners) m_Render2D->AddPos(p);
  m_Render2D->AddInd(2);
  ASSERT_EQ(m_Render2D->DrawEnd(), grOk);
  const TFrame frame = Frame();
  for (const TVzVec2& p : corners)
    EXPECT_NE(frame.At(static_cast<int>(p.x), static_cast<int>(p.y)), 0u) << p.x << "," << p.y;
}

// With a base of 4, the indices 0, 1, 2, 2, 1, 3 reach vertices 4 … 7. Only the right square is
// drawn.
TEST_F(Render2DBuilderTest, BaseVertexIndexIsAddedToEveryIndex) {
  m_Render2D->SetBaseVertexIndex(4);
  ASSERT_EQ(m_Render2D->DrawBegin(ptTriangleList), grOk);
  // Vertices 0 … 3 would cover the left square, 4 … 7 the right one.
  for (float left : {10.0f, 100.0f})
    for (TVzVec2 p :
         {TVzVec2{left, 10}, TVzVec2{left + 40, 10}, TVzVec2{left, 50}, TVzVec2{left + 40, 50}})
      m_Render2D->AddPos(p);
  m_Render2D->AddFace(0, 1, 2);
  // Single indices join those from AddFace, so CurInd counts 3 + 3 = 6.
  m_Render2D->AddInd(2);
  m_Render2D->AddInd(1);
  m_Render2D->AddInd(3);
  EXPECT_EQ(m_Render2D->CurInd(), 6);
  ASSERT_EQ(m_Render2D->DrawEnd(), grOk);
  m_Render2D->SetBaseVertexIndex(0);
  const TFrame frame = Frame();
  // (20, 20) lies in the left square, which stays unlit.
  EXPECT_EQ(frame.At(20, 20), 0u);
  // (110, 20) is in the first face of the right square and (130, 40) is in the second.
  EXPECT_EQ(frame.At(110, 20), Rgb(kWhite));
  EXPECT_EQ(frame.At(130, 40), Rgb(kWhite));
}

// DrawEnd without DrawBegin, a second DrawBegin and a second DrawEnd are all invalid. A line list
// of two points ends with grOk.
TEST_F(Render2DBuilderTest, CallOrderIsChecked) {
  EXPECT_EQ(m_Render2D->DrawEnd(), grInvalidCall);
  ASSERT_EQ(m_Render2D->DrawBegin(ptLineList), grOk);
  EXPECT_EQ(m_Render2D->DrawBegin(ptLineList), grInvalidCall);
  m_Render2D->AddPos(1, 1);
  m_Render2D->AddPos(9, 9);
  EXPECT_EQ(m_Render2D->DrawEnd(), grOk);
  EXPECT_EQ(m_Render2D->DrawEnd(), grInvalidCall);
  // A new shape starts from empty arrays.
  ASSERT_EQ(m_Render2D->DrawBegin(ptPointList), grOk);
  EXPECT_EQ(m_Render2D->CurPos(), 0);
  EXPECT_EQ(m_Render2D->CurCol(), 0);
  EXPECT_EQ(m_Render2D->CurTex(), 0);
  EXPECT_EQ(m_Render2D->CurInd(), 0);
  // A point list with no positions fails.
  EXPECT_EQ(m_Render2D->DrawEnd(), grFail);
}

// The shape is a centre vertex plus 101 rim vertices. i = 100 reaches 2π and closes the circle on
// the first rim vertex. Face i joins the centre to rim vertices i and i + 1.
TEST_F(Render2DBuilderTest, LargeShapesGrowTheBuffersAndDrawWhole) {
  // A 100-triangle fan around (160, 120), indexed as a list: 102 vertices, 300 indices.
  ASSERT_EQ(m_Render2D->DrawBegin(ptTriangleList), grOk);
  m_Render2D->AddPos(160, 120);
  for (int i = 0; i <= 100; ++i) {
    const float a = static_cast<float>(i) / 100.0f * 6.2831853f;
    m_Render2D->AddPos(160 + 50 * std::cos(a), 120 + 50 * std::sin(a));
    // Only rim vertices get a texture coordinate, so the count ends at 101.
    m_Render2D->AddTex({0, 0});
  }
  // A count of zero fills the colours up to all 102 positions.
  m_Render2D->AddCol(kGreen, 0);
  for (int i = 1; i <= 100; ++i)
    m_Render2D->AddFace(0, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i + 1));
  EXPECT_EQ(m_Render2D->CurPos(), 102);
  EXPECT_EQ(m_Render2D->CurCol(), 102);
  EXPECT_EQ(m_Render2D->CurTex(), 101);
  EXPECT_EQ(m_Render2D->CurInd(), 300);
  ASSERT_EQ(m_Render2D->DrawEnd(), grOk);
  EXPECT_GE(m_Render2D->VBSize(), 102u);
  EXPECT_GE(m_Render2D->IBSize(), 300u);
  const TFrame frame = Frame();
  // The probes lie within 40 pixels of the centre, inside the radius of 50. (215, 120) is 55 away,
  // outside the shape.
  for (auto [x, y] : {std::pair{160, 120}, {200, 120}, {120, 120}, {160, 80}, {160, 160}})
    EXPECT_EQ(frame.At(x, y), Rgb(kGreen)) << x << "," << y;
  EXPECT_EQ(frame.At(215, 120), 0u);
}

}  // namespace
}  // namespace render2d_test
