// Fixed-function emulation: lighting, texture stages, cube coordinates; programs with four
// targets; vertex declarations over two streams.
#include <cmath>
#include <cstring>

#include "platform/gpu/Buffer.h"
#include "platform/gpu/Program.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/VertexFormat.h"
#include "tests/gpu/gpu_support.h"

namespace gpu_test {
namespace {

using gpu::RenderState;
using gpu::Result;
using gpu::TextureStageState;

// ArgbTarget gives a kWidth × kHeight A8R8G8B8 target so that tests can read the alpha the stages
// write. Callers keep the surface alive while it is bound.
class FixedFunctionTest : public GpuTest {
 protected:
  std::unique_ptr<gpu::Surface> ArgbTarget() {
    std::unique_ptr<gpu::Surface> T;
    EXPECT_EQ(gpu::Surface::CreateRenderTarget(D(), kWidth, kHeight, gpu::Format::A8R8G8B8, 0, 0,
                                               false, T),
              Result::Ok);
    return T;
  }
};

// Builds a unit sphere with (Rings + 1) × (Segments + 1) vertices whose normals equal their
// positions. Sphere(16, 32) gives 561 vertices and 3072 indices (1024 triangles). Its highest
// index, 560, fits in 16 bits.
struct Sphere {
  struct Vertex {
    float X, Y, Z, NX, NY, NZ;
  };
  std::vector<Vertex> Vertices;
  std::vector<std::uint16_t> Indices;
  Sphere(int Rings, int Segments) {
    for (int R = 0; R <= Rings; ++R) {
      const float Theta = 3.14159265f * static_cast<float>(R) / static_cast<float>(Rings);
      // S runs to Segments inclusive, so the last column repeats the first column's positions.
      // This lets each ring's quads close without wrapping indices.
      for (int S = 0; S <= Segments; ++S) {
        const float Phi = 6.2831853f * static_cast<float>(S) / static_cast<float>(Segments);
        const float X = std::sin(Theta) * std::cos(Phi), Y = std::cos(Theta),
                    Z = std::sin(Theta) * std::sin(Phi);
        Vertices.push_back({X, Y, Z, X, Y, Z});
      }
    }
    for (int R = 0; R < Rings; ++R) {
      for (int S = 0; S < Segments; ++S) {
        // A is the vertex at (R, S) and B the one directly below it in ring R + 1. The quad
        // between them splits into triangles (A, B, A+1) and (A+1, B, B+1).
        const auto A = static_cast<std::uint16_t>(R * (Segments + 1) + S);
        const auto B = static_cast<std::uint16_t>(A + Segments + 1);
        for (std::uint16_t I :
             {A, B, static_cast<std::uint16_t>(A + 1), static_cast<std::uint16_t>(A + 1), B,
              static_cast<std::uint16_t>(B + 1)}) {
          Indices.push_back(I);
        }
      }
    }
  }
};

// Lit sphere seen along +z with an orthographic projection (depth 0.25 … 0.75).
std::vector<std::uint32_t> DrawLitSphere(gpu::Device& D, const gpu::Light& L,
                                         const gpu::Material& M) {
  const Sphere S(16, 32);
  std::unique_ptr<gpu::VertexBuffer> VB;
  std::unique_ptr<gpu::IndexBuffer> IB;
  const auto VBytes = static_cast<std::uint32_t>(S.Vertices.size() * sizeof(Sphere::Vertex));
  // Two bytes per index, matching Index16.
  const auto IBytes = static_cast<std::uint32_t>(S.Indices.size() * 2);
  EXPECT_EQ(gpu::VertexBuffer::Create(D, VBytes, 0, 0x012, gpu::Pool::Managed, VB), Result::Ok);
  EXPECT_EQ(gpu::IndexBuffer::Create(D, IBytes, 0, gpu::Format::Index16, gpu::Pool::Managed, IB),
            Result::Ok);
  void* Data;
  VB->Lock(0, 0, &Data, 0);
  std::memcpy(Data, S.Vertices.data(), VBytes);
  VB->Unlock();
  IB->Lock(0, 0, &Data, 0);
  std::memcpy(Data, S.Indices.data(), IBytes);
  IB->Unlock();
  // Only some entries are written. y is scaled by 1/1.1 (≈0.91), so the radius-1 sphere stays
  // inside the view. x gets 0.75 of that scale. z is mapped as z * 0.25 + 0.5, taking -1..1 to the
  // 0.25..0.75 depths noted above.
  gpu::Matrix Proj;
  Proj.M[0][0] = 0.75f / 1.1f;
  Proj.M[1][1] = 1.0f / 1.1f;
  Proj.M[2][2] = 0.25f;
  Proj.M[3][2] = 0.5f;
  D.SetTransform(gpu::TransformType::Projection, Proj);
  D.Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, 0xFF000000u, 1.0f, 0);
  D.SetRenderState(RenderState::ZEnable, 1);
  // Culling is off so that the order of the sphere's indices does not matter.
  D.SetRenderState(RenderState::CullMode, gpu::cull::None);
  D.SetRenderState(RenderState::Lighting, 1);
  D.SetMaterial(M);
  D.SetLight(0, L);
  D.LightEnable(0, true);
  D.SetFVF(0x012);
  D.SetStreamSource(0, VB.get(), 0, sizeof(Sphere::Vertex));
  D.SetIndices(IB.get());
  EXPECT_EQ(D.DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList, 0, 0,
                                   static_cast<std::uint32_t>(S.Vertices.size()), 0,
                                   static_cast<std::uint32_t>(S.Indices.size() / 3)),
            Result::Ok);
  // Returns the back buffer's pixels after the single indexed draw.
  return ReadPixels(D, *D.GetBackBuffer());
}

