// Textures from files and memory, saving, mip filtering, surface copies with conversion and
// normal maps, through the device's textures and surfaces.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/gpu/Format.h"
#include "platform/gpu/Image.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/Transfer.h"
#include "tests/gpu/texture_support.h"

namespace texture_test {
namespace {

using gpu::CubeTexture;
using gpu::Format;
using gpu::ImageFileFormat;
using gpu::ImageFilter;
using gpu::LockedRect;
using gpu::Pool;
using gpu::Result;
using gpu::Surface;
using gpu::Texture;
using gpu::TextureLoadOptions;

// Options that keep an image as the file has it: no scaling, no new levels.
TextureLoadOptions AsStored() {
  TextureLoadOptions options;
  // The level count comes from the file, so a DDS saved with four levels loads back with four.
  // Both filters are None, so neither the top level nor any generated level is resampled.
  options.mipLevels = gpu::kImageFromFile;
  options.filter = ImageFilter::None;
  options.mipFilter = ImageFilter::None;
  return options;
}

// Gives each pixel of each level an opaque word whose red, green and blue bytes depend on x, y and
// the level, so a pixel at the wrong place or level shows up. For example, Pattern(4, 1, 0) is
// 0xFF000000 | 160<<16 | 50<<8 | (4^1)*30, which is 0xFFA03296.
std::uint32_t Pattern(std::uint32_t x, std::uint32_t y, std::uint32_t level) {
  return 0xFF000000u | (x * 40 + level * 7) << 16 | (y * 50) << 8 | ((x ^ y) * 30 + level * 60);
}

// Adds temp paths, patterned textures and pixel readback to the device that TextureTest sets up
// for each test.
class TextureIoTest : public TextureTest {
 protected:
  std::string TempPath(const std::string& name) {
    // The process id in the name keeps test processes that share the temp directory from
    // overwriting each other's files.
    return ::testing::TempDir() + "texture_io_" + std::to_string(::getpid()) + "_" + name;
  }

  // Creates a managed A8R8G8B8 texture and fills every level with Pattern. Passing 0 for levels
  // asks Create for the full chain, as LevelCountsAndDescriptions shows. If Create fails, the
  // EXPECT records it, the loop never runs, and null is returned.
  std::unique_ptr<Texture> Patterned(std::uint32_t w, std::uint32_t h, std::uint32_t levels) {
    std::unique_ptr<Texture> texture;
    EXPECT_EQ(Texture::Create(Dev(), w, h, levels, 0, Format::A8R8G8B8, Pool::Managed, texture),
              Result::Ok);
    for (std::uint32_t level = 0; texture && level < texture->GetLevelCount(); ++level) {
      LockedRect lock;
      EXPECT_EQ(texture->LockRect(level, lock, nullptr, 0), Result::Ok);
      for (std::uint32_t y = 0; y < texture->LevelHeight(level); ++y) {
        // Rows are addressed through lock.Pitch rather than width*4, because a locked row may be
        // longer than its pixels.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lock.Bits) +
                                                     y * lock.Pitch);
        for (std::uint32_t x = 0; x < texture->LevelWidth(level); ++x)
          row[x] = Pattern(x, y, level);
      }
      // Each level is unlocked before the next one is locked, so at most one lock is open at a
      // time.
      texture->UnlockRect(level);
    }
    return texture;
  }

  // Level pixels as A8R8G8B8 words (any format converted through a surface copy).
  std::vector<std::uint32_t> Pixels(gpu::BaseTexture& texture, std::uint32_t face,
                                    std::uint32_t level) {
    // Any source format is converted by LoadSurfaceFromSurface into a system-memory A8R8G8B8
    // surface. The rows are then copied out without their pitch padding, so the result is indexed
    // as y*w+x.
    const std::uint32_t w = texture.LevelWidth(level), h = texture.LevelHeight(level);
    std::unique_ptr<Surface> copy;
    EXPECT_EQ(Surface::CreateOffscreenPlain(Dev(), w, h, Format::A8R8G8B8, Pool::SystemMem, copy),
              Result::Ok);
    // The cast to Texture is only taken when there is a single face. Cube faces are reached
    // through FaceSurface.
    Surface* source = face == 0 && texture.GetFaceCount() == 1
                          ? static_cast<Texture&>(texture).GetSurfaceLevel(level)
                          : texture.FaceSurface(face, level);
    EXPECT_EQ(gpu::LoadSurfaceFromSurface(*copy, nullptr, *source, nullptr, ImageFilter::None),
              Result::Ok);
    std::vector<std::uint32_t> pixels(std::size_t{w} * h);
    LockedRect lock;
    EXPECT_EQ(copy->LockRect(lock, nullptr, gpu::LockFlags::ReadOnly), Result::Ok);
    for (std::uint32_t y = 0; y < h; ++y) {
      // Copies exactly w*4 bytes from each row, leaving out any padding beyond the pixels.
      std::memcpy(pixels.data() + y * w, static_cast<std::uint8_t*>(lock.Bits) + y * lock.Pitch,
                  w * 4);
    }
    copy->UnlockRect();
    return pixels;
  }
};

// Compares each of the four bytes separately within the tolerance, so lossy file formats can still
// be checked channel by channel. A failure prints both words in hex.
void ExpectColorNear(std::uint32_t got, std::uint32_t want, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF),
                tolerance)
        << std::hex << got << " vs " << want;
  }
}

