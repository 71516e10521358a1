// Effects on a device: variant programs compiled once per used combination, pass states reaching
// the device and coming back at End, textures bound per stage, and pixels drawn through passes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/gpu/Effect.h"
#include "platform/gpu/Program.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/VertexFormat.h"
#include "tests/gpu/gpu_support.h"

namespace gpu {
namespace {

// Builds the path from VZ_SOURCE_DIR, so the tests find their .fx files in the source tree
// whatever the working directory is.
std::string EffectPath(const char* Name) {
  return (std::filesystem::path(VZ_SOURCE_DIR) / "tests/gpu/effects" / Name).string();
}

// Copies the float's bit pattern into an integer through memcpy, so a float render state such as
// DepthBias can be compared as the 32-bit value the device holds; 1.0f, for example, gives
// 0x3F800000.
std::uint32_t Bits(float F) {
  std::uint32_t b;
  std::memcpy(&b, &F, sizeof b);
  return b;
}

// Position then one texture coordinate pair, the order fvf::Xyz | fvf::Tex1 describes at the draw;
// 5 floats give a 20-byte stride.
struct QuadVertex {
  float X, Y, Z, U, V;
};

class EffectRuntime : public gpu_test::GpuTest {
 protected:
  // Uses EXPECT rather than ASSERT because ASSERT cannot return a value. On failure the compile
  // errors are printed and a null pointer comes back, and each caller stops on ASSERT_TRUE.
  std::unique_ptr<Effect> Load(const char* Name) {
    std::string errors;
    auto effect = Effect::CreateFromFile(D(), EffectPath(Name), errors);
    EXPECT_TRUE(effect) << errors;
    return effect;
  }

  // A quad from (Left, Top) to (Right, Bottom) in clip space, texture coordinates 0…1 with v = 0
  // at the top.
  void DrawQuad(float Left = -1, float Top = 1, float Right = 1, float Bottom = -1) {
    // Strip order is top-left, top-right, bottom-left, bottom-right, so the two triangles cover
    // the rectangle. z = 0.5 lies in front of the depth of 1.0 that Clear writes.
    const QuadVertex v[4] = {{Left, Top, 0.5f, 0, 0},
                             {Right, Top, 0.5f, 1, 0},
                             {Left, Bottom, 0.5f, 0, 1},
                             {Right, Bottom, 0.5f, 1, 1}};
    // An ASSERT in a void helper returns only from the helper; the test goes on unless it checks
    // for fatal failures.
    ASSERT_EQ(D().SetFVF(fvf::Xyz | fvf::Tex1), Result::Ok);
    ASSERT_EQ(D().DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(QuadVertex)),
              Result::Ok);
  }

  void Clear(std::uint32_t Argb) {
    // A count of 0 with no rectangles clears the whole target, with depth set to 1.0 and stencil
    // to 0.
    ASSERT_EQ(D().Clear(0, nullptr, clear_flags::Target | clear_flags::ZBuffer, Argb, 1.0f, 0),
              Result::Ok);
  }

