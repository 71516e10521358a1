// Quads and rectangles of the 2D renderer on the device: half-pixel rectangles that put texels on
// pixels exactly, texture rectangles, rotation, scaling and flips, sprite-sheet cells, the
// multi-texture quads and their coordinate sets, and texture binding.
#include <numbers>

#include "tests/render/render2d_support.h"

namespace render2d_test {
namespace {

// Adds nothing to Render2DTest. It names the suite and is the base of the rotated and
// multi-texture fixtures below, so each test starts with the four modules requested and a black
// target.
class Render2DQuadsTest : public Render2DTest {};

TEST_F(Render2DQuadsTest, TextureAtXYLandsTexelForPixel) {
  TVzTexture2D* texture = Texture("Pattern", 64, 32, Unique);
  ASSERT_NE(texture, nullptr);
  ASSERT_EQ(m_Render->RenderStart(), grOk);
  // The three-argument form takes its size from the texture's image, 64 × 32, and puts the
  // top-left texel on pixel (10, 20).
  ASSERT_EQ(m_Render2D->DrawRect(10, 20, texture), grOk);
  ASSERT_EQ(m_Render->RenderStop(), grOk);

  // 9.5 … 73.5 × 19.5 … 51.5: the pixel centres 10 … 73 and 20 … 51.
  const TFrame frame = Frame();
  // Unique gives each texel its own colour, so a sprite that is shifted or stretched by a single
  // pixel fails at the first wrong texel.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(frame.At(10 + x, 20 + y), Rgb(Unique(x, y))) << "texel " << x << "," << y;
  // Exactly 64 lit pixels in row 30 and 32 in column 40 means the sprite covers its own size and
  // nothing leaks past an edge. The counts work because every Unique texel has 0x40 in its first
  // channel, so even texel (0, 0) is not black.
  EXPECT_EQ(frame.LitInRow(30), 64);
  EXPECT_EQ(frame.LitInColumn(40), 32);
  // One pixel beyond each of the four edges must stay at the clear colour.
  EXPECT_EQ(frame.At(9, 30), 0u);
  EXPECT_EQ(frame.At(74, 30), 0u);
  EXPECT_EQ(frame.At(40, 19), 0u);
  EXPECT_EQ(frame.At(40, 52), 0u);
}

TEST_F(Render2DQuadsTest, TRectIncludesRightAndBottomWhileWidthHeightDoNot) {
  TVzTexture2D* white = Solid("White", kWhite);
  ASSERT_NE(white, nullptr);
  // A TRect covers its right and bottom edges: 0 … 100 across is 101 pixels, and 0 … 50 down is 51
  // rows.
  ASSERT_EQ(m_Render2D->DrawRect(TRect{0, 0, 100, 50}, white), grOk);
  // The width and height form covers exactly 100 × 50 pixels, here rows 100 … 149.
  ASSERT_EQ(m_Render2D->DrawRect(0, 100, 100, 50, kWhite, white), grOk);

  const TFrame frame = Frame();
  EXPECT_EQ(frame.LitSpan(10), std::make_pair(0, 100));
  // Only rows 0 … 98 are counted, so the second rectangle cannot add to the count; 51 lit rows
  // means rows 0 through 50.
  EXPECT_EQ(frame.LitInColumn(50, 0, 99), 51);
  EXPECT_EQ(frame.LitSpan(110), std::make_pair(0, 99));
  // Row 99 lies between the two rectangles and stays black, which leaves the 50 rows 100 … 149 of
  // the second.
  EXPECT_EQ(frame.LitInColumn(50, 99, kHeight), 50);
}

TEST_F(Render2DQuadsTest, TexRectSelectsTexelsOfTheAllocatedTexture) {
  // A 6 × 6 image in an 8 × 8 texture: TexRect counts texels of the 8 × 8.
  TVzTexture2D* texture = Texture("Pattern", 6, 6, Unique);
  ASSERT_NE(texture, nullptr);
  // The 6 × 6 image is padded to a real width of 8; the TexRect below counts texels of that padded
  // texture.
  ASSERT_EQ(texture->RealWidth(), 8);
  // The TexRect selects texels 2 … 5 across and 1 … 3 down, 4 × 3 of them, for a 4 × 3
  // destination. That is one texel per pixel: texel (2 + x, 1 + y) lands on pixel (30 + x, 40 +
  // y).
  ASSERT_EQ(m_Render2D->DrawRect(30, 40, 4, 3, TRect{2, 1, 6, 4}, texture), grOk);
  // Tinted: the white-on-texel product keeps only the tint's channels.
  const TVzColor tint{0, 255, 0, 255};
  ASSERT_EQ(m_Render2D->DrawRect(60, 40, 4, 3, TRect{2, 1, 6, 4}, tint, texture), grOk);

  const TFrame frame = Frame();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(frame.At(30 + x, 40 + y), Rgb(Unique(2 + x, 1 + y)));
      // Green is the tint's only full channel, so the expected value is the untinted texel masked
      // to 0x00FF00.
      EXPECT_EQ(frame.At(60 + x, 40 + y), Rgb(Unique(2 + x, 1 + y)) & 0x00FF00u);
    }
  // Columns 25 … 39 of row 41 hold only the first rectangle's 4 pixels: nothing is lit left of 30,
  // and nothing from 34 on.
  EXPECT_EQ(frame.LitInRow(41, 25, 40), 4);
}

TEST_F(Render2DQuadsTest, DrawRectShowsOnlyTheImagePartOfThePaddedTexture) {
  TVzTexture2D* texture = Texture("Pattern", 5, 3, Unique);  // allocated 8 × 4
  ASSERT_NE(texture, nullptr);
  // Only the 5 × 3 image is drawn, not the 8 × 4 allocation.
  ASSERT_EQ(m_Render2D->DrawRect(100, 100, texture), grOk);
  const TFrame frame = Frame();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(frame.At(100 + x, 100 + y), Rgb(Unique(x, y)));
  // Five lit pixels in columns 90 … 119 show that padding texels 5 … 7 never reach the screen.
  EXPECT_EQ(frame.LitInRow(101, 90, 120), 5);
}

// A 4 × 4 texture of unique texels drawn at 32 × 32: each texel covers 8 × 8 pixels, so the
// quarter-pixel offsets of the rotated form never decide a sample.
class Render2DRotatedTest : public Render2DQuadsTest {
 protected:
  void SetUp() override {
    Render2DQuadsTest::SetUp();
    // Returns early when the base set-up skipped or failed fatally, because Texture needs the
    // texture manager that set-up requests.
    if (IsSkipped() || HasFatalFailure()) return;
    m_Texture = Texture("Pattern", 4, 4, Unique);
    ASSERT_NE(m_Texture, nullptr);
  }
  // The texel seen in the middle of the 8 × 8 block (BlockX, BlockY) of the sprite at (100, 100).
  static std::uint32_t Block(const TFrame& Frame, int BlockX, int BlockY) {
    // Offset 4 is the centre of the 8-pixel block, far from every texel border.
    return Frame.At(100 + 8 * BlockX + 4, 100 + 8 * BlockY + 4);
  }

