// Shaders, effects and the shader library on a live device: every way of loading a shader draws,
// loss and reset re-create what they can, the log lines, the library's reuse and misses, and the
// mesh effect's lighting checked pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/graphics/VzEffects.h"
#include "engine/graphics/VzLights.h"
#include "engine/graphics/VzShaderLib.h"
#include "engine/graphics/VzShaders.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzTransforms.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/VertexFormat.h"
#include "tests/common/log_capture.h"
#include "tests/graphics/graphics_support.h"

namespace {

namespace fs = std::filesystem;
using graphics_test::ColorDistance;

// Passes the position through as clip space, so the quad that DrawWith sends covers the whole
// target.
constexpr const char* kVertexText =
    "layout(location = ATTR_POSITION) in vec3 Position;\n"
    "void main() { gl_Position = vec4(Position, 1.0); }\n";
// The colour comes from pixel constant register 0, which DrawWith fills through SetConstantF.
constexpr const char* kPixelText =
    "layout(location = 0) out vec4 Colour;\n"
    "void main() { Colour = ps_c[0]; }\n";

// Tests write their input files under VZ_TEST_DATA_DIR before loading them back through the
// managers.
fs::path TestFile(const std::string& Name) { return fs::path(VZ_TEST_DATA_DIR) / Name; }

// Binary mode writes the bytes unchanged; the temporary stream is closed at the end of the
// statement, so the file is complete before the next line reads it.
void WriteFile(const fs::path& Path, const void* Data, std::size_t Size) {
  std::ofstream(Path, std::ios::binary)
      .write(static_cast<const char*>(Data), static_cast<std::streamsize>(Size));
}

class ShaderTest : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    // When the base fixture skipped the test, m_Shaders stays null and TearDown leaves the module
    // alone.
    if (IsSkipped()) return;
    ASSERT_EQ(Core()->RequestMod(m_Shaders), grOk);
    // Binary code for both stages, used by the compiled-file, memory and function loaders.
    m_VertexCode = gpu::WriteShaderCode(gpu::ShaderKind::Vertex, kVertexText);
    m_PixelCode = gpu::WriteShaderCode(gpu::ShaderKind::Pixel, kPixelText);
  }
  void TearDown() override {
    if (m_Shaders) Core()->ReleaseMod(m_Shaders);
    GraphicsTest::TearDown();
  }

  // A full-target quad in clip space drawn with the pair, pixel colour from register 0.
  std::uint32_t DrawWith(TVzShader& Vertex, TVzShader& Pixel, float Red, float Green, float Blue) {
    // Opaque black, so a draw that writes nothing reads back as black.
    ClearTarget(0xFF000000u);
    EXPECT_EQ(Vertex.SetToDevice(), grOk);
    EXPECT_EQ(Pixel.SetToDevice(), grOk);
    const float colour[4] = {Red, Green, Blue, 1};
    EXPECT_EQ(Pixel.SetConstantF(0, colour, 1), grOk);
    // Two triangles as a strip over the corners (−1…1) of clip space cover every pixel.
    const float quad[4][3] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
    // No culling and no depth test, so neither winding nor the depth buffer can drop the quad's
    // pixels.
    Device().SetRenderState(gpu::RenderState::CullMode, gpu::cull::None);
    Device().SetRenderState(gpu::RenderState::ZEnable, 0);
    Device().SetFVF(0x002);
    EXPECT_EQ(Device().DrawPrimitiveUP(gpu::PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]),
              gpu::Result::Ok);
    // Unbinding the shaders keeps later draws from picking up this pair.
    Device().SetVertexShader(nullptr);
    Device().SetPixelShader(nullptr);
    // Reads the centre pixel, which every full-target quad covers.
    return TargetPixels()[static_cast<std::size_t>(kHeight / 2) * kWidth + kWidth / 2];
  }

  TVzShaderMgr* m_Shaders = nullptr;
  std::vector<std::uint8_t> m_VertexCode, m_PixelCode;
};

