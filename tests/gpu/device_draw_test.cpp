// Blending, alpha test, culling, depth bias, fill mode, colour masks, primitive types, indexed
// draws with base vertex and start index, buffer locks and occlusion queries.
#include <cmath>
#include <cstring>

#include "platform/gpu/Buffer.h"
#include "platform/gpu/Query.h"
#include "tests/gpu/gpu_support.h"

namespace gpu_test {
namespace {

using gpu::RenderState;
using gpu::Result;

// Takes the 8-bit channel at the given bit offset of a packed colour. For example,
// Channel(0x60FF2080, 16) is 0xFF and Channel(0x60FF2080, 24) is the alpha, 0x60.
std::uint32_t Channel(std::uint32_t C, int Shift) { return (C >> Shift) & 0xFF; }

// Builds a managed, write-only vertex buffer exactly V.size() * sizeof(T) bytes long and fills it
// with one whole-buffer lock. It uses EXPECT_EQ because gtest's ASSERT macros only work in
// functions that return void.
template <typename T>
std::unique_ptr<gpu::VertexBuffer> MakeVertices(gpu::Device& D, const std::vector<T>& V,
                                                std::uint32_t Fvf) {
  std::unique_ptr<gpu::VertexBuffer> Buffer;
  const auto Bytes = static_cast<std::uint32_t>(V.size() * sizeof(T));
  EXPECT_EQ(gpu::VertexBuffer::Create(D, Bytes, gpu::buffer_usage::WriteOnly, Fvf,
                                      gpu::Pool::Managed, Buffer),
            Result::Ok);
  void* Data = nullptr;
  // Offset 0 with size 0 locks from the start to the end of the buffer.
  // BufferLocksCheckRangesAndKeepContent relies on the same form when it reads bytes 16 and 31
  // after such a lock.
  EXPECT_EQ(Buffer->Lock(0, 0, &Data, 0), Result::Ok);
  std::memcpy(Data, V.data(), Bytes);
  EXPECT_EQ(Buffer->Unlock(), Result::Ok);
  return Buffer;
}

// Screen-space vertex at pixel centre coordinates (no shift).
ScreenVertex At(float X, float Y, std::uint32_t Color = 0xFFFFFFFFu) {
  // Puts the vertex at depth 0 with the given colour, which defaults to opaque white.
  return {X, Y, 0, 1, Color, 0, 0};
}

// Expect gives the wanted channel value in 0..1. Its arguments are the source channel, the source
// alpha, the destination channel and the blend-factor channel, each already divided by 255.
struct BlendCase {
  const char* Name;
  std::uint32_t Src, Dst, Op;
  float (*Expect)(float S, float SA, float D, float F);
};

// Each case clears to Dest, draws Source over it and checks the three colour channels of pixel 0
// against Expect. For "alpha", the red channel is 1 * (96/255) + (64/255) * (1 - 96/255) ≈ 0.533,
// which is about 136 out of 255.
TEST_F(GpuTest, EachBlendModeCombinesSourceAndTarget) {
  const BlendCase Cases[] = {
      {"alpha", gpu::blend::SrcAlpha, gpu::blend::InvSrcAlpha, gpu::blend_op::Add,
       [](float S, float A, float D, float) { return S * A + D * (1 - A); }},
      {"additive", gpu::blend::One, gpu::blend::One, gpu::blend_op::Add,
       [](float S, float, float D, float) { return std::min(S + D, 1.0f); }},
      {"multiply", gpu::blend::Zero, gpu::blend::SrcColor, gpu::blend_op::Add,
       [](float S, float, float D, float) { return S * D; }},
      {"subtract", gpu::blend::One, gpu::blend::One, gpu::blend_op::Subtract,
       [](float S, float, float D, float) { return std::max(S - D, 0.0f); }},
      {"reverse subtract", gpu::blend::One, gpu::blend::One, gpu::blend_op::RevSubtract,
       [](float S, float, float D, float) { return std::max(D - S, 0.0f); }},
      {"min", gpu::blend::One, gpu::blend::One, gpu::blend_op::Min,
       [](float S, float, float D, float) { return std::min(S, D); }},
      {"max", gpu::blend::One, gpu::blend::One, gpu::blend_op::Max,
       [](float S, float, float D, float) { return std::max(S, D); }},
      {"blend factor", gpu::blend::BlendFactor, gpu::blend::InvBlendFactor, gpu::blend_op::Add,
       [](float S, float, float D, float F) { return S * F + D * (1 - F); }},
      {"dest colour", gpu::blend::DestColor, gpu::blend::Zero, gpu::blend_op::Add,
       [](float S, float, float D, float) { return S * D; }},
      {"both source alpha", gpu::blend::BothSrcAlpha, gpu::blend::Zero, gpu::blend_op::Add,
       [](float S, float A, float D, float) { return S * A + D * (1 - A); }},
      {"both inverse source alpha", gpu::blend::BothInvSrcAlpha, gpu::blend::Zero,
       gpu::blend_op::Add, [](float S, float A, float D, float) { return S * (1 - A) + D * A; }},
  };
  // Dest has R 0x40, G 0x80, B 0xC0. Source has A 0x60, R 0xFF, G 0x20, B 0x80. Each channel of
  // Factor is 0x80, about 0.502.
  const std::uint32_t Dest = 0xFF4080C0u, Source = 0x60FF2080u, Factor = 0x80808080u;
  UseVertexAlpha();
  for (const BlendCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Clearing in every case makes each blend read the same Dest rather than the result of the
    // case before.
    D().Clear(0, nullptr, gpu::clear_flags::Target, Dest, 1.0f, 0);
    D().SetRenderState(RenderState::AlphaBlendEnable, 1);
    D().SetRenderState(RenderState::SrcBlend, C.Src);
    D().SetRenderState(RenderState::DestBlend, C.Dst);
    D().SetRenderState(RenderState::BlendOp, C.Op);
    D().SetRenderState(RenderState::BlendFactor, Factor);
    DrawRect(0, 0, 8, 8, Source);
    const std::uint32_t Got = BackBufferPixels()[0];
    // Only the colour channels are compared; alpha (shift 24) is left out here.
    for (int Shift : {0, 8, 16}) {
      // Example for "subtract" on green: max(0x20/255 - 0x80/255, 0) = 0, so the pixel's green
      // must read within 2 of 0. For "additive" on red, min(1 + 0.251, 1) gives 255.
      const float Want = C.Expect(Channel(Source, Shift) / 255.0f, Channel(Source, 24) / 255.0f,
                                  Channel(Dest, Shift) / 255.0f, Channel(Factor, Shift) / 255.0f);
      EXPECT_NEAR(static_cast<float>(Channel(Got, Shift)), Want * 255.0f, 2.0f)
          << "shift " << Shift;
    }
  }
}

// Colour uses One/Zero, so the source colour replaces the target's. Alpha uses Zero/One, so the
// target's 0x40 stays. An A8R8G8B8 target is used so that the alpha is stored and can be read
// back.
TEST_F(GpuTest, SeparateAlphaBlendWritesItsOwnAlpha) {
  std::unique_ptr<gpu::Surface> Target;
  ASSERT_EQ(gpu::Surface::CreateRenderTarget(D(), kWidth, kHeight, gpu::Format::A8R8G8B8, 0, 0,
                                             false, Target),
            Result::Ok);
  D().SetRenderTarget(0, Target.get());
  D().Clear(0, nullptr, gpu::clear_flags::Target, 0x40202020u, 1.0f, 0);
  D().SetRenderState(RenderState::AlphaBlendEnable, 1);
  D().SetRenderState(RenderState::SrcBlend, gpu::blend::One);
  D().SetRenderState(RenderState::DestBlend, gpu::blend::Zero);
  D().SetRenderState(RenderState::SeparateAlphaBlendEnable, 1);
  D().SetRenderState(RenderState::SrcBlendAlpha, gpu::blend::Zero);
  D().SetRenderState(RenderState::DestBlendAlpha, gpu::blend::One);
  DrawRect(0, 0, 4, 4, 0xFFFF0000u);
  const std::uint32_t Got = ReadPixels(D(), *Target)[0];
  EXPECT_EQ(Got, 0x40FF0000u);  // colour replaced, alpha kept
}

// The drawn rect has vertex alpha 0x40. For example, GreaterEqual against 0x80 fails (0x40 <
// 0x80), Less against 0x41 passes, and NotEqual against 0x40 fails.
TEST_F(GpuTest, AlphaTestComparesAgainstTheReference) {
  struct Case {
    std::uint32_t Func, Ref;
    bool Drawn;
  } Cases[] = {
      {gpu::cmp::GreaterEqual, 0x80, false}, {gpu::cmp::GreaterEqual, 0x40, true},
      {gpu::cmp::Greater, 0x40, false},      {gpu::cmp::Less, 0x41, true},
      {gpu::cmp::Equal, 0x40, true},         {gpu::cmp::NotEqual, 0x40, false},
      {gpu::cmp::Never, 0x00, false},        {gpu::cmp::Always, 0xFF, true},
  };
  UseVertexAlpha();
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Func);
    D().Clear(0, nullptr, gpu::clear_flags::Target, 0xFF000000u, 1.0f, 0);
    D().SetRenderState(RenderState::AlphaTestEnable, 1);
    D().SetRenderState(RenderState::AlphaFunc, C.Func);
    D().SetRenderState(RenderState::AlphaRef, C.Ref);
    DrawRect(0, 0, 4, 4, 0x40FFFFFFu);
    // The clear colour is black with alpha 0xFF, so only the RGB bits show whether the white rect
    // passed the alpha test.
    EXPECT_EQ((BackBufferPixels()[0] & 0xFFFFFF) != 0, C.Drawn);
  }
}

