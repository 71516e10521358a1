// Texture surfaces: the pixel converters of every format and locking a level on the device.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "tests/graphics/textures_support.h"

namespace textures_test {
namespace {

// Fills the row before each write, so any byte written outside pixel 1 shows up.
constexpr std::uint8_t kSentinel = 0xAB;

struct TConverterCase {
  gpu::Format Format;
  // Bytes per pixel; also gives pixel 1's offset and the size of the bits compared.
  int Bytes;            // bytes per pixel; 0: the format has no converter
  std::uint32_t Write;  // ARGB written
  std::uint64_t Raw;    // the pixel's bits afterwards, little-endian
  std::uint32_t Read;   // ARGB read back
};

// Pixel 1 of a row is written, so the address must be X × bytes per pixel; pixels 0 and 2 stay.
TEST(TexturePixelConverters, BitsWrittenAndColoursReadForEveryFormat) {
  using F = gpu::Format;
  // Channels are cut to their top bits and not widened on read; for example, 0xFF in five bits
  // reads back as 0xF8. Formats without alpha read it as 0xFF. In one-bit alpha, 0x80 or more sets
  // the bit. The X formats return the alpha bits as written.
  const TConverterCase cases[] = {
      {F::A8R8G8B8, 4, 0x80112233, 0x80112233, 0x80112233},
      {F::X8R8G8B8, 4, 0x80112233, 0x80112233, 0x80112233},
      {F::R8G8B8, 3, 0x80112233, 0x112233, 0xFF112233},
      {F::R5G6B5, 2, 0xFFFFFFFF, 0xFFFF, 0xFFF8FCF8},
      {F::R5G6B5, 2, 0x80123456, 0x11AA, 0xFF103450},
      {F::A1R5G5B5, 2, 0x80FFFFFF, 0xFFFF, 0x80F8F8F8},
      {F::A1R5G5B5, 2, 0x7FFFFFFF, 0x7FFF, 0x00F8F8F8},
      {F::X1R5G5B5, 2, 0x80FFFFFF, 0xFFFF, 0x80F8F8F8},
      {F::A4R4G4B4, 2, 0x12345678, 0x1357, 0x10305070},
      {F::X4R4G4B4, 2, 0x12345678, 0x1357, 0x10305070},
      {F::R3G3B2, 1, 0xFFFFFFFF, 0xFF, 0xFFE0E0C0},
      {F::R3G3B2, 1, 0x00204080, 0x2A, 0xFF204080},
      {F::A8R3G3B2, 2, 0x7FFFFFFF, 0x7FFF, 0x7FE0E0C0},
      {F::A8, 1, 0x40123456, 0x40, 0x40FFFFFF},
      {F::A2R10G10B10, 4, 0xC0FF8001, 0xFFC80004, 0xC0FF8001},
      {F::A2B10G10R10, 4, 0xC0FF8001, 0xC04803FC, 0xC0FF8001},
      {F::A2R10G10B10, 4, 0x7F010203, 0x4040200C, 0x40010203},
      {F::G16R16, 4, 0x12345678, 0x34005600, 0xFF3456FF},
      {F::A16B16G16R16, 8, 0x12345678, 0x1200780056003400, 0x12345678},
      {F::L8, 0, 0x12345678, 0, 0},
      {F::R32F, 0, 0x12345678, 0, 0},
      {F::Dxt1, 0, 0x12345678, 0, 0},
  };
  for (const TConverterCase& c : cases) {
    SCOPED_TRACE(VzTextureFormatName(c.Format) + " writing " + std::to_string(c.Write));
    std::array<std::uint8_t, 24> row;
    row.fill(kSentinel);
    const TVzPixelProcs procs = VzPixelProcs(c.Format);
    procs.Set(row.data(), 1, TVzColor::FromARGB(c.Write));
    std::uint64_t raw = 0;
    // Copies pixel 1's bytes into a zeroed 64-bit value. For formats without a converter, Bytes is
    // 0, so nothing is copied and Raw stays 0.
    std::memcpy(&raw, row.data() + c.Bytes, static_cast<std::size_t>(c.Bytes));
    EXPECT_EQ(raw, c.Raw);
    for (int i = 0; i < static_cast<int>(row.size()); ++i) {
      // Bytes outside pixel 1 must still be the sentinel. With Bytes 0 this covers the whole row,
      // showing that an unconverted format writes nothing.
      if (i < c.Bytes || i >= 2 * c.Bytes) {
        EXPECT_EQ(row[i], kSentinel) << "byte " << i;
      }
    }
    // Reads back from the same row; formats with no converter read 0.
    EXPECT_EQ(procs.Get(row.data(), 1).ARGB(), c.Read);
  }
}

TEST_F(TexturesTest, LockedR5G6B5PixelWithAllBitsSet) {
  TVzTexture2D* tex =
      m_Mgr->CreateTexture2D("R565", 4, 4, 1, 0, gpu::Format::R5G6B5, gpu::Pool::Managed);
  ASSERT_NE(tex, nullptr);
  // The device may have replaced R5G6B5 with another format, and the raw byte offsets below only
  // hold for two-byte pixels.
  if (tex->Format() != gpu::Format::R5G6B5) GTEST_SKIP() << "R5G6B5 textures unsupported";
  TVzTextureSurface& level0 = *tex->Surfaces(0);
  ASSERT_EQ(level0.Lock(0), grOk);
  EXPECT_TRUE(level0.Locked());
  EXPECT_EQ(level0.SurfaceDesc().Format, gpu::Format::R5G6B5);
  // Pitch moves the pointer to row 1; bytes 4 and 5 are pixel 2 at two bytes per pixel.
  auto* row = static_cast<std::uint8_t*>(level0.LockedRect().Bits) + level0.LockedRect().Pitch;
  row[4] = 0xFF;
  row[5] = 0xFF;
  const TVzColor c = level0.GetPixel(2, 1);
  EXPECT_EQ(c.ARGB(), 0xFFF8FCF8u);
  // The untouched pixel beside it reads black with full alpha, since the format has no alpha bits.
  EXPECT_EQ(level0.GetPixel(1, 1).ARGB(), 0xFF000000u);
  EXPECT_EQ(level0.UnLock(), grOk);
  EXPECT_FALSE(level0.Locked());
  EXPECT_EQ(level0.GetPixel(2, 1).ARGB(), 0u) << "an unlocked surface reads nothing";
}

TEST_F(TexturesTest, WrittenPixelsPersistAndOutsideTheLevelIsIgnored) {
  TVzTexture2D* tex =
      m_Mgr->CreateTexture2D("Tex", 8, 8, 2, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed);
  ASSERT_NE(tex, nullptr);
  TVzTextureSurface& level1 = *tex->Surfaces(1);
  ASSERT_EQ(level1.Lock(0), grOk);
  // Level 1 of an 8 × 8 texture is 4 × 4.
  EXPECT_EQ(level1.Width(), 4);
  EXPECT_EQ(level1.Height(), 4);
  level1.SetPixel(3, 3, TVzColor::FromARGB(0x11223344));
  // Both writes fall outside the 4 × 4 level and are dropped; a read outside the level gives 0.
  level1.SetPixel(4, 0, TVzColor::FromARGB(0xFFFFFFFF));
  level1.SetPixel(-1, 0, TVzColor::FromARGB(0xFFFFFFFF));
  EXPECT_EQ(level1.GetPixel(4, 0).ARGB(), 0u);
  level1.UnLock();

  ASSERT_EQ(level1.Lock(gpu::LockFlags::ReadOnly), grOk);
  // The value survives an unlock and a read-only relock, while a pixel never written reads 0.
  EXPECT_EQ(level1.GetPixel(3, 3).ARGB(), 0x11223344u);
  EXPECT_EQ(level1.GetPixel(0, 1).ARGB(), 0u);
  level1.UnLock();
}

TEST_F(TexturesTest, LockTwiceIsOneLockAndDestroyingALockedSurfaceUnlocks) {
  TVzTexture2D* tex =
      m_Mgr->CreateTexture2D("Tex", 4, 4, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed);
  ASSERT_NE(tex, nullptr);
  {
    // A second surface on level 0, separate from the texture's own, in a scope so that its
    // destructor runs with the lock held.
    TVzTextureSurface extra(tex, 0);
    ASSERT_EQ(extra.Lock(0), grOk);
    EXPECT_EQ(extra.Lock(0), grOk) << "a second lock does nothing";
    // Only one surface may hold a level's lock at a time, so the texture's own surface is refused.
    EXPECT_EQ(tex->Surfaces(0)->Lock(0), grFail) << "the level is held by the other surface";
  }
  EXPECT_EQ(tex->Surfaces(0)->Lock(0), grOk) << "the destroyed surface let its lock go";
  tex->Surfaces(0)->UnLock();
}

TEST_F(TexturesTest, CubeFaceLevelsLockOnTheirOwn) {
  TVzTextureCube* cube =
      m_Mgr->CreateTextureCube("Cube", 4, 2, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed);
  ASSERT_NE(cube, nullptr);
  // Every face's level 1 gets its own blue value, from 1 to 6.
  for (int f = 0; f < 6; ++f)
    Fill(*cube->Surfaces(static_cast<gpu::CubeFace>(f), 1),
         TVzColor::FromARGB(0xFF000000u | static_cast<std::uint32_t>(f + 1)));
  for (int f = 0; f < 6; ++f) {
    TVzTextureSurface& s = *cube->Surfaces(static_cast<gpu::CubeFace>(f), 1);
    ASSERT_EQ(s.Lock(gpu::LockFlags::ReadOnly), grOk);
    EXPECT_EQ(s.Width(), 2);
    // Each face reads back its own value, so the faces' levels do not share storage; level 1 of a
    // 4 edge is 2 × 2.
    EXPECT_EQ(s.GetPixel(1, 1).ARGB(), 0xFF000000u | static_cast<std::uint32_t>(f + 1)) << f;
    s.UnLock();
  }
}

}  // namespace
}  // namespace textures_test