TEST_F(ShaderTest, EveryLoadOperationMakesAShaderThatDraws) {
  const fs::path vsText = TestFile("plain.vsh"), psText = TestFile("plain.psh");
  const fs::path vsCode = TestFile("plain.vso"), psCode = TestFile("plain.pso");
  WriteFile(vsText, kVertexText, std::strlen(kVertexText));
  WriteFile(psText, kPixelText, std::strlen(kPixelText));
  WriteFile(vsCode, m_VertexCode.data(), m_VertexCode.size());
  WriteFile(psCode, m_PixelCode.data(), m_PixelCode.size());

  TVzLogCapture log;
  struct Case {
    const char* Name;
    TVzVertexShader* Vertex;
    TVzPixelShader* Pixel;
    std::uint32_t Expected;
  };
  // Each load path draws a different colour, so a draw with the wrong pair shows up as a wrong
  // pixel.
  const Case cases[] = {
      {"file", m_Shaders->CreateVertexShaderFromFile(u"VsFile", vsText.string()),
       m_Shaders->CreatePixelShaderFromFile(u"PsFile", psText.string()), 0xFFFF0000u},
      {"compiled file",
       m_Shaders->CreateVertexShaderFromFileCompiled(u"VsCompiled", vsCode.string()),
       m_Shaders->CreatePixelShaderFromFileCompiled(u"PsCompiled", psCode.string()), 0xFF00FF00u},
      {"memory",
       m_Shaders->CreateVertexShaderFromMemory(u"VsMemory", m_VertexCode.data(),
                                               static_cast<std::uint32_t>(m_VertexCode.size())),
       m_Shaders->CreatePixelShaderFromMemory(u"PsMemory", m_PixelCode.data(),
                                              static_cast<std::uint32_t>(m_PixelCode.size())),
       0xFF0000FFu},
      {"function", m_Shaders->CreateVertexShaderFromFunction(u"VsFunction", m_VertexCode.data()),
       m_Shaders->CreatePixelShaderFromFunction(u"PsFunction", m_PixelCode.data()), 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NE(c.Vertex, nullptr);
    ASSERT_NE(c.Pixel, nullptr);
    // Splits the ARGB value into 0…1 channels, for example 0xFF00FF00 gives r = 0, g = 1, b = 0.
    const float r = ((c.Expected >> 16) & 0xFF) / 255.0f, g = ((c.Expected >> 8) & 0xFF) / 255.0f;
    const float b = (c.Expected & 0xFF) / 255.0f;
    EXPECT_LE(ColorDistance(DrawWith(*c.Vertex, *c.Pixel, r, g, b), c.Expected), 1);
  }
  EXPECT_TRUE(log.Contains("(+) VertexShader Initialized: (VsFile).", "Shaders"));
  EXPECT_TRUE(log.Contains("(>) VertexShader Loaded (VsFile).", "Shaders"));
  EXPECT_TRUE(log.Contains("(>) PixelShader Loaded (PsFunction).", "Shaders"));
  EXPECT_TRUE(log.Contains("(+) PixelShader Initialized: (PsFile).", "Shaders"));
  // A lower-case query finds "PsMemory", the pixel shader of the memory case.
  EXPECT_EQ(m_Shaders->FindShader("psmemory"), cases[2].Pixel);

  // Files that are missing or not shader code give nil.
  EXPECT_EQ(m_Shaders->CreateVertexShaderFromFileCompiled(u"Missing", "no/such/file.vso"), nullptr);
  // The compiled loader rejects shader source text, and the pixel loader rejects vertex code.
  EXPECT_EQ(m_Shaders->CreateVertexShaderFromFileCompiled(u"Text", vsText.string()), nullptr);
  EXPECT_EQ(m_Shaders->CreatePixelShaderFromMemory(u"Vertex", m_VertexCode.data(),
                                                   static_cast<std::uint32_t>(m_VertexCode.size())),
            nullptr);
  // Eight is the four successful pairs; the failed loads registered nothing.
  EXPECT_EQ(m_Shaders->Count(), 8);

  log.Clear();
  // Deleting a shader logs "Released" and then "Finalized" for it, one shader after the other.
  delete cases[0].Vertex;
  delete cases[0].Pixel;
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{
                "(<) VertexShader Released: (VsFile).", "(-) VertexShader Finalized: (VsFile).",
                "(<) PixelShader Released: (PsFile).", "(-) PixelShader Finalized: (PsFile)."}));
}

TEST_F(ShaderTest, CompilationErrorsAreLoggedVerbatim) {
  const fs::path broken = TestFile("broken.psh");
  const std::string text = "void main() { Colour = undeclared_thing; }\n";
  WriteFile(broken, text.data(), text.size());
  // Assembling the same text directly gives the exact error text the manager is expected to log.
  std::vector<std::uint8_t> code;
  std::string errors;
  ASSERT_EQ(gpu::AssembleShader(Device(), gpu::ShaderKind::Pixel, text, code, errors),
            gpu::Result::Fail);

  TVzLogCapture log;
  EXPECT_EQ(m_Shaders->CreatePixelShaderFromFile(u"Broken", broken.string()), nullptr);
  // The log line is the prefix, a CRLF and then the assembler's errors unchanged.
  EXPECT_TRUE(log.Contains("(E) Shader compilation failed (Broken): \r\n" + errors, "Shaders"));
  // The failed shader is not registered.
  EXPECT_EQ(m_Shaders->Count(), 0);
}

TEST_F(ShaderTest, FunctionShaderSurvivesLossAndResetAndAFreedStreamIsNotRemade) {
  TVzVertexShader* vertex = m_Shaders->CreateVertexShaderFromFunction(u"Vs", m_VertexCode.data());
  TVzPixelShader* pixel = m_Shaders->CreatePixelShaderFromFunction(u"Ps", m_PixelCode.data());
  TVzPixelShader* owned = m_Shaders->CreatePixelShaderFromMemory(
      u"Owned", m_PixelCode.data(), static_cast<std::uint32_t>(m_PixelCode.size()));
  ASSERT_TRUE(vertex && pixel && owned);
  // Release on a memory-loaded shader drops both the device shader and its stored code.
  owned->Release();  // the owned stream goes with the device shader
  EXPECT_TRUE(owned->CompiledShader().empty());
  EXPECT_EQ(owned->ShaderFunction(), nullptr);

  ASSERT_TRUE(LoseAndReset());
  ASSERT_NE(vertex->Shader(), nullptr);
  ASSERT_NE(pixel->Shader(), nullptr);
  // The shader whose code was freed has nothing to rebuild from and stays without a device shader.
  EXPECT_EQ(owned->Shader(), nullptr);
  // The rebuilt function shaders still draw: 1, 1, 0 reads back as 0xFFFFFF00.
  EXPECT_LE(ColorDistance(DrawWith(*vertex, *pixel, 1, 1, 0), 0xFFFFFF00u), 1);
}

