// The built pack as the game meets it: every entry the game loads exists and loads through the
// engine's own managers with the mip levels the game asks for; the content build writes the same
// bytes every time; and the menu, drawn as the game lays it out, is legible.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/VzPack.h"
#include "engine/data/VzStream.h"
#include "engine/graphics/VzEffects.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzTextures.h"
#include "engine/mesh/VzMesh.h"
#include "engine/mesh/VzMeshLoader.h"
#include "platform/gpu/Image.h"
#include "scene/VzSceneGraph.h"
#include "tests/common/gl_requirement.h"
#include "tests/tools/tool_support.h"
#include "tools/vzcontent/preview/VzPreviewScreens.h"
#include "tools/vzcontent/preview/VzPreviewStage.h"
#include "tools/vzcontent/preview/VzPreviewWorld.h"

namespace {

namespace fs = std::filesystem;

constexpr int kScreenWidth = 1024, kScreenHeight = 768;

class ContentPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VZ_REQUIRE_GL_CONTEXT();
    ASSERT_TRUE(fs::exists(VZ_DATA_PACK)) << "the content build wrote no pack at " << VZ_DATA_PACK;
    m_Stage =
        std::make_unique<TVzPreviewStage>(kScreenWidth, kScreenHeight, VZ_DATA_PACK, VZ_PACK_KEY);
    ASSERT_TRUE(m_Stage->Ready()) << m_Stage->Failure();
  }
  void TearDown() override { m_Stage.reset(); }

  // The entry's bytes as the pack linker hands them out; empty when there is none.
  std::vector<std::uint8_t> Entry(const char* Folder, const char* Name) const {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    m_Stage->Core()->PackLinker()->GetFileData(Folder, Name, data, size);
    return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>{};
  }
  gpu::Image Decoded(const char* Folder, const char* Name) const {
    const auto bytes = Entry(Folder, Name);
    gpu::ImageLoadOptions options;
    options.width = options.height = gpu::kImageDefaultNonPow2;
    options.mipLevels = 1;
    options.format = gpu::Format::A8R8G8B8;
    gpu::Image image;
    if (gpu::Failed(gpu::LoadImage(bytes, options, image))) return {};
    return image;
  }

  std::unique_ptr<TVzPreviewStage> m_Stage;
};

// ---------------------------------------------------------------------------------------------
// Every entry the game loads

struct TPictureCase {
  const char* File;
  int MipLevels;      // as the game asks
  int Levels;         // what the texture must then have
  int Width, Height;  // 0: any
  bool PowerOfTwo;    // drawn repeated or with a mip chain: no padding
};

// clang-format off
const TPictureCase kPictures[] = {
    {"Lava",            8, 8, 0,   0,   true},
    {"Flare",           8, 8, 0,   0,   true},
    {"HealthLine",      1, 1, 0,   0,   false},
    {"Title",           1, 1, 0,   0,   false},
    {"Btn01",           1, 1, 512, 128, false},
    {"Btn02",           1, 1, 512, 128, false},
    {"GameOver",        1, 1, 0,   0,   false},
    {"Congratulations", 1, 1, 0,   0,   false},
};
// clang-format on

bool PowerOfTwo(int V) { return V > 0 && (V & (V - 1)) == 0; }

TEST_F(ContentPackTest, EveryPictureLoadsWithTheMipLevelsTheGameAsksFor) {
  for (const TPictureCase& c : kPictures) {
    SCOPED_TRACE(c.File);
    TVzTexture2D* t = m_Stage->Textures()->CreateTexture2DFromPack(
        c.File, "gfx", c.File, c.MipLevels, gpu::Format::Unknown);
    ASSERT_NE(t, nullptr) << "gfx/" << c.File << " is missing or not an image";
    EXPECT_EQ(t->Levels(), c.Levels);
    if (c.Width != 0) {
      EXPECT_EQ(t->Width(), c.Width);
    }
    if (c.Height != 0) {
      EXPECT_EQ(t->Height(), c.Height);
    }
    EXPECT_LE(t->Width(), kScreenWidth) << "wider than the narrowest screen the game picks";
    if (c.PowerOfTwo) {
      EXPECT_TRUE(PowerOfTwo(t->Width()) && PowerOfTwo(t->Height()))
          << t->Width() << " x " << t->Height();
    }
  }
}

