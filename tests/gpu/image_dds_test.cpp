/*
 * Writes images to DDS bytes with WriteDds and reads them back with ReadDdsInfo, which gives the
 * header's format, level count and resource type, and with ReadDds, which rebuilds the whole
 * image. The round-trip tests write first and then compare each read against the source, down to
 * every byte of every face and level. The damage tests start from one valid written file and patch
 * single 32-bit header fields in place with Set32 at fixed byte offsets, then expect both readers
 * to refuse the result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "platform/gpu/Dds.h"

namespace gpu {
namespace {

// Fills every byte of every face and level from a generator seeded by the size, so equal arguments
// give equal images; a levels of 0 is passed to Create as is, and the tests read the count back
// from levels().
Image Random(Format format, std::uint32_t w, std::uint32_t h, std::uint32_t levels,
             std::uint32_t faces) {
  auto image = Image::Create(format, w, h, levels, faces);
  EXPECT_TRUE(image);
  std::mt19937 rng(w * 31 + h);
  for (std::uint32_t f = 0; f < faces; ++f)
    for (std::uint32_t m = 0; m < image->levels(); ++m)
      for (auto& b : image->data(f, m)) b = static_cast<std::uint8_t>(rng());
  return std::move(*image);
}

struct RoundTripCase {
  const char* name;
  Format format;
  std::uint32_t width, height, levels, faces;
};

TEST(ImageDds, WriteThenReadKeepsEveryFaceAndLevel) {
  // Cases cover block formats whose widths and heights are not multiples of four, cubes of six
  // faces, and float formats.
  const RoundTripCase cases[] = {
      {"2D with mips", Format::A8R8G8B8, 16, 8, 0, 1},
      {"odd sizes", Format::R5G6B5, 13, 5, 0, 1},
      {"cube", Format::X8R8G8B8, 8, 8, 0, 6},
      {"DXT1 with mips", Format::Dxt1, 16, 16, 0, 1},
      {"DXT3 cube", Format::Dxt3, 8, 8, 2, 6},
      {"DXT5 non-multiple of four", Format::Dxt5, 6, 10, 0, 1},
      {"R32F", Format::R32F, 4, 4, 1, 1},
      {"A16B16G16R16F", Format::A16B16G16R16F, 4, 2, 0, 1},
      {"A32B32G32R32F cube", Format::A32B32G32R32F, 2, 2, 0, 6},
      {"A16B16G16R16", Format::A16B16G16R16, 3, 3, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = Random(c.format, c.width, c.height, c.levels, c.faces);
    std::vector<std::uint8_t> file;
    ASSERT_EQ(WriteDds(image, file), Result::Ok);
    const auto info = ReadDdsInfo(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, c.format);
    EXPECT_EQ(info->mipLevels, image.levels());
    // Six faces must come back as a cube texture, one face as a plain texture.
    EXPECT_EQ(info->resourceType, c.faces == 6 ? ResourceType::CubeTexture : ResourceType::Texture);
    const auto back = ReadDds(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format(), c.format);
    EXPECT_EQ(back->width(), c.width);
    EXPECT_EQ(back->height(), c.height);
    EXPECT_EQ(back->levels(), image.levels());
    EXPECT_EQ(back->faces(), c.faces);
    // allData compares the bytes of every face and level together.
    EXPECT_TRUE(std::ranges::equal(back->allData(), image.allData()));
  }
}

TEST(ImageDds, FormatsByBitMasksSurviveTheirHeader) {
  for (Format f :
       {Format::A8R8G8B8, Format::X8R8G8B8, Format::R5G6B5, Format::A1R5G5B5, Format::X1R5G5B5,
        Format::A4R4G4B4, Format::L8, Format::A8, Format::A8L8, Format::R8G8B8, Format::A2R10G10B10,
        Format::G16R16, Format::V8U8, Format::Q8W8V8U8, Format::A8B8G8R8}) {
    SCOPED_TRACE(FormatName(f));
    std::vector<std::uint8_t> file;
    // Only the format read from the header is checked, on one 4×4 level.
    ASSERT_EQ(WriteDds(Random(f, 4, 4, 1, 1), file), Result::Ok);
    const auto info = ReadDdsInfo(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, f);
  }
}

TEST(ImageDds, DepthFormatsCannotBeWritten) {
  auto image = Image::Create(Format::D24S8, 4, 4);
  ASSERT_TRUE(image);
  std::vector<std::uint8_t> file;
  // Depth formats are refused with Result::Fail rather than written.
  EXPECT_EQ(WriteDds(*image, file), Result::Fail);
}

// Overwrites four bytes at off with v in host byte order; off + 4 must lie within f, as the
// indexing is unchecked.
void Set32(std::vector<std::uint8_t>& f, std::size_t off, std::uint32_t v) {
  std::memcpy(&f[off], &v, 4);
}

// A valid 8×8 A8R8G8B8 file with one level, damaged in each way; every one must fail cleanly.
TEST(ImageDds, DamagedOrLyingHeadersFail) {
  std::vector<std::uint8_t> good;
  ASSERT_EQ(WriteDds(Random(Format::A8R8G8B8, 8, 8, 1, 1), good), Result::Ok);
  // Reading the undamaged file first shows that each failure below comes from its damage.
  ASSERT_TRUE(ReadDds(good));
  struct Damage {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> apply;
  };
  // Each case patches the field its name gives, by byte offset from the start of the file.
  const Damage cases[] = {
      {"empty", [](auto& f) { f.clear(); }},
      {"magic only", [](auto& f) { f.resize(4); }},
      {"header cut", [](auto& f) { f.resize(100); }},
      {"last byte missing", [](auto& f) { f.pop_back(); }},
      {"header size 0", [](auto& f) { Set32(f, 4, 0); }},
      {"header size huge", [](auto& f) { Set32(f, 4, 0xFFFFFFFF); }},
      {"pixel format size 0", [](auto& f) { Set32(f, 76, 0); }},
      {"width 0", [](auto& f) { Set32(f, 16, 0); }},
      {"height 0", [](auto& f) { Set32(f, 12, 0); }},
      {"width beyond the cap", [](auto& f) { Set32(f, 16, 16385); }},
      {"height 2^31", [](auto& f) { Set32(f, 12, 0x80000000u); }},
      {"size larger than the data", [](auto& f) { Set32(f, 16, 64); }},
      {"pixels beyond the cap",
       [](auto& f) {
         // Each side is one below the width case's 16385, so the case relies on the pixel count,
         // 16384 × 16384, breaking the cap.
         Set32(f, 16, 16384);
         Set32(f, 12, 16384);
       }},
      {"mip count without the levels", [](auto& f) { Set32(f, 28, 4); }},
      {"mip count 2^32-1 without the levels", [](auto& f) { Set32(f, 28, 0xFFFFFFFF); }},
      {"unknown FourCC",
       [](auto& f) {
         Set32(f, 80, 4);
         Set32(f, 84, 0x31545844 + 0x100);
       }},
      {"extended DX10 header",
       [](auto& f) {
         Set32(f, 80, 4);
         Set32(f, 84, 0x30315844);
       }},
      {"depth format by number",
       [](auto& f) {
         Set32(f, 80, 4);
         Set32(f, 84, 75);
       }},
      {"unknown bit masks", [](auto& f) { Set32(f, 92, 0x0F0F0F0F); }},
      {"partial cube", [](auto& f) { Set32(f, 112, 0x200 | 0x400 | 0x800); }},
      {"cube without six faces of data", [](auto& f) { Set32(f, 112, 0xFE00); }},
      {"volume",
       [](auto& f) {
         Set32(f, 112, 0x200000);
         Set32(f, 24, 4);
       }},
      {"DXT1 larger than the data",
       [](auto& f) {
         Set32(f, 80, 4);
         Set32(f, 84, 0x31545844);
         Set32(f, 16, 128);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages a fresh copy of good, and both the info read and the full read must refuse
    // it.
    auto file = good;
    c.apply(file);
    EXPECT_FALSE(ReadDdsInfo(file));
    EXPECT_FALSE(ReadDds(file));
  }
}

TEST(ImageDds, MipCountBeyondTheChainIsCapped) {
  std::vector<std::uint8_t> file;
  // An 8×4 L8 image with a full chain has four levels: 8×4, 4×2, 2×1 and 1×1.
  ASSERT_EQ(WriteDds(Random(Format::L8, 8, 4, 0, 1), file), Result::Ok);
  // A mip count of 1000 is cut to those four levels rather than refused.
  Set32(file, 28, 1000);
  const auto image = ReadDds(file);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->levels(), 4u);
  Set32(file, 28, 0);  // no count: one level
  EXPECT_EQ(ReadDds(file)->levels(), 1u);
}

}  // namespace
}  // namespace gpu
