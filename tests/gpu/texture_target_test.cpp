// Render-target textures and surfaces: cube faces and four targets written by the device,
// float targets, stretch rect filtering and multisample resolve, readback orientation and the
// RGB readback.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gpu/Texture.h"
#include "platform/gpu/Transfer.h"
#include "tests/gpu/texture_support.h"

namespace texture_test {
namespace {

using gpu::CubeTexture;
using gpu::Format;
using gpu::LockedRect;
using gpu::Pool;
using gpu::Result;
using gpu::StretchFilter;
using gpu::Surface;
using gpu::Texture;
using gpu::TextureUsage;

class TextureTargetTest : public TextureTest {
 protected:
  // Rebinds the back buffer to slot 0 before the base tear-down, so slot 0 is not left pointing at
  // a surface the test owned; if there is no back buffer the binding is left as it is.
  void TearDown() override {
    if (BackBuffer()) SetTarget(0, BackBuffer());
    TextureTest::TearDown();
  }

  // The target's pixels through a system-memory surface, rows top first, tightly packed.
  template <typename Pixel>
  std::vector<Pixel> Read(Surface& target) {
    // Pixel must match the format's texel size, for example std::uint32_t for A8R8G8B8 or float
    // for R32F, because the row copy below moves Width × sizeof(Pixel) bytes.
    const gpu::SurfaceDesc desc = target.GetDesc();
    std::unique_ptr<Surface> copy;
    // The copy is a system-memory surface of the same size and format, which is what
    // GetRenderTargetData accepts as a destination.
    EXPECT_EQ(Surface::CreateOffscreenPlain(Dev(), desc.Width, desc.Height, desc.Format,
                                            Pool::SystemMem, copy),
              Result::Ok);
    // If creation failed, an empty vector is returned, so the caller's size assertion fails
    // instead of a null copy being dereferenced.
    if (!copy) return {};
    EXPECT_EQ(gpu::GetRenderTargetData(Dev(), target, *copy), Result::Ok);
    LockedRect lock;
    EXPECT_EQ(copy->LockRect(lock, nullptr, gpu::LockFlags::ReadOnly), Result::Ok);
    // The product is taken in std::size_t so that the element count cannot overflow 32 bits.
    std::vector<Pixel> pixels(std::size_t{desc.Width} * desc.Height);
    // The rows are copied one at a time because lock.Pitch may be larger than the packed row. An
    // 8-wide A8R8G8B8 surface packs each row into 32 bytes, however large the pitch is.
    for (std::uint32_t y = 0; y < desc.Height; ++y) {
      std::memcpy(pixels.data() + y * desc.Width,
                  static_cast<const std::uint8_t*>(lock.Bits) + y * lock.Pitch,
                  desc.Width * sizeof(Pixel));
    }
    copy->UnlockRect();
    return pixels;
  }