// A 5x3 PNG loads with its size set to kImageDefault and becomes an 8x4 texture, while info still
// reports the file's 5x3. Because the filter is None, the image is not stretched and the extra
// pixels stay zero.
TEST_F(TextureIoTest, PngFromMemoryLandsUnscaledInAPowerOfTwoTexture) {
  std::unique_ptr<Texture> source = Patterned(5, 3, 1);
  std::vector<std::uint8_t> png;
  ASSERT_EQ(gpu::SaveSurfaceToFileInMemory(png, ImageFileFormat::Png, *source->GetSurfaceLevel(0)),
            Result::Ok);
  TextureLoadOptions options = AsStored();
  options.width = gpu::kImageDefault;  // rounded up to powers of two
  options.height = gpu::kImageDefault;
  options.mipLevels = 1;
  options.format = Format::A8R8G8B8;
  std::unique_ptr<Texture> loaded;
  gpu::ImageInfo info;
  ASSERT_EQ(gpu::CreateTextureFromFileInMemory(Dev(), png, options, loaded, &info), Result::Ok);
  EXPECT_EQ(info.width, 5u);
  EXPECT_EQ(info.height, 3u);
  EXPECT_EQ(info.fileFormat, ImageFileFormat::Png);
  ASSERT_EQ(loaded->GetWidth(), 8u);
  ASSERT_EQ(loaded->GetHeight(), 4u);
  EXPECT_EQ(loaded->GetPool(), Pool::Managed);
  const auto pixels = Pixels(*loaded, 0, 0);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) {
      // Inside the original 5x3 the pattern must survive unchanged, and the padding added by
      // rounding up must read as zero.
      const std::uint32_t want = x < 5 && y < 3 ? Pattern(x, y, 0) : 0u;
      EXPECT_EQ(pixels[y * 8 + x], want) << x << "," << y;
    }
  }
  // GL samples what the CPU copy holds.
  std::uint32_t texel[32] = {};
  glBindTexture(GL_TEXTURE_2D, loaded->GetGlName());
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, texel);
  // Index 8+4 is row 1, column 4 of the 8-wide readback, so it must hold Pattern(4, 1, 0). On a
  // little-endian host, GL_BGRA unsigned bytes give the same word as the A8R8G8B8 copy.
  EXPECT_EQ(texel[8 + 4], Pattern(4, 1, 0));
}

// An 8x8 texture with four levels (8, 4, 2, 1) goes through a DDS file, and every level must come
// back identical.
TEST_F(TextureIoTest, DdsKeepsEveryLevel) {
  std::unique_ptr<Texture> source = Patterned(8, 8, 4);
  const std::string path = TempPath("levels.dds");
  ASSERT_EQ(gpu::SaveTextureToFile(path, ImageFileFormat::Dds, *source), Result::Ok);
  std::unique_ptr<Texture> loaded;
  gpu::ImageInfo info;
  ASSERT_EQ(gpu::CreateTextureFromFile(Dev(), path, AsStored(), loaded, &info), Result::Ok);
  EXPECT_EQ(info.mipLevels, 4u);
  EXPECT_EQ(info.fileFormat, ImageFileFormat::Dds);
  ASSERT_EQ(loaded->GetLevelCount(), 4u);
  EXPECT_EQ(loaded->GetFormat(), Format::A8R8G8B8);
  for (std::uint32_t level = 0; level < 4; ++level) {
    EXPECT_EQ(Pixels(*loaded, 0, level), Pixels(*source, 0, level)) << level;
  }
  // If an ASSERT fails earlier, the test returns first and this removal does not run.
  std::remove(path.c_str());
}

