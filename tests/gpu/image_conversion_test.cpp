// Row-by-row conversion against the float path (DecodeRow, the colour key, EncodeRow), and loads of
// Debian's own PNG and JPEG files against stb_image and libjpeg-turbo reading the same files.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/gpu/Format.h"
#include "platform/gpu/Image.h"
#include "platform/gpu/ImageConvert.h"

namespace gpu {
namespace {

// Test surfaces are 37 pixels wide and 3 rows high; the coordinates passed to KeyOfPixel and
// ClearOutside below must stay inside this size.
constexpr std::uint32_t kWidth = 37, kHeight = 3;
// Fill for destination bytes before a write; Reference fills with the same value, so any byte the
// converter leaves alone must also be one the float path leaves alone, padding included.
constexpr std::uint8_t kUntouched = 0xCD;

// Every uncompressed format the converter takes; the 8-bit ones first.
constexpr std::array kFormats = {Format::A8R8G8B8,      Format::X8R8G8B8,     Format::A8B8G8R8,
                                 Format::X8B8G8R8,      Format::R8G8B8,       Format::L8,
                                 Format::A8L8,          Format::A8,           Format::R5G6B5,
                                 Format::A1R5G5B5,      Format::A4R4G4B4,     Format::A2R10G10B10,
                                 Format::G16R16,        Format::A16B16G16R16, Format::L16,
                                 Format::R16F,          Format::R32F,         Format::A16B16G16R16F,
                                 Format::A32B32G32R32F, Format::A8R3G3B2};

// A surface of random bytes whose rows are padded by 5 bytes. Float formats get finite values.
struct Surface {
  Format format;
  // Bytes from one row start to the next: the pixel bytes plus 5 padding bytes, e.g. 37 × 4 + 5 =
  // 153 for A8R8G8B8.
  std::size_t pitch;
  std::vector<std::uint8_t> bytes;

  // Every byte, padding included, starts as fill, giving pitch × kHeight bytes, 459 for A8R8G8B8.
  Surface(Format f, std::uint8_t fill) : format(f), pitch(kWidth * BytesPerPixel(f) + 5) {
    bytes.assign(pitch * kHeight, fill);
  }
  // Writes random bytes over the pixel part of each row and leaves the padding at 0; float formats
  // then have each row overwritten by EncodeRow of finite values, red and green from 0 to 1.275,
  // blue 0.5 and alpha 1. The generator is shared by reference, so the bytes a format gets depend
  // on the order of calls.
  static Surface Random(Format f, std::mt19937& random) {
    Surface s(f, 0);
    std::vector<Rgba> row(kWidth);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      std::uint8_t* line = s.bytes.data() + y * s.pitch;
      for (std::size_t i = 0; i < kWidth * BytesPerPixel(f); ++i)
        line[i] = static_cast<std::uint8_t>(byte(random));
      if (IsFloatFormat(f)) {  // NaN bit patterns would compare unequal to themselves
        for (Rgba& p : row) p = {byte(random) / 200.0f, byte(random) / 200.0f, 0.5f, 1.0f};
        EncodeRow(f, row.data(), kWidth, line);
      }
    }
    return s;
  }
  // view() is the writable destination and rows() the read-only source; the two take their fields
  // in different orders.
  SurfaceView view() { return {format, kWidth, kHeight, pitch, bytes.data()}; }
  PixelRows rows() const { return {bytes.data(), pitch, kWidth, kHeight, format}; }
};

// The float path, written out: what the loads did before they converted rows.
Surface Reference(const Surface& src, Format to, std::uint32_t key) {
  // Starts from kUntouched like the converted surface, so only pixel bytes are written and each
  // row's 5 padding bytes stay kUntouched in both.
  Surface out(to, kUntouched);
  std::vector<Rgba> row(kWidth);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    DecodeRow(src.format, src.bytes.data() + y * src.pitch, kWidth, row.data());
    for (Rgba& p : row)
      if (key != 0 && ToArgb(p) == key) p = {};
    EncodeRow(to, row.data(), kWidth, out.bytes.data() + y * out.pitch);
  }
  return out;
}

