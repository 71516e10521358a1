// The game's lights as a level makes them: the loader creates the game's classes, each with its
// R32F depth target named after its kind, and freeing the level frees the targets with the nodes.
#include <cstdint>
#include <vector>

#include "engine/data/VzStream.h"
#include "engine/mesh/VzMeshLoaderVzM.h"
#include "tests/game/render/render_support.h"
#include "tools/meshwriter/VzMeshWriter.h"

namespace render_test {
namespace {

// Three light nodes: a point, a spot and a directional light.
std::vector<std::uint8_t> LightsLevel() {
  TVzMeshDataVzM level;
  TVzMat identity;
  VzMatIdentity(identity);
  level.Nodes = {{-1, "Point", identity}, {-1, "Spot", identity}, {-1, "Dir", identity}};
  level.NodeCount = 3;
  for (std::uint8_t type = 0; type < 3; ++type) {
    TVzLightVzM light;
    light.NodeID = type;
    light.LightType = type;
    light.Enabled = true;
    light.Color = 0xFFFFFFFFu;
    light.AttStart = 1;
    light.AttEnd = 5;
    light.SpotInner = 0.5f;
    light.SpotOutter = 1;
    light.WidthInner = light.HeightInner = 1;
    light.WidthOutter = light.HeightOutter = 2;
    level.Lights.push_back(light);
  }
  level.LightCount = 3;
  TVzMemoryStream stream;
  VzWriteMeshVzM(level, stream);
  return stream.Bytes();
}

using LightsTest = RenderTest;

TEST_F(LightsTest, ALoadedLevelMakesTheGameLightsWithTheirDepthTargets) {
  const std::size_t poolBefore = Device().LiveDefaultPoolCount();
  const std::vector<std::uint8_t> bytes = LightsLevel();
  Scene().LoadVzM(bytes.data(), static_cast<std::int32_t>(bytes.size()));

  auto* point = dynamic_cast<TLightPoint*>(Scene().FindNode("Point"));
  auto* spot = dynamic_cast<TLightSpot*>(Scene().FindNode("Spot"));
  auto* dir = dynamic_cast<TLightDir*>(Scene().FindNode("Dir"));
  ASSERT_NE(point, nullptr);
  ASSERT_NE(spot, nullptr);
  ASSERT_NE(dir, nullptr);
  ASSERT_NE(point->DepthRT, nullptr);
  EXPECT_EQ(point->DepthRT->Name(), u"LightPointDepthRT");
  EXPECT_EQ(point->DepthRT->Width(), kLightSurfSize);
  EXPECT_EQ(point->DepthRT->Format(), gpu::Format::R32F);
  EXPECT_NE(point->DepthRT->Texture(), nullptr);
  const struct {
    const char16_t* Name;
    const TVzTexture2DRT* Target;
  } flat[] = {{u"LightSpotDepthRT", spot->DepthRT.get()}, {u"LightDirDepthRT", dir->DepthRT.get()}};
  for (const auto& expected : flat) {
    ASSERT_NE(expected.Target, nullptr) << "no depth target";
    EXPECT_EQ(expected.Target->Name(), expected.Name);
    EXPECT_EQ(expected.Target->Width(), kLightSurfSize);
    EXPECT_EQ(expected.Target->Height(), kLightSurfSize);
    EXPECT_EQ(expected.Target->Format(), gpu::Format::R32F);
    EXPECT_NE(expected.Target->Texture(), nullptr);
  }
  // The device counts each target's texture and its surfaces.
  EXPECT_GT(Device().LiveDefaultPoolCount(), poolBefore);

  Scene().Clear();
  EXPECT_EQ(Device().LiveDefaultPoolCount(), poolBefore);
}

}  // namespace
}  // namespace render_test