TEST_F(ContentPackTest, TheSkyLoadsAsACubeTexture) {
  TVzTextureCube* sky = m_Stage->Textures()->CreateTextureCubeFromPack("SkyBox", "gfx", "Des", 1,
                                                                       gpu::Format::Unknown);
  ASSERT_NE(sky, nullptr) << "gfx/Des is missing or not a cube map";
  EXPECT_EQ(sky->Levels(), 1);
  EXPECT_TRUE(PowerOfTwo(sky->Width())) << sky->Width();
}

TEST_F(ContentPackTest, TheGameEffectLoadsOnceItIsWritten) {
  if (!fs::exists(fs::path(VZ_SOURCE_DIR) / "content/effects/Shaders.fx"))
    GTEST_SKIP() << "content/effects/Shaders.fx is not written yet; Other/Shaders is not checked";
  TVzEffectMgr* effects = nullptr;
  ASSERT_TRUE(VzResOk(m_Stage->Core()->RequestMod(effects)));
  EXPECT_NE(effects->CreateEffectFromPack(u"Shaders", "Other", "Shaders"), nullptr)
      << "Other/Shaders is missing or does not compile as an effect";
  m_Stage->Core()->ReleaseMod(effects);
}

// The names a material's maps carry, as the scene looks them up: pack folder "Textures", the
// file name without its extension.
std::vector<std::string> MapStems(const std::vector<std::string>& Files) {
  std::vector<std::string> stems;
  for (const std::string& f : Files)
    if (!f.empty()) stems.push_back(fs::path(f).stem().string());
  return stems;
}

TEST_F(ContentPackTest, CharactersLoadAsMeshesWithEveryTextureTheirMaterialsName) {
  TVzPreviewWorld world(*m_Stage);
  for (const TVzPreviewCharacter& c : kVzPreviewCharacters) {
    SCOPED_TRACE(c.Name);
    TVzMesh* mesh = world.LoadCharacter(c);
    ASSERT_NE(mesh, nullptr) << "Meshes/" << c.Name << " is missing or not a mesh";
    EXPECT_GT(mesh->GeomCount, 0);
    EXPECT_GT(mesh->AnimCount, 0);
    for (const TVzMeshMaterial& m : mesh->Materials)
      for (const std::string& stem : MapStems({m.DiffuseMap, m.NormalMap, m.SpecularMap}))
        EXPECT_NE(world.Scene().FindTexture(stem, 0, gpu::Format::Unknown), nullptr)
            << "material " << m.Name << " names " << stem << ", which Textures/ lacks";
  }
}

TEST_F(ContentPackTest, TheLevelLoadsIntoASceneWithEveryTextureItsMaterialsName) {
  const auto bytes = Entry("Meshes", "Level01");
  ASSERT_FALSE(bytes.empty()) << "Meshes/Level01 is missing";
  TVzMemoryStream stream(bytes);
  TVzMeshData data;
  ASSERT_TRUE(VzLoadMeshData(stream, m_Stage->Gfx()->Device(), data)) << "not a mesh file";
  TVzPreviewWorld world(*m_Stage);
  ASSERT_TRUE(world.LoadLevel());
  EXPECT_NE(world.Scene().FindNode("Player_01"), nullptr);
  for (const TVzMeshDataMaterial& m : data.Materials)
    for (const TVzMeshDataChannel& ch : m.Channels)
      for (const std::string& stem :
           MapStems({ch.DiffuseMap, ch.NormalMap, ch.SpecularMap, ch.LightMap}))
        EXPECT_NE(world.Scene().FindTexture(stem, 0, gpu::Format::Unknown), nullptr)
            << "material " << ch.Name << " names " << stem << ", which Textures/ lacks";
}

// ---------------------------------------------------------------------------------------------
// The pictures themselves

float Luminance(std::uint32_t P) {
  return (0.2126f * static_cast<float>(P >> 16 & 0xFF) +
          0.7152f * static_cast<float>(P >> 8 & 0xFF) + 0.0722f * static_cast<float>(P & 0xFF)) /
         255.0f;
}