class ShaderLibTest : public graphics_test::GraphicsTest {
 protected:
  TVzShaderLib& Lib() { return *Gfx()->ShaderLib(); }
};

TEST_F(ShaderLibTest, HoldsTheSevenBuiltInsInOrderAndEachLoads) {
  const char* const names[] = {"vs_Grass",       "fx_Landscape",   "fx_Meshes", "fx_Misc",
                               "fx_Particles3D", "fx_PostProcess", "fx_World3D"};
  const auto builtins = VzBuiltinShaders();
  // The built-in table and the expected names must have the same length before they are compared
  // by index.
  ASSERT_EQ(builtins.size(), std::size(names));
  for (std::size_t i = 0; i < builtins.size(); ++i) {
    EXPECT_STREQ(builtins[i].Name, names[i]);
    EXPECT_NE(Lib().FindShaderBin(names[i]), nullptr) << names[i];
  }
  // Seven entries means the library holds only the built-ins at this point.
  EXPECT_EQ(Lib().Count(), 7);

  TVzVertexShader* grass = Lib().RequestVertexShader("vs_Grass");
  ASSERT_NE(grass, nullptr);
  EXPECT_NE(grass->Shader(), nullptr);

  struct Expect {
    const char* Effect;
    std::vector<const char*> Params;
    std::vector<const char*> Techniques;
  };
  // For each built-in effect, the parameters and techniques that must be reachable by name once it
  // loads.
  const Expect effects[] = {
      {"fx_Landscape",
       {"g_W", "g_WV", "g_WVP", "g_LightDir", "g_LightDiffuse", "g_LightAmbient", "g_LandProps",
        "g_CamPos", "g_TexRepeat", "g_TexDims", "g_SpecularPower", "g_HeightMapScale",
        "g_MipThreshold", "g_MinSamples", "g_MaxSamples", "TexNormals", "TexMask",
        "TexDiffuseSpecularMap", "TexNormalHeightMap"},
       {"vzLandPlain", "vzLandBump", "vzLandParallax", "vzLandParallaxOcclusion"}},
      {"fx_Meshes",
       {"WVP", "SkinPallete", "LightAmbient", "LightShaderIndex", "LightCountPoint",
        "LightPosPoint", "LightColorPoint", "LightRangePoint", "LightCountDirectional",
        "LightDirDirectional", "LightColorDirectional", "MaxBoneWeights", "TexDiffuse",
        "TexSpecular", "TexNormals", "WV"},
       {"vzsm2st", "vzsm2sk", "vzsm3st", "vzsm3sk", "vzm01d", "vzm02d"}},
      {"fx_Misc",
       {"VS_Index", "PS_Index", "WVP", "DepthDirW", "DepthMaxRcp", "DepthOriginW"},
       {"Standard", "VSM", "DepthLinear", "DepthRadial"}},
      {"fx_Particles3D", {"g_WVP"}, {"Quad", "QuadArr"}},
      {"fx_PostProcess",
       {"PS_Index", "Offset", "PixelSize", "Scale", "Amount", "Mask", "Power", "ClampMin",
        "ClampMax", "DistortShift", "DistortShift0", "DistortShift1", "DistortMap", "DistortMap2"},
       {"Blur3x3",    "Blur5x5",     "Blur7x7",   "Blur9x9",   "Blur11x11",  "Blur13x13",
        "Blur15x15",  "Blur17x17",   "Blur19x19", "Blur21x21", "Blur",       "Sharpen",
        "Monotone",   "Contrast",    "Emboss",    "Edge",      "ColorClamp", "MonotoneClamp",
        "DistortMap", "DistortMap2", "Bloom"}},
      {"fx_World3D",
       {"VS_Index",
        "PS_Index",
        "g_W",
        "g_WVP",
        "g_LightWVP",
        "g_LightProj",
        "g_CamPosW",
        "g_LightPosW",
        "g_LightDir",
        "g_LightColor",
        "g_LightAtt",
        "g_SpotInner",
        "g_SpotOutter",
        "g_CubeShadowIndex",
        "g_ProjShadowIndex",
        "g_DepthBias",
        "g_SlopeScaleDepthBias",
        "g_DepthScale",
        "g_ShadowMapStep",
        "g_CubeSampleMap",
        "g_ProjSampleMap",
        "g_SkinPallete",
        "g_BlurOffset",
        "g_Ambient",
        "g_CharAlpha",
        "TexDiffuse",
        "TexNormals",
        "TexSpecular",
        "TexLightMap",
        "TexShadowProj",
        "TexDepth0",
        "TexDepth1",
        "TexDepth2",
        "TexDepth3",
        "TexDepth4",
        "TexDepth5",
        "TexDepth",
        "TexBlur"},
       {"vzBlur", "vzDepthClear", "vzDepth", "vzAmbience", "vzShadowMap", "vzLightMap", "vzSimple",
        "vzShadowProj", "vzShadowDepth"}},
  };
  for (const Expect& e : effects) {
    SCOPED_TRACE(e.Effect);
    TVzEffect* effect = Lib().RequestEffect(e.Effect);
    ASSERT_NE(effect, nullptr);
    for (const char* p : e.Params) EXPECT_NE(effect->GetParameterDesc(p), nullptr) << p;
    for (const char* t : e.Techniques) EXPECT_TRUE(effect->GetTechniqueByName(t)) << t;
  }
}

