// The showcase frame, rendered headless once, saved as a PNG and read back: every element shows
// where the shared layout puts it. Also the ways its loop ends.
#include "samples/showcase/Showcase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/graphics/VzGraphics.h"
#include "engine/math/VzMath.h"
#include "engine/render/VzCamera.h"
#include "engine/render/VzFont.h"
#include "platform/gpu/Image.h"
#include "platform/input/SyntheticInput.h"
#include "platform/os/Message.h"
#include "platform/os/Thread.h"
#include "samples/showcase/ShowcaseLayout.h"
#include "tests/gpu/gpu_support.h"

namespace {

using namespace showcase;

constexpr std::uint32_t kRgb = 0x00FFFFFF;

void DrainMessages() {
  os::Message message;
  while (os::PeekMessage(message, true)) {
  }
}

int Channel(std::uint32_t Argb, int Shift) { return static_cast<int>((Argb >> Shift) & 0xFF); }
int Brightness(std::uint32_t Argb) {
  return Channel(Argb, 16) + Channel(Argb, 8) + Channel(Argb, 0);
}
// The largest difference of the red, green and blue channels.
int Distance(std::uint32_t A, std::uint32_t B) {
  int largest = 0;
  for (int shift : {0, 8, 16})
    largest = std::max(largest, std::abs(Channel(A, shift) - Channel(B, shift)));
  return largest;
}
std::uint32_t Rgb(TVzColor Color) { return Color.ARGB() & kRgb; }

// The frame as the screen shot holds it, with what the test needs to find things in it.
struct TFrame {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;  // 0x00RRGGBB, top row first
  TVzMat ViewProj;
  int TitleWidth = 0;
  int TitleHeight = 0;

  std::uint32_t At(int X, int Y) const {
    return Pixels.at(static_cast<std::size_t>(Y) * Width + X);
  }
  // The pixel a world point projects to.
  std::uint32_t AtWorld(const TVzVec3& P) const {
    TVzVec3 clip;
    VzVec3TransformCoord(clip, P, ViewProj);
    const int x = static_cast<int>((clip.x + 1.0f) * 0.5f * Width);
    const int y = static_cast<int>((1.0f - clip.y) * 0.5f * Height);
    return At(x, y);
  }
};

std::optional<std::vector<std::uint32_t>> ReadPng(const std::string& Path, int& Width,
                                                  int& Height) {
  gpu::ImageLoadOptions options;
  options.format = gpu::Format::A8R8G8B8;
  options.mipLevels = 1;
  options.filter = gpu::ImageFilter::None;
  gpu::Image image;
  gpu::ImageInfo info;
  if (gpu::LoadImageFromFile(Path, options, image, &info) != gpu::Result::Ok) return std::nullopt;
  Width = static_cast<int>(info.width);
  Height = static_cast<int>(info.height);
  std::vector<std::uint32_t> pixels;
  const auto data = image.data(0, 0);
  for (int y = 0; y < Height; ++y) {
    const std::uint8_t* row = data.data() + static_cast<std::size_t>(y) * image.pitch(0);
    for (int x = 0; x < Width; ++x) {
      const std::uint8_t* p = row + 4 * x;  // b, g, r, a
      pixels.push_back(std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
    }
  }
  return pixels;
}

// One showcase frame for the whole suite: initialising the application and generating the font
// is the slow part, and every check reads the same picture.
class ShowcaseFrameTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    os::SetMainThread();
    if (gpu_test::SharedAdapter() == nullptr) return;
    s_Frame = new TFrame;
    TShowcaseApp app;
    app.Initialize();
    DrainMessages();
    if (!app.vz()->Initialized() || app.Gfx()->Device() == nullptr) return;
    s_Rendered = VzResOk(app.RenderFrame());
    // CTest may run several of these processes at once: each writes its own file, and the last
    // one read is left behind as "showcase_frame.png" for a look.
    const std::string dir = VZ_TEST_DATA_DIR;
    const std::string path = dir + "/showcase_frame_" + std::to_string(getpid()) + ".png";
    s_Saved = VzResOk(app.Gfx()->SaveScreenshot(path));
    if (auto pixels = ReadPng(path, s_Frame->Width, s_Frame->Height)) s_Frame->Pixels = *pixels;
    std::rename(path.c_str(), (dir + "/showcase_frame.png").c_str());
    VzMatMultiply(s_Frame->ViewProj, app.Cam()->View(), app.Cam()->Proj());
    s_HasFont = app.Font() != nullptr;
    if (s_HasFont) {
      s_Frame->TitleWidth = app.Font()->GetTextWidth(kTitle);
      s_Frame->TitleHeight = app.Font()->GetTextHeight(kTitle);
    }
    s_HasTextures = app.Checker() != nullptr && app.SkyCube() != nullptr;
  }
  static void TearDownTestSuite() {
    delete s_Frame;
    s_Frame = nullptr;
    DrainMessages();
  }