  // A 2×2 A8R8G8B8 texture: red, green on the top row; blue, white below.
  std::unique_ptr<Texture> Checker() {
    // Stays null if creation fails, and the early return below then keeps LockRect from being
    // called on nothing.
    std::unique_ptr<Texture> texture;
    EXPECT_EQ(Texture::Create(D(), 2, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, texture),
              Result::Ok);
    if (!texture) return nullptr;
    LockedRect locked;
    EXPECT_EQ(texture->LockRect(0, locked, nullptr, 0), Result::Ok);
    // Texels are written as 0xAARRGGBB words, so the sampled colours match the ARGB values the
    // tests compare against.
    const std::uint32_t rows[2][2] = {{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, 0xFFFFFFFF}};
    for (int y = 0; y < 2; ++y)
      std::memcpy(static_cast<std::uint8_t*>(locked.Bits) + y * locked.Pitch, rows[y], 8);
    EXPECT_EQ(texture->UnlockRect(0), Result::Ok);
    return texture;
  }
};

TEST_F(EffectRuntime, OneProgramPerUsedVariantCombination) {
  auto effect = Load("quad.fx");
  ASSERT_TRUE(effect);
  // Creation compiles each pass for its starting selectors: Textured, and Variants at (0, 0).
  EXPECT_EQ(effect->ProgramCount(), 2u);
  ASSERT_EQ(effect->SetTechnique("Variants"), Result::Ok);
  std::uint32_t passes = 0;
  ASSERT_EQ(effect->Begin(passes), Result::Ok);
  EXPECT_EQ(passes, 1u);
  ASSERT_EQ(effect->BeginPass(0), Result::Ok);
  // Seven commits hold only four distinct pairs, and (0,0) already exists from creation, so three
  // programs are added: 2 + 3 = 5.
  const int combinations[][2] = {{1, 0}, {0, 0}, {2, 3}, {1, 0}, {2, 3}, {0, 1}, {0, 1}};
  for (const auto& c : combinations) {
    effect->SetInt("VS_Index", c[0]);
    effect->SetInt("PS_Index", c[1]);
    EXPECT_EQ(effect->CommitChanges(), Result::Ok);
  }
  EXPECT_EQ(effect->ProgramCount(), 5u);  // (0,0) (1,0) (2,3) (0,1) and Textured
  // Selectors past either end clamp to the array and so reuse (2, 3) and (0, 0).
  effect->SetInt("VS_Index", 40);
  effect->SetInt("PS_Index", 7);
  EXPECT_EQ(effect->CommitChanges(), Result::Ok);
  effect->SetInt("VS_Index", -1);
  effect->SetInt("PS_Index", -5);
  EXPECT_EQ(effect->CommitChanges(), Result::Ok);
  // The count stays at 5, so clamped selectors reuse cached programs instead of compiling new
  // ones.
  EXPECT_EQ(effect->ProgramCount(), 5u);
  EXPECT_EQ(effect->EndPass(), Result::Ok);
  EXPECT_EQ(effect->End(), Result::Ok);
}

TEST_F(EffectRuntime, PassStatesReachTheDeviceAndEndRestoresThem) {
  auto effect = Load("params.fx");
  ASSERT_TRUE(effect);
  // These device values differ from what pass 0 sets, so both the pass's changes and their undoing
  // at End are visible.
  D().SetRenderState(RenderState::CullMode, cull::CCW);
  D().SetRenderState(RenderState::SrcBlend, blend::One);
  D().SetSamplerState(0, SamplerState::AddressU, address::Wrap);
  D().SetSamplerState(1, SamplerState::MinFilter, filter::Point);

  std::uint32_t passes = 0;
  ASSERT_EQ(effect->Begin(passes), Result::Ok);
  EXPECT_EQ(passes, 2u);
  ASSERT_EQ(effect->BeginPass(0), Result::Ok);
  // The values expected here are those params.fx assigns in pass 0 of its first technique.
  EXPECT_EQ(D().GetRenderState(RenderState::ZEnable), 1u);
  EXPECT_EQ(D().GetRenderState(RenderState::ZWriteEnable), 0u);
  EXPECT_EQ(D().GetRenderState(RenderState::CullMode), cull::None);
  EXPECT_EQ(D().GetRenderState(RenderState::SrcBlend), blend::SrcAlpha);
  EXPECT_EQ(D().GetRenderState(RenderState::DestBlend), blend::InvSrcAlpha);
  // DepthBias holds a float, so it is compared by bit pattern through Bits.
  EXPECT_EQ(D().GetRenderState(RenderState::DepthBias), Bits(-0.0005f));
  EXPECT_EQ(D().GetSamplerState(0, SamplerState::AddressU), address::Clamp);
  EXPECT_EQ(D().GetSamplerState(1, SamplerState::MinFilter), filter::Linear);
  // Pass 0 has shaders, so a program is bound while it is open.
  ASSERT_NE(D().GetProgram(), nullptr);
  ASSERT_EQ(effect->EndPass(), Result::Ok);
  ASSERT_EQ(effect->BeginPass(1), Result::Ok);
  // Only checks that pass 0's None does not remain in effect in pass 1.
  EXPECT_EQ(D().GetRenderState(RenderState::CullMode), cull::CCW);
  ASSERT_EQ(effect->EndPass(), Result::Ok);
  ASSERT_EQ(effect->End(), Result::Ok);

  // After End, each of the four values set before Begin is back, and no program stays bound.
  EXPECT_EQ(D().GetRenderState(RenderState::CullMode), cull::CCW);
  EXPECT_EQ(D().GetRenderState(RenderState::SrcBlend), blend::One);
  EXPECT_EQ(D().GetSamplerState(0, SamplerState::AddressU), address::Wrap);
  EXPECT_EQ(D().GetSamplerState(1, SamplerState::MinFilter), filter::Point);
  EXPECT_EQ(D().GetProgram(), nullptr);

  // Without saving, the last pass's states stay.
  ASSERT_EQ(effect->Begin(passes, effect_begin::DoNotSaveState), Result::Ok);
  ASSERT_EQ(effect->BeginPass(0), Result::Ok);
  ASSERT_EQ(effect->EndPass(), Result::Ok);
  ASSERT_EQ(effect->End(), Result::Ok);
  // None is pass 0's cull mode. It stays because DoNotSaveState skipped the restore, and so does
  // pass 0's program.
  EXPECT_EQ(D().GetRenderState(RenderState::CullMode), cull::None);
  EXPECT_NE(D().GetProgram(), nullptr);
}

TEST_F(EffectRuntime, CallsOutOfOrderAreRefused) {
  auto effect = Load("params.fx");
  ASSERT_TRUE(effect);
  std::uint32_t passes = 0;
  // Before Begin, pass and commit calls and End are refused, and so is an unknown technique name.
  EXPECT_EQ(effect->BeginPass(0), Result::InvalidCall);
  EXPECT_EQ(effect->CommitChanges(), Result::InvalidCall);
  EXPECT_EQ(effect->End(), Result::InvalidCall);
  EXPECT_EQ(effect->SetTechnique("NoSuch"), Result::InvalidCall);
  ASSERT_EQ(effect->Begin(passes), Result::Ok);
  // Begin does not nest, and switching technique is refused while one is running, even to a name
  // that exists.
  EXPECT_EQ(effect->Begin(passes), Result::InvalidCall);
  EXPECT_EQ(effect->SetTechnique("FixedFunction"), Result::InvalidCall);
  // The running technique has two passes, so index 2 is out of range.
  EXPECT_EQ(effect->BeginPass(2), Result::InvalidCall);
  ASSERT_EQ(effect->BeginPass(0), Result::Ok);
  // A second pass cannot open while pass 0 is still open.
  EXPECT_EQ(effect->BeginPass(1), Result::InvalidCall);
  EXPECT_EQ(effect->End(), Result::Ok);  // ends the open pass too

  // Lost: Begin waits for the reset.
  effect->OnLostDevice();
  // Between OnLostDevice and OnResetDevice the effect refuses Begin.
  EXPECT_EQ(effect->Begin(passes), Result::InvalidCall);
  effect->OnResetDevice();
  EXPECT_EQ(effect->Begin(passes), Result::Ok);
  EXPECT_EQ(effect->End(), Result::Ok);
}

TEST_F(EffectRuntime, TechniquesAndPassesByNameAndIndex) {
  auto effect = Load("params.fx");
  ASSERT_TRUE(effect);
  EXPECT_EQ(effect->GetTechniqueCount(), 2u);
  // Handles are technique indices: FixedFunction is the second technique.
  EXPECT_EQ(effect->GetTechniqueByName("FixedFunction"), EffectHandle::FromIndex(1));
  // Name lookup is case-sensitive; "Standard" exists but "standard" does not.
  EXPECT_FALSE(effect->GetTechniqueByName("standard"));
  EXPECT_EQ(effect->GetPassByName("Standard", "P0"), EffectHandle::FromIndex(0));
  // A pass index past the technique's two passes gives an empty handle.
  EXPECT_FALSE(effect->GetPass("Standard", 2));
  // The first technique is current until SetTechnique changes it.
  EXPECT_EQ(effect->GetCurrentTechnique(), EffectHandle::FromIndex(0));
  ASSERT_EQ(effect->SetTechnique(effect->GetTechnique(1)), Result::Ok);
  std::uint32_t passes = 0;
  ASSERT_EQ(effect->Begin(passes), Result::Ok);
  EXPECT_EQ(passes, 1u);
  ASSERT_EQ(effect->BeginPass(0), Result::Ok);
  EXPECT_EQ(D().GetProgram(), nullptr);  // a pass without shaders draws fixed-function
  // The fixed-function pass's own ZEnable value reaches the device.
  EXPECT_EQ(D().GetRenderState(RenderState::ZEnable), 2u);
  EXPECT_EQ(effect->End(), Result::Ok);
}

TEST_F(EffectRuntime, TexturesFollowTheirParametersToTheStages) {
  auto effect = Load("params.fx");
  ASSERT_TRUE(effect);
  std::unique_ptr<Texture> a, b;
  std::unique_ptr<CubeTexture> cube;
  ASSERT_EQ(Texture::Create(D(), 4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, a), Result::Ok);
  ASSERT_EQ(Texture::Create(D(), 4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, b), Result::Ok);
  ASSERT_EQ(CubeTexture::Create(D(), 4, 1, 0, Format::A8R8G8B8, Pool::Managed, cube), Result::Ok);
  // DiffuseMap takes only a 2D texture and EnvMap only a cube, so a texture of the wrong kind is
  // refused.
  EXPECT_EQ(effect->SetTexture("DiffuseMap", cube.get()), Result::InvalidCall);  // wrong kind
  EXPECT_EQ(effect->SetTexture("EnvMap", a.get()), Result::InvalidCall);
  ASSERT_EQ(effect->SetTexture("DiffuseMap", a.get()), Result::Ok);
  ASSERT_EQ(effect->SetTexture("EnvMap", cube.get()), Result::Ok);

  std::uint32_t passes = 0;
  ASSERT_EQ(effect->Begin(passes), Result::Ok);
  ASSERT_EQ(effect->BeginPass(0), Result::Ok);
  // In pass 0, params.fx samples DiffuseMap at stage 0 and EnvMap at stage 3.
  EXPECT_EQ(D().GetTexture(0), a.get());
  EXPECT_EQ(D().GetTexture(3), cube.get());
  ASSERT_EQ(effect->SetTexture("DiffuseMap", b.get()), Result::Ok);
  EXPECT_EQ(D().GetTexture(0), a.get());  // not before the commit
  ASSERT_EQ(effect->CommitChanges(), Result::Ok);
  EXPECT_EQ(D().GetTexture(0), b.get());
  ASSERT_EQ(effect->EndPass(), Result::Ok);
  // Pass 1 binds EnvMap at stage 1 instead.
  ASSERT_EQ(effect->BeginPass(1), Result::Ok);
  EXPECT_EQ(D().GetTexture(1), cube.get());
  ASSERT_EQ(effect->End(), Result::Ok);
  // Stages are unbound before the textures go out of scope, so the device keeps no stage pointing
  // at a destroyed texture.
  D().SetTexture(0, nullptr);
  D().SetTexture(1, nullptr);
  D().SetTexture(3, nullptr);
}

// An effect holds its textures by address: one destroyed while set (a level's textures freed
// between frames) must leave the parameter empty, not a dangling pointer bound at the next pass.
TEST_F(EffectRuntime, ADestroyedTextureLeavesItsParameters) {
  auto effect = Load("params.fx");
  ASSERT_TRUE(effect);
  std::unique_ptr<Texture> a;
  ASSERT_EQ(Texture::Create(D(), 4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, a), Result::Ok);
  ASSERT_EQ(effect->SetTexture("DiffuseMap", a.get()), Result::Ok);
  // The texture is destroyed while DiffuseMap still refers to it.
  a.reset();
  BaseTexture* held = nullptr;
  // The lookup still succeeds, but the parameter now reads as empty.
  ASSERT_EQ(effect->GetTexture("DiffuseMap", held), Result::Ok);
  EXPECT_EQ(held, nullptr);
  std::uint32_t passes = 0;
  ASSERT_EQ(effect->Begin(passes), Result::Ok);
  ASSERT_EQ(effect->BeginPass(0), Result::Ok);
  // The pass then binds nothing at stage 0.
  EXPECT_EQ(D().GetTexture(0), nullptr);
  ASSERT_EQ(effect->End(), Result::Ok);
}

TEST_F(EffectRuntime, TexturedQuadTakesColourTextureAndMatrix) {
  auto effect = Load("quad.fx");
  ASSERT_TRUE(effect);
  auto checker = Checker();
  ASSERT_TRUE(checker);
  ASSERT_EQ(D().BeginScene(), Result::Ok);
  Clear(0xFF000000);
  ASSERT_EQ(effect->SetTexture("TexDiffuse", checker.get()), Result::Ok);
  const float half[4] = {0.5f, 1.0f, 1.0f, 1.0f};  // halves red
  // The colour parameter is found by its semantic rather than by its name.
  ASSERT_EQ(effect->SetVector(effect->GetParameterBySemantic("COLOR"), half), Result::Ok);
  std::uint32_t passes = 0;
  ASSERT_EQ(effect->Begin(passes), Result::Ok);
  ASSERT_EQ(effect->BeginPass(0), Result::Ok);
  // Full-screen quad: v = 0 at the top puts the checker's red texel at the top-left.
  DrawQuad();
  ASSERT_EQ(effect->EndPass(), Result::Ok);
  ASSERT_EQ(effect->End(), Result::Ok);
  ASSERT_EQ(D().EndScene(), Result::Ok);

  auto pixels = BackBufferPixels();
  // Half of 0xFF is 127.5, so 0x80 within a distance of 1 accepts either rounding.
  EXPECT_LE(gpu_test::ColorDistance(Pixel(pixels, 8, 8), 0xFF800000), 1);  // red, halved
  EXPECT_LE(gpu_test::ColorDistance(Pixel(pixels, kWidth - 8, 8), 0xFF00FF00), 1);
  EXPECT_LE(gpu_test::ColorDistance(Pixel(pixels, 8, kHeight - 8), 0xFF0000FF), 1);
  // The white texel times (0.5, 1, 1, 1) keeps full green and blue and halves red: 0xFF80FFFF.
  EXPECT_LE(gpu_test::ColorDistance(Pixel(pixels, kWidth - 8, kHeight - 8), 0xFF80FFFF), 1);

  // A row-major translation by one unit in x moves a left-half quad onto the right half.
  float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
  ASSERT_EQ(effect->SetMatrix("g_WVP", translate), Result::Ok);
  const float white[4] = {1, 1, 1, 1};
  // White colour leaves the checker colours unscaled for the second draw.
  ASSERT_EQ(effect->SetVector("g_Colour", white), Result::Ok);
  ASSERT_EQ(D().BeginScene(), Result::Ok);
  Clear(0xFF000000);
  ASSERT_EQ(effect->Begin(passes), Result::Ok);
  ASSERT_EQ(effect->BeginPass(0), Result::Ok);
  DrawQuad(-1, 1, 0, -1);
  ASSERT_EQ(effect->End(), Result::Ok);
  ASSERT_EQ(D().EndScene(), Result::Ok);
  pixels = BackBufferPixels();
  // The left half is never drawn and keeps the exact clear colour.
  EXPECT_EQ(Pixel(pixels, 8, 8), 0xFF000000u);
  // Just right of the centre line at the top is the moved quad's top-left corner, which is red.
  EXPECT_LE(gpu_test::ColorDistance(Pixel(pixels, kWidth / 2 + 4, 4), 0xFFFF0000), 1);
  EXPECT_LE(gpu_test::ColorDistance(Pixel(pixels, kWidth - 4, kHeight - 4), 0xFFFFFFFF), 1);
}

TEST_F(EffectRuntime, VariantSelectorChangesTheColour) {
  auto effect = Load("quad.fx");
  ASSERT_TRUE(effect);
  ASSERT_EQ(effect->SetTechnique("Variants"), Result::Ok);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  ASSERT_EQ(effect->SetVector("g_Colour", grey), Result::Ok);
  // Indexed by PS_Index. Variant 3 outputs g_Colour, so grey 0.5 reads back as 0x80 in each
  // channel.
  const std::uint32_t expected[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080};
  std::uint32_t passes = 0;
  ASSERT_EQ(D().BeginScene(), Result::Ok);
  ASSERT_EQ(effect->Begin(passes), Result::Ok);
  ASSERT_EQ(effect->BeginPass(0), Result::Ok);
  // Counting down makes every commit change the selector, the first one from the starting 0 to 3.
  for (int variant = 3; variant >= 0; --variant) {
    SCOPED_TRACE(variant);
    Clear(0xFF000000);
    effect->SetInt("PS_Index", variant);
    ASSERT_EQ(effect->CommitChanges(), Result::Ok);
    DrawQuad();
    // Read back after each draw, inside the scene, before the next Clear overwrites it.
    const auto pixels = BackBufferPixels();
    EXPECT_LE(gpu_test::ColorDistance(Pixel(pixels, kWidth / 2, kHeight / 2), expected[variant]),
              1);
  }
  ASSERT_EQ(effect->End(), Result::Ok);
  ASSERT_EQ(D().EndScene(), Result::Ok);
}

TEST_F(EffectRuntime, DrawsTheSameAfterDeviceLossAndReset) {
  auto effect = Load("quad.fx");
  ASSERT_TRUE(effect);
  ASSERT_EQ(effect->SetTechnique("Variants"), Result::Ok);
  // Through variant 3, teal (0, 0.5, 0.5) reads back as 0xFF008080.
  const float teal[4] = {0.0f, 0.5f, 0.5f, 1.0f};
  ASSERT_EQ(effect->SetVector("g_Colour", teal), Result::Ok);
  ASSERT_EQ(effect->SetInt("PS_Index", 3), Result::Ok);
  const auto drawFrame = [&] {
    std::uint32_t passes = 0;
    EXPECT_EQ(D().BeginScene(), Result::Ok);
    Clear(0xFF000000);
    EXPECT_EQ(effect->Begin(passes), Result::Ok);
    EXPECT_EQ(effect->BeginPass(0), Result::Ok);
    DrawQuad();
    EXPECT_EQ(effect->End(), Result::Ok);
    EXPECT_EQ(D().EndScene(), Result::Ok);
    const auto pixels = BackBufferPixels();
    return Pixel(pixels, kWidth / 2, kHeight / 2);
  };
  EXPECT_LE(gpu_test::ColorDistance(drawFrame(), 0xFF008080), 1);
  // Recorded so the count after the reset can be compared with it.
  const std::size_t programs = effect->ProgramCount();

  D().ForceDeviceLost();
  effect->OnLostDevice();
  std::uint32_t passes = 0;
  EXPECT_EQ(effect->Begin(passes), Result::InvalidCall);
  // The device first reports DeviceLost, and on the next call DeviceNotReset, which is when Reset
  // may be called.
  EXPECT_EQ(D().TestCooperativeLevel(), Result::DeviceLost);
  ASSERT_EQ(D().TestCooperativeLevel(), Result::DeviceNotReset);
  // Reset reuses the parameters the device was created with.
  ASSERT_EQ(D().Reset(m_Params), Result::Ok);
  effect->OnResetDevice();
  EXPECT_LE(gpu_test::ColorDistance(drawFrame(), 0xFF008080), 1);
  EXPECT_EQ(effect->ProgramCount(), programs);  // GL programs outlive the reset
}

TEST_F(EffectRuntime, CompileErrorsNameThePassAndTheFileLine) {
  const std::string text =
      "float4 c;\n"
      "vertex V { layout(location = ATTR_POSITION) in vec4 P;\n"
      "  void main() { gl_Position = P; } }\n"
      "fragment F {\n"
      "  out vec4 o;\n"
      "  void main() { o = c * undeclared; }\n"  // line 6
      "}\n"
      "technique T { pass Broken { VertexShader = V; PixelShader = F; } }\n";
  std::string errors;
  EXPECT_FALSE(Effect::Create(D(), text, errors));
  // The message names the technique and pass, the shader, and the bad identifier.
  EXPECT_NE(errors.find("technique T, pass Broken"), std::string::npos) << errors;
  EXPECT_NE(errors.find("fragment F"), std::string::npos) << errors;
  EXPECT_NE(errors.find("undeclared"), std::string::npos) << errors;
  EXPECT_TRUE(errors.find("0:6(") != std::string::npos || errors.find("(6)") != std::string::npos)
      << errors;

  // T0 is sampled, but no state in the pass assigns it to a stage.
  const std::string unbound =
      "texture T0;\n"
      "vertex V { layout(location = ATTR_POSITION) in vec4 P; void main() { gl_Position = P; } }\n"
      "fragment F { out vec4 o; void main() { o = texture(T0, vec2(0.5)); } }\n"
      "technique T { pass { VertexShader = V; PixelShader = F; } }\n";
  EXPECT_FALSE(Effect::Create(D(), unbound, errors));
  EXPECT_NE(errors.find("samples 'T0' but the pass binds it to no stage"), std::string::npos)
      << errors;

  // A parameter name GLSL reserves fails at its own line.
  const std::string reserved =
      "float ok;\n"
      "float input;\n"
      "vertex V { layout(location = ATTR_POSITION) in vec4 P; void main() { gl_Position = P; } }\n"
      "fragment F { out vec4 o; void main() { o = vec4(ok); } }\n"
      "technique T { pass { VertexShader = V; PixelShader = F; } }\n";
  EXPECT_FALSE(Effect::Create(D(), reserved, errors));
  EXPECT_TRUE(errors.find("0:2(") != std::string::npos || errors.find("(2)") != std::string::npos)
      << errors;

  EXPECT_FALSE(Effect::Create(D(), "technique {", errors));
  // rfind from position 0 is a starts-with test: the parse error must begin with its position.
  EXPECT_EQ(errors.rfind("line 1, column 11", 0), 0u) << errors;
  EXPECT_FALSE(Effect::CreateFromFile(D(), EffectPath("no-such-file.fx"), errors));
  // A missing file fails with a "cannot open" message.
  EXPECT_NE(errors.find("cannot open"), std::string::npos);
}

TEST_F(EffectRuntime, LazyVariantThatFailsToCompileFailsItsPass) {
  // F has two variants selected by VARIANT; only variant 1 fails to compile.
  const std::string text =
      "int PS_Index = 0;\n"
      "vertex V { layout(location = ATTR_POSITION) in vec4 P; void main() { gl_Position = P; } }\n"
      "fragment F[2] { out vec4 o; void main() {\n"
      "#if VARIANT == 1\n"
      "  o = broken;\n"
      "#else\n"
      "  o = vec4(1.0);\n"
      "#endif\n"
      "} }\n"
      "technique T { pass { VertexShader = V; PixelShader = F[PS_Index]; } }\n";
  std::string errors;
  // Creation succeeds because the pass starts at PS_Index = 0, whose variant compiles.
  auto effect = Effect::Create(D(), text, errors);
  ASSERT_TRUE(effect) << errors;
  // Validation compiles every variant and names the failing one, F[1].
  EXPECT_EQ(effect->ValidateTechnique("T", errors), Result::Fail);
  EXPECT_NE(errors.find("fragment F[1]"), std::string::npos) << errors;
  std::uint32_t passes = 0;
  ASSERT_EQ(effect->Begin(passes), Result::Ok);
  ASSERT_EQ(effect->BeginPass(0), Result::Ok);
  effect->SetInt("PS_Index", 1);
  // The broken variant is compiled at commit, and its compiler log is kept in LastErrors.
  EXPECT_EQ(effect->CommitChanges(), Result::Fail);
  EXPECT_NE(effect->LastErrors().find("broken"), std::string::npos);
  EXPECT_EQ(effect->CommitChanges(), Result::Fail);  // no recompilation, the same answer
  effect->SetInt("PS_Index", 0);
  // Switching back to a good variant works again, so the pass stays usable.
  EXPECT_EQ(effect->CommitChanges(), Result::Ok);
  EXPECT_EQ(effect->End(), Result::Ok);
}

}  // namespace
}  // namespace gpu