TEST_F(ShaderLibTest, RequestsReuseBinariesKeepTheFirstAndMissesAreLogged) {
  TVzLogCapture log;
  TVzEffect* first = Lib().RequestEffect("fx_Meshes");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(log.Contains("(+) Effect Initialized: (fx_Meshes).", "Shaders"));
  EXPECT_TRUE(log.Contains("(>) Effect Loaded (fx_Meshes).", "Shaders"));
  const int effects = Lib().Effects()->Count();
  log.Clear();
  // A second request returns the same effect, writes no log line and adds nothing to the effect
  // manager.
  EXPECT_EQ(Lib().RequestEffect("fx_Meshes"), first);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(Lib().Effects()->Count(), effects);

  const std::uint8_t other[] = {1, 2, 3};
  const TVzShaderBin* bin = Lib().FindShaderBin("fx_Meshes");
  const std::uint32_t size = bin->Size();
  // An existing name in any ASCII case returns the existing binary unchanged, with or without a
  // size.
  EXPECT_EQ(Lib().CreateShaderBin("FX_MESHES", other, sizeof other), bin);
  EXPECT_EQ(Lib().CreateShaderBin("fx_Meshes", other), bin);
  EXPECT_EQ(bin->Size(), size);
  EXPECT_TRUE(log.Lines().empty());

  // A new name stores its own buffer (a different pointer from `other`), whose function pointer is
  // that buffer.
  TVzShaderBin* added = Lib().CreateShaderBin("Extra", other, sizeof other);
  ASSERT_NE(added, nullptr);
  EXPECT_NE(added->Buffer(), other);
  EXPECT_EQ(added->Func(), added->Buffer());
  EXPECT_TRUE(log.Contains("Binary Shader Added: Extra", "ShaderLib"));
  log.Clear();

  // Each miss returns null and logs one error line under ShaderLib.
  EXPECT_EQ(Lib().RequestEffect("fx_Nothing"), nullptr);
  EXPECT_EQ(Lib().RequestVertexShader("vs_Nothing"), nullptr);
  EXPECT_EQ(Lib().RequestPixelShader("ps_Nothing"), nullptr);
  EXPECT_EQ(log.Lines(), (std::vector<TVzLogLine>{
                             {"(E)fx_Nothing is not in the shader library.", "ShaderLib"},
                             {"(E)vs_Nothing is not in the shader library.", "ShaderLib"},
                             {"(E)ps_Nothing is not in the shader library.", "ShaderLib"}}));
}

TEST_F(ShaderLibTest, EffectLoadFailuresAndMissingFiles) {
  TVzEffectMgr* effects = Lib().Effects();
  TVzLogCapture log;
  // A missing file returns null without a log line.
  EXPECT_EQ(effects->CreateEffectFromFile(u"Gone", "no/such/effect.fx"), nullptr);
  EXPECT_TRUE(log.Lines().empty());

  const std::string text = "technique T { pass { VertexShader = Nope; } }";
  const fs::path file = TestFile("bad.fx");
  WriteFile(file, text.data(), text.size());
  EXPECT_EQ(effects->CreateEffectFromFile(u"BadFile", file.string()), nullptr);
  EXPECT_EQ(effects->CreateEffectFromMemory(u"BadMemory", text.data(),
                                            static_cast<std::uint32_t>(text.size())),
            nullptr);
  const auto lines = log.Texts();
  // A line matches when it begins with the prefix (rfind at position 0) and has more text after
  // it, so the compiler's message must not be empty.
  const auto startsWith = [&](const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.rfind(prefix, 0) == 0 && l.size() > prefix.size();
    });
  };
  EXPECT_TRUE(startsWith("(E) Failed to load effect(BadFile): \r\n"));
  EXPECT_TRUE(startsWith("(E) Faield to load effect(BadMemory): \r\n"));
  EXPECT_EQ(effects->CreateEffectFromPack(u"NoPack", "Other", "Shaders"), nullptr);

  TVzEffect* particles = Lib().RequestEffect("fx_Particles3D");
  ASSERT_NE(particles, nullptr);
  log.Clear();
  // Deleting an effect logs its release and then its finalisation.
  delete particles;
  EXPECT_EQ(log.Lines(),
            (std::vector<TVzLogLine>{{"(<) Effect Released (fx_Particles3D).", "Shaders"},
                                     {"(-) Effect Finalized: (fx_Particles3D).", "Shaders"}}));
}

// ---------------------------------------------------------------------------------------------
// fx_Meshes lighting: a unit sphere at (0, 0, 5) seen through an orthographic camera at the
// origin (4 × 3 world units on 320 × 240 pixels), so each pixel's surface normal is known.

struct MeshVertex {
  // Fourteen floats at byte offsets 0, 12, 24, 36 and 48, which the vertex declarations repeat.
  float Position[3], Tangent[3], Binormal[3], Normal[3], UV[2];
};
// 14 floats × 4 bytes = 56, the stride passed to DrawPrimitiveUP.
static_assert(sizeof(MeshVertex) == 56);