// Two triangles on screen: clockwise on the left, counter-clockwise on the right.
void DrawWindingPair(gpu::Device& D) {
  // The left triangle runs right, then down-left on screen, and contains (5, 5). The right
  // triangle runs down, then up-right, and contains (42, 5).
  const ScreenVertex V[6] = {At(2, 2), At(20, 2), At(2, 20), At(40, 2), At(40, 20), At(58, 2)};
  D.SetFVF(kScreenFvf);
  D.DrawPrimitiveUP(gpu::PrimitiveType::TriangleList, 2, V, sizeof(ScreenVertex));
}

// Culling CCW must leave only the left triangle, culling CW only the right one, and None both.
TEST_F(GpuTest, CullModeRemovesTrianglesByScreenWinding) {
  struct Case {
    std::uint32_t Mode;
    bool Cw, Ccw;
  } Cases[] = {
      {gpu::cull::CCW, true, false}, {gpu::cull::CW, false, true}, {gpu::cull::None, true, true}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Mode);
    D().Clear(0, nullptr, gpu::clear_flags::Target, 0xFF000000u, 1.0f, 0);
    D().SetRenderState(RenderState::CullMode, C.Mode);
    DrawWindingPair(D());
    const auto P = BackBufferPixels();
    EXPECT_EQ((Pixel(P, 5, 5) & 0xFFFFFF) != 0, C.Cw);
    EXPECT_EQ((Pixel(P, 42, 5) & 0xFFFFFF) != 0, C.Ccw);
  }
}