// Only the diffuse reflectance is set; the other material members keep their defaults.
gpu::Material WhiteDiffuse() {
  gpu::Material M;
  M.Diffuse = {1, 1, 1, 1};
  return M;
}

// An unweighted sum of R, G and B, from 0 to 765. For example, 3u * 140 means an average of 140
// per channel.
std::uint32_t Luma(std::uint32_t C) { return (C >> 16 & 0xFF) + (C >> 8 & 0xFF) + (C & 0xFF); }

// With light travelling towards +x, normals near (-1, 0, 0) at the left (17, 24) face it fully.
// Normals at the right (47, 24) face away and get nothing. The centre's normal points at the
// viewer and gets less than the left.
TEST_F(FixedFunctionTest, DirectionalLightBrightensTheFacingSide) {
  gpu::Light L;
  L.Type = gpu::LightType::Directional;
  L.Diffuse = {1, 1, 1, 1};
  L.Direction = {1, 0, 0};  // shines towards +x: the left side faces it
  const auto P = DrawLitSphere(D(), L, WhiteDiffuse());
  const std::uint32_t Left = Pixel(P, 17, 24), Centre = Pixel(P, 32, 24), Right = Pixel(P, 47, 24);
  EXPECT_GT(Luma(Left), 3u * 140);
  EXPECT_LT(Luma(Right), 3u * 10);
  EXPECT_GT(Luma(Left), Luma(Centre));
  EXPECT_EQ(Luma(Pixel(P, 1, 1)), 0u);  // background untouched
}

// The light sits 2 units from the sphere's left point (-1, 0, 0). Range 10 reaches that point and
// range 1 does not, so the same pixel goes from lit to black. The Attenuation0 of 1 keeps the
// intensity constant inside the range.
TEST_F(FixedFunctionTest, PointLightReachesOnlyWithinItsRange) {
  gpu::Light L;
  L.Type = gpu::LightType::Point;
  L.Diffuse = {1, 1, 1, 1};
  L.Position = {-3, 0, 0};
  L.Attenuation0 = 1.0f;
  L.Range = 10.0f;
  EXPECT_GT(Luma(Pixel(DrawLitSphere(D(), L, WhiteDiffuse()), 17, 24)), 3u * 100);
  L.Range = 1.0f;
  EXPECT_EQ(Luma(Pixel(DrawLitSphere(D(), L, WhiteDiffuse()), 17, 24)), 0u);
}