// Decodes the whole row y and packs pixel x with ToArgb, giving a key that at least that pixel of
// the source matches.
std::uint32_t KeyOfPixel(const Surface& s, std::uint32_t x, std::uint32_t y) {
  std::vector<Rgba> row(kWidth);
  DecodeRow(s.format, s.bytes.data() + y * s.pitch, kWidth, row.data());
  return ToArgb(row[x]);
}

TEST(ImageConversion, EveryFormatPairConvertsAsTheFloatPathByteForByte) {
  // A fixed seed makes every run build the same surfaces; each source is built once and reused for
  // all 20 destinations.
  std::mt19937 random(19);
  for (Format from : kFormats) {
    const Surface src = Surface::Random(from, random);
    for (Format to : kFormats) {
      // Each pair runs without a key and with the key of source pixel (5, 1); 20 × 20 pairs times
      // two keys, less the 20 unkeyed same-format copies, gives at most 780 conversions.
      for (std::uint32_t key : {0u, KeyOfPixel(src, 5, 1)}) {
        if (key == 0 && from == to) continue;  // a copy
        Surface converted(to, kUntouched);
        ASSERT_TRUE(ConvertInto(converted.view(), src.rows(), key));
        // The row padding stays as it was, as the float path leaves it.
        EXPECT_EQ(converted.bytes, Reference(src, to, key).bytes)
            << FormatName(from) << " -> " << FormatName(to) << (key ? " with a key" : "");
      }
    }
  }
}

// Decoder layouts read as the device formats with the same bytes (grey as L8, grey and alpha as
// A8L8, RGBA as A8B8G8R8); RGB as A8B8G8R8 with an opaque alpha.
TEST(ImageConversion, DecoderLayoutsReadAsTheFormatsOfTheirBytes) {
  // For each layout, random decoder bytes are copied pixel by pixel into the device format with
  // the same bytes, and converting the raw rows must match the float path applied to that copy.
  std::mt19937 random(7);
  struct Case {
    DecoderLayout layout;
    Format same;  // a format with these bytes per pixel, or Unknown for RGB
  };
  const Case cases[] = {{DecoderLayout::Grey, Format::L8},
                        {DecoderLayout::GreyAlpha, Format::A8L8},
                        {DecoderLayout::Rgb, Format::Unknown},
                        {DecoderLayout::Rgba, Format::A8B8G8R8}};
  for (const Case& c : cases) {
    // The layout's enum value serves as its channel count, so the byte offsets below hold only
    // while Grey is 1 and Rgba is 4.
    const auto channels = static_cast<std::size_t>(c.layout);
    std::vector<std::uint8_t> bytes(kWidth * kHeight * channels);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    // RGB has no 3-byte match in the list, so it is copied into A8B8G8R8, whose fourth byte is set
    // to 255 below.
    Surface as(c.same == Format::Unknown ? Format::A8B8G8R8 : c.same, 0);
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const std::uint8_t* p = bytes.data() + (y * kWidth + x) * channels;
        // The copy uses the padded pitch and the format's pixel size, while the raw bytes are
        // packed with no padding.
        std::uint8_t* q = as.bytes.data() + y * as.pitch + x * BytesPerPixel(as.format);
        std::memcpy(q, p, channels);
        if (c.same == Format::Unknown) q[3] = 255;
      }
    // Raw decoder rows carry Format::Unknown plus the layout, with a tight pitch of kWidth ×
    // channels bytes.
    const PixelRows rows{bytes.data(), kWidth * channels, kWidth,
                         kHeight,      Format::Unknown,   c.layout};
    for (Format to : kFormats) {
      // The key comes from pixel (3, 2) of the copy, so at least that pixel is keyed in both
      // paths.
      const std::uint32_t key = KeyOfPixel(as, 3, 2);
      Surface converted(to, kUntouched);
      ASSERT_TRUE(ConvertInto(converted.view(), rows, key));
      EXPECT_EQ(converted.bytes, Reference(as, to, key).bytes)
          << static_cast<int>(c.layout) << " channels -> " << FormatName(to);
    }
  }
}