// An 8x8 DXT5 level is 2x2 blocks of 16 bytes, which is 64 bytes. A byte-exact compare after the
// DDS round trip shows the blocks are stored as they are, not decoded and re-encoded.
TEST_F(TextureIoTest, DxtDdsKeepsItsBlocks) {
  std::unique_ptr<Texture> source;
  ASSERT_EQ(Texture::Create(Dev(), 8, 8, 1, 0, Format::Dxt5, Pool::Managed, source), Result::Ok);
  LockedRect lock;
  ASSERT_EQ(source->LockRect(0, lock, nullptr, 0), Result::Ok);
  auto* blocks = static_cast<std::uint8_t*>(lock.Bits);
  for (int i = 0; i < 64; ++i) blocks[i] = static_cast<std::uint8_t>(i * 29 + 3);
  // Copied before UnlockRect, while lock.Bits still points at the level.
  const std::vector<std::uint8_t> written(blocks, blocks + 64);
  source->UnlockRect(0);
  std::vector<std::uint8_t> dds;
  ASSERT_EQ(gpu::SaveSurfaceToFileInMemory(dds, ImageFileFormat::Dds, *source->GetSurfaceLevel(0)),
            Result::Ok);
  std::unique_ptr<Texture> loaded;
  ASSERT_EQ(gpu::CreateTextureFromFileInMemory(Dev(), dds, AsStored(), loaded), Result::Ok);
  ASSERT_EQ(loaded->GetFormat(), Format::Dxt5);
  ASSERT_EQ(loaded->LockRect(0, lock, nullptr, gpu::LockFlags::ReadOnly), Result::Ok);
  // A single 64-byte compare relies on the two block rows being adjacent, which they are when the
  // pitch is 32 bytes (two 16-byte blocks).
  EXPECT_EQ(std::memcmp(lock.Bits, written.data(), 64), 0);
  loaded->UnlockRect(0);
}

TEST_F(TextureIoTest, CubeDdsKeepsItsFaces) {
  std::unique_ptr<CubeTexture> cube;
  // A 4x4 cube with one level. Each face gets its own word, 0xFF000000 | face*40, so face 2 holds
  // 0xFF000050.
  ASSERT_EQ(CubeTexture::Create(Dev(), 4, 1, 0, Format::A8R8G8B8, Pool::Managed, cube), Result::Ok);
  for (std::uint32_t face = 0; face < 6; ++face) {
    LockedRect lock;
    ASSERT_EQ(cube->LockRect(static_cast<gpu::CubeFace>(face), 0, lock, nullptr, 0), Result::Ok);
    // 16 words cover the 4x4 face only while the pitch is 16 bytes with no padding.
    for (int i = 0; i < 16; ++i)
      static_cast<std::uint32_t*>(lock.Bits)[i] = 0xFF000000u | face * 40;
    cube->UnlockRect(static_cast<gpu::CubeFace>(face), 0);
  }
  std::vector<std::uint8_t> dds;
  const std::string path = TempPath("cube.dds");
  ASSERT_EQ(gpu::SaveTextureToFile(path, ImageFileFormat::Dds, *cube), Result::Ok);
  std::unique_ptr<CubeTexture> loaded;
  gpu::ImageInfo info;
  ASSERT_EQ(gpu::CreateCubeTextureFromFile(Dev(), path, AsStored(), loaded, &info), Result::Ok);
  EXPECT_EQ(info.resourceType, gpu::ResourceType::CubeTexture);
  ASSERT_EQ(loaded->GetWidth(), 4u);
  for (std::uint32_t face = 0; face < 6; ++face) {
    // Index 5 is row 1, column 1 of the face, and it must hold that face's word.
    EXPECT_EQ(Pixels(*loaded, face, 0).at(5), 0xFF000000u | face * 40) << face;
  }
  // A 2D file is no cube map.
  std::unique_ptr<Texture> flat = Patterned(4, 4, 1);
  const std::string flatPath = TempPath("flat.dds");
  ASSERT_EQ(gpu::SaveTextureToFile(flatPath, ImageFileFormat::Dds, *flat), Result::Ok);
  // Loading a 2D DDS as a cube must fail. The test also expects the failed call to clear the cube
  // already held in loaded.
  EXPECT_NE(gpu::CreateCubeTextureFromFile(Dev(), flatPath, AsStored(), loaded), Result::Ok);
  EXPECT_EQ(loaded, nullptr);
  std::remove(path.c_str());
  std::remove(flatPath.c_str());
}