// Untransformed vertex: a position in clip space (all transforms are identity in the test that
// uses it) plus a packed diffuse colour.
struct Vertex3 {
  float X, Y, Z;
  std::uint32_t Color;
};
constexpr std::uint32_t kFvf3 = 0x042;  // position, diffuse

// The triangle (-1, 1), (0, 1), (-1, 0) fills the upper-left half of the top-left quarter. Pixel
// (2, 2) must be red and a pixel near the bottom-left must stay black. Its vertices run right,
// then down-left on screen, the same order as the left triangle of DrawWindingPair. It is drawn
// with the cull mode the device already has.
TEST_F(GpuTest, TransformedGeometryKeepsTopAtPositiveYAndClockwiseFront) {
  // With identity transforms clip space is the screen: y = +1 is the top row.
  const Vertex3 V[3] = {
      {-1, 1, 0.5f, 0xFFFF0000u}, {0, 1, 0.5f, 0xFFFF0000u}, {-1, 0, 0.5f, 0xFFFF0000u}};
  D().Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, 0xFF000000u, 1.0f, 0);
  // With lighting off, the vertex colour reaches the pixel unchanged, so the test can compare
  // against exact red.
  D().SetRenderState(RenderState::Lighting, 0);
  D().SetFVF(kFvf3);
  ASSERT_EQ(D().DrawPrimitiveUP(gpu::PrimitiveType::TriangleList, 1, V, sizeof(Vertex3)),
            Result::Ok);
  const auto P = BackBufferPixels();
  EXPECT_EQ(Pixel(P, 2, 2) & 0xFFFFFF, 0xFF0000u);     // top-left corner covered
  EXPECT_EQ(Pixel(P, 2, kHeight - 3) & 0xFFFFFF, 0u);  // bottom-left not
}