TEST(ImageConversion, CompressedFormatsAreRefusedAndClearingEncodesTransparentBlack) {
  Surface a8r8g8b8(Format::A8R8G8B8, 0);
  // Descriptions of 4×4 block surfaces over ordinary memory; both calls must refuse them by
  // returning false, whatever the bytes.
  EXPECT_FALSE(ConvertInto({Format::Dxt1, 4, 4, 8, a8r8g8b8.bytes.data()}, a8r8g8b8.rows()));
  EXPECT_FALSE(ClearOutside({Format::Dxt5, 4, 4, 16, a8r8g8b8.bytes.data()}, 1, 1));

  for (Format f : kFormats) {
    Surface s(f, kUntouched);
    // Clears everything outside the top-left 30×2 rectangle: columns 30 to 36 of rows 0 and 1, and
    // all of row 2.
    ASSERT_TRUE(ClearOutside(s.view(), 30, 2));
    // The expected cleared pixel: an all-zero A8R8G8B8 surface, which decodes to transparent
    // black, put through the float path into f; only its first pixel's bytes are used.
    const Surface blank = Reference(Surface(Format::A8R8G8B8, 0), f, 0);
    const std::size_t bpp = BytesPerPixel(f);
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const std::uint8_t* p = s.bytes.data() + y * s.pitch + x * bpp;
        // Pixels inside the rectangle must keep the fill; padding bytes are not checked.
        const bool inside = x < 30 && y < 2;
        const std::vector<std::uint8_t> expected =
            inside ? std::vector<std::uint8_t>(bpp, kUntouched)
                   : std::vector<std::uint8_t>(blank.bytes.begin(), blank.bytes.begin() + bpp);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), p))
            << FormatName(f) << " at " << x << "," << y;
      }
  }
}

// ---------------------------------------------------------------------------------------------
// Debian's files, loaded as the texture loader loads them, against the decoders reading them.

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Up to `count` files with the extension under the folders, in name order.
std::vector<std::filesystem::path> SystemFiles(const std::string& extension, std::size_t count) {
  std::vector<std::filesystem::path> found;
  // Each root is walked recursively; any error, such as a missing folder, ends that root's walk
  // without throwing and keeps what was found so far.
  for (const char* root : {"/usr/share/pixmaps", "/usr/share/icons", "/usr/share/doc"}) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      // The extension must match exactly, so upper-case extensions are not picked.
      if (it->is_regular_file(error) && it->path().extension() == extension)
        found.push_back(it->path());
    }
  }
  // Sorting makes the choice independent of directory iteration order.
  std::sort(found.begin(), found.end());
  if (found.size() > count) {  // spread over the list rather than the first folder only
    std::vector<std::filesystem::path> spread;
    // Picks index i × size / count; e.g. 100 files and a count of 40 give indices 0, 2, 5, 7, 10
    // and so on, the last being 97.
    for (std::size_t i = 0; i < count; ++i) spread.push_back(found[i * found.size() / count]);
    found = spread;
  }
  return found;
}

// A reference decoding: the size the decoder reports and tightly packed R, G, B, A bytes, left
// empty when decoding fails.
struct Peer {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

Peer StbPeer(const std::vector<std::uint8_t>& file) {
  Peer peer;
  int n = 0;
  // Asks stb for four channels whatever the file holds, so n is only the file's own channel count.
  stbi_uc* px = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &peer.width,
                                      &peer.height, &n, 4);
  // The byte count is computed in size_t so that large images do not overflow int.
  if (px != nullptr) peer.rgba.assign(px, px + std::size_t(peer.width) * peer.height * 4);
  stbi_image_free(px);
  return peer;
}