TEST_F(TextureIoTest, EveryFileFormatSavesWhatTheTargetHolds) {
  std::unique_ptr<Texture> target;
  // A 16x8 render target is cleared entirely to one colour, then its top four rows to another. The
  // back buffer is then restored as the target before the texture is saved.
  ASSERT_EQ(Texture::Create(Dev(), 16, 8, 1, gpu::TextureUsage::RenderTarget, Format::A8R8G8B8,
                            Pool::Default, target),
            Result::Ok);
  ASSERT_EQ(SetTarget(0, target->GetSurfaceLevel(0)), Result::Ok);
  ASSERT_EQ(ClearTargets(0xFF3366CCu), Result::Ok);
  ASSERT_EQ(ClearArea(0, 0, 16, 4, 0xFFCC6633u), Result::Ok);
  SetTarget(0, BackBuffer());
  struct Case {
    ImageFileFormat format;
    int tolerance;
  };
  // Zero tolerance applies to formats that keep 8-bit channels exactly. JPG, HDR and PFM get the
  // per-channel slack shown.
  const Case cases[] = {
      {ImageFileFormat::Bmp, 0}, {ImageFileFormat::Jpg, 12}, {ImageFileFormat::Tga, 0},
      {ImageFileFormat::Png, 0}, {ImageFileFormat::Ppm, 0},  {ImageFileFormat::Dib, 0},
      {ImageFileFormat::Hdr, 3}, {ImageFileFormat::Pfm, 1},  {ImageFileFormat::Dds, 0}};
  for (const Case& c : cases) {
    // The trace shows the numeric format value, so a failure names the case it came from.
    SCOPED_TRACE(static_cast<int>(c.format));
    std::vector<std::uint8_t> file;
    ASSERT_EQ(gpu::SaveSurfaceToFileInMemory(file, c.format, *target->GetSurfaceLevel(0)),
              Result::Ok);
    // Only BMP has its header checked here, for the two signature bytes.
    if (c.format == ImageFileFormat::Bmp) {
      ASSERT_GE(file.size(), 2u);
      EXPECT_EQ(file[0], 'B');
      EXPECT_EQ(file[1], 'M');
    }
    std::unique_ptr<Texture> loaded;
    ASSERT_EQ(gpu::CreateTextureFromFileInMemory(Dev(), file, AsStored(), loaded), Result::Ok);
    ASSERT_EQ(loaded->GetWidth(), 16u);
    ASSERT_EQ(loaded->GetHeight(), 8u);
    const auto pixels = Pixels(*loaded, 0, 0);
    // Index 2 lies in row 0, inside the cleared top rows. Index 7*16+9 is row 7, column 9, which
    // still holds the first clear colour.
    ExpectColorNear(pixels.at(2), 0xFFCC6633u, c.tolerance);  // top rows
    ExpectColorNear(pixels.at(7 * 16 + 9), 0xFF3366CCu, c.tolerance);
  }
}

TEST_F(TextureIoTest, FilterTextureBoxFiltersFromLevelZero) {
  std::unique_ptr<Texture> texture;
  // Passing 0 levels gives a 4x4 texture three levels (4, 2, 1). Its first 8 pixels, rows 0 and 1,
  // are white and rows 2 and 3 are black.
  ASSERT_EQ(Texture::Create(Dev(), 4, 4, 0, 0, Format::A8R8G8B8, Pool::Managed, texture),
            Result::Ok);
  LockedRect lock;
  ASSERT_EQ(texture->LockRect(0, lock, nullptr, 0), Result::Ok);
  for (int i = 0; i < 16; ++i) {
    static_cast<std::uint32_t*>(lock.Bits)[i] = i < 8 ? 0xFFFFFFFFu : 0xFF000000u;
  }
  texture->UnlockRect(0);
  ASSERT_EQ(gpu::FilterTexture(*texture, 0, ImageFilter::Box), Result::Ok);
  // Level 1 is 2x2. Its top row averages white rows and its bottom row averages black ones, so
  // index 0 is white and index 3 is black.
  const auto half = Pixels(*texture, 0, 1);
  EXPECT_EQ(half.at(0), 0xFFFFFFFFu);
  EXPECT_EQ(half.at(3), 0xFF000000u);
  const std::uint32_t last = Pixels(*texture, 0, 2).at(0);
  // The 1x1 level averages equal halves of 0xFF and 0x00 per channel, about 0x80, within 1 for
  // rounding.
  ExpectColorNear(last, 0xFF808080u, 1);
  std::uint32_t texel = 0;
  glBindTexture(GL_TEXTURE_2D, texture->GetGlName());
  glGetTexImage(GL_TEXTURE_2D, 2, GL_BGRA, GL_UNSIGNED_BYTE, &texel);
  // The filtered level must also reach the GL texture, not just the CPU copy.
  EXPECT_EQ(texel, last);
  // Source level 3 does not exist in a three-level chain, so the call is refused.
  EXPECT_EQ(gpu::FilterTexture(*texture, 3, ImageFilter::Box), Result::InvalidCall);
}