// The depth buffer is cleared to 0.5 and the test is Less. A rect at 0.5004 fails. With a bias of
// -0.002 its depth becomes about 0.4984, which is below 0.5, so it passes and writes white.
TEST_F(GpuTest, DepthBiasMovesCoplanarGeometryInFront) {
  D().Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, 0xFF000000u, 0.5f, 0);
  D().SetRenderState(RenderState::ZEnable, 1);
  D().SetRenderState(RenderState::ZFunc, gpu::cmp::Less);
  DrawRect(0, 0, 16, 16, 0xFFFFFFFFu, 0.5004f);  // just behind
  EXPECT_EQ(BackBufferPixels()[0] & 0xFFFFFF, 0u);
  const float Bias = -0.002f;
  // DepthBias is passed as the bit pattern of a float, hence the bit_cast.
  D().SetRenderState(RenderState::DepthBias, std::bit_cast<std::uint32_t>(Bias));
  DrawRect(0, 0, 16, 16, 0xFFFFFFFFu, 0.5004f);
  EXPECT_EQ(BackBufferPixels()[0] & 0xFFFFFF, 0xFFFFFFu);
}

// In wireframe the 10..40 rect must leave (25, 14) black, since that point is off the outline and
// off either diagonal. Its top edge must light at least one of rows 9 to 11 in column 25.
TEST_F(GpuTest, WireframeDrawsEdgesOnly) {
  D().Clear(0, nullptr, gpu::clear_flags::Target, 0xFF000000u, 1.0f, 0);
  D().SetRenderState(RenderState::FillMode, gpu::fill::Wireframe);
  DrawRect(10, 10, 40, 40, 0xFFFFFFFFu);
  const auto P = BackBufferPixels();
  EXPECT_EQ(Pixel(P, 25, 14) & 0xFFFFFF, 0u);  // interior away from the diagonal
  int Edge = 0;
  // Three rows are accepted because the rasteriser may put the edge at y = 10 on any of them.
  for (std::uint32_t Y = 9; Y <= 11; ++Y) Edge += (Pixel(P, 25, Y) & 0xFFFFFF) != 0;
  EXPECT_GE(Edge, 1);
}

// Drawing white onto black with only red and blue enabled leaves green at 0, giving 0xFF00FF. The
// state must then read back as the mask that was set, which here is 5.
TEST_F(GpuTest, ColourWriteMaskKeepsDisabledChannels) {
  D().Clear(0, nullptr, gpu::clear_flags::Target, 0xFF000000u, 1.0f, 0);
  D().SetRenderState(RenderState::ColorWriteEnable, gpu::color_write::Red | gpu::color_write::Blue);
  DrawRect(0, 0, 4, 4, 0xFFFFFFFFu);
  EXPECT_EQ(BackBufferPixels()[0] & 0xFFFFFF, 0xFF00FFu);
  EXPECT_EQ(D().GetRenderState(RenderState::ColorWriteEnable), 5u);
}

