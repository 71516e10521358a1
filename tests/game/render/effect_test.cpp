// The effect "Shaders" as the renderer uses it: its four techniques compile in every variant the
// selectors can pick, and it declares every parameter the renderer sets by name.
#include <string>

#include "tests/game/render/render_support.h"

namespace render_test {
namespace {

using EffectTest = RenderTest;

TEST_F(EffectTest, EveryTechniqueCompilesInEveryVariant) {
  gpu::Effect& effect = *m_Shaders->Effect();
  for (const char* name : {"General", "DepthRadial", "DepthLinear", "DeferredShading"}) {
    const gpu::EffectHandle technique = effect.GetTechniqueByName(name);
    ASSERT_TRUE(technique) << name;
    std::string errors;
    EXPECT_TRUE(gpu::Succeeded(effect.ValidateTechnique(technique, errors))) << name << errors;
    EXPECT_EQ(errors, "") << name;
  }
}

TEST_F(EffectTest, EveryParameterTheRendererSetsIsDeclared) {
  const gpu::Effect& effect = *m_Shaders->Effect();
  for (const char* name :
       {"g_W",           "g_WVP",         "g_SkinPallete",     "VS_Index",
        "PS_Index",      "TexDiffuse0",   "TexDiffuse1",       "TexDiffuse2",
        "TexDiffuse3",   "TexNormals0",   "TexNormals1",       "TexNormals2",
        "TexNormals3",   "TexLightMap",   "g_LightPosW",       "g_LightMaxDepthRcp",
        "g_LightDirZ",   "TexDSColor",    "TexDSNormals",      "TexDSDepth",
        "g_WVPi",        "g_TexWVP",      "TexLightDepthCube", "TexLightDepth",
        "g_LightWVP",    "g_LightTexWVP", "g_LightDirW",       "g_AttStart",
        "g_AttEnd",      "g_LightColor",  "g_SpotInner",       "g_SpotOutter",
        "g_LightDirX",   "g_LightDirY",   "g_LightInnerX",     "g_LightOutterX",
        "g_LightInnerY", "g_LightOutterY"})
    EXPECT_TRUE(effect.GetParameterByName(name)) << name;
  // The palette holds the most bones a skinned geometry may have.
  const gpu::ParamDesc* palette =
      effect.GetParameterDesc(effect.GetParameterByName("g_SkinPallete"));
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->Elements, static_cast<std::uint32_t>(kVzMeshMaxBones));
}

}  // namespace
}  // namespace render_test