std::uint32_t Texel(const gpu::Image& Image, std::uint32_t X, std::uint32_t Y) {
  const auto bytes = Image.data(0, 0);
  const std::size_t i = 4 * (static_cast<std::size_t>(Y) * Image.width() + X);
  return static_cast<std::uint32_t>(bytes[i]) | static_cast<std::uint32_t>(bytes[i + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[i + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[i + 3]) << 24;
}

float ChannelDistance(std::uint32_t A, std::uint32_t B) {
  float d = 0;
  for (int s = 0; s < 24; s += 8)
    d += std::abs(static_cast<float>(A >> s & 0xFF) - static_cast<float>(B >> s & 0xFF));
  return d;
}

// Repeated at its natural size, the lava must not show where one copy meets the next: the step
// across the wrap-around edge is like the steps just beside it. Each is a sum over a whole edge,
// and a crack near the edge raises all three alike; where the picture does not wrap, the edge
// joins unrelated texels and steps several times more than its neighbours.
TEST_F(ContentPackTest, TheLavaTilesWithoutASeam) {
  const gpu::Image lava = Decoded("gfx", "Lava");
  ASSERT_FALSE(lava.empty());
  const std::uint32_t w = lava.width(), h = lava.height();
  const auto columnStep = [&](std::uint32_t A, std::uint32_t B) {
    double sum = 0;
    for (std::uint32_t y = 0; y < h; ++y)
      sum += ChannelDistance(Texel(lava, A, y), Texel(lava, B, y));
    return sum;
  };
  const auto rowStep = [&](std::uint32_t A, std::uint32_t B) {
    double sum = 0;
    for (std::uint32_t x = 0; x < w; ++x)
      sum += ChannelDistance(Texel(lava, x, A), Texel(lava, x, B));
    return sum;
  };
  EXPECT_LT(columnStep(w - 1, 0), (columnStep(w - 2, w - 1) + columnStep(0, 1)))
      << "left and right edges";
  EXPECT_LT(rowStep(h - 1, 0), (rowStep(h - 2, h - 1) + rowStep(0, 1))) << "top and bottom edges";
}

// The title sits above the buttons: its nearly opaque parts (letters, rim, the dense core of its
// glow and shadow), drawn from y = -50, lie on the screen and end above y = 220.
TEST_F(ContentPackTest, TheTitleLettersLieOnScreenAboveTheButtons) {
  const gpu::Image title = Decoded("gfx", "Title");
  ASSERT_FALSE(title.empty());
  std::uint32_t top = title.height(), bottom = 0;
  for (std::uint32_t y = 0; y < title.height(); ++y)
    for (std::uint32_t x = 0; x < title.width(); ++x)
      if ((Texel(title, x, y) >> 24) > 200) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  ASSERT_LT(top, title.height()) << "the title has no opaque letters";
  EXPECT_GE(static_cast<int>(top) + TVzMenuLayout::kTitleTop, 0) << "cut off at the top";
  EXPECT_LT(static_cast<int>(bottom) + TVzMenuLayout::kTitleTop, TVzMenuLayout::kButtonsTop)
      << "running into the first button";
}

// Luminance at a share of the sorted values (0.5: the median).
float Quantile(std::vector<float> Values, float Share) {
  std::sort(Values.begin(), Values.end());
  return Values[static_cast<std::size_t>(Share * static_cast<float>(Values.size() - 1))];
}

// The inner part of a button on the screen, inside its rim.
std::vector<float> ButtonFace(const TVzPreviewFrame& Frame, int Index) {
  std::vector<float> l;
  const int x0 = TVzMenuLayout::ButtonLeft(Frame.Width), y0 = TVzMenuLayout::ButtonTop(Index);
  for (int y = y0 + 28; y < y0 + TVzMenuLayout::kButtonHeight - 28; ++y)
    for (int x = x0 + 40; x < x0 + TVzMenuLayout::kButtonWidth - 40; ++x)
      l.push_back(Luminance(Frame.At(x, y)));
  return l;
}

// WCAG's contrast ratio of two relative luminances; 3:1 is its least for large text.
float ContrastRatio(float Light, float Dark) { return (Light + 0.05f) / (Dark + 0.05f); }

TEST_F(ContentPackTest, MenuButtonLabelsStandOutFromTheirPlatesLitOrNot) {
  const TVzScreenPictures pictures = VzLoadScreenPictures(*m_Stage);
  ASSERT_NE(pictures.Buttons[0], nullptr);
  ASSERT_NE(pictures.Buttons[1], nullptr);
  ASSERT_TRUE(m_Stage->Begin(0xFF000000));
  VzDrawMenu(*m_Stage, pictures, 0);
  m_Stage->End();
  const TVzPreviewFrame frame = m_Stage->Grab();
  ASSERT_EQ(frame.Width, kScreenWidth);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "lit Start" : "Quit");
    const std::vector<float> face = ButtonFace(frame, i);
    // Letters cover a minority of the face: its brightest few per cent are letters, its median
    // is plate.
    const float letters = Quantile(face, 0.97f), plate = Quantile(face, 0.5f);
    EXPECT_GE(ContrastRatio(letters, plate), 3.0f) << letters << " on " << plate;
  }
  // Added over itself the lit button gets brighter but keeps its plate short of white.
  const float lit = Quantile(ButtonFace(frame, 0), 0.5f),
              unlit = Quantile(ButtonFace(frame, 1), 0.5f);
  EXPECT_GT(lit, unlit);
  EXPECT_LT(lit, 0.6f) << "the lit plate washes out";
}