// The right side gets no diffuse light. Ambient 0x40 per channel times material ambient 1 gives
// 0x404040. Emissive blue of 0.5 adds about 0x80, for an expected 0x4040C0.
TEST_F(FixedFunctionTest, AmbientAndEmissiveLightTheUnlitSide) {
  gpu::Light L;
  L.Type = gpu::LightType::Directional;
  L.Direction = {1, 0, 0};
  L.Diffuse = {1, 1, 1, 1};
  D().SetRenderState(RenderState::Ambient, 0xFF404040u);
  gpu::Material M = WhiteDiffuse();
  M.Ambient = {1, 1, 1, 1};
  M.Emissive = {0, 0, 0.5f, 0};
  const auto P = DrawLitSphere(D(), L, M);
  EXPECT_LE(ColorDistance(Pixel(P, 47, 24) & 0xFFFFFF, 0x4040C0u), 2);
}

// Expect takes, for one channel, the texture, diffuse and texture-factor values, plus the texture
// alpha and diffuse alpha, all in 0..1.
struct StageCase {
  const char* Name;
  std::uint32_t Op, Arg1, Arg2;
  float (*Expect)(float T, float D, float F, float TA, float DA);
};

TEST_F(FixedFunctionTest, StageOperationsCombineTheirArguments) {
  using namespace gpu::texture_arg;
  using namespace gpu::texture_op;
  const StageCase Cases[] = {
      {"select texture", SelectArg1, Texture, Diffuse,
       [](float T, float, float, float, float) { return T; }},
      {"select diffuse", SelectArg2, Texture, Diffuse,
       [](float, float D, float, float, float) { return D; }},
      {"modulate", Modulate, Texture, Diffuse,
       [](float T, float D, float, float, float) { return T * D; }},
      {"modulate 2x", Modulate2x, Texture, Diffuse,
       [](float T, float D, float, float, float) { return std::min(2 * T * D, 1.0f); }},
      {"modulate 4x", Modulate4x, Texture, Diffuse,
       [](float T, float D, float, float, float) { return std::min(4 * T * D, 1.0f); }},
      {"add", Add, Texture, Diffuse,
       [](float T, float D, float, float, float) { return std::min(T + D, 1.0f); }},
      {"add signed", AddSigned, Texture, Diffuse,
       [](float T, float D, float, float, float) { return std::clamp(T + D - 0.5f, 0.0f, 1.0f); }},
      {"subtract", Subtract, Texture, Diffuse,
       [](float T, float D, float, float, float) { return std::max(T - D, 0.0f); }},
      {"blend texture alpha", BlendTextureAlpha, TFactor, Diffuse,
       [](float, float D, float F, float TA, float) { return F * TA + D * (1 - TA); }},
      {"blend diffuse alpha", BlendDiffuseAlpha, Texture, TFactor,
       [](float T, float, float F, float, float DA) { return T * DA + F * (1 - DA); }},
      {"complement", Modulate, Texture | Complement, Diffuse,
       [](float T, float D, float, float, float) { return (1 - T) * D; }},
      {"alpha replicate", SelectArg1, Diffuse | AlphaReplicate, Texture,
       [](float, float, float, float, float DA) { return DA; }},
  };
  const std::uint32_t TexColor = 0x80C04020u, Diffuse = 0xC0406080u, Factor = 0x40204060u;
  auto Tex = SolidTexture(D(), TexColor);
  auto Target = ArgbTarget();
  // Drawing into the ARGB target keeps the combined alpha, which the shift 24 check reads back.
  D().SetRenderTarget(0, Target.get());
  D().SetTexture(0, Tex.get());
  D().SetRenderState(RenderState::TextureFactor, Factor);
  auto Ch = [](std::uint32_t C, int Shift) {
    return static_cast<float>((C >> Shift) & 0xFF) / 255.0f;
  };
  for (const StageCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    D().SetTextureStageState(0, TextureStageState::ColorOp, C.Op);
    D().SetTextureStageState(0, TextureStageState::ColorArg1, C.Arg1);
    D().SetTextureStageState(0, TextureStageState::ColorArg2, C.Arg2);
    D().SetTextureStageState(0, TextureStageState::AlphaOp, C.Op);
    D().SetTextureStageState(0, TextureStageState::AlphaArg1, C.Arg1);
    D().SetTextureStageState(0, TextureStageState::AlphaArg2, C.Arg2);
    DrawRect(0, 0, 4, 4, Diffuse);
    const std::uint32_t Got = ReadPixels(D(), *Target)[0];
    for (int Shift : {0, 8, 16, 24}) {
      const float Want = C.Expect(Ch(TexColor, Shift), Ch(Diffuse, Shift), Ch(Factor, Shift),
                                  Ch(TexColor, 24), Ch(Diffuse, 24));
      // The tolerance of 2.5 allows for the rounding of several chained 8-bit products.
      EXPECT_NEAR(static_cast<float>((Got >> Shift) & 0xFF), Want * 255.0f, 2.5f)
          << "shift " << Shift;
    }
  }
}