std::vector<MeshVertex> Sphere(int Slices, int Stacks) {
  const float pi = 3.14159265f;
  const auto at = [&](int slice, int stack) {
    // theta runs from +y (0) to −y (pi); phi goes around the y axis.
    const float theta = pi * stack / Stacks, phi = 2 * pi * slice / Slices;
    const float n[3] = {std::sin(theta) * std::cos(phi), std::cos(theta),
                        std::sin(theta) * std::sin(phi)};
    MeshVertex v{};
    // On a unit sphere the normal equals the offset from the centre, which is then moved to (0, 0,
    // 5).
    for (int i = 0; i < 3; ++i) v.Position[i] = v.Normal[i] = n[i];
    v.Position[2] += 5.0f;
    // The tangent (−sin phi, 0, cos phi) points along growing phi; the binormal is +y.
    v.Tangent[0] = -std::sin(phi);
    v.Tangent[2] = std::cos(phi);
    v.Binormal[1] = 1;
    return v;
  };
  std::vector<MeshVertex> triangles;
  for (int stack = 0; stack < Stacks; ++stack)
    for (int slice = 0; slice < Slices; ++slice) {
      const MeshVertex a = at(slice, stack), b = at(slice + 1, stack);
      const MeshVertex c = at(slice, stack + 1), d = at(slice + 1, stack + 1);
      // Each grid cell becomes two triangles, a-b-c and b-d-c; at the poles one edge collapses and
      // those triangles have no area. Sphere(96, 48) gives 96 × 48 × 6 = 27 648 vertices.
      triangles.insert(triangles.end(), {a, b, c, b, d, c});
    }
  return triangles;
}

class MeshEffectTest : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    if (IsSkipped()) return;
    m_Effect = Gfx()->ShaderLib()->RequestEffect("fx_Meshes");
    ASSERT_NE(m_Effect, nullptr);
    // Offsets match MeshVertex: three Float3 fields of 12 bytes, then the Float2 UV at 48.
    const gpu::VertexElement elements[] = {
        {0, 0, gpu::DeclType::Float3, 0, gpu::DeclUsage::Position, 0},
        {0, 12, gpu::DeclType::Float3, 0, gpu::DeclUsage::Tangent, 0},
        {0, 24, gpu::DeclType::Float3, 0, gpu::DeclUsage::Binormal, 0},
        {0, 36, gpu::DeclType::Float3, 0, gpu::DeclUsage::Normal, 0},
        {0, 48, gpu::DeclType::Float2, 0, gpu::DeclUsage::TexCoord, 0},
        gpu::DeclEnd()};
    ASSERT_EQ(gpu::VertexDeclaration::Create(Device(), elements, m_Declaration), gpu::Result::Ok);
    // View = identity: view space is world space. Orthographic, left-handed, depth 0.1 … 10.
    TVzMat view{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Gfx()->Transforms()->SetV(view);
    // x × 0.5 maps −2…2 to −1…1 (4 units) and y × 2/3 maps −1.5…1.5 (3 units); z / 9.9 − 0.1 / 9.9
    // maps depth 0.1 to 0 and 10 to 1.
    m_Projection = {0.5f, 0, 0, 0, 0, 2.0f / 3.0f, 0, 0, 0, 0, 1 / 9.9f, 0, 0, 0, -0.1f / 9.9f, 1};
    // All lights start off, so each test lights the sphere only with what it enables.
    Gfx()->Lights()->DisableLights();
  }
  void TearDown() override {
    m_Declaration.reset();
    GraphicsTest::TearDown();
  }

  std::vector<std::uint32_t> Render() {
    Device().Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, 0xFF000000u, 1,
                   0);
    // Sends the light set to the effect on each render, so changes made after SetUp take effect.
    Gfx()->Lights()->SetToEffect(m_Effect);
    const TVzMat identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m_Effect->SetMatrix("WV", identity);
    m_Effect->SetMatrix("WVP", m_Projection);
    m_Effect->SetTexture("TexDiffuse", nullptr);
    // vzsm3st is the unskinned technique, matching the declaration without blend data.
    EXPECT_EQ(m_Effect->SetTechnique("vzsm3st"), gpu::Result::Ok);
    std::uint32_t passes = 0;
    EXPECT_EQ(m_Effect->BeginEffect(passes, 0), grOk);
    EXPECT_EQ(m_Effect->BeginPass(0), grOk);
    Device().SetRenderState(gpu::RenderState::CullMode, gpu::cull::None);
    Device().SetVertexDeclaration(m_Declaration.get());
    const auto sphere = Sphere(96, 48);
    // Triangle count is the vertex count divided by three.
    EXPECT_EQ(Device().DrawPrimitiveUP(gpu::PrimitiveType::TriangleList,
                                       static_cast<std::uint32_t>(sphere.size() / 3), sphere.data(),
                                       sizeof(MeshVertex)),
              gpu::Result::Ok);
    m_Effect->EndPass();
    m_Effect->EndEffect();
    return TargetPixels();
  }

  // Red channel at the pixel over the sphere point (x, y) (world units, y up).
  int RedAt(const std::vector<std::uint32_t>& Pixels, float X, float Y) const {
    // 320 / 4 = 320 / 240 × 3 = 80 pixels per world unit; X = 0 gives 160 × 1 − 0.5 = 159.5 →
    // pixel 160, Y = 0 gives 119.5 → row 120.
    const int px = static_cast<int>(std::lround((X + 2.0f) * 80.0f - 0.5f));
    const int py = static_cast<int>(std::lround((1.5f - Y) * 80.0f - 0.5f));
    // Bits 16–23 of the ARGB pixel hold red.
    return static_cast<int>((Pixels[static_cast<std::size_t>(py) * kWidth + px] >> 16) & 0xFF);
  }

  TVzEffect* m_Effect = nullptr;
  std::unique_ptr<gpu::VertexDeclaration> m_Declaration;
  TVzMat m_Projection{};
};