// Each case fills a fresh vertex buffer and draws C.Count primitives. Every Lit pixel must be
// non-black and every Dark pixel black. For example, the line strip's second segment passes
// through (30, 20), while (20, 20) lies on neither segment.
TEST_F(GpuTest, EveryPrimitiveTypeDrawsItsShape) {
  struct Case {
    gpu::PrimitiveType Type;
    std::vector<ScreenVertex> Vertices;
    std::uint32_t Count;
    std::vector<std::pair<int, int>> Lit, Dark;
  };
  const Case Cases[] = {
      {gpu::PrimitiveType::PointList, {At(5, 5), At(20, 7)}, 2, {{5, 5}, {20, 7}}, {{6, 5}}},
      {gpu::PrimitiveType::LineList,
       {At(2, 10, 0xFFFFFFFF), At(30, 10)},
       1,
       {{10, 10}, {25, 10}},
       {{10, 12}}},
      {gpu::PrimitiveType::LineStrip,
       {At(2, 10), At(30, 10), At(30, 30)},
       2,
       {{10, 10}, {30, 20}},
       {{20, 20}}},
      {gpu::PrimitiveType::TriangleList, {At(0, 0), At(30, 0), At(0, 30)}, 1, {{5, 5}}, {{25, 25}}},
      {gpu::PrimitiveType::TriangleStrip,
       {At(0, 0), At(30, 0), At(0, 30), At(30, 30)},
       2,
       {{5, 5}, {25, 25}},
       {{35, 5}}},
      {gpu::PrimitiveType::TriangleFan,
       {At(0, 0), At(30, 0), At(30, 30), At(0, 30)},
       2,
       {{5, 5}, {25, 25}},
       {{35, 5}}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(static_cast<int>(C.Type));
    D().Clear(0, nullptr, gpu::clear_flags::Target, 0xFF000000u, 1.0f, 0);
    // Culling is turned off so that both triangles of the strip and the fan draw, whatever their
    // winding.
    D().SetRenderState(RenderState::CullMode, gpu::cull::None);
    auto Buffer = MakeVertices(D(), C.Vertices, kScreenFvf);
    D().SetFVF(kScreenFvf);
    D().SetStreamSource(0, Buffer.get(), 0, sizeof(ScreenVertex));
    ASSERT_EQ(D().DrawPrimitive(C.Type, 0, C.Count), Result::Ok);
    const auto P = BackBufferPixels();
    for (auto [X, Y] : C.Lit) EXPECT_NE(Pixel(P, X, Y) & 0xFFFFFF, 0u) << X << "," << Y;
    for (auto [X, Y] : C.Dark) EXPECT_EQ(Pixel(P, X, Y) & 0xFFFFFF, 0u) << X << "," << Y;
  }
}

// Two quads in one buffer; the indices address the second through the base vertex.
TEST_F(GpuTest, IndexedDrawUsesBaseVertexAndStartIndexWithBothIndexSizes) {
  // Vertices 0–3 form a red quad over pixels 0..9. Vertices 4–7 form a green quad over pixels
  // 20..29. The half-pixel offsets put the quad edges on pixel boundaries.
  const std::vector<ScreenVertex> V = {
      At(-0.5f, -0.5f, 0xFFFF0000u), At(9.5f, -0.5f, 0xFFFF0000u),  At(-0.5f, 9.5f, 0xFFFF0000u),
      At(9.5f, 9.5f, 0xFFFF0000u),   At(19.5f, 19.5f, 0xFF00FF00u), At(29.5f, 19.5f, 0xFF00FF00u),
      At(19.5f, 29.5f, 0xFF00FF00u), At(29.5f, 29.5f, 0xFF00FF00u)};
  auto Buffer = MakeVertices(D(), V, kScreenFvf);
  for (gpu::Format F : {gpu::Format::Index16, gpu::Format::Index32}) {
    SCOPED_TRACE(static_cast<int>(F));
    // The three leading 7s are skipped by start index 3. The remaining 0, 1, 2, 2, 1, 3 make two
    // triangles, and with base vertex 4 they address vertices 4..7.
    const std::uint32_t Raw[9] = {7, 7, 7, 0, 1, 2, 2, 1, 3};
    // Bytes per index: 4 for Index32 and 2 for Index16.
    const std::uint32_t Size = F == gpu::Format::Index32 ? 4 : 2;
    std::unique_ptr<gpu::IndexBuffer> Indices;
    ASSERT_EQ(gpu::IndexBuffer::Create(D(), 9 * Size, 0, F, gpu::Pool::Managed, Indices),
              Result::Ok);
    void* Data = nullptr;
    ASSERT_EQ(Indices->Lock(0, 0, &Data, 0), Result::Ok);
    for (int I = 0; I < 9; ++I) {
      // Every index is below 65536, so the narrowing to 16 bits keeps its value.
      if (Size == 4)
        static_cast<std::uint32_t*>(Data)[I] = Raw[I];
      else
        static_cast<std::uint16_t*>(Data)[I] = static_cast<std::uint16_t>(Raw[I]);
    }
    Indices->Unlock();
    D().Clear(0, nullptr, gpu::clear_flags::Target, 0xFF000000u, 1.0f, 0);
    D().SetFVF(kScreenFvf);
    D().SetStreamSource(0, Buffer.get(), 0, sizeof(ScreenVertex));
    D().SetIndices(Indices.get());
    // Base vertex 4, start index 3 and two triangles read indices 3..8. Only the green quad may
    // then appear: (5, 5) stays black and (25, 25) turns green.
    ASSERT_EQ(D().DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList, 4, 0, 4, 3, 2),
              Result::Ok);
    const auto P = BackBufferPixels();
    EXPECT_EQ(Pixel(P, 5, 5) & 0xFFFFFF, 0u);
    EXPECT_EQ(Pixel(P, 25, 25) & 0xFFFFFF, 0x00FF00u);
    // Start index 4 with two triangles needs indices 4..9, one past the 9 in the buffer, so the
    // draw must be refused.
    EXPECT_EQ(D().DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList, 0, 0, 4, 4, 2),
              Result::InvalidCall);
  }
  D().SetIndices(nullptr);
  // With no index buffer bound, an indexed draw must be refused.
  EXPECT_EQ(D().DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList, 0, 0, 4, 0, 1),
            Result::InvalidCall);
}

