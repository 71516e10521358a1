// Locking and uploading texture levels: every lockable format reaches GL with the device's byte
// layout and channel semantics; rectangles, levels, cube faces and the refusals.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gpu/Device.h"
#include "platform/gpu/Dxt.h"
#include "platform/gpu/Format.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/detail/GlFormat.h"
#include "tests/gpu/texture_support.h"

namespace texture_test {
namespace {

using gpu::Format;
using gpu::LockedRect;
using gpu::Pool;
using gpu::Result;
using gpu::Rgba;
using gpu::Texture;
using gpu::TextureUsage;

// Resolves one swizzle entry against p. GL_ONE gives 1, and any other source not named here, such
// as GL_ZERO, gives 0.
float Channel(const Rgba& p, GLint which) {
  switch (which) {
    case GL_RED: return p.r;
    case GL_GREEN: return p.g;
    case GL_BLUE: return p.b;
    case GL_ALPHA: return p.a;
    case GL_ONE: return 1.0f;
    default: return 0.0f;
  }
}

// What the device samples from a face level: GL's texels with the format's swizzle applied.
std::vector<Rgba> SampledTexels(const gpu::BaseTexture& texture, GLenum faceTarget,
                                std::uint32_t level) {
  // Reads a face level as float RGBA, then applies the format's swizzle from FindGlFormat by hand.
  // glGetTexImage returns the stored channels, and GL applies texture swizzle only when sampling.
  // The format must have a GL mapping, because the lookup is dereferenced without a check.
  const std::uint32_t w = texture.LevelWidth(level), h = texture.LevelHeight(level);
  std::vector<Rgba> raw(std::size_t{w} * h), out(raw.size());
  // Binds on the texture's own target (2D or cube), while faceTarget picks the face or 2D image to
  // read.
  glBindTexture(texture.GetGlTarget(), texture.GetGlName());
  // Float RGBA texels are 16 bytes each, so with alignment 4 the rows land packed in raw.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(faceTarget, static_cast<GLint>(level), GL_RGBA, GL_FLOAT, raw.data());
  const gpu::GlFormat& gl = *gpu::FindGlFormat(texture.GetFormat());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    out[i] = Rgba{Channel(raw[i], gl.swizzle[0]), Channel(raw[i], gl.swizzle[1]),
                  Channel(raw[i], gl.swizzle[2]), Channel(raw[i], gl.swizzle[3])};
  }
  return out;
}

// A pattern with every channel varying, in 0…1.
Rgba PatternPixel(std::uint32_t x, std::uint32_t y) {
  // Each channel uses a different mod-256 formula divided by 255, so all values are exact 8-bit
  // steps. For example, (1, 0) gives 37, 35, 191 and 213 over 255.
  return Rgba{static_cast<float>((x * 37 + y * 11) % 256) / 255.0f,
              static_cast<float>((x * 5 + y * 71 + 30) % 256) / 255.0f,
              static_cast<float>((x * 101 + y * 3 + 90) % 256) / 255.0f,
              static_cast<float>((x * 13 + y * 29 + 200) % 256) / 255.0f};
}

// Absolute per-channel comparison with one tolerance for all four channels.
void ExpectNear(const Rgba& got, const Rgba& want, float tolerance) {
  EXPECT_NEAR(got.r, want.r, tolerance);
  EXPECT_NEAR(got.g, want.g, tolerance);
  EXPECT_NEAR(got.b, want.b, tolerance);
  EXPECT_NEAR(got.a, want.a, tolerance);
}

using TextureLockTest = TextureTest;

// Each format is written through EncodeRow into a 7x5 level, then checked twice. The read-only
// relock must return the same bytes, and GL must sample what DecodeRow reads from those bytes.
// Comparing against the decoded bytes folds each format's own quantisation into the expected
// value, so 0.005 (about 1.3/255) only absorbs conversion rounding.
TEST_F(TextureLockTest, EveryLockableFormatReachesGlAsTheFormatReads) {
  const Format formats[] = {Format::A8R8G8B8,    Format::X8R8G8B8, Format::R8G8B8,
                            Format::R5G6B5,      Format::X1R5G5B5, Format::A1R5G5B5,
                            Format::A4R4G4B4,    Format::X4R4G4B4, Format::R3G3B2,
                            Format::A8R3G3B2,    Format::A8,       Format::A2B10G10R10,
                            Format::A2R10G10B10, Format::G16R16,   Format::A16B16G16R16,
                            Format::A8B8G8R8,    Format::X8B8G8R8, Format::L8,
                            Format::A8L8,        Format::A4L4,     Format::L16,
                            Format::R16F,        Format::G16R16F,  Format::A16B16G16R16F,
                            Format::R32F,        Format::G32R32F,  Format::A32B32G32R32F,
                            Format::V8U8,        Format::Q8W8V8U8, Format::V16U16};
  constexpr std::uint32_t w = 7, h = 5;  // odd width: rows of 3-byte and 1-byte pixels unaligned
  for (Format format : formats) {
    SCOPED_TRACE(gpu::FormatName(format));
    std::unique_ptr<Texture> texture;
    ASSERT_EQ(Texture::Create(Dev(), w, h, 1, 0, format, Pool::Managed, texture), Result::Ok);
    LockedRect lock;
    ASSERT_EQ(texture->LockRect(0, lock, nullptr, 0), Result::Ok);
    // The lock exposes the device's row layout, which must equal RowPitch for this format and
    // width.
    EXPECT_EQ(static_cast<std::uint64_t>(lock.Pitch), gpu::RowPitch(format, w));
    std::vector<Rgba> row(w);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) row[x] = PatternPixel(x, y);
      ASSERT_TRUE(gpu::EncodeRow(format, row.data(), w,
                                 static_cast<std::uint8_t*>(lock.Bits) + y * lock.Pitch));
    }
    // The snapshot spans Pitch*h bytes, so any row padding is compared too.
    std::vector<std::uint8_t> written(static_cast<std::uint8_t*>(lock.Bits),
                                      static_cast<std::uint8_t*>(lock.Bits) + lock.Pitch * h);
    ASSERT_EQ(texture->UnlockRect(0), Result::Ok);