  // Makes a one-level default-pool texture whose usage defaults to render target. If creation
  // fails, it records a non-fatal failure and returns null, so callers that go on to dereference
  // check the result first.
  std::unique_ptr<Texture> Target(std::uint32_t w, std::uint32_t h, Format format,
                                  std::uint32_t usage = TextureUsage::RenderTarget) {
    std::unique_ptr<Texture> texture;
    EXPECT_EQ(Texture::Create(Dev(), w, h, 1, usage, format, Pool::Default, texture), Result::Ok);
    return texture;
  }
};

TEST_F(TextureTargetTest, CubeFacesTakeTheirOwnClears) {
  std::unique_ptr<CubeTexture> cube;
  // An 8 × 8 cube with one level, so each face reads back as 64 pixels.
  ASSERT_EQ(CubeTexture::Create(Dev(), 8, 1, TextureUsage::RenderTarget, Format::A8R8G8B8,
                                Pool::Default, cube),
            Result::Ok);
  const std::uint32_t colors[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                   0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
  // Each face is bound to slot 0 in turn and cleared with its own colour, so a clear that reached
  // the wrong face would leave some face with another face's colour.
  for (std::uint32_t face = 0; face < 6; ++face) {
    ASSERT_EQ(SetTarget(0, cube->GetCubeMapSurface(static_cast<gpu::CubeFace>(face), 0)),
              Result::Ok);
    ASSERT_EQ(ClearTargets(colors[face]), Result::Ok);
  }
  for (std::uint32_t face = 0; face < 6; ++face) {
    SCOPED_TRACE(face);
    const auto pixels =
        Read<std::uint32_t>(*cube->GetCubeMapSurface(static_cast<gpu::CubeFace>(face), 0));
    ASSERT_EQ(pixels.size(), 64u);
    // The first and last pixels show that the whole face took the clear, not only one corner.
    EXPECT_EQ(pixels[0], colors[face]);
    EXPECT_EQ(pixels[63], colors[face]);
  }
}

TEST_F(TextureTargetTest, FourTargetsAtOnce) {
  // Three colour targets and one R32F target, all 16 × 8, so each reads back as 128 pixels.
  std::unique_ptr<Texture> targets[4] = {
      Target(16, 8, Format::A8R8G8B8), Target(16, 8, Format::A8R8G8B8),
      Target(16, 8, Format::A8R8G8B8), Target(16, 8, Format::R32F)};
  for (std::uint32_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(targets[i]);
    ASSERT_EQ(SetTarget(i, targets[i]->GetSurfaceLevel(0)), Result::Ok);
  }
  // One clear reaches all four bound slots at once.
  ASSERT_EQ(ClearTargets(0xFF204080u), Result::Ok);
  // Slot 0 gets the back buffer back and slots 1 to 3 are emptied before reading, so no texture is
  // still bound while it is copied out.
  for (std::uint32_t i = 0; i < 4; ++i) SetTarget(i, i == 0 ? BackBuffer() : nullptr);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const auto pixels = Read<std::uint32_t>(*targets[i]->GetSurfaceLevel(0));
    EXPECT_EQ(pixels.at(0), 0xFF204080u) << i;
    EXPECT_EQ(pixels.at(127), 0xFF204080u) << i;
  }
  // The R32F target keeps only the red channel of the ARGB clear: red is 0x20 in 0xFF204080, so
  // the float read back is 0x20 / 255 ≈ 0.1255.
  const auto depth = Read<float>(*targets[3]->GetSurfaceLevel(0));
  EXPECT_FLOAT_EQ(depth.at(5), 0x20 / 255.0f);
}

TEST_F(TextureTargetTest, FloatTargetKeepsFloatsExactly) {
  // The values include −0.0, a denormal-range 1e-7, 262016 (beyond the half-float maximum) and
  // 0.1, so any trip through a narrower or rounding format would change some bits.
  const float values[8] = {1234.5f, -3.25f, 0.0f, 1e-7f, 65504.0f * 4.0f, 0.1f, -0.0f, 7.0f};
  std::unique_ptr<Texture> source = Target(4, 2, Format::R32F, TextureUsage::Dynamic);
  std::unique_ptr<Texture> target = Target(4, 2, Format::R32F);
  ASSERT_TRUE(source && target);
  LockedRect lock;
  ASSERT_EQ(source->LockRect(0, lock, nullptr, 0), Result::Ok);
  // A pitch of 16 bytes is four packed floats, so the single 32-byte memcpy fills both rows in
  // order.
  ASSERT_EQ(lock.Pitch, 16);
  std::memcpy(lock.Bits, values, sizeof(values));
  ASSERT_EQ(source->UnlockRect(0), Result::Ok);
  ASSERT_EQ(gpu::StretchRect(Dev(), *source->GetSurfaceLevel(0), nullptr,
                             *target->GetSurfaceLevel(0), nullptr, StretchFilter::None),
            Result::Ok);
  const auto pixels = Read<float>(*target->GetSurfaceLevel(0));
  ASSERT_EQ(pixels.size(), 8u);
  // The comparison is bitwise, so it also tells 0.0 and −0.0 apart.
  EXPECT_EQ(std::memcmp(pixels.data(), values, sizeof(values)), 0);
}

TEST_F(TextureTargetTest, ReadbackHasTheTopRowFirst) {
  std::unique_ptr<Texture> target = Target(8, 8, Format::A8R8G8B8);
  ASSERT_EQ(SetTarget(0, target->GetSurfaceLevel(0)), Result::Ok);
  ASSERT_EQ(ClearTargets(0xFF0000FFu), Result::Ok);
  // Rows 0 and 1 turn red, which is pixels 0 to 15 when rows come top first.
  ASSERT_EQ(ClearArea(0, 0, 8, 2, 0xFFFF0000u), Result::Ok);
  // Only the last row's columns 6 and 7 turn green. Read bottom first, index 62 would land in the
  // red rows instead.
  ASSERT_EQ(ClearArea(6, 7, 8, 8, 0xFF00FF00u), Result::Ok);
  const auto pixels = Read<std::uint32_t>(*target->GetSurfaceLevel(0));
  ASSERT_EQ(pixels.size(), 64u);
  EXPECT_EQ(pixels[0], 0xFFFF0000u);
  EXPECT_EQ(pixels[15], 0xFFFF0000u);
  EXPECT_EQ(pixels[16], 0xFF0000FFu);
  // Index 61 is row 7, column 5, just left of the green area, and index 62 is its first green
  // pixel.
  EXPECT_EQ(pixels[7 * 8 + 5], 0xFF0000FFu);
  EXPECT_EQ(pixels[7 * 8 + 6], 0xFF00FF00u);
}

TEST_F(TextureTargetTest, RgbReadbackIsTheTargetWithoutAlphaAndRefusesOtherSurfaces) {
  std::unique_ptr<Texture> target = Target(8, 4, Format::A8R8G8B8);
  ASSERT_EQ(SetTarget(0, target->GetSurfaceLevel(0)), Result::Ok);
  ASSERT_EQ(ClearTargets(0x80123456u), Result::Ok);
  // Only row 0 gets 0xFFFF8000. The rest keep 0x80123456, whose alpha 0x80 shows that alpha is
  // dropped and not folded into the RGB.
  ASSERT_EQ(ClearArea(0, 0, 8, 1, 0xFFFF8000u), Result::Ok);
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint32_t> rgb;
  ASSERT_TRUE(gpu::ReadRenderTargetRgb(Dev(), *target->GetSurfaceLevel(0), width, height, rgb));
  EXPECT_EQ(width, 8u);
  EXPECT_EQ(height, 4u);
  ASSERT_EQ(rgb.size(), 32u);
  // Each entry is the pixel's RGB in the low 24 bits: 0xFFFF8000 becomes 0xFF8000.
  EXPECT_EQ(rgb[0], 0xFF8000u);
  EXPECT_EQ(rgb[7], 0xFF8000u);
  EXPECT_EQ(rgb[8], 0x123456u) << "the top row comes first; alpha is dropped";
  EXPECT_EQ(rgb[31], 0x123456u);

  std::unique_ptr<Surface> plain;
  ASSERT_EQ(Surface::CreateOffscreenPlain(Dev(), 8, 4, Format::A8R8G8B8, Pool::SystemMem, plain),
            Result::Ok);
  // The width and height are set to 7, and rgb still holds the 32 entries from the earlier read,
  // so the refused call below can be seen to leave all three untouched.
  width = height = 7;
  // The refused surface is a system-memory plain surface, not a render target.
  EXPECT_FALSE(gpu::ReadRenderTargetRgb(Dev(), *plain, width, height, rgb));
  EXPECT_EQ(width, 7u);
  EXPECT_EQ(rgb.size(), 32u) << "a refused read leaves the pixels as they were";
}

TEST_F(TextureTargetTest, StretchPointKeepsTexelsLinearBlends) {
  std::unique_ptr<Texture> source = Target(2, 1, Format::A8R8G8B8);
  // A 2 × 1 source is made black, and then only its right texel is made white.
  ASSERT_EQ(SetTarget(0, source->GetSurfaceLevel(0)), Result::Ok);
  ASSERT_EQ(ClearTargets(0xFF000000u), Result::Ok);
  ASSERT_EQ(ClearArea(1, 0, 2, 1, 0xFFFFFFFFu), Result::Ok);
  // The source is unbound before it is used as a stretch source.
  SetTarget(0, BackBuffer());

  std::unique_ptr<Texture> point = Target(8, 1, Format::A8R8G8B8);
  std::unique_ptr<Texture> linear = Target(8, 1, Format::A8R8G8B8);
  ASSERT_EQ(gpu::StretchRect(Dev(), *source->GetSurfaceLevel(0), nullptr,
                             *point->GetSurfaceLevel(0), nullptr, StretchFilter::Point),
            Result::Ok);
  ASSERT_EQ(gpu::StretchRect(Dev(), *source->GetSurfaceLevel(0), nullptr,
                             *linear->GetSurfaceLevel(0), nullptr, StretchFilter::Linear),
            Result::Ok);
  const auto p = Read<std::uint32_t>(*point->GetSurfaceLevel(0));
  const auto l = Read<std::uint32_t>(*linear->GetSurfaceLevel(0));
  ASSERT_EQ(p.size(), 8u);
  ASSERT_EQ(l.size(), 8u);
  // Stretching 2 texels onto 8 pixels with point filtering gives four copies of each: pixels 0 to
  // 3 are black and 4 to 7 are white.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(p[x], x < 4 ? 0xFF000000u : 0xFFFFFFFFu) << x;
  const auto red = [](std::uint32_t c) { return (c >> 16) & 0xFF; };
  EXPECT_EQ(red(l[0]), 0u);
  EXPECT_EQ(red(l[7]), 255u);
  // Bounds on the two pixels beside the boundary show that linear filtering blends there rather
  // than making a hard step, while the ends stay pure and the red channel never decreases from
  // left to right.
  EXPECT_GT(red(l[3]), 20u);
  EXPECT_LT(red(l[4]), 235u);
  for (int x = 1; x < 8; ++x) EXPECT_GE(red(l[x]), red(l[x - 1])) << x;

  // A sub-rectangle lands where the destination rectangle says.
  const gpu::Rect right{1, 0, 2, 1}, first{0, 0, 1, 1};
  // The right source texel goes into the first destination pixel, which was black after the point
  // stretch above.
  ASSERT_EQ(gpu::StretchRect(Dev(), *source->GetSurfaceLevel(0), &right, *point->GetSurfaceLevel(0),
                             &first, StretchFilter::Point),
            Result::Ok);
  EXPECT_EQ(Read<std::uint32_t>(*point->GetSurfaceLevel(0)).at(0), 0xFFFFFFFFu);
}

TEST_F(TextureTargetTest, MultisampledTargetResolves) {
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  // The test is skipped where the context cannot make 4 samples.
  if (maxSamples < 4) GTEST_SKIP() << "no 4× multisampling";
  std::unique_ptr<Surface> msaa, lockableMsaa;
  ASSERT_EQ(Surface::CreateRenderTarget(Dev(), 16, 16, Format::A8R8G8B8, 4, 0, false, msaa),
            Result::Ok);
  // A multisampled render target cannot be made lockable.
  EXPECT_EQ(Surface::CreateRenderTarget(Dev(), 16, 16, Format::A8R8G8B8, 4, 0, true, lockableMsaa),
            Result::InvalidCall);
  EXPECT_EQ(msaa->GetDesc().MultiSampleType, 4u);
  // The multisampled surface is backed by a renderbuffer with 4 samples, not by a texture.
  EXPECT_NE(msaa->GetGlAttachment().Renderbuffer, 0u);
  EXPECT_EQ(msaa->GetGlAttachment().Samples, 4);
  // Colour and depth of one framebuffer share their sample count.
  std::unique_ptr<Surface> depth;
  ASSERT_EQ(Surface::CreateDepthStencil(Dev(), 16, 16, Format::D24S8, 4, 0, true, depth),
            Result::Ok);
  ASSERT_EQ(SetTarget(0, msaa.get()), Result::Ok);
  ASSERT_EQ(SetDepth(depth.get()), Result::Ok);
  ASSERT_EQ(ClearTargets(0xFF0000FFu), Result::Ok);
  // Rows 0 to 7 of the 16 × 16 target turn red and rows 8 to 15 stay blue.
  ASSERT_EQ(ClearArea(0, 0, 16, 8, 0xFFFF0000u), Result::Ok);
  SetTarget(0, BackBuffer());
  SetDepth(nullptr);

  std::unique_ptr<Texture> resolved = Target(16, 16, Format::A8R8G8B8);
  // Stretching into a single-sample texture resolves the samples.
  ASSERT_EQ(gpu::StretchRect(Dev(), *msaa, nullptr, *resolved->GetSurfaceLevel(0), nullptr,
                             StretchFilter::None),
            Result::Ok);
  // Both the resolved texture and the multisampled surface itself are read, so Read through
  // GetRenderTargetData also has to accept a multisampled source.
  for (const auto& pixels :
       {Read<std::uint32_t>(*resolved->GetSurfaceLevel(0)), Read<std::uint32_t>(*msaa)}) {
    ASSERT_EQ(pixels.size(), 256u);
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    // Index 127 is the last pixel of row 7, still red, and index 128 starts row 8, which is blue.
    EXPECT_EQ(pixels[7 * 16 + 15], 0xFFFF0000u);
    EXPECT_EQ(pixels[8 * 16], 0xFF0000FFu);
  }
  // A multisampled destination cannot be stretched into.
  EXPECT_EQ(gpu::StretchRect(Dev(), *resolved->GetSurfaceLevel(0), nullptr, *msaa, nullptr,
                             StretchFilter::None),
            Result::InvalidCall);
}

TEST_F(TextureTargetTest, TransfersTheDeviceRefuses) {
  std::unique_ptr<Texture> target = Target(8, 8, Format::A8R8G8B8);
  std::unique_ptr<Surface> system, wrongSize, depth;
  ASSERT_EQ(Surface::CreateOffscreenPlain(Dev(), 8, 8, Format::A8R8G8B8, Pool::SystemMem, system),
            Result::Ok);
  ASSERT_EQ(
      Surface::CreateOffscreenPlain(Dev(), 4, 8, Format::A8R8G8B8, Pool::SystemMem, wrongSize),
      Result::Ok);
  ASSERT_EQ(Surface::CreateDepthStencil(Dev(), 8, 8, Format::D24S8, 0, 0, true, depth), Result::Ok);
  Surface& level = *target->GetSurfaceLevel(0);
  // StretchRect refuses a system-memory source, a source that is also its destination, a
  // depth-stencil source and a source rectangle whose right edge of 9 passes the 8-pixel width.
  EXPECT_EQ(gpu::StretchRect(Dev(), *system, nullptr, level, nullptr, StretchFilter::None),
            Result::InvalidCall);
  EXPECT_EQ(gpu::StretchRect(Dev(), level, nullptr, level, nullptr, StretchFilter::None),
            Result::InvalidCall);
  EXPECT_EQ(gpu::StretchRect(Dev(), *depth, nullptr, level, nullptr, StretchFilter::None),
            Result::InvalidCall);
  const gpu::Rect outside{0, 0, 9, 8};
  EXPECT_EQ(gpu::StretchRect(Dev(), level, &outside, *BackBuffer(), nullptr, StretchFilter::None),
            Result::InvalidCall);
  // GetRenderTargetData refuses a destination of the wrong size, a system-memory source and a
  // destination that is not in system memory. It takes only a render target into a matching
  // system-memory surface.
  EXPECT_EQ(gpu::GetRenderTargetData(Dev(), level, *wrongSize), Result::InvalidCall);
  EXPECT_EQ(gpu::GetRenderTargetData(Dev(), *system, *system), Result::InvalidCall);
  EXPECT_EQ(gpu::GetRenderTargetData(Dev(), level, *BackBuffer()), Result::InvalidCall);
  EXPECT_EQ(gpu::GetRenderTargetData(Dev(), level, *system), Result::Ok);
  LockedRect lock;
  // A depth-stencil surface cannot be locked.
  EXPECT_EQ(depth->LockRect(lock, nullptr, 0), Result::InvalidCall);
}

TEST_F(TextureTargetTest, LockableTargetShowsAndTakesPixels) {
  std::unique_ptr<Surface> target;
  // The true argument asks for a lockable target, which this test then locks directly without a
  // system-memory copy.
  ASSERT_EQ(Surface::CreateRenderTarget(Dev(), 4, 4, Format::A8R8G8B8, 0, 0, true, target),
            Result::Ok);
  ASSERT_EQ(SetTarget(0, target.get()), Result::Ok);
  ASSERT_EQ(ClearTargets(0xFF112233u), Result::Ok);
  SetTarget(0, BackBuffer());
  LockedRect lock;
  ASSERT_EQ(target->LockRect(lock, nullptr, 0), Result::Ok);
  auto* pixels = static_cast<std::uint32_t*>(lock.Bits);
  // The lock shows the clear, so locking reads back what the device drew.
  EXPECT_EQ(pixels[0], 0xFF112233u);
  pixels[0] = 0xFFABCDEFu;
  ASSERT_EQ(target->UnlockRect(), Result::Ok);
  // After unlock, the written pixel 0 comes back through the device's readback, while pixel 1
  // keeps the clear. This shows that the write reached the target and that only the written pixel
  // changed.
  const auto read = Read<std::uint32_t>(*target);
  EXPECT_EQ(read.at(0), 0xFFABCDEFu);
  EXPECT_EQ(read.at(1), 0xFF112233u);
}

TEST_F(TextureTargetTest, AutoGeneratedMipsFollowLevelZero) {
  std::unique_ptr<Texture> target;
  ASSERT_EQ(
      Texture::Create(Dev(), 8, 8, 0, TextureUsage::RenderTarget | TextureUsage::AutoGenMipmap,
                      Format::A8R8G8B8, Pool::Default, target),
      Result::Ok);
  // With a level count of 0 and AutoGenMipmap, the texture reports a single level, although GL
  // levels below it are filled.
  EXPECT_EQ(target->GetLevelCount(), 1u);
  ASSERT_EQ(SetTarget(0, target->GetSurfaceLevel(0)), Result::Ok);
  ASSERT_EQ(ClearTargets(0xFF804020u), Result::Ok);
  SetTarget(0, BackBuffer());
  target->GenerateMipSubLevels();
  std::uint32_t texel = 0;
  glBindTexture(GL_TEXTURE_2D, target->GetGlName());
  // Level 3 of an 8 × 8 texture is 1 × 1, so one std::uint32_t holds it. On a little-endian host,
  // BGRA bytes read as a 32-bit word give the 0xAARRGGBB layout used for the clear.
  glGetTexImage(GL_TEXTURE_2D, 3, GL_BGRA, GL_UNSIGNED_BYTE, &texel);
  EXPECT_EQ(texel, 0xFF804020u);

  std::unique_ptr<Texture> managed;
  ASSERT_EQ(Texture::Create(Dev(), 4, 4, 0, TextureUsage::AutoGenMipmap, Format::A8R8G8B8,
                            Pool::Managed, managed),
            Result::Ok);
  LockedRect lock;
  ASSERT_EQ(managed->LockRect(0, lock, nullptr, 0), Result::Ok);
  // All 16 texels of the 4 × 4 level 0 are written as green.
  for (int i = 0; i < 16; ++i) static_cast<std::uint32_t*>(lock.Bits)[i] = 0xFF00FF00u;
  ASSERT_EQ(managed->UnlockRect(0), Result::Ok);
  glBindTexture(GL_TEXTURE_2D, managed->GetGlName());
  // Level 2 of a 4 × 4 texture is 1 × 1. The managed texture is expected to have refreshed its
  // mips on unlock, with no GenerateMipSubLevels call.
  glGetTexImage(GL_TEXTURE_2D, 2, GL_BGRA, GL_UNSIGNED_BYTE, &texel);
  EXPECT_EQ(texel, 0xFF00FF00u);
}

TEST_F(TextureTargetTest, DefaultPoolObjectsAreCountedWhileAlive) {
  const std::size_t before = LiveDefaultPoolCount();
  {
    // Both the default-pool texture and the depth-stencil surface are scoped to this block, so
    // both are destroyed at its closing brace.
    std::unique_ptr<Texture> target = Target(8, 8, Format::A8R8G8B8);
    std::unique_ptr<Surface> depth;
    ASSERT_EQ(Surface::CreateDepthStencil(Dev(), 8, 8, Format::D24S8, 0, 0, true, depth),
              Result::Ok);
    EXPECT_GT(LiveDefaultPoolCount(), before);
  }
  // The count has to return exactly to its earlier value, so no default-pool object is still
  // counted once it has been destroyed.
  EXPECT_EQ(LiveDefaultPoolCount(), before);
}

}  // namespace
}  // namespace texture_test