TEST_F(TextureIoTest, SurfaceCopyConvertsFormatsInsideItsRectangle) {
  std::unique_ptr<Texture> source = Patterned(4, 4, 1);
  LockedRect lock;
  ASSERT_EQ(source->LockRect(0, lock, nullptr, 0), Result::Ok);
  for (int i = 0; i < 16; ++i) static_cast<std::uint32_t*>(lock.Bits)[i] = 0xFFFF0000u;
  source->UnlockRect(0);
  std::unique_ptr<Texture> dest;
  ASSERT_EQ(Texture::Create(Dev(), 4, 4, 1, 0, Format::R5G6B5, Pool::Managed, dest), Result::Ok);
  // Right and bottom are exclusive, so {1, 1, 3, 2} covers columns 1 and 2 of row 1. Opaque red
  // becomes 0xF800 in R5G6B5.
  const gpu::Rect area{1, 1, 3, 2};
  ASSERT_EQ(gpu::LoadSurfaceFromSurface(*dest->GetSurfaceLevel(0), &area,
                                        *source->GetSurfaceLevel(0), &area, ImageFilter::None),
            Result::Ok);
  ASSERT_EQ(dest->LockRect(0, lock, nullptr, gpu::LockFlags::ReadOnly), Result::Ok);
  // Indexing by 4 per row relies on an 8-byte pitch for this 4-pixel, 16-bit level.
  const auto* pixels = static_cast<const std::uint16_t*>(lock.Bits);
  // Pixels outside the rectangle keep the zero of a newly created texture.
  EXPECT_EQ(pixels[0], 0u);
  EXPECT_EQ(pixels[4 + 1], 0xF800u);
  EXPECT_EQ(pixels[4 + 2], 0xF800u);
  EXPECT_EQ(pixels[4 + 3], 0u);
  EXPECT_EQ(pixels[8 + 1], 0u);
  dest->UnlockRect(0);
}

// A constant height of 0x80 has no slope anywhere, so every normal must be the straight-up word,
// with red and green at the midpoint and blue full. Index 0 and index 63 check both corners.
TEST_F(TextureIoTest, NormalMapOfAFlatHeightPointsUp) {
  std::unique_ptr<Texture> height = Patterned(8, 8, 1);
  LockedRect lock;
  ASSERT_EQ(height->LockRect(0, lock, nullptr, 0), Result::Ok);
  for (int i = 0; i < 64; ++i) static_cast<std::uint32_t*>(lock.Bits)[i] = 0xFF808080u;
  height->UnlockRect(0);
  std::unique_ptr<Texture> normals;
  ASSERT_EQ(Texture::Create(Dev(), 8, 8, 1, 0, Format::A8R8G8B8, Pool::Managed, normals),
            Result::Ok);
  ASSERT_EQ(gpu::ComputeNormalMap(*normals, *height, 0, gpu::ImageChannel::Red, 4.0f), Result::Ok);
  const auto pixels = Pixels(*normals, 0, 0);
  ExpectColorNear(pixels.at(0), 0xFF8080FFu, 1);
  ExpectColorNear(pixels.at(63), 0xFF8080FFu, 1);
}

TEST_F(TextureIoTest, BadFilesFailCleanly) {
  // Both a missing file and a buffer that starts with the DDS signature but stops after three more
  // bytes must fail. The output is left null.
  std::unique_ptr<Texture> texture;
  EXPECT_NE(gpu::CreateTextureFromFile(Dev(), TempPath("missing.png"), AsStored(), texture),
            Result::Ok);
  const std::vector<std::uint8_t> garbage = {'D', 'D', 'S', ' ', 1, 2, 3};
  EXPECT_NE(gpu::CreateTextureFromFileInMemory(Dev(), garbage, AsStored(), texture), Result::Ok);
  EXPECT_EQ(texture, nullptr);
}

}  // namespace
}  // namespace texture_test