    // The CPU copy keeps what was written, and GL holds the same pixels.
    ASSERT_EQ(texture->LockRect(0, lock, nullptr, gpu::LockFlags::ReadOnly), Result::Ok);
    EXPECT_EQ(std::memcmp(lock.Bits, written.data(), written.size()), 0);
    ASSERT_EQ(texture->UnlockRect(0), Result::Ok);
    const std::vector<Rgba> sampled = SampledTexels(*texture, GL_TEXTURE_2D, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
      // Decoding the snapshot rather than the pattern gives the value this format can actually
      // hold.
      ASSERT_TRUE(gpu::DecodeRow(format, written.data() + y * lock.Pitch, w, row.data()));
      for (std::uint32_t x = 0; x < w; ++x) {
        SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
        ExpectNear(sampled[y * w + x], row[x], 0.005f);
      }
    }
  }
}

TEST_F(TextureLockTest, RectangleLockUpdatesOnlyItsPixels) {
  std::unique_ptr<Texture> texture;
  ASSERT_EQ(Texture::Create(Dev(), 8, 8, 1, 0, Format::A8R8G8B8, Pool::Managed, texture),
            Result::Ok);
  LockedRect lock;
  ASSERT_EQ(texture->LockRect(0, lock, nullptr, 0), Result::Ok);
  // Zeroing the whole level first gives the pixels outside the later rectangle a known value.
  std::memset(lock.Bits, 0, lock.Pitch * 8);
  ASSERT_EQ(texture->UnlockRect(0), Result::Ok);

  // Right and bottom are exclusive, so the lock covers columns 2 to 4 of rows 3 to 6: 3 pixels, or
  // 12 bytes, on each of 4 rows.
  const gpu::Rect area{2, 3, 5, 7};
  ASSERT_EQ(texture->LockRect(0, lock, &area, 0), Result::Ok);
  // The pitch stays the full row of 8 pixels times 4 bytes, not the rectangle's width, so each
  // rectangle row starts a whole texture row further on.
  EXPECT_EQ(lock.Pitch, 32);
  for (int y = 0; y < 4; ++y) {
    std::memset(static_cast<std::uint8_t*>(lock.Bits) + y * lock.Pitch, 0xFF, 12);
  }
  ASSERT_EQ(texture->UnlockRect(0), Result::Ok);

  const std::vector<Rgba> sampled = SampledTexels(*texture, GL_TEXTURE_2D, 0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 3 && y < 7;
      EXPECT_EQ(sampled[y * 8 + x].r, inside ? 1.0f : 0.0f) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace texture_test

namespace texture_test {
namespace {

using gpu::CubeTexture;
using gpu::Format;
using gpu::LockedRect;
using gpu::Pool;
using gpu::Result;
using gpu::SurfaceDesc;
using gpu::Texture;
using gpu::TextureUsage;

using TextureLevelTest = TextureTest;

// Requesting 0 levels gives a chain down to 1x1 based on the larger side. 300x200 gives 9 levels,
// 1024x16 gives 11 and 5x3 gives 3 (5, 2, 1). Asking 8 levels of a 64-wide texture yields 7. Each
// level's size is max(1, size >> level), so level 10 of 1024x16 is 1x1.
TEST_F(TextureLevelTest, LevelCountsAndDescriptions) {
  struct Case {
    std::uint32_t w, h, requested, levels;
  };
  const Case cases[] = {{256, 256, 0, 9}, {300, 200, 0, 9},  {64, 64, 8, 7}, {64, 64, 3, 3},
                        {1, 1, 0, 1},     {1024, 16, 0, 11}, {5, 3, 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " requested " << c.requested);
    std::unique_ptr<Texture> texture;
    ASSERT_EQ(
        Texture::Create(Dev(), c.w, c.h, c.requested, 0, Format::A8R8G8B8, Pool::Managed, texture),
        Result::Ok);
    ASSERT_EQ(texture->GetLevelCount(), c.levels);
    for (std::uint32_t level = 0; level < c.levels; ++level) {
      SurfaceDesc desc;
      ASSERT_EQ(texture->GetLevelDesc(level, desc), Result::Ok);
      EXPECT_EQ(desc.Width, std::max(1u, c.w >> level));
      EXPECT_EQ(desc.Height, std::max(1u, c.h >> level));
      EXPECT_EQ(desc.Format, Format::A8R8G8B8);
      EXPECT_EQ(desc.Pool, Pool::Managed);
      EXPECT_EQ(desc.Type, gpu::ResourceType::Surface);
      const gpu::Surface* surface = texture->GetSurfaceLevel(level);
      ASSERT_NE(surface, nullptr);
      EXPECT_EQ(surface->GetDesc().Width, desc.Width);
      // Every level surface reports the texture that owns it.
      EXPECT_EQ(surface->GetContainer(), texture.get());
    }
    SurfaceDesc desc;
    // One past the last level is refused by GetLevelDesc and gives null from GetSurfaceLevel.
    EXPECT_EQ(texture->GetLevelDesc(c.levels, desc), Result::InvalidCall);
    EXPECT_EQ(texture->GetSurfaceLevel(c.levels), nullptr);
  }
}

TEST_F(TextureLevelTest, CubeFaceLockReachesItsGlFace) {
  std::unique_ptr<CubeTexture> cube;
  ASSERT_EQ(CubeTexture::Create(Dev(), 16, 0, 0, Format::A8R8G8B8, Pool::Managed, cube),
            Result::Ok);
  // An edge of 16 with 0 levels requested gives five levels: 16, 8, 4, 2 and 1.
  ASSERT_EQ(cube->GetLevelCount(), 5u);
  EXPECT_EQ(cube->GetType(), gpu::ResourceType::CubeTexture);
  gpu::Surface* surface = cube->GetCubeMapSurface(gpu::CubeFace::NegativeY, 1);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->GetFace(), gpu::CubeFace::NegativeY);
  EXPECT_EQ(surface->GetLevel(), 1u);
  EXPECT_EQ(surface->GetDesc().Width, 8u);
  // The attachment names the cube face target, the level and the cube's GL texture, so the surface
  // can be attached on its own.
  const gpu::GlAttachment attachment = surface->GetGlAttachment();
  EXPECT_EQ(attachment.Target, static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y));
  EXPECT_EQ(attachment.Level, 1);
  EXPECT_EQ(attachment.Texture, cube->GetGlName());

  // Through the surface: the face's level takes the bytes, its neighbours do not.
  LockedRect lock;
  ASSERT_EQ(surface->LockRect(lock, nullptr, 0), Result::Ok);
  for (int y = 0; y < 8; ++y) {
    auto* row =
        reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lock.Bits) + y * lock.Pitch);
    for (int x = 0; x < 8; ++x) row[x] = 0xFF336699u;
  }
  // The surface reports itself as locked between LockRect and UnlockRect.
  EXPECT_TRUE(surface->IsLocked());
  ASSERT_EQ(surface->UnlockRect(), Result::Ok);

  std::vector<std::uint32_t> texels(64);
  glBindTexture(GL_TEXTURE_CUBE_MAP, cube->GetGlName());
  glGetTexImage(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 1, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
  // On a little-endian host, an A8R8G8B8 word is stored as B, G, R, A bytes, the order GL_BGRA
  // unsigned bytes return, so the words compare directly.
  EXPECT_EQ(texels[0], 0xFF336699u);
  EXPECT_EQ(texels[63], 0xFF336699u);
  glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 1, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
  // The same level of the opposite face was never written and must still read zero.
  EXPECT_EQ(texels[0], 0u);
}

TEST_F(TextureLevelTest, LocksTheDeviceRefuses) {
  std::unique_ptr<Texture> plain, dynamic, target, managed;
  ASSERT_EQ(Texture::Create(Dev(), 8, 8, 1, 0, Format::A8R8G8B8, Pool::Default, plain), Result::Ok);
  ASSERT_EQ(Texture::Create(Dev(), 8, 8, 1, TextureUsage::Dynamic, Format::A8R8G8B8, Pool::Default,
                            dynamic),
            Result::Ok);
  ASSERT_EQ(Texture::Create(Dev(), 8, 8, 1, TextureUsage::RenderTarget, Format::A8R8G8B8,
                            Pool::Default, target),
            Result::Ok);
  ASSERT_EQ(Texture::Create(Dev(), 8, 8, 0, 0, Format::Dxt1, Pool::Managed, managed), Result::Ok);
  LockedRect lock;
  // A default-pool texture without Dynamic cannot be locked, and the refused call leaves no
  // pointer in lock.Bits.
  EXPECT_EQ(plain->LockRect(0, lock, nullptr, 0), Result::InvalidCall);
  EXPECT_EQ(lock.Bits, nullptr);
  // Render targets refuse even read-only locks, whether asked through the texture or through its
  // surface.
  EXPECT_EQ(target->LockRect(0, lock, nullptr, gpu::LockFlags::ReadOnly), Result::InvalidCall);
  EXPECT_EQ(target->GetSurfaceLevel(0)->LockRect(lock, nullptr, 0), Result::InvalidCall);

  ASSERT_EQ(dynamic->LockRect(0, lock, nullptr, gpu::LockFlags::Discard), Result::Ok);
  EXPECT_EQ(dynamic->LockRect(0, lock, nullptr, 0), Result::InvalidCall);  // already locked
  EXPECT_EQ(dynamic->UnlockRect(0), Result::Ok);
  EXPECT_EQ(dynamic->UnlockRect(0), Result::InvalidCall);  // not locked

  // outside reaches column 9 of an 8-wide level. empty has zero width. unaligned starts at column
  // 2, inside a DXT block. blocks covers exactly one 4x4 block.
  const gpu::Rect outside{4, 4, 9, 8}, empty{2, 2, 2, 5}, unaligned{2, 0, 8, 8}, blocks{4, 0, 8, 4};
  EXPECT_EQ(dynamic->LockRect(0, lock, &outside, 0), Result::InvalidCall);
  EXPECT_EQ(dynamic->LockRect(0, lock, &empty, 0), Result::InvalidCall);
  // The dynamic texture has only level 0.
  EXPECT_EQ(dynamic->LockRect(1, lock, nullptr, 0), Result::InvalidCall);
  EXPECT_EQ(managed->LockRect(0, lock, &unaligned, 0), Result::InvalidCall);
  ASSERT_EQ(managed->LockRect(0, lock, &blocks, 0), Result::Ok);
  EXPECT_EQ(lock.Pitch, 16);  // two DXT1 blocks of 8 bytes per block row
  EXPECT_EQ(managed->UnlockRect(0), Result::Ok);
}

// Refused in turn: a render target in the managed pool, zero width, Dynamic in the managed pool,
// L8 as a render target, P8, and a width of 1048576. After every refusal the output stays null.
TEST_F(TextureLevelTest, CreationTheDeviceRefuses) {
  std::unique_ptr<Texture> texture;
  EXPECT_EQ(Texture::Create(Dev(), 8, 8, 1, TextureUsage::RenderTarget, Format::A8R8G8B8,
                            Pool::Managed, texture),
            Result::InvalidCall);
  EXPECT_EQ(Texture::Create(Dev(), 0, 8, 1, 0, Format::A8R8G8B8, Pool::Managed, texture),
            Result::InvalidCall);
  EXPECT_EQ(Texture::Create(Dev(), 8, 8, 1, TextureUsage::Dynamic, Format::A8R8G8B8, Pool::Managed,
                            texture),
            Result::InvalidCall);
  EXPECT_EQ(Texture::Create(Dev(), 8, 8, 1, TextureUsage::RenderTarget, Format::L8, Pool::Default,
                            texture),
            Result::InvalidCall);
  EXPECT_EQ(Texture::Create(Dev(), 8, 8, 1, 0, Format::P8, Pool::Managed, texture),
            Result::InvalidCall);
  EXPECT_EQ(Texture::Create(Dev(), 1u << 20, 8, 1, 0, Format::A8R8G8B8, Pool::Managed, texture),
            Result::InvalidCall);
  EXPECT_EQ(texture, nullptr);
}

TEST_F(TextureLevelTest, DxtUploadsSampleAsTheCpuDecode) {
  constexpr std::uint32_t w = 8, h = 8;
  std::vector<std::uint8_t> rgba(w * h * 4);
  for (std::uint32_t i = 0; i < w * h; ++i) {
    rgba[i * 4 + 0] = static_cast<std::uint8_t>(i * 4);
    rgba[i * 4 + 1] = static_cast<std::uint8_t>(255 - i * 3);
    rgba[i * 4 + 2] = static_cast<std::uint8_t>((i % 8) * 32);
    // Rows 0 to 3 are opaque and rows 4 to 7 have alpha 64 to 126, so each block's alpha either
    // stays constant or varies.
    rgba[i * 4 + 3] = static_cast<std::uint8_t>(i < 32 ? 255 : i * 2);
  }
  for (Format format : {Format::Dxt1, Format::Dxt3, Format::Dxt5}) {
    SCOPED_TRACE(gpu::FormatName(format));
    std::unique_ptr<Texture> texture;
    ASSERT_EQ(Texture::Create(Dev(), w, h, 1, 0, format, Pool::Managed, texture), Result::Ok);
    LockedRect lock;
    ASSERT_EQ(texture->LockRect(0, lock, nullptr, 0), Result::Ok);
    ASSERT_TRUE(gpu::EncodeDxt(format, rgba.data(), w * 4, w, h,
                               static_cast<std::uint8_t*>(lock.Bits), lock.Pitch));
    std::vector<std::uint8_t> expected(w * h * 4);
    // The expected pixels come from decoding the blocks just encoded, while the lock still holds
    // them.
    ASSERT_TRUE(gpu::DecodeDxt(format, static_cast<std::uint8_t*>(lock.Bits), lock.Pitch, w, h,
                               expected.data(), w * 4));
    ASSERT_EQ(texture->UnlockRect(0), Result::Ok);

    std::vector<std::uint8_t> sampled(w * h * 4);
    glBindTexture(GL_TEXTURE_2D, texture->GetGlName());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, sampled.data());
    for (std::size_t i = 0; i < sampled.size(); ++i) {
      // Drivers may round the 1/3–2/3 palette entries differently by a step.
      ASSERT_NEAR(sampled[i], expected[i], 2) << "byte " << i;
    }

    // Without S3TC the blocks are decoded on upload into an RGBA8 texture: the same pixels.
    gpu::GlFormat decoded = *gpu::FindGlFormat(format);
    // A copy of the format's GL mapping is switched to an RGBA8 texture that takes its blocks
    // decoded during upload.
    decoded.internalFormat = GL_RGBA8;
    decoded.upload = gpu::GlUpload::DecodeDxt;
    GLuint plain = 0;
    glGenTextures(1, &plain);
    glBindTexture(GL_TEXTURE_2D, plain);
    // Null data only allocates the 8x8 storage that UploadTextureRect then fills.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(texture->LockRect(0, lock, nullptr, gpu::LockFlags::ReadOnly), Result::Ok);
    gpu::UploadTextureRect(GL_TEXTURE_2D, plain, GL_TEXTURE_2D, 0, decoded, 0, 0, w, h, lock.Bits,
                           static_cast<std::size_t>(lock.Pitch));
    ASSERT_EQ(texture->UnlockRect(0), Result::Ok);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, sampled.data());
    glDeleteTextures(1, &plain);
    // The decoded upload must match the CPU decode exactly, with no driver rounding allowance.
    EXPECT_EQ(sampled, expected);
  }
}

}  // namespace
}  // namespace texture_test
