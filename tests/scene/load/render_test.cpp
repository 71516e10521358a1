// The forward drawing of a loaded level: what a query sees is drawn with each material's diffuse
// texture, characters with their mesh instances, and the world matrix is left as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzLights.h"
#include "engine/graphics/VzShaderLib.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzTransforms.h"
#include "engine/mesh/VzMeshLoaderVzM.h"
#include "tests/mesh/mesh_support.h"
#include "tests/scene/scene_support.h"
#include "tools/meshwriter/VzMeshWriter.h"

namespace {

// Fill colours for the two solid textures and the clear colour; the tests compare sampled pixels
// against these exact values.
constexpr std::uint32_t kFloorColor = 0xFF3080C0u;
constexpr std::uint32_t kBarColor = 0xFFE02020u;
constexpr std::uint32_t kClearColor = 0xFF000000u;

// Translation(0, 0, 0) serves as the identity matrix everywhere in this file.
TVzMat Translation(float X, float Y, float Z) {
  TVzMat m;
  VzMatTranslation(m, {X, Y, Z});
  return m;
}

// A 20 x 20 floor at y = 0 whose material names "floor_d.png", and a wall far behind it.
std::vector<std::uint8_t> FloorLevel() {
  TVzMeshDataVzM level;
  TVzMaterialChannelVzM channel;
  channel.Name = "Floor";
  channel.DiffuseMap = "floor_d.png";
  level.Materials = {{1, {channel}}};
  level.MaterialCount = 1;
  const TVzMat identity = Translation(0, 0, 0);
  level.Nodes = {{-1, "Floor", identity}, {-1, "Wall", identity}};
  level.NodeCount = 2;
  // Each quad is two triangles, (0, 1, 2) and (0, 2, 3), sharing the diagonal from corner 0 to
  // corner 2. One texture channel maps the four corners onto the unit square, and every face uses
  // material 0.
  const auto quad = [](std::int32_t NodeID, std::vector<TVzVec3> Corners) {
    TVzGeomVzM g;
    g.NodeID = NodeID;
    g.Vertices = std::move(Corners);
    g.VCount = 4;
    g.TexChannels = {{4, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}}};
    g.TCount = 1;
    g.Materials = {0};
    g.MCount = 1;
    // Each face's texture indices repeat its vertex indices, so texture coordinate i belongs to
    // vertex i.
    for (const auto& corners : {std::array<std::int32_t, 3>{0, 1, 2}, {0, 2, 3}}) {
      TVzFaceVzM f;
      std::copy(corners.begin(), corners.end(), f.Vertices);
      f.TexChannels = {corners};
      g.Faces.push_back(f);
    }
    g.FCount = 2;
    return g;
  };
  // The floor spans x and z from -10 to 10 at y = 0. The wall stands at z = 30 and is 6 high,
  // inside the far plane of 100 set below.
  level.Geoms = {quad(0, {{-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10}}),
                 quad(1, {{-10, 0, 30}, {-10, 6, 30}, {10, 6, 30}, {10, 0, 30}})};
  level.GeomCount = 2;
  // The level is written to memory with the mesh writer, and SetUp loads those bytes the way it
  // would load a file.
  TVzMemoryStream stream;
  VzWriteMeshVzM(level, stream);
  return stream.Bytes();
}