// Stage 0 passes the texture's 0x402010 on. Stage 1 adds the factor 0x102030 to it, giving
// 0x504040 with no channel clamped.
TEST_F(FixedFunctionTest, SecondStageWorksOnTheFirstStagesResult) {
  auto Tex = SolidTexture(D(), 0xFF402010u);
  D().SetTexture(0, Tex.get());
  D().SetTextureStageState(0, TextureStageState::ColorOp, gpu::texture_op::SelectArg1);
  D().SetTextureStageState(1, TextureStageState::ColorOp, gpu::texture_op::Add);
  D().SetTextureStageState(1, TextureStageState::ColorArg1, gpu::texture_arg::Current);
  D().SetTextureStageState(1, TextureStageState::ColorArg2, gpu::texture_arg::TFactor);
  D().SetRenderState(RenderState::TextureFactor, 0xFF102030u);
  DrawRect(0, 0, 4, 4, 0xFFFFFFFFu);
  EXPECT_LE(ColorDistance(BackBufferPixels()[0] & 0xFFFFFF, 0x504040u), 1);
  // Disabling stage 1 ends the cascade there.
  D().SetTextureStageState(1, TextureStageState::ColorOp, gpu::texture_op::Disable);
  DrawRect(0, 0, 4, 4, 0xFFFFFFFFu);
  EXPECT_LE(ColorDistance(BackBufferPixels()[0] & 0xFFFFFF, 0x402010u), 1);
}

TEST_F(FixedFunctionTest, CubeTextureSampledWithThreeComponentCoordinates) {
  std::unique_ptr<gpu::CubeTexture> Cube;
  ASSERT_EQ(gpu::CubeTexture::Create(D(), 4, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed, Cube),
            Result::Ok);
  // Colours are in face order. The test expects face F to be the one that Dirs[F] points at: +x,
  // -x, +y, -y, +z, -z.
  const std::uint32_t FaceColors[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                       0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
  for (int F = 0; F < 6; ++F) {
    gpu::LockedRect Lock;
    ASSERT_EQ(Cube->LockRect(static_cast<gpu::CubeFace>(F), 0, Lock, nullptr, 0), Result::Ok);
    for (int Y = 0; Y < 4; ++Y) {
      // Rows are addressed through Pitch because a locked row may be longer than 4 texels.
      auto* Row =
          reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(Lock.Bits) + Y * Lock.Pitch);
      for (int X = 0; X < 4; ++X) Row[X] = FaceColors[F];
    }
    Cube->UnlockRect(static_cast<gpu::CubeFace>(F), 0);
  }
  struct V {
    float X, Y, Z, Rhw, U, W, S;
  };
  // TexCoordSize3(0) makes coordinate set 0 carry three floats, matching U, W, S in V.
  const std::uint32_t Fvf = gpu::fvf::XyzRhw | gpu::fvf::Tex1 | gpu::fvf::TexCoordSize3(0);
  D().SetTexture(0, Cube.get());
  D().SetFVF(Fvf);
  const float Dirs[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int F = 0; F < 6; ++F) {
    SCOPED_TRACE(F);
    const float* Dir = Dirs[F];
    // Every corner carries the same axis direction, so the whole quad over pixels 0..7 samples one
    // face. Pixel (3, 3) must show that face's colour.
    const V Quad[4] = {{-0.5f, -0.5f, 0, 1, Dir[0], Dir[1], Dir[2]},
                       {7.5f, -0.5f, 0, 1, Dir[0], Dir[1], Dir[2]},
                       {-0.5f, 7.5f, 0, 1, Dir[0], Dir[1], Dir[2]},
                       {7.5f, 7.5f, 0, 1, Dir[0], Dir[1], Dir[2]}};
    ASSERT_EQ(D().DrawPrimitiveUP(gpu::PrimitiveType::TriangleStrip, 2, Quad, sizeof(V)),
              Result::Ok);
    EXPECT_EQ(BackBufferPixels()[3 * kWidth + 3] & 0xFFFFFF, FaceColors[F] & 0xFFFFFF);
  }
}

