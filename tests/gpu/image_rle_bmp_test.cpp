// Run-length encoded BMPs (RLE8, RLE4) written here byte by byte: runs, absolute runs with their
// padding, deltas, line and bitmap ends, and every way a stream can leave its image. The
// information call and the load agree on every file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu/Image.h"

namespace gpu {
namespace {

// Every test bitmap is 6 × 3, so each expected picture in Cases has three rows of six characters.
constexpr std::uint32_t kWidth = 6, kHeight = 3;

// Appends v little-endian in the given number of bytes, as BMP headers store it: Put(f, 0x0102, 2)
// pushes 0x02 and then 0x01.
void Put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Palette entry i: a colour no other entry has.
std::uint32_t PaletteArgb(std::uint32_t i) {
  // For i up to 15 every channel stays within a byte: red falls from 255 to 30, green rises to 122
  // and blue to 241. Blue alone differs for every i, so a decoded colour names exactly one index.
  return 0xFF000000u | (255 - i * 15) << 16 | (i * 8 + 2) << 8 | (i * 16 + 1);
}

// Builds a bottom-up BMP from a 14-byte file header, a 40-byte info header and a 16-entry palette,
// so pixel data starts at offBits 118. Height and compression can be overridden to build headers
// the decoder must refuse.
std::vector<std::uint8_t> RleBmp(int bits, const std::vector<std::uint8_t>& stream,
                                 std::int32_t height = kHeight, std::uint32_t compression = 0) {
  const std::uint32_t colors = 16;
  const std::uint32_t offBits = 14 + 40 + 4 * colors;
  std::vector<std::uint8_t> f = {'B', 'M'};
  Put(f, offBits + static_cast<std::uint32_t>(stream.size()), 4);
  Put(f, 0, 4);
  Put(f, offBits, 4);
  Put(f, 40, 4);
  Put(f, kWidth, 4);
  Put(f, static_cast<std::uint32_t>(height), 4);
  Put(f, 1, 2);
  Put(f, static_cast<std::uint32_t>(bits), 2);
  // A non-zero compression argument wins; otherwise the field is 1 (RLE8) for 8 bits and 2 (RLE4)
  // for 4.
  Put(f, compression != 0 ? compression : (bits == 8 ? 1 : 2), 4);
  Put(f, static_cast<std::uint32_t>(stream.size()), 4);
  Put(f, 2835, 4);
  Put(f, 2835, 4);
  Put(f, colors, 4);
  Put(f, 0, 4);
  // Palette entries are stored as blue, green, red and a zero byte, yet ExpectPixels wants alpha
  // 0xFF.
  for (std::uint32_t i = 0; i < colors; ++i) Put(f, PaletteArgb(i) & 0xFFFFFFu, 4);  // B, G, R, 0
  f.insert(f.end(), stream.begin(), stream.end());
  return f;
}

struct Case {
  const char* name;
  int bits;
  std::vector<std::uint8_t> stream;
  // Rows top first, one hex digit per palette index, '.' for a pixel the stream skips (black);
  // empty when the file is refused.
  std::vector<std::string> rows;
};

// The table is built once on first call and shared by every later call.
const std::vector<Case>& Cases() {
  // Streams fill rows bottom first. In the first case, a run of 2 of index 1, a run of 2 of index
  // 2 and an end of line give the bottom row 1122 with two untouched pixels. Then 6, 3 fills the
  // middle row, 1, 4 and 5, 5 fill the top row, and 0, 1 ends the bitmap. In the delta case, 0, 2,
  // 2, 1 moves from (1, bottom) two right and one up, where 1, 2 writes one index 2.
  static const std::vector<Case> cases = {
      {"RLE8 runs and line ends",
       8,
       {2, 1, 2, 2, 0, 0, 6, 3, 0, 0, 1, 4, 5, 5, 0, 1},
       {"455555", "333333", "1122.."}},
      {"RLE8 absolute run of odd length, padded",
       8,
       {0, 3, 6, 7, 8, 0, 1, 9, 0, 1},
       {"......", "......", "6789.."}},
      {"RLE8 delta skips pixels",
       8,
       {1, 1, 0, 2, 2, 1, 1, 2, 0, 1},
       {"......", "...2..", "1....."}},
      {"RLE8 early end of bitmap", 8, {2, 1, 0, 1}, {"......", "......", "11...."}},
      {"RLE8 delta onto the line above the image, then the end",
       8,
       {0, 2, 0, 3, 0, 1},
       {"......", "......", "......"}},
      {"RLE4 runs alternate the nibbles",
       4,
       {6, 0x12, 0, 0, 3, 0x34, 0, 0, 0, 1},
       {"......", "343...", "121212"}},
      {"RLE4 absolute runs, three bytes padded to four",
       4,
       {0, 5, 0x56, 0x78, 0x90, 0x00, 1, 0xA0, 0, 0, 0, 3, 0xBC, 0xD0, 0, 1},
       {"......", "BCD...", "56789A"}},
      {"RLE8 run past the row's end", 8, {7, 1, 0, 1}, {}},
      {"RLE8 absolute run past the row's end", 8, {0, 7, 1, 2, 3, 4, 5, 6, 7, 0, 0, 1}, {}},
      {"RLE8 delta past the right edge", 8, {0, 2, 7, 0, 0, 1}, {}},
      {"RLE8 delta past the top", 8, {0, 2, 0, 4, 0, 1}, {}},
      {"RLE8 pixels above the last row", 8, {0, 0, 0, 0, 0, 0, 1, 1, 0, 1}, {}},
      {"RLE8 without an end of bitmap", 8, {2, 1}, {}},
      {"RLE8 index beyond the palette", 8, {1, 16, 0, 1}, {}},
      {"RLE8 absolute run cut by the file's end", 8, {0, 4, 1, 2}, {}},
      {"RLE8 delta cut by the file's end", 8, {0, 2, 1}, {}},
      {"RLE4 run past the row's end", 4, {7, 0x12, 0, 1}, {}},
      {"RLE4 absolute run without its padding byte", 4, {0, 5, 0x12, 0x34, 0x50}, {}},
  };
  return cases;
}

std::uint32_t PixelAt(const Image& image, std::uint32_t x, std::uint32_t y) {
  // Rows are pitch(0) bytes apart, which can exceed 4 × width; the bytes come blue, green, red,
  // alpha.
  const std::uint8_t* p = image.data(0, 0).data() + y * image.pitch(0) + 4 * x;
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

// '.' expects opaque black, 0xFF000000; any other character is parsed in base 16 and mapped
// through PaletteArgb.
void ExpectPixels(const Image& image, const std::vector<std::string>& rows, const char* name) {
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const char c = rows[y][x];
      const std::uint32_t want =
          c == '.'
              ? 0xFF000000u
              : PaletteArgb(static_cast<std::uint32_t>(std::stoul(std::string(1, c), nullptr, 16)));
      EXPECT_EQ(PixelAt(image, x, y), want) << name << " at " << x << "," << y;
    }
}

TEST(ImageRleBmp, StreamsDecodeOrAreRefusedByInformationAndLoadAlike) {
  // The file's size, one level and the file's own format, which the checks below require to be
  // X8R8G8B8.
  ImageLoadOptions asStored;
  asStored.width = asStored.height = kImageDefaultNonPow2;
  asStored.mipLevels = 1;
  for (const Case& c : Cases()) {
    const std::vector<std::uint8_t> file = RleBmp(c.bits, c.stream);
    const auto info = GetImageInfo(file);
    Image image;
    const Result loaded = LoadImage(file, asStored, image);
    // A refused stream must fail both GetImageInfo and LoadImage, so the information call never
    // accepts a file that the load rejects.
    if (c.rows.empty()) {
      EXPECT_FALSE(info.has_value()) << c.name;
      EXPECT_EQ(loaded, Result::Fail) << c.name;
      continue;
    }
    ASSERT_TRUE(info.has_value()) << c.name;
    EXPECT_EQ(info->width, kWidth) << c.name;
    EXPECT_EQ(info->height, kHeight) << c.name;
    EXPECT_EQ(info->format, Format::X8R8G8B8) << c.name;
    EXPECT_EQ(info->fileFormat, ImageFileFormat::Bmp) << c.name;
    ASSERT_EQ(loaded, Result::Ok) << c.name;
    ASSERT_EQ(image.format(), Format::X8R8G8B8) << c.name;
    ExpectPixels(image, c.rows, c.name);

    // The same bitmap without its file header is a DIB.
    const std::vector<std::uint8_t> dib(file.begin() + 14, file.end());
    ASSERT_EQ(LoadImage(dib, asStored, image), Result::Ok) << c.name;
    EXPECT_EQ(GetImageInfo(dib)->fileFormat, ImageFileFormat::Dib) << c.name;
    ExpectPixels(image, c.rows, c.name);
  }
}

TEST(ImageRleBmp, HeadersThatDoNotDescribeARunLengthBitmapAreRefused) {
  const std::vector<std::uint8_t> stream = {2, 1, 0, 1};
  struct Bad {
    const char* name;
    std::vector<std::uint8_t> file;
  };
  // The file is cut after the info header and 20 of the palette's 64 bytes, so the 16-entry
  // palette the header promises runs past the end.
  std::vector<std::uint8_t> paletteBeyondTheFile = RleBmp(8, stream);
  paletteBeyondTheFile.resize(14 + 40 + 20);
  // A height of −3 declares top-down rows. Compression 1 with 4 bits and compression 2 with 8 bits
  // pair each run-length scheme with the wrong depth.
  const Bad cases[] = {
      {"top-down rows", RleBmp(8, stream, -3)},
      {"RLE8 at 4 bits", RleBmp(4, stream, kHeight, 1)},
      {"RLE4 at 8 bits", RleBmp(8, stream, kHeight, 2)},
      {"palette beyond the file", paletteBeyondTheFile},
  };
  for (const Bad& c : cases) {
    Image image;
    EXPECT_FALSE(GetImageInfo(c.file).has_value()) << c.name;
    EXPECT_EQ(LoadImage(c.file, {}, image), Result::Fail) << c.name;
  }
}

// An OS/2 bitmap has no compression field: the bytes where a Windows header keeps it (here its
// pixels, reading as RLE8's 1) leave it to the general reader.
TEST(ImageRleBmp, OsTwoBitmapsAreNotTakenForRunLengthOnes) {
  std::vector<std::uint8_t> f = {'B', 'M'};
  // A 12-byte OS/2 core header, so pixels start 26 bytes in.
  const std::uint32_t offBits = 14 + 12;
  Put(f, offBits + 8, 4);
  Put(f, 0, 4);
  Put(f, offBits, 4);
  Put(f, 12, 4);  // header size, then 16-bit width and height, planes, bits
  // Width 2, height 1, one plane, 24 bits per pixel.
  for (std::uint32_t v : {2u, 1u, 1u, 24u}) Put(f, v, 2);
  for (std::uint8_t b : {10, 20, 30, 40, 1, 0, 0, 0}) f.push_back(b);  // B, G, R twice, padding
  // Byte 30, at 14 + 16, is where a Windows header keeps its compression; here it is the second
  // pixel's green of 1.
  ASSERT_EQ(f[30], 1);
  const auto info = GetImageInfo(f);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->width, 2u);
  ImageLoadOptions asStored;
  asStored.width = asStored.height = kImageDefaultNonPow2;
  asStored.mipLevels = 1;
  asStored.format = Format::X8R8G8B8;
  Image image;
  ASSERT_EQ(LoadImage(f, asStored, image), Result::Ok);
  // Pixel 0 is blue 10, green 20, red 30, giving 0xFF1E140A; pixel 1 is blue 40, green 1, red 0,
  // giving 0xFF000128, with alpha filled opaque.
  EXPECT_EQ(PixelAt(image, 0, 0), 0xFF1E140Au);
  EXPECT_EQ(PixelAt(image, 1, 0), 0xFF000128u);
}

}  // namespace
}  // namespace gpu