  // Set anew by SetUp for every test of this fixture.
  TVzTexture2D* m_Texture = nullptr;
};

TEST_F(Render2DRotatedTest, RotationAndFlipsMoveTexels) {
  struct Case {
    const char* Name;
    float Rotation;
    bool FlipLeftRight, FlipTopBottom;
    // The texel expected in block (0, 0). The quarter turn shows texel (0, 3), the former
    // bottom-left, so a positive angle turns the sprite clockwise on screen.
    int TexelAtTopLeftX, TexelAtTopLeftY;
  } cases[] = {
      {"plain", 0.0f, false, false, 0, 0},
      {"flipped left-right", 0.0f, true, false, 3, 0},
      {"flipped top-bottom", 0.0f, false, true, 0, 3},
      {"half turn", std::numbers::pi_v<float>, false, false, 3, 3},
      {"half turn flipped both ways", std::numbers::pi_v<float>, true, true, 0, 0},
      {"quarter turn", std::numbers::pi_v<float> / 2, false, false, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from black, so a draw that misses block (0, 0) cannot pass on the previous
    // case's pixels.
    ClearTarget(0xFF000000);
    // The sprite is 32 × 32 at (100, 100) with a white tint, so texels show unchanged. After the
    // texture come the rotation, the two scales (both 1 here) and the flips.
    ASSERT_EQ(m_Render2D->DrawRect(100, 100, 32, 32, kWhite, m_Texture, c.Rotation, 1.0f, 1.0f,
                                   c.FlipLeftRight, c.FlipTopBottom),
              grOk);
    const TFrame frame = Frame();
    EXPECT_EQ(Block(frame, 0, 0), Rgb(Unique(c.TexelAtTopLeftX, c.TexelAtTopLeftY)));
  }
}

TEST_F(Render2DRotatedTest, ScaleGrowsAboutTheCentre) {
  ASSERT_EQ(
      m_Render2D->DrawRect(100, 100, 32, 32, kWhite, m_Texture, 0.0f, 1.5f, 0.5f, false, false),
      grOk);
  // Centre 115.5; half extents 15.75 × 1.5 = 23.625 across and 15.75 × 0.5 = 7.875 down.
  const TFrame frame = Frame();
  // 115.5 ± 23.625 gives 91.875 … 139.125, whose pixel centres are 92 … 139.
  EXPECT_EQ(frame.LitSpan(115), std::make_pair(92, 139));
  // 115.5 ± 7.875 gives 107.625 … 123.375, which covers the 16 rows 108 … 123.
  EXPECT_EQ(frame.LitInColumn(115), 16);
  // Row 118 is (118 − 107.625) / 15.75 ≈ 0.66 of the way down, in texel row 2. Column 94 falls in
  // the first of the four stretched columns, and 137 in the last.
  EXPECT_EQ(frame.At(94, 118), Rgb(Unique(0, 2)));
  EXPECT_EQ(frame.At(137, 118), Rgb(Unique(3, 2)));
}

TEST_F(Render2DQuadsTest, SpriteSheetCellLandsTexelForPixel) {
  TVzTexture2D* sheet = Texture("Sheet", 8, 8, Unique);  // four 4 × 4 cells, two per row
  ASSERT_NE(sheet, nullptr);
  struct Case {
    int Frame, CellX, CellY;
  } cases[] = {{0, 0, 0}, {1, 4, 0}, {2, 0, 4}, {3, 4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Frame);
    ClearTarget(0xFF000000);
    // The trailing 4, 4 are the cell's width and height, and the last argument is the frame.
    // Frames run along a row of two cells and then down, so frame 2 starts at texel (0, 4).
    ASSERT_EQ(m_Render2D->DrawRect(50, 60, 4, 4, kWhite, sheet, 0.0f, 1.0f, 1.0f, false, false, 4,
                                   4, c.Frame),
              grOk);
    const TFrame frame = Frame();
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(frame.At(50 + x, 60 + y), Rgb(Unique(c.CellX + x, c.CellY + y)));
    // Only the 4 pixels of the cell are lit in columns 40 … 69, so no neighbouring cell is drawn.
    EXPECT_EQ(frame.LitInRow(61, 40, 70), 4);
  }

  ClearTarget(0xFF000000);
  ASSERT_EQ(
      m_Render2D->DrawRect(50, 60, 4, 4, kWhite, sheet, 0.0f, 1.0f, 1.0f, true, true, 4, 4, 3),
      grOk);
  // Frame 3 flipped both ways shows that cell's own bottom-right texel (7, 7) at the top-left, so
  // flips mirror within the cell.
  EXPECT_EQ(Frame().At(50, 60), Rgb(Unique(7, 7)));
}

TEST_F(Render2DQuadsTest, RectanglesWithoutTextureOrWholeCellAreRefused) {
  // The sheet is 8 × 8, so a 16-wide cell is wider than the sheet.
  TVzTexture2D* sheet = Solid("Sheet", kWhite, 8);
  ASSERT_NE(sheet, nullptr);
  // Each overload refuses a null texture with grInvalidCall.
  EXPECT_EQ(m_Render2D->DrawRect(0, 0, nullptr), grInvalidCall);
  EXPECT_EQ(m_Render2D->DrawRect(TRect{0, 0, 4, 4}, nullptr), grInvalidCall);
  EXPECT_EQ(m_Render2D->DrawRect(0, 0, 4, 4, kWhite, nullptr), grInvalidCall);
  // Zero-wide cells and cells wider than the sheet leave no column to count frames in.
  EXPECT_EQ(m_Render2D->DrawRect(0, 0, 4, 4, kWhite, sheet, 0, 1, 1, false, false, 0, 4, 1),
            grInvalidCall);
  // With cells 16 wide, an 8-wide sheet holds no whole column of cells.
  EXPECT_EQ(m_Render2D->DrawRect(0, 0, 4, 4, kWhite, sheet, 0, 1, 1, false, false, 16, 4, 1),
            grInvalidCall);
  // Row 1 lies inside every refused rectangle, so if it stays black, none of them drew.
  EXPECT_EQ(Frame().LitInRow(1), 0);
}

TEST_F(Render2DQuadsTest, QuadBindsItsTextureAndNilUnbinds) {
  TVzTexture2D* red = Solid("Red", kRed);
  ASSERT_NE(red, nullptr);
  // All four corners sample the texture's middle, so a solid texture shows its one colour across
  // the whole quad.
  const TVzVec2 tc{0.5f, 0.5f};
  // Corners are given top-left, top-right, bottom-left, bottom-right, followed by their colours,
  // the texture and the coordinates in the same order.
  ASSERT_EQ(m_Render2D->DrawQuad({10, 10}, {20, 10}, {10, 20}, {20, 20}, kWhite, kWhite, kWhite,
                                 kWhite, red, tc, tc, tc, tc),
            grOk);
  // DrawQuad binds the texture's device texture at stage 0 itself.
  EXPECT_EQ(Device().GetTexture(0), red->GetTexture());
  ASSERT_EQ(m_Render2D->DrawQuad({30, 10}, {40, 10}, {30, 20}, {40, 20}, kGreen, kGreen, kBlue,
                                 kBlue, nullptr, tc, tc, tc, tc),
            grOk);
  // A null texture clears stage 0, so this quad is coloured by its vertices only.
  EXPECT_EQ(Device().GetTexture(0), nullptr);
  // The raw quad keeps whatever is bound.
  ASSERT_EQ(m_Render->TextureSet(red, 0), grOk);
  ASSERT_EQ(m_Render2D->DrawQuadRaw({50, 10}, {60, 10}, {50, 20}, {60, 20}, kWhite, kWhite, kWhite,
                                    kWhite, tc, tc, tc, tc),
            grOk);
  EXPECT_EQ(Device().GetTexture(0), red->GetTexture());

  const TFrame frame = Frame();
  EXPECT_EQ(frame.At(15, 15), Rgb(kRed));
  // Vertex colours alone, green at the top shading to blue at the bottom.
  const auto green = [&](int Y) { return frame.At(35, Y) >> 8 & 0xFF; };
  const auto blue = [&](int Y) { return frame.At(35, Y) & 0xFF; };
  // The thresholds leave room for interpolation, since rows 11 and 19 lie near, not on, the green
  // top edge and the blue bottom edge.
  EXPECT_GT(green(11), 200u);
  EXPECT_LT(blue(11), 55u);
  EXPECT_GT(blue(19), 200u);
  // Shifting by 16 leaves only the red byte, which neither vertex colour has.
  EXPECT_EQ(frame.At(35, 15) >> 16, 0u);
  // The raw quad is red because red stayed bound from TextureSet.
  EXPECT_EQ(frame.At(55, 15), Rgb(kRed));
}

// Stage 1 (and 2) modulate the previous stage; each stage reads its own coordinate set.
class Render2DMultiTextureTest : public Render2DQuadsTest {
 protected:
  // The colour becomes this stage's texel times the result so far; alpha passes the result so far
  // through unchanged.
  void ModulateStage(std::uint32_t Stage) {
    TVzTextureStageStates* stages = Gfx()->TextureStageStages();
    stages->SetColorOp(Stage, gpu::texture_op::Modulate);
    stages->SetColorArg1(Stage, gpu::texture_arg::Texture);
    stages->SetColorArg2(Stage, gpu::texture_arg::Current);
    stages->SetAlphaOp(Stage, gpu::texture_op::SelectArg2);
    stages->SetAlphaArg2(Stage, gpu::texture_arg::Current);
  }
  // Left column Left, right column Right.
  TVzTexture2D* Halves(const char* Name, TVzColor Left, TVzColor Right) {
    // Columns 0 and 1 take Left, and columns 2 and 3 take Right.
    return Texture(Name, 4, 4, [=](int X, int) { return X < 2 ? Left : Right; });
  }
  // Corners are in the quad's vertex order: top-left, top-right, bottom-left, bottom-right.
  static TVzQuadTexCoords Whole() { return {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}}; }
  // u runs from 0 to 0.5, so only the Left columns are sampled.
  static TVzQuadTexCoords LeftHalf() { return {{{0, 0}, {0.5f, 0}, {0, 1}, {0.5f, 1}}}; }
  static TVzQuadTexCoords RightHalf() { return {{{0.5f, 0}, {1, 0}, {0.5f, 1}, {1, 1}}}; }
};

TEST_F(Render2DMultiTextureTest, TwoTexturesModulateWithTheirOwnCoordinates) {
  TVzTexture2D* base = Solid("Base", {0, 128, 255, 255});
  // Channels are given blue, green, red, alpha, as in Unique. In red, green, blue order, the base
  // is (255, 128, 0) and the layer's left half is (128, 255, 0).
  TVzTexture2D* layer = Halves("Layer", {0, 255, 128, 255}, {255, 0, 0, 255});
  ASSERT_NE(base, nullptr);
  ASSERT_NE(layer, nullptr);
  // Stage 1 has to be set to multiply the layer into stage 0's result before the draw, or the
  // product cannot form.
  ModulateStage(1);
  ASSERT_EQ(m_Render2D->DrawQuad2({10, 10}, {42, 10}, {10, 42}, {42, 42}, kWhite, kWhite, kWhite,
                                  kWhite, base, layer, Whole(), LeftHalf()),
            grOk);
  EXPECT_EQ(Device().GetTexture(0), base->GetTexture());
  EXPECT_EQ(Device().GetTexture(1), layer->GetTexture());
  // The tolerance of 2 allows for rounding in 255 × 128 / 255 and 128 × 255 / 255.
  const TFrame frame = Frame();
  // (255, 128, 0) × (128, 255, 0): every pixel, the right half included, reads the left half.
  for (int x : {12, 26, 40})
    EXPECT_LE(graphics_test::ColorDistance(frame.At(x, 26), 0x00808000u), 2) << x;
}

TEST_F(Render2DMultiTextureTest, ThreeTexturesModulateWithTheirOwnCoordinates) {
  TVzTexture2D* base = Solid("Base", kWhite);
  // Middle's right half and top's left half are black, so any stage that read the wrong half would
  // turn the pixel black.
  TVzTexture2D* middle = Halves("Middle", {255, 255, 0, 255}, {0, 0, 0, 255});
  TVzTexture2D* top = Halves("Top", {0, 0, 0, 255}, {0, 255, 255, 255});
  ASSERT_NE(base, nullptr);
  ASSERT_NE(middle, nullptr);
  ASSERT_NE(top, nullptr);
  ModulateStage(1);
  // With both later stages modulating, the result is base × middle × top.
  ModulateStage(2);
  ASSERT_EQ(m_Render2D->DrawQuad3({10, 10}, {42, 10}, {10, 42}, {42, 42}, kWhite, kWhite, kWhite,
                                  kWhite, base, middle, top, Whole(), LeftHalf(), RightHalf()),
            grOk);
  EXPECT_EQ(Device().GetTexture(2), top->GetTexture());
  // White × cyan × yellow = green, wherever the pixel lies.
  const TFrame frame = Frame();
  // Full channels multiply without rounding, so the comparison is exact.
  for (int x : {12, 26, 40}) EXPECT_EQ(frame.At(x, 26), Rgb(kGreen)) << x;
}

}  // namespace
}  // namespace render2d_test