// The buffer holds a red vertex followed by a blue quad. An offset of one vertex must start the
// strip at the first blue vertex. If the red vertex were read, red would blend into the strip and
// pixel (10, 10) would not be pure blue.
TEST_F(GpuTest, StreamOffsetSkipsLeadingBytes) {
  std::vector<ScreenVertex> V = {At(0, 0), At(30, 0), At(0, 30), At(30, 30)};
  for (auto& X : V) X.Color = 0xFF0000FFu;
  V.insert(V.begin(), At(0, 0, 0xFFFF0000u));  // a vertex the offset skips
  auto Buffer = MakeVertices(D(), V, kScreenFvf);
  D().Clear(0, nullptr, gpu::clear_flags::Target, 0xFF000000u, 1.0f, 0);
  D().SetFVF(kScreenFvf);
  D().SetStreamSource(0, Buffer.get(), sizeof(ScreenVertex), sizeof(ScreenVertex));
  ASSERT_EQ(D().DrawPrimitive(gpu::PrimitiveType::TriangleStrip, 0, 2), Result::Ok);
  EXPECT_EQ(Pixel(BackBufferPixels(), 10, 10) & 0xFFFFFF, 0x0000FFu);
}

// The buffer is 64 bytes. A lock at 60 with size 8 ends past byte 64, and a lock at 65 starts past
// the end; both must fail. A second lock while one is held and an unlock without a lock must also
// fail.
TEST_F(GpuTest, BufferLocksCheckRangesAndKeepContent) {
  std::unique_ptr<gpu::VertexBuffer> Buffer;
  ASSERT_EQ(
      gpu::VertexBuffer::Create(D(), 64, gpu::buffer_usage::Dynamic, 0, gpu::Pool::Default, Buffer),
      Result::Ok);
  void* Data = nullptr;
  EXPECT_EQ(Buffer->Lock(60, 8, &Data, 0), Result::InvalidCall);
  EXPECT_EQ(Buffer->Lock(65, 0, &Data, 0), Result::InvalidCall);
  ASSERT_EQ(Buffer->Lock(16, 16, &Data, gpu::buffer_lock::Discard), Result::Ok);
  void* Second = nullptr;
  EXPECT_EQ(Buffer->Lock(0, 0, &Second, 0), Result::InvalidCall);  // already locked
  // The pointer from the range lock points at byte 16 of the buffer. Filling 16 bytes through it
  // is what later shows up at bytes 16 and 31 of the whole-buffer read.
  std::memset(Data, 0xAB, 16);
  ASSERT_EQ(Buffer->Unlock(), Result::Ok);
  EXPECT_EQ(Buffer->Unlock(), Result::InvalidCall);
  ASSERT_EQ(Buffer->Lock(0, 0, &Data, gpu::buffer_lock::ReadOnly), Result::Ok);
  EXPECT_EQ(static_cast<std::uint8_t*>(Data)[16], 0xAB);
  EXPECT_EQ(static_cast<std::uint8_t*>(Data)[31], 0xAB);
  Buffer->Unlock();
}