  void SetUp() override {
    VZ_REQUIRE_GL_CONTEXT();
    ASSERT_TRUE(s_Rendered) << "the frame did not render";
    ASSERT_TRUE(s_Saved) << "the screen shot was not written";
    ASSERT_TRUE(s_HasTextures) << "the checker or the sky cube was not made";
    ASSERT_EQ(s_Frame->Width, kScreenWidth);
    ASSERT_EQ(s_Frame->Height, kScreenHeight);
  }

  const TFrame& Frame() const { return *s_Frame; }

  static inline TFrame* s_Frame = nullptr;
  static inline bool s_Rendered = false;
  static inline bool s_Saved = false;
  static inline bool s_HasFont = false;
  static inline bool s_HasTextures = false;
};

TEST_F(ShowcaseFrameTest, PanelRepeatsTheCheckerTilesPixelExactly) {
  // Free places of the panel below the shape cells, past the texture's own width (wrap) too,
  // and on both sides of tile edges.
  struct TPoint {
    int X, Y;
  };
  const TPoint points[] = {{16, 440},  {48, 440},  {31, 460},  {32, 460},  {63, 470},  {64, 470},
                           {300, 500}, {333, 500}, {700, 540}, {799, 430}, {400, 491}, {400, 492}};
  for (const TPoint& p : points) {
    SCOPED_TRACE(std::to_string(p.X) + "," + std::to_string(p.Y));
    ASSERT_GT(p.Y, CellRect(TShape2D::Line).Bottom) << "a sample under a shape cell";
    ASSERT_LT(p.Y, kShadowBand.Y) << "a sample under the shadow band";
    EXPECT_EQ(Frame().At(p.X, p.Y), Rgb(TileColorAt(p.X, p.Y)));
  }
  EXPECT_NE(Rgb(TileColorAt(31, 460)), Rgb(TileColorAt(32, 460))) << "samples across an edge";
}

TEST_F(ShowcaseFrameTest, HueBandRunsFromItsLeftColourToItsRightColour) {
  const int y = kHueBand.Y + kHueBand.Height / 2;
  const int right = kHueBand.X + kHueBand.Width - 1;
  EXPECT_LE(Distance(Frame().At(kHueBand.X, y), Rgb(kHueBand.TopLeft)), 2);
  EXPECT_LE(Distance(Frame().At(right, y), Rgb(kHueBand.TopRight)), 2);
  // Halfway, halfway between: a gradient, not two flat halves.
  const std::uint32_t middle = Frame().At(kHueBand.X + kHueBand.Width / 2, y);
  for (int shift : {0, 8, 16}) {
    const int expected =
        (Channel(kHueBand.TopLeft.ARGB(), shift) + Channel(kHueBand.TopRight.ARGB(), shift)) / 2;
    EXPECT_NEAR(Channel(middle, shift), expected, 3) << "channel at bit " << shift;
  }
  EXPECT_NE(Frame().At(kHueBand.X, kHueBand.Y - 1), Frame().At(kHueBand.X, kHueBand.Y))
      << "the band begins at its top row";
}

TEST_F(ShowcaseFrameTest, ShadowBandFadesTheTilesInTowardsTheBottom) {
  const int x = 100;
  const int top = kShadowBand.Y;
  const int bottom = kShadowBand.Y + kShadowBand.Height - 1;
  // Transparent at the top: the tile shows nearly unchanged.
  EXPECT_LE(Distance(Frame().At(x, top), Rgb(TileColorAt(x, top))), 8);
  // Nearly 0xC0 of black at the bottom.
  const int tile = Brightness(Rgb(TileColorAt(x, bottom)));
  EXPECT_NEAR(Brightness(Frame().At(x, bottom)), tile * (255 - 0xC0) / 255, 12);
}