// The sky's faces meet without a visible edge: looking straight at an edge of the cube, the
// change over a short span across the screen's centre line (where the two faces meet) is the
// change over equal spans beside it. A span rather than a single step, because each face is
// filtered on its own: at the edge the texture's change is gathered into one pixel step instead of
// spread over a texel, but not made larger. A face turned or mirrored the wrong way adds a jump.
struct TEdgeCase {
  const char* Name;
  TVzVec3 Look;
  bool Vertical;  // the faces meet in a vertical line on the screen
};

// clang-format off
const TEdgeCase kEdges[] = {
    {"+x|+z", { 1, 0.05f,  1}, true},
    {"+z|-x", {-1, 0.05f,  1}, true},
    {"-x|-z", {-1, 0.05f, -1}, true},
    {"-z|+x", { 1, 0.05f, -1}, true},
    {"+z|+y", { 0, 1.0f,   1}, false},
    {"+x|+y", { 1, 1.0f,   0.001f}, false},
};
// clang-format on

TEST_F(ContentPackTest, TheSkyFacesMeetWithoutASeam) {
  TVzPreviewWorld world(*m_Stage);
  ASSERT_TRUE(world.LoadSky());
  for (const TEdgeCase& c : kEdges) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(m_Stage->Begin(0xFF000000));
    world.SetCamera({{0, 0, 0}, c.Look, 1.2f, 100.0f});
    world.DrawSky();
    m_Stage->End();
    const TVzPreviewFrame f = m_Stage->Grab();
    const int cx = f.Width / 2, cy = f.Height / 2;
    // Mean change between two lines parallel to the meeting line, at offsets A and B from it.
    const auto change = [&](int A, int B) {
      double sum = 0;
      for (int i = -150; i < 150; ++i)
        sum += c.Vertical ? ChannelDistance(f.At(cx + A, cy + i), f.At(cx + B, cy + i))
                          : ChannelDistance(f.At(cx + i, cy + A), f.At(cx + i, cy + B));
      return sum / 300.0;
    };
    constexpr int kSpan = 12;  // a few texels of the sky on this screen
    const double across = change(-kSpan / 2, kSpan / 2);
    const double beside =
        (change(-kSpan * 3 / 2, -kSpan / 2) + change(kSpan / 2, kSpan * 3 / 2)) / 2;
    // Twice the change beside, and three 8-bit levels of rounding per channel.
    EXPECT_LE(across, 2.0 * beside + 9.0) << "beside " << beside;
  }
}

// ---------------------------------------------------------------------------------------------
// The build

TEST(ContentBuildTest, TwoBuildsOfTheSameSourcesWriteTheSameBytes) {
  const fs::path dir = fs::temp_directory_path() / ("vz_content_twice_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::vector<tool_test::TBytes> packs;
  for (const char* name : {"a.vzpk", "b.vzpk"}) {
    const tool_test::TRun run =
        tool_test::RunTool(VZ_CONTENT_TOOL,
                           {"build", (fs::path(VZ_SOURCE_DIR) / "content").string(),
                            (dir / name).string(), "--key", VZ_PACK_KEY},
                           dir / "log");
    ASSERT_EQ(run.Code, 0) << run.Err;
    packs.push_back(tool_test::ReadBytes(dir / name));
  }
  fs::remove_all(dir);
  ASSERT_FALSE(packs[0].empty());
  EXPECT_TRUE(packs[0] == packs[1]) << "sizes " << packs[0].size() << " and " << packs[1].size();
}

}  // namespace