class RenderTest : public scene_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // If the base fixture skipped or failed, there is no scene or device to set up.
    if (IsSkipped() || HasFatalFailure()) return;
    // The textures the level's and the bar's materials name, found in the scene's texture
    // manager.
    AddSolidTexture("floor_d.png", kFloorColor);
    // Both textures are registered before the level loads, so the material names resolve to them
    // and not to the NULL_* fallbacks.
    AddSolidTexture("bar_d.dds", kBarColor);

    const std::vector<std::uint8_t> bytes = FloorLevel();
    Scene().LoadVzM(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    // dynamic_cast gives null if no node is named "Floor" or if it is not geometry. The ASSERT
    // then ends SetUp.
    m_Floor = dynamic_cast<TVzSGGeom*>(Scene().FindNode("Floor"));
    ASSERT_NE(m_Floor, nullptr);
    // Geometry starts with rendering off, so only the floor is switched on. The wall stays off and
    // is never drawn or fetched.
    m_Floor->SetRender(true);
    m_Query = Scene().QueryCreate();

    // Looking from (0, 4, -6) at (0, 0.5, 0); no lighting, so the floor shows its texture.
    TVzTransforms& transforms = *Gfx()->Transforms();
    TVzMat view, projection;
    VzMatLookAtLH(view, {0, 4, -6}, {0, 0.5f, 0}, {0, 1, 0});
    // Field of view of 1 radian, aspect 4:3, near plane 0.5, far plane 100.
    VzMatPerspectiveFovLH(projection, 1.0f, 4.0f / 3.0f, 0.5f, 100);
    transforms.SetV(view);
    transforms.SetP(projection);
    transforms.ApplyV();
    transforms.ApplyP();
    // The world matrix is applied as the identity so each draw starts from a known matrix.
    transforms.SetW(Translation(0, 0, 0));
    transforms.ApplyW();
    // With lighting and lights off and white ambient, a drawn texel reaches the target unchanged.
    Gfx()->RenderStates()->SetLighting(false);
    Gfx()->RenderStates()->SetCullMode(1);  // none
    Gfx()->Lights()->DisableLights();
    Gfx()->RenderStates()->SetAmbient(0xFFFFFFFFu);
  }

  // Fills a 4 x 4 ARGB texture texel by texel. Each row starts at Bits + y * Pitch because rows
  // may be padded beyond 16 bytes.
  void AddSolidTexture(const char* Name, std::uint32_t Color) {
    TVzTexture2D* texture = Scene().MgrTextures->CreateTexture2D(
        Name, 4, 4, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed);
    ASSERT_NE(texture, nullptr);
    gpu::LockedRect locked;
    ASSERT_TRUE(gpu::Succeeded(texture->Texture2D()->LockRect(0, locked, nullptr, 0)));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        std::memcpy(static_cast<std::uint8_t*>(locked.Bits) + y * locked.Pitch + x * 4, &Color, 4);
    // The texture is unlocked before any draw samples it.
    texture->Texture2D()->UnlockRect(0);
  }

  std::vector<std::uint32_t> Draw() {
    // Colour is cleared to kClearColor and depth to 1, so every Draw starts from the same target.
    // The pixels come back row-major, kWidth per row.
    Device().Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, kClearColor, 1,
                   0);
    Scene().Render(m_Query);
    return TargetPixels();
  }

  // The pixel a world point lands on.
  std::uint32_t PixelAt(const std::vector<std::uint32_t>& Pixels, const TVzVec3& World) {
    // Projection uses the current world matrix. The identity is swapped in and the old matrix
    // restored afterwards, so a test that set W still gets true world positions.
    TVzTransforms& transforms = *Gfx()->Transforms();
    const TVzMat world = transforms.W();
    transforms.SetW(Translation(0, 0, 0));
    const TVzVec3 screen = Gfx()->PointTo2D(World);
    transforms.SetW(world);
    // Coordinates are truncated to whole pixels. An off-screen point fails the expectation and
    // returns 0 instead of indexing outside the buffer.
    const int x = static_cast<int>(screen.x), y = static_cast<int>(screen.y);
    EXPECT_TRUE(x >= 0 && x < kWidth && y >= 0 && y < kHeight) << x << ", " << y;
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return 0;
    return Pixels[static_cast<std::size_t>(y * kWidth + x)];
  }

  // A character with the mesh tests' bar, half a unit high, standing across the view's centre.
  TVzSGChar* AddBarCharacter() {
    const std::vector<std::uint8_t> bytes = mesh_test::VzMOBytes(mesh_test::BarMesh(2, 8, 0.5f));
    TVzMesh* mesh = Scene().MgrCharMeshes->CreateMeshFromBuffer(
        u"Bar", bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_NE(mesh, nullptr);
    // The test never deletes the character; it stays in the scene's lists for the rest of the
    // test.
    auto* character = new TVzSGChar(&Scene());
    character->SetMesh(mesh);
    character->MeshInst()->FrameSet("Bend", 0);
    character->Transform = Translation(-1, 0.5f, 0);
    // Update is called after the transform is set, so the character's box and octree filing follow
    // its new position.
    character->Update();
    return character;
  }

  TVzSGGeom* m_Floor = nullptr;
  PVzSGQuery m_Query = nullptr;
};