TEST_F(ShowcaseFrameTest, TitleIsWhiteTextWithADarkOutlineInsideItsBox) {
  if (!s_HasFont) GTEST_SKIP() << "no font face could be made into a font";
  ASSERT_GT(Frame().TitleWidth, 0);
  ASSERT_GT(Frame().TitleHeight, 0);
  // The outline reaches one pixel beyond the text on every side.
  const TRect box = {static_cast<int>(kTitleX) - 1, static_cast<int>(kTitleY) - 1,
                     static_cast<int>(kTitleX) + Frame().TitleWidth,
                     static_cast<int>(kTitleY) + Frame().TitleHeight};
  int white = 0, dark = 0;
  for (int y = box.Top; y <= box.Bottom; ++y) {
    for (int x = box.Left; x <= box.Right; ++x) {
      const int brightness = Brightness(Frame().At(x, y));
      white += brightness >= 3 * 250 ? 1 : 0;
      dark += brightness <= 3 * 20 ? 1 : 0;
    }
  }
  EXPECT_GT(white, 50) << "glyph cores in the text colour";
  EXPECT_GT(dark, 50) << "the dark copies around them";
  // Around the box: the sky, untouched.
  for (int x = box.Left - 4; x <= box.Right + 4; x += 8) {
    EXPECT_EQ(Frame().At(x, box.Bottom + 4), Rgb(kSkyAhead)) << x;
  }
  EXPECT_EQ(Frame().At(box.Right + 4, box.Top + 6), Rgb(kSkyAhead));
}

// Filled shapes in their own colours at the places their geometry covers for certain.
TEST_F(ShowcaseFrameTest, FilledShapesCoverTheirCells) {
  struct TCase {
    TShape2D Shape;
    float OffsetX, OffsetY;  // from the cell centre
  };
  const TCase cases[] = {
      {TShape2D::Triangle, 0, kShapeReach / 3},  // the centroid
      {TShape2D::Quad, 0, 0},
      {TShape2D::Rect, 0, 0},
      {TShape2D::Rect, -kShapeReach, -kShapeReach},        // its top-left pixel
      {TShape2D::Rect, kShapeReach - 1, kShapeReach - 1},  // its bottom-right pixel
      {TShape2D::Circle, 0, 0},
      {TShape2D::Circle, kShapeReach - 3, 0},
      {TShape2D::PolyConvex, 0, 0},
      {TShape2D::PolyConvex, -kShapeReach + 3, 0},
      {TShape2D::Ring, (kRingInner + kShapeReach) / 2, 0},  // on the band
      {TShape2D::Arrow, 0, 0},                              // the shaft's middle
  };
  for (const TCase& c : cases) {
    const TVzVec2 centre = CellCentre(c.Shape);
    const int x = static_cast<int>(centre.x + c.OffsetX);
    const int y = static_cast<int>(centre.y + c.OffsetY);
    SCOPED_TRACE("shape " + std::to_string(static_cast<int>(c.Shape)) + " at " + std::to_string(x) +
                 "," + std::to_string(y));
    EXPECT_EQ(Frame().At(x, y), Rgb(ShapeColor(c.Shape)));
  }
  // Just outside the rectangle: the panel.
  const TVzVec2 rect = CellCentre(TShape2D::Rect);
  const int left = static_cast<int>(rect.x - kShapeReach) - 1;
  EXPECT_EQ(Frame().At(left, static_cast<int>(rect.y)),
            Rgb(TileColorAt(left, static_cast<int>(rect.y))));
}