TEST_F(MeshEffectTest, PointLightBrightensTheNearSideOnly) {
  TVzLight& light = Gfx()->Lights()->Light(0);
  // Point light at (−2, 0, 5), level with the sphere's left side, range 2.5.
  light.SetPoint({-2.0f, 0.0f, 5.0f}, {1, 1, 1, 1}, 2.5f);
  light.Enabled = true;
  light.Apply();
  const auto pixels = Render();
  // Lit as N·L × (1 − d² / range²) where the surface faces the light, dark everywhere else.
  for (float x : {-0.99f, -0.9f, -0.8f, -0.7f}) {
    // The visible half faces the camera at the origin, so z on the surface is 5 minus √(1 − x²).
    const float nz = -std::sqrt(1 - x * x);
    const float lx = -2.0f - x, lz = 5.0f - (5.0f + nz), d2 = lx * lx + lz * lz;
    // For x = −0.9: nz ≈ −0.436, L = (−1.1, 0.436), d² ≈ 1.40, N·L ≈ 0.80 / 1.183 ≈ 0.676,
    // attenuation 1 − 1.40 / 6.25 ≈ 0.776, so about 134. 6.25 is the range squared.
    const float expected = 255.0f * (x * lx + nz * lz) / std::sqrt(d2) * (1 - d2 / 6.25f);
    EXPECT_NEAR(RedAt(pixels, x, 0.0f), expected, 8) << x;
  }
  // These points face away from the light: at x = −0.4 the dot product is 0.64 − 0.84 = −0.2.
  for (float x : {-0.4f, 0.0f, 0.3f, 0.6f, 0.9f}) EXPECT_EQ(RedAt(pixels, x, 0.0f), 0) << x;
  EXPECT_EQ(RedAt(pixels, 1.8f, 1.3f), 0);  // background
}

TEST_F(MeshEffectTest, DirectionalLightFollowsTheNormal) {
  TVzLight& light = Gfx()->Lights()->Light(1);
  // With light going down, the direction to the light is +y, so N·L is the normal's y.
  light.SetDirectional({0.0f, -1.0f, 0.0f}, {1, 1, 1, 1});  // shining down
  light.Enabled = true;
  light.Apply();
  const auto pixels = Render();
  // The surface point over (x, y) has the normal (x, y, −√(1 − x² − y²)): brightness = y.
  for (float y : {0.9f, 0.7f, 0.5f, 0.25f}) {
    for (float x : {-0.3f, 0.0f, 0.3f}) {
      EXPECT_NEAR(RedAt(pixels, x, y), 255.0f * y, 10) << x << ", " << y;
    }
  }
  // At y = −0.5 the normal faces away from the light.
  EXPECT_EQ(RedAt(pixels, 0.0f, -0.5f), 0);

  // The ambient render state adds evenly, also where the light does not reach.
  Gfx()->RenderStates()->SetAmbient(0xFF202020u);
  const auto lit = Render();
  EXPECT_NEAR(RedAt(lit, 0.0f, -0.5f), 0x20, 2);
  EXPECT_NEAR(RedAt(lit, 0.0f, 0.5f), 0x20 + 128, 10);
}

// A skinned quad (two weights) in front of the sphere's place, and maps on the sphere.
struct SkinnedVertex {
  MeshVertex Base;
  float Indices[2], Weights[2];
};
// 56 bytes of MeshVertex plus two indices and two weights at offsets 56 and 64 make 72.
static_assert(sizeof(SkinnedVertex) == 72);