TEST_F(RenderTest, TheFloorShowsItsTextureAndTheCharacterItsMeshWhereTheCameraLooks) {
  AddBarCharacter();
  const std::vector<std::uint32_t> pixels = Draw();
  ASSERT_EQ(Gfx()->SaveScreenshot("/tmp/scene_load_render.png"), grOk);
  // Only the floor counts among geometry, because the wall's rendering was never switched on.
  EXPECT_EQ(m_Query->FetchedGeomCount(), 1);
  EXPECT_EQ(m_Query->FetchedCharCount(), 1);
  // A solid texture modulated by white vertices: the texel itself, give or take rounding.
  for (const TVzVec3& onFloor : {TVzVec3{0, 0, -2.5f}, TVzVec3{-3, 0, 3}, TVzVec3{3, 0, 5}})
    EXPECT_LE(graphics_test::ColorDistance(PixelAt(pixels, onFloor), kFloorColor), 2)
        << std::hex << PixelAt(pixels, onFloor) << " at " << onFloor.x << ", " << onFloor.z;
  // The bar covers (-1 … 1, 0 … 1) at z = 0, in front of the floor there.
  for (const TVzVec3& onBar :
       {TVzVec3{0, 0.5f, 0}, TVzVec3{-0.6f, 0.3f, 0}, TVzVec3{0.6f, 0.7f, 0}}) {
    const std::uint32_t pixel = PixelAt(pixels, onBar);
    // Bar pixels must be far from both the floor colour and the clear colour. This shows the bar
    // is drawn in front, whatever its exact shade.
    EXPECT_GT(graphics_test::ColorDistance(pixel, kFloorColor), 16) << std::hex << pixel;
    EXPECT_GT(graphics_test::ColorDistance(pixel, kClearColor), 16) << std::hex << pixel;
  }
}

TEST_F(RenderTest, GeometryWithRenderOffAndCharactersWithoutMeshAreNotDrawn) {
  const TVzVec3 onFloor = {0, 0, -2.5f};
  // This baseline shows the floor is visible before it is switched off.
  EXPECT_LE(graphics_test::ColorDistance(PixelAt(Draw(), onFloor), kFloorColor), 2);
  m_Floor->SetRender(false);
  std::vector<std::uint32_t> pixels = Draw();
  // The exact clear colour is expected, since the wall is not drawn and nothing else lies behind
  // that point.
  EXPECT_EQ(PixelAt(pixels, onFloor), kClearColor);
  EXPECT_EQ(m_Query->FetchedGeomCount(), 0);

  m_Floor->SetRender(true);
  const std::vector<std::uint32_t> without = Draw();
  // A character with no mesh must leave the frame pixel for pixel identical to the draw before it
  // existed.
  auto* ghost = new TVzSGChar(&Scene());
  ghost->Transform = Translation(0, 0.5f, 0);
  ghost->Update();
  EXPECT_EQ(Draw(), without);
}

TEST_F(RenderTest, RenderLeavesTheWorldMatrixAsItWas) {
  AddBarCharacter();
  TVzTransforms& transforms = *Gfx()->Transforms();
  const TVzMat sentinel = Translation(7, -3, 2);
  transforms.SetW(sentinel);
  transforms.ApplyW();
  Draw();
  // memcmp compares bytes exactly, so a matrix rebuilt with any rounding would fail here.
  EXPECT_EQ(std::memcmp(&transforms.W(), &sentinel, sizeof sentinel), 0);
  // The device has it back too.
  transforms.SetW(Translation(0, 0, 0));
  transforms.UpdateW();
  EXPECT_EQ(std::memcmp(&transforms.W(), &sentinel, sizeof sentinel), 0);
  // After Render, depth testing is expected to be off.
  EXPECT_FALSE(Gfx()->RenderStates()->ZEnable());
}

}  // namespace