TEST_F(GpuTest, DiscardLockReplacesWhatTheNextDrawReads) {
  // A lock of the whole buffer replaces the store; a lock of its start (the 2D renderer's quads
  // in a buffer a batch enlarged) writes into it.
  for (const std::uint32_t Capacity : {4u, 64u}) {
    std::unique_ptr<gpu::VertexBuffer> Buffer;
    ASSERT_EQ(gpu::VertexBuffer::Create(D(), Capacity * sizeof(ScreenVertex),
                                        gpu::buffer_usage::Dynamic | gpu::buffer_usage::WriteOnly,
                                        kScreenFvf, gpu::Pool::Default, Buffer),
              Result::Ok);
    D().SetFVF(kScreenFvf);
    D().SetStreamSource(0, Buffer.get(), 0, sizeof(ScreenVertex));
    D().Clear(0, nullptr, gpu::clear_flags::Target, 0xFF000000u, 1.0f, 0);
    for (std::uint32_t Color : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}) {
      void* Data = nullptr;
      ASSERT_EQ(Buffer->Lock(0, 4 * sizeof(ScreenVertex), &Data, gpu::buffer_lock::Discard),
                Result::Ok);
      // Red, green and blue quads go to x = 0, 20 and 40, checked at (4, 4), (24, 4) and (44, 4).
      const float X = Color == 0xFFFF0000u ? 0.0f : Color == 0xFF00FF00u ? 20.0f : 40.0f;
      const ScreenVertex V[4] = {At(X, 0, Color), At(X + 10, 0, Color), At(X, 10, Color),
                                 At(X + 10, 10, Color)};
      std::memcpy(Data, V, sizeof V);
      Buffer->Unlock();
      D().DrawPrimitive(gpu::PrimitiveType::TriangleStrip, 0, 2);
    }
    const auto P = BackBufferPixels();
    EXPECT_EQ(Pixel(P, 4, 4) & 0xFFFFFF, 0xFF0000u) << Capacity << " vertices";
    EXPECT_EQ(Pixel(P, 24, 4) & 0xFFFFFF, 0x00FF00u) << Capacity << " vertices";
    EXPECT_EQ(Pixel(P, 44, 4) & 0xFFFFFF, 0x0000FFu) << Capacity << " vertices";
  }
}