TEST_F(MeshEffectTest, SkinningBlendsThePaletteByTheStoredWeights) {
  const gpu::VertexElement elements[] = {
      {0, 0, gpu::DeclType::Float3, 0, gpu::DeclUsage::Position, 0},
      {0, 12, gpu::DeclType::Float3, 0, gpu::DeclUsage::Tangent, 0},
      {0, 24, gpu::DeclType::Float3, 0, gpu::DeclUsage::Binormal, 0},
      {0, 36, gpu::DeclType::Float3, 0, gpu::DeclUsage::Normal, 0},
      {0, 48, gpu::DeclType::Float2, 0, gpu::DeclUsage::TexCoord, 0},
      {0, 56, gpu::DeclType::Float2, 0, gpu::DeclUsage::BlendIndices, 0},
      {0, 64, gpu::DeclType::Float2, 0, gpu::DeclUsage::BlendWeight, 0},
      gpu::DeclEnd()};
  std::unique_ptr<gpu::VertexDeclaration> declaration;
  ASSERT_EQ(gpu::VertexDeclaration::Create(Device(), elements, declaration), gpu::Result::Ok);
  // Palette: bone 0 moves 1 to the left, bone 1 moves 1 up.
  const TVzMat palette[2] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1},
                             {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1}};
  // Bone 0 gets Weight0 and bone 1 gets the rest, so the weights always sum to 1.
  const auto draw = [&](float Weight0) {
    SkinnedVertex quad[4] = {};
    const float corners[4][2] = {
        {-0.25f, 0.25f}, {0.25f, 0.25f}, {-0.25f, -0.25f}, {0.25f, -0.25f}};
    for (int i = 0; i < 4; ++i) {
      quad[i].Base.Position[0] = corners[i][0];
      quad[i].Base.Position[1] = corners[i][1];
      quad[i].Base.Position[2] = 5;
      quad[i].Base.Normal[2] = -1;
      quad[i].Indices[0] = 0;
      quad[i].Indices[1] = 1;
      quad[i].Weights[0] = Weight0;
      quad[i].Weights[1] = 1 - Weight0;
    }
    Device().Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, 0xFF000000u, 1,
                   0);
    // Full white ambient makes every covered pixel read 255 red whatever the lights do.
    Gfx()->RenderStates()->SetAmbient(0xFFFFFFFFu);
    Gfx()->Lights()->SetToEffect(m_Effect);
    const TVzMat identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m_Effect->SetMatrix("WV", identity);
    m_Effect->SetMatrix("WVP", m_Projection);
    m_Effect->SetMatrixArray("SkinPallete", palette, 2);
    m_Effect->SetInt("MaxBoneWeights", 1);
    EXPECT_EQ(m_Effect->SetTechnique("vzsm3sk"), gpu::Result::Ok);
    std::uint32_t passes = 0;
    EXPECT_EQ(m_Effect->BeginEffect(passes, 0), grOk);
    EXPECT_EQ(m_Effect->BeginPass(0), grOk);
    Device().SetRenderState(gpu::RenderState::CullMode, gpu::cull::None);
    Device().SetVertexDeclaration(declaration.get());
    EXPECT_EQ(Device().DrawPrimitiveUP(gpu::PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]),
              gpu::Result::Ok);
    m_Effect->EndPass();
    m_Effect->EndEffect();
    return TargetPixels();
  };
  const auto left = draw(1.0f);
  // With all weight on bone 0 the quad sits at (−1, 0) and its old centre is empty.
  EXPECT_EQ(RedAt(left, -1.0f, 0.0f), 255);
  EXPECT_EQ(RedAt(left, 0.0f, 0.0f), 0);
  const auto halfway = draw(0.5f);  // half of each: (−0.5, 0.5)
  EXPECT_EQ(RedAt(halfway, -0.5f, 0.5f), 255);
  // Neither single-bone position is covered once the weights are split.
  EXPECT_EQ(RedAt(halfway, -1.0f, 0.0f), 0);
  EXPECT_EQ(RedAt(halfway, 0.0f, 1.0f), 0);
}

TEST_F(MeshEffectTest, MapsColourTheSurfaceAndUnsetMapsReadAsWhite) {
  std::unique_ptr<gpu::Texture> green;
  ASSERT_EQ(
      gpu::Texture::Create(Device(), 1, 1, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed, green),
      gpu::Result::Ok);
  gpu::LockedRect locked;
  ASSERT_EQ(green->LockRect(0, locked, nullptr, 0), gpu::Result::Ok);
  *static_cast<std::uint32_t*>(locked.Bits) = 0xFF00FF00u;
  green->UnlockRect(0);
  // White ambient makes the lit colour equal the diffuse map, so the centre pixel shows the map.
  Gfx()->RenderStates()->SetAmbient(0xFFFFFFFFu);
  const auto colourAt = [&](gpu::BaseTexture* Diffuse) {
    Device().Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, 0xFF000000u, 1,
                   0);
    Gfx()->Lights()->SetToEffect(m_Effect);
    const TVzMat identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m_Effect->SetMatrix("WV", identity);
    m_Effect->SetMatrix("WVP", m_Projection);
    m_Effect->SetTechnique("vzsm3st");
    std::uint32_t passes = 0;
    m_Effect->BeginEffect(passes, 0);
    m_Effect->BeginPass(0);
    // Textures set inside the pass need CommitChanges before the draw to reach the device.
    m_Effect->SetTexture("TexDiffuse", Diffuse);
    m_Effect->SetTexture("TexNormals", nullptr);
    m_Effect->SetTexture("TexSpecular", nullptr);
    m_Effect->CommitChanges();
    Device().SetRenderState(gpu::RenderState::CullMode, gpu::cull::None);
    Device().SetVertexDeclaration(m_Declaration.get());
    // A coarse sphere is enough because only the centre pixel is read.
    const auto sphere = Sphere(32, 16);
    Device().DrawPrimitiveUP(gpu::PrimitiveType::TriangleList,
                             static_cast<std::uint32_t>(sphere.size() / 3), sphere.data(),
                             sizeof(MeshVertex));
    m_Effect->EndPass();
    m_Effect->EndEffect();
    return TargetPixels()[static_cast<std::size_t>(kHeight / 2) * kWidth + kWidth / 2];
  };
  EXPECT_LE(ColorDistance(colourAt(green.get()), 0xFF00FF00u), 1);
  bool has = false;
  m_Effect->GetBool("HasTexDiffuse", has);
  EXPECT_TRUE(has);
  // With no diffuse map the surface reads white and HasTexDiffuse turns false.
  EXPECT_LE(ColorDistance(colourAt(nullptr), 0xFFFFFFFFu), 1);
  m_Effect->GetBool("HasTexDiffuse", has);
  EXPECT_FALSE(has);
  m_Effect->SetTexture("TexDiffuse", nullptr);  // the texture must not outlive its use
}