// Pixel (1, 2) first samples the left, red texel. After a translation of 0.5 in u through the
// texture matrix, the same pixel must show the green texel.
TEST_F(FixedFunctionTest, TextureMatrixTransformsCoordinates) {
  // 2×1 texture: left texel red, right texel green; the matrix shifts u by half a texture.
  std::unique_ptr<gpu::Texture> Tex;
  ASSERT_EQ(gpu::Texture::Create(D(), 2, 1, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed, Tex),
            Result::Ok);
  gpu::LockedRect Lock;
  Tex->LockRect(0, Lock, nullptr, 0);
  const std::uint32_t Texels[2] = {0xFFFF0000u, 0xFF00FF00u};
  std::memcpy(Lock.Bits, Texels, 8);
  Tex->UnlockRect(0);
  D().SetTexture(0, Tex.get());
  D().SetTextureStageState(0, TextureStageState::ColorOp, gpu::texture_op::SelectArg1);
  DrawRect(0, 0, 8, 8, 0xFFFFFFFFu);
  EXPECT_EQ(BackBufferPixels()[2 * kWidth + 1] & 0xFFFFFF, 0xFF0000u);
  gpu::Matrix Shift;
  Shift.M[2][0] = 0.5f;  // a 2D set reads (u, v, 1, 0): the third row translates
  D().SetTransform(gpu::TextureMatrix(0), Shift);
  // Count2 makes stage 0 transform its coordinates by the texture matrix set just above. Without
  // it the matrix would not move the sample.
  D().SetTextureStageState(0, TextureStageState::TextureTransformFlags,
                           gpu::texture_transform::Count2);
  DrawRect(0, 0, 8, 8, 0xFFFFFFFFu);
  EXPECT_EQ(BackBufferPixels()[2 * kWidth + 1] & 0xFFFFFF, 0x00FF00u);
}

// Passes positions through as clip coordinates, so the draws that use it need no transforms.
constexpr const char* kFullScreenVs = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
void main() { gl_Position = vec4(aPosition, 1.0); }
)";

// One fragment program writes a distinct colour to each of four bound targets. Pixel 100 of each
// must hold its output. Destroying the program, and then targets 3..1, must clear the device's
// references to them.
TEST_F(FixedFunctionTest, ProgramWritesFourTargetsAtOnce) {
  constexpr const char* Fs = R"(#version 330 core
uniform vec4 uBase;
layout(location = 0) out vec4 o0;
layout(location = 1) out vec4 o1;
layout(location = 2) out vec4 o2;
layout(location = 3) out vec4 o3;
void main() { o0 = uBase; o1 = vec4(0.0, 1.0, 0.0, 1.0); o2 = vec4(0.0, 0.0, 1.0, 1.0); o3 = vec4(1.0); }
)";
  std::string Errors;
  auto Prog = gpu::Program::Create(D(), kFullScreenVs, Fs, Errors);
  ASSERT_TRUE(Prog) << Errors;
  // A negative location means that the uniform was not found.
  const std::int32_t Base = Prog->UniformLocation("uBase");
  ASSERT_GE(Base, 0);
  const float Red[4] = {1, 0, 0, 1};
  Prog->SetVec4(Base, Red);
  std::unique_ptr<gpu::Surface> Targets[4];
  for (std::uint32_t I = 0; I < 4; ++I) {
    Targets[I] = ArgbTarget();
    ASSERT_EQ(D().SetRenderTarget(I, Targets[I].get()), Result::Ok);
  }
  D().Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, 0, 1.0f, 0);
  D().SetProgram(Prog.get());
  // The triangle (-1, -1), (3, -1), (-1, 3) covers the whole -1..1 clip square, so one triangle
  // fills every target. The stride of 12 bytes is three floats.
  const float Tri[9] = {-1, -1, 0.5f, 3, -1, 0.5f, -1, 3, 0.5f};
  D().SetRenderState(RenderState::CullMode, gpu::cull::None);
  D().SetFVF(gpu::fvf::Xyz);
  ASSERT_EQ(D().DrawPrimitiveUP(gpu::PrimitiveType::TriangleList, 1, Tri, 12), Result::Ok);
  const std::uint32_t Want[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  for (int I = 0; I < 4; ++I) EXPECT_EQ(ReadPixels(D(), *Targets[I])[100], Want[I]) << I;
  Prog.reset();  // the device forgets a program that dies
  EXPECT_EQ(D().GetProgram(), nullptr);
  for (int I = 3; I >= 1; --I) Targets[I].reset();
  EXPECT_EQ(D().GetRenderTarget(3), nullptr);
}