TEST_F(GpuTest, AlternatingVertexFormatsFeedEachDrawItsOwnColours) {
  // 0x144 carries a colour per vertex; 0x104 has none and draws white. The third draw also
  // follows code outside the device that disabled the arrays and said so.
  const ScreenVertex Coloured[4] = {At(0, 0, 0xFFFF0000u), At(10, 0, 0xFFFF0000u),
                                    At(0, 10, 0xFFFF0000u), At(10, 10, 0xFFFF0000u)};
  struct Plain {
    float X, Y, Z, Rhw, U, V;
  };
  const Plain White[4] = {
      {20, 0, 0, 1, 0, 0}, {30, 0, 0, 1, 0, 0}, {20, 10, 0, 1, 0, 0}, {30, 10, 0, 1, 0, 0}};
  // A copy of the red quad moved 40 pixels right, so the third draw lands apart from the first
  // two.
  ScreenVertex Moved[4];
  std::memcpy(Moved, Coloured, sizeof Moved);
  for (ScreenVertex& V : Moved) V.X += 40;
  D().Clear(0, nullptr, gpu::clear_flags::Target, 0xFF000000u, 1.0f, 0);
  ASSERT_EQ(D().SetFVF(kScreenFvf), Result::Ok);
  ASSERT_EQ(D().DrawPrimitiveUP(gpu::PrimitiveType::TriangleStrip, 2, Coloured, sizeof Coloured[0]),
            Result::Ok);
  ASSERT_EQ(D().SetFVF(0x104), Result::Ok);
  ASSERT_EQ(D().DrawPrimitiveUP(gpu::PrimitiveType::TriangleStrip, 2, White, sizeof White[0]),
            Result::Ok);
  // Every attribute array from 0 to 15 is switched off behind the device's back.
  // InvalidateGlBindings then tells the device its record of them no longer holds. The red at (44,
  // 4) shows that the device set the arrays up again.
  for (GLuint Location = 0; Location < 16; ++Location) glDisableVertexAttribArray(Location);
  D().InvalidateGlBindings();
  ASSERT_EQ(D().SetFVF(kScreenFvf), Result::Ok);
  ASSERT_EQ(D().DrawPrimitiveUP(gpu::PrimitiveType::TriangleStrip, 2, Moved, sizeof Moved[0]),
            Result::Ok);
  const auto P = BackBufferPixels();
  EXPECT_EQ(Pixel(P, 4, 4) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(Pixel(P, 24, 4) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(Pixel(P, 44, 4) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(GpuTest, UserPointerDrawsOfAnySizeReachTheirLastVertex) {
  // Degenerate triangles ahead of one that covers (0, 0)-(9, 9): 100 000 vertices, far past the
  // device's first stream store, then a small draw into the grown store.
  std::vector<ScreenVertex> V(99999, At(60, 40, 0xFF00FF00u));
  for (const ScreenVertex& Corner :
       {At(0, 0, 0xFF00FF00u), At(20, 0, 0xFF00FF00u), At(0, 20, 0xFF00FF00u)}) {
    V.push_back(Corner);
  }
  D().Clear(0, nullptr, gpu::clear_flags::Target, 0xFF000000u, 1.0f, 0);
  D().SetFVF(kScreenFvf);
  ASSERT_EQ(
      D().DrawPrimitiveUP(gpu::PrimitiveType::TriangleList,
                          static_cast<std::uint32_t>(V.size() / 3), V.data(), sizeof(ScreenVertex)),
      Result::Ok);
  // This small draw follows the huge one. The blue at (33, 3) shows that it reads its own vertices
  // and not stale data from the big draw.
  const ScreenVertex Small[3] = {At(30, 0, 0xFF0000FFu), At(50, 0, 0xFF0000FFu),
                                 At(30, 20, 0xFF0000FFu)};
  ASSERT_EQ(D().DrawPrimitiveUP(gpu::PrimitiveType::TriangleList, 1, Small, sizeof Small[0]),
            Result::Ok);
  const auto P = BackBufferPixels();
  EXPECT_EQ(Pixel(P, 3, 3) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(Pixel(P, 33, 3) & 0xFFFFFF, 0x0000FFu);
}

// The depth buffer is cleared to 0.5. A 10 × 8 rect at depth 0.25 must count all 80 samples, and
// the same rect at 0.75 must count none. Asking for data before any Begin/End pair must fail.
TEST_F(GpuTest, OcclusionQueryCountsVisibleSamples) {
  std::unique_ptr<gpu::Query> Query;
  ASSERT_EQ(gpu::Query::Create(D(), gpu::QueryType::Occlusion, Query), Result::Ok);
  std::uint32_t Samples = 0;
  EXPECT_EQ(Query->GetData(&Samples, 4, gpu::get_data::Flush),
            Result::InvalidCall);  // never issued
  D().Clear(0, nullptr, gpu::clear_flags::ZBuffer, 0, 0.5f, 0);
  D().SetRenderState(RenderState::ZEnable, 1);
  // Each call brackets one draw with Begin and End, then polls with Flush until the result is no
  // longer WasStillDrawing. The same query object is reused for both measurements.
  auto Measure = [&](float Z) {
    Query->Issue(gpu::issue::Begin);
    DrawRect(0, 0, 10, 8, 0xFFFFFFFFu, Z);
    Query->Issue(gpu::issue::End);
    Result R;
    while ((R = Query->GetData(&Samples, 4, gpu::get_data::Flush)) == Result::WasStillDrawing) {
    }
    EXPECT_EQ(R, Result::Ok);
    return Samples;
  };
  EXPECT_EQ(Measure(0.25f), 80u);
  EXPECT_EQ(Measure(0.75f), 0u);
}

}  // namespace
}  // namespace gpu_test