TEST_F(MeshEffectTest, EffectLightsTheSameAfterLossAndReset) {
  TVzLight& light = Gfx()->Lights()->Light(1);
  light.SetDirectional({0.0f, -1.0f, 0.0f}, {1, 1, 1, 1});
  light.Enabled = true;
  light.Apply();
  const int before = RedAt(Render(), 0.0f, 0.5f);
  EXPECT_NEAR(before, 128, 10);

  Device().ForceDeviceLost();
  // CheckDevice is what notices the forced loss and switches the wrapper into its lost state.
  Gfx()->CheckDevice();
  ASSERT_TRUE(Gfx()->DeviceLost());
  std::uint32_t passes = 0;
  EXPECT_EQ(m_Effect->BeginEffect(passes, 0), grFail);  // refused while lost
  // Up to three more checks let the device reset; CanRender then confirms it is usable.
  for (int check = 0; check < 3 && Gfx()->DeviceLost(); ++check) Gfx()->CheckDevice();
  ASSERT_TRUE(Gfx()->CanRender());
  // The value must match exactly, so loss and reset must restore the effect and the lights
  // unchanged.
  EXPECT_EQ(RedAt(Render(), 0.0f, 0.5f), before);
}

TEST_F(MeshEffectTest, TechniquesPassesAndValuesThroughTheWrapper) {
  ASSERT_EQ(m_Effect->SetTechnique("vzsm3sk"), gpu::Result::Ok);
  const gpu::EffectHandle current = m_Effect->Technique();
  EXPECT_EQ(current, m_Effect->GetTechniqueByName("vzsm3sk"));
  const gpu::TechniqueDesc* technique = m_Effect->GetTechniqueDesc("vzsm3sk");
  ASSERT_NE(technique, nullptr);
  EXPECT_EQ(technique->Name, "vzsm3sk");
  EXPECT_EQ(m_Effect->GetTechniqueDesc(current), technique);
  const gpu::PassDesc* pass = m_Effect->GetPassDesc(m_Effect->GetPass(current, 0));
  ASSERT_NE(pass, nullptr);
  EXPECT_EQ(pass->Name, "P0");
  // An unknown name returns InvalidCall and leaves the current technique in place.
  EXPECT_EQ(m_Effect->SetTechnique("noSuchTechnique"), gpu::Result::InvalidCall);
  EXPECT_EQ(m_Effect->Technique(), current);

  // Two and three floats by value into float4 parameters keep the rest as it was.
  ASSERT_EQ(m_Effect->SetVector("LightAmbient", {9, 9, 9, 9}), gpu::Result::Ok);
  // SetVec3 writes x, y and z and keeps w at 9; SetVec2 then writes x and y and keeps z at 3.
  ASSERT_EQ(m_Effect->SetVec3("LightAmbient", {1, 2, 3}), gpu::Result::Ok);
  TVzVec4 value{};
  m_Effect->GetVector("LightAmbient", value);
  EXPECT_EQ(value.x, 1);
  EXPECT_EQ(value.z, 3);
  EXPECT_EQ(value.w, 9);
  ASSERT_EQ(m_Effect->SetVec2("LightAmbient", {5, 6}), gpu::Result::Ok);
  m_Effect->GetVector("LightAmbient", value);
  EXPECT_EQ(value.y, 6);
  EXPECT_EQ(value.z, 3);

  // Matrices by pointer land in order; a null pointer is refused.
  const TVzMat a{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const TVzMat b{16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  // b comes first, so back[0].e00 is b's first element, 16, and back[1].e32, row 3 column 2 of a,
  // is 15.
  const TVzMat* pointers[2] = {&b, &a};
  ASSERT_EQ(m_Effect->SetMatrixPointerArray("SkinPallete", pointers, 2), gpu::Result::Ok);
  TVzMat back[2]{};
  ASSERT_EQ(m_Effect->GetMatrixArray("SkinPallete", back, 2), gpu::Result::Ok);
  EXPECT_EQ(back[0].e00, 16);
  EXPECT_EQ(back[1].e32, 15);
  const TVzMat* withNull[2] = {&a, nullptr};
  // One null pointer in the array rejects the whole call with InvalidCall.
  EXPECT_EQ(m_Effect->SetMatrixPointerArray("SkinPallete", withNull, 2), gpu::Result::InvalidCall);

  // What the layer's effects do not have.
  EXPECT_FALSE(m_Effect->GetAnnotation(current, 0));
  EXPECT_FALSE(m_Effect->GetAnnotationByName(current, "UIName"));
  EXPECT_FALSE(m_Effect->GetFunction(0));
  EXPECT_FALSE(m_Effect->GetFunctionByName("main"));
  EXPECT_EQ(m_Effect->GetFunctionDesc("main"), nullptr);
  EXPECT_EQ(m_Effect->GetVertexShader("VShaderStatic"), nullptr);
}

}  // namespace