Peer JpegPeer(const std::vector<std::uint8_t>& file) {
  Peer peer;
  jpeg_decompress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  // RGBA output makes libjpeg-turbo write four bytes per pixel with an opaque alpha, the layout
  // Peer expects.
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  peer.width = static_cast<int>(info.output_width);
  peer.height = static_cast<int>(info.output_height);
  peer.rgba.resize(std::size_t(peer.width) * peer.height * 4);
  // Reads one scanline per call into its place in rgba, using output_scanline as the row index.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = peer.rgba.data() + std::size_t(info.output_scanline) * peer.width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return peer;
}

// The texture loader's request: a power of two, unscaled in the top-left corner, one level.
void ExpectLoadsAsThePeer(const std::filesystem::path& path, const Peer& peer,
                          const std::vector<std::uint8_t>& file, Format format) {
  ImageLoadOptions options;
  // One level, the requested format and no filter, so the pixels must come through unscaled.
  options.mipLevels = 1;
  options.format = format;
  options.filter = ImageFilter::None;
  Image image;
  ASSERT_EQ(LoadImage(file, options, image), Result::Ok) << path;
  // Only the width is compared with the next power of two; rows past the peer's height are checked
  // as cleared below.
  ASSERT_EQ(image.width(), NextPowerOfTwo(static_cast<std::uint32_t>(peer.width))) << path;
  // Bytes outside the decoded image must be 0 in blue, green and red, and in the last byte 0 for
  // A8R8G8B8 but 255 for X8R8G8B8.
  const std::uint8_t outsideX = format == Format::X8R8G8B8 ? 0xFF : 0;
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    const std::uint8_t* row = image.data(0, 0).data() + y * image.pitch(0);
    for (std::uint32_t x = 0; x < image.width(); ++x) {
      // Both tested formats store 4 bytes per pixel, in the byte order the inline comment gives.
      const std::uint8_t* got = row + 4 * x;  // b, g, r, a
      std::array<std::uint8_t, 4> want = {0, 0, 0, outsideX};
      if (x < std::uint32_t(peer.width) && y < std::uint32_t(peer.height)) {
        const std::uint8_t* p = peer.rgba.data() + (std::size_t(y) * peer.width + x) * 4;
        // The peer's R, G, B, A is reordered to B, G, R, A, and X8R8G8B8 must store 255 in place
        // of the source alpha.
        want = {p[2], p[1], p[0], format == Format::X8R8G8B8 ? std::uint8_t{0xFF} : p[3]};
      }
      ASSERT_TRUE(std::equal(want.begin(), want.end(), got))
          << path << " " << FormatName(format) << " at " << x << "," << y;
    }
  }
}

TEST(ImageSystemFiles, PngsLoadAsStbReadsThem) {
  const auto files = SystemFiles(".png", 40);
  // Skips the whole test when the walk finds nothing, e.g. on a system without these folders.
  if (files.empty()) GTEST_SKIP() << "no PNG files under /usr/share";
  for (const auto& path : files) {
    const auto file = ReadFile(path);
    const Peer peer = StbPeer(file);
    if (peer.rgba.empty()) continue;  // stb refuses it too
    // Each file is checked in both formats, with and without alpha.
    for (Format format : {Format::A8R8G8B8, Format::X8R8G8B8})
      ExpectLoadsAsThePeer(path, peer, file, format);
  }
}

TEST(ImageSystemFiles, JpegsLoadAsLibjpegReadsThem) {
  // No file is skipped here: each JPEG is expected to load, and libjpeg decodes it again for each
  // format.
  const auto files = SystemFiles(".jpg", 10);
  if (files.empty()) GTEST_SKIP() << "no JPEG files under /usr/share";
  for (const auto& path : files) {
    const auto file = ReadFile(path);
    for (Format format : {Format::A8R8G8B8, Format::X8R8G8B8})
      ExpectLoadsAsThePeer(path, JpegPeer(file), file, format);
  }
}

}  // namespace
}  // namespace gpu