// Outlines and the ring leave their insides to the panel; lines draw in their colour.
TEST_F(ShowcaseFrameTest, OpenShapesShowThePanelInside) {
  for (TShape2D shape :
       {TShape2D::Ring, TShape2D::QuadHollow, TShape2D::RectHollow, TShape2D::LineStrip}) {
    const TVzVec2 c = CellCentre(shape);
    const int x = static_cast<int>(c.x) + 4;  // beside the centre, clear of the zigzag's apex
    const int y = static_cast<int>(c.y) - 4;
    SCOPED_TRACE("shape " + std::to_string(static_cast<int>(shape)));
    EXPECT_EQ(Frame().At(x, y), Rgb(TileColorAt(x, y)));
  }
  // The outline's left edge lies on a pixel boundary: it lands on one of the two pixels.
  const TVzVec2 hollow = CellCentre(TShape2D::RectHollow);
  const int edge = static_cast<int>(hollow.x - kShapeReach);
  const std::uint32_t pink = Rgb(ShapeColor(TShape2D::RectHollow));
  EXPECT_TRUE(Frame().At(edge - 1, static_cast<int>(hollow.y)) == pink ||
              Frame().At(edge, static_cast<int>(hollow.y)) == pink);
  const TVzVec2 line = CellCentre(TShape2D::Line);
  int lit = 0;  // the diagonal crosses the cell's middle row near its centre
  for (int dx = -1; dx <= 1; ++dx)
    lit += Frame().At(static_cast<int>(line.x) + dx, static_cast<int>(line.y)) ==
                   Rgb(ShapeColor(TShape2D::Line))
               ? 1
               : 0;
  EXPECT_GE(lit, 1);
}

TEST_F(ShowcaseFrameTest, SphereIsBrighterOnTheLitSide) {
  const TVzVec3 c = ShapeCentre(TShape3D::Sphere);
  const float d = kShapeRadius * 0.6f;
  const std::uint32_t lit = Frame().AtWorld({c.x + d, c.y, c.z});
  const std::uint32_t shaded = Frame().AtWorld({c.x - d, c.y, c.z});
  EXPECT_GT(Brightness(lit), Brightness(shaded) + 150);
  EXPECT_GT(Brightness(shaded), 0) << "ambient light reaches the shaded side";
  EXPECT_NE(shaded, Rgb(kSkyAhead));
}

TEST_F(ShowcaseFrameTest, ThreeDShapesStandBeforeTheSky) {
  for (int shape = 0; shape < kShape3DCount; ++shape) {
    SCOPED_TRACE("shape " + std::to_string(shape));
    const TVzVec3 c = ShapeCentre(static_cast<TShape3D>(shape));
    // The torus's centre is its hole; its tube lies about its ring radius away along x.
    const bool torus = static_cast<TShape3D>(shape) == TShape3D::Torus;
    const TVzVec3 onSurface = torus ? TVzVec3{c.x + kShapeRadius * 0.7f, c.y, c.z} : c;
    EXPECT_NE(Frame().AtWorld(onSurface), Rgb(kSkyAhead));
  }
  EXPECT_EQ(Frame().AtWorld(ShapeCentre(TShape3D::Torus)), Rgb(kSkyAhead)) << "the torus's hole";
}

TEST_F(ShowcaseFrameTest, SkyShowsWhereNothingIsDrawn) {
  EXPECT_EQ(Frame().At(kSkySampleX, kSkySampleY), Rgb(kSkyAhead));
  EXPECT_EQ(Frame().At(kScreenWidth / 2, 240), Rgb(kSkyAhead)) << "below the shapes";
}

// ---------------------------------------------------------------------------------------------
// The loop

class ShowcaseLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::SetMainThread();
    VZ_REQUIRE_GL_CONTEXT();
  }
  void TearDown() override { DrainMessages(); }
};

TEST_F(ShowcaseLoopTest, FrameLimitEndsTheLoopAfterThatManyFrames) {
  TShowcaseApp app(3);
  app.Initialize();
  ASSERT_TRUE(app.vz()->Initialized());
  app.Loop();
  EXPECT_EQ(app.FramesRendered(), 3u);
  EXPECT_FALSE(app.Running());
}

TEST_F(ShowcaseLoopTest, EscapeEndsTheLoop) {
  input::SyntheticInput keys;
  TShowcaseApp app(1000);  // a bound, should Escape go unseen
  app.Initialize();
  ASSERT_TRUE(app.vz()->Initialized());
  keys.SetFocus(app.Handle(), true);
  keys.PressKey(kEscapeKey);
  app.Loop();
  EXPECT_LT(app.FramesRendered(), 1000u);
  EXPECT_FALSE(app.Running());
}

}  // namespace