// A fragment shader that does not compile must make Create fail, with the error text naming the
// fragment stage.
TEST_F(FixedFunctionTest, ProgramErrorsComeBackAsText) {
  std::string Errors;
  EXPECT_FALSE(gpu::Program::Create(D(), kFullScreenVs,
                                    "#version 330 core\nvoid main() { nonsense; }\n", Errors));
  EXPECT_NE(Errors.find("fragment"), std::string::npos) << Errors;
}

// Stream 0 supplies pre-transformed positions with a 16-byte stride, and stream 1 supplies colours
// with a 4-byte stride. The quad over pixels 0..9 must show 0x123456 at (5, 5). A declaration with
// Position index 0 listed twice must be refused.
TEST_F(FixedFunctionTest, DeclarationReadsPositionAndColourFromTwoStreams) {
  const gpu::VertexElement Elements[] = {
      {0, 0, gpu::DeclType::Float4, 0, gpu::DeclUsage::PositionT, 0},
      {1, 0, gpu::DeclType::D3DColor, 0, gpu::DeclUsage::Color, 0},
      gpu::DeclEnd()};
  std::unique_ptr<gpu::VertexDeclaration> Decl;
  ASSERT_EQ(gpu::VertexDeclaration::Create(D(), Elements, Decl), Result::Ok);
  const float Pos[4][4] = {
      {-0.5f, -0.5f, 0, 1}, {9.5f, -0.5f, 0, 1}, {-0.5f, 9.5f, 0, 1}, {9.5f, 9.5f, 0, 1}};
  const std::uint32_t Colors[4] = {0xFF123456u, 0xFF123456u, 0xFF123456u, 0xFF123456u};
  std::unique_ptr<gpu::VertexBuffer> PosVB, ColVB;
  gpu::VertexBuffer::Create(D(), sizeof Pos, 0, 0, gpu::Pool::Managed, PosVB);
  gpu::VertexBuffer::Create(D(), sizeof Colors, 0, 0, gpu::Pool::Managed, ColVB);
  void* Data;
  PosVB->Lock(0, 0, &Data, 0);
  std::memcpy(Data, Pos, sizeof Pos);
  PosVB->Unlock();
  ColVB->Lock(0, 0, &Data, 0);
  std::memcpy(Data, Colors, sizeof Colors);
  ColVB->Unlock();
  D().Clear(0, nullptr, gpu::clear_flags::Target, 0xFF000000u, 1.0f, 0);
  D().SetVertexDeclaration(Decl.get());
  D().SetStreamSource(0, PosVB.get(), 0, 16);
  D().SetStreamSource(1, ColVB.get(), 0, 4);
  ASSERT_EQ(D().DrawPrimitive(gpu::PrimitiveType::TriangleStrip, 0, 2), Result::Ok);
  EXPECT_EQ(BackBufferPixels()[5 * kWidth + 5] & 0xFFFFFF, 0x123456u);
  const gpu::VertexElement Duplicate[] = {
      {0, 0, gpu::DeclType::Float3, 0, gpu::DeclUsage::Position, 0},
      {0, 12, gpu::DeclType::Float3, 0, gpu::DeclUsage::Position, 0},
      gpu::DeclEnd()};
  std::unique_ptr<gpu::VertexDeclaration> Bad;
  EXPECT_EQ(gpu::VertexDeclaration::Create(D(), Duplicate, Bad), Result::InvalidCall);
  // Destroying the bound declaration must leave the device with none.
  Decl.reset();
  EXPECT_EQ(D().GetVertexDeclaration(), nullptr);
}

}  // namespace
}  // namespace gpu_test
