// CMYK JPEGs written here by libjpeg-turbo, as print tools write them: plain ink, Adobe's inverted
// CMYK (marked by the APP14 segment) and its YCCK form. The information call and the load agree,
// and the light of each pixel follows from its ink.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/gpu/Image.h"

namespace gpu {
namespace {

// Flat 16 × 16 squares, one ink per square, every component at full resolution (no upsampling
// blends neighbouring squares): quality 100 (a quantiser step of 1) brings each stored value back
// within 1, and C, M and Y within 3 through the YCC transform of YCCK (K is not transformed). The
// light, a product of two such values over 255, is then off by at most
// (3 × 255 + 1 × 255 + 3) / 255 + 1/2 of rounding: under 5.
constexpr int kSquare = 16, kColumns = 4, kRows = 3;
constexpr int kWidth = kSquare * kColumns, kHeight = kSquare * kRows;
constexpr int kLightTolerance = 4;

struct Ink {
  std::uint8_t c, m, y, k;  // as stored in the file
};

Ink InkOfSquare(int column, int row) {
  const int i = row * kColumns + column;
  return {static_cast<std::uint8_t>(i * 21), static_cast<std::uint8_t>(255 - i * 19),
          static_cast<std::uint8_t>((i * 67) % 256), static_cast<std::uint8_t>(40 + i * 17)};
}

std::vector<std::uint8_t> WriteCmyk(J_COLOR_SPACE stored, bool adobeMarker) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, stored);
  jpeg_set_quality(&info, 100, TRUE);
  for (int i = 0; i < info.num_components; ++i)
    info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
  info.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(kWidth * 4);
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < kWidth; ++x) {
      const Ink ink = InkOfSquare(x / kSquare, static_cast<int>(info.next_scanline) / kSquare);
      row[4 * x] = ink.c, row[4 * x + 1] = ink.m, row[4 * x + 2] = ink.y, row[4 * x + 3] = ink.k;
    }
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> file(buffer, buffer + size);
  std::free(buffer);
  return file;
}

// Adobe's files store 255 − ink; others store the ink.
int Light(std::uint8_t colourant, std::uint8_t black, bool inverted) {
  const int a = inverted ? colourant : 255 - colourant, k = inverted ? black : 255 - black;
  return (a * k + 127) / 255;
}

void ExpectLight(const Image& image, bool inverted, const char* name) {
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Ink ink = InkOfSquare(x / kSquare, y / kSquare);
      const std::uint8_t* p = image.data(0, 0).data() + y * image.pitch(0) + 4 * x;  // b, g, r, x
      ASSERT_NEAR(p[2], Light(ink.c, ink.k, inverted), kLightTolerance)
          << name << " " << x << "," << y;
      ASSERT_NEAR(p[1], Light(ink.m, ink.k, inverted), kLightTolerance)
          << name << " " << x << "," << y;
      ASSERT_NEAR(p[0], Light(ink.y, ink.k, inverted), kLightTolerance)
          << name << " " << x << "," << y;
      ASSERT_EQ(p[3], 0xFF) << name;
    }
}

TEST(ImageCmykJpeg, InformationAndLoadAgreeAndInkBecomesLight) {
  struct Case {
    const char* name;
    J_COLOR_SPACE stored;
    bool adobeMarker;
  };
  const Case cases[] = {{"plain CMYK", JCS_CMYK, false},
                        {"Adobe's inverted CMYK", JCS_CMYK, true},
                        {"Adobe's YCCK", JCS_YCCK, true}};
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> file = WriteCmyk(c.stored, c.adobeMarker);
    const auto info = GetImageInfo(file);
    ASSERT_TRUE(info.has_value()) << c.name;
    EXPECT_EQ(info->width, std::uint32_t{kWidth}) << c.name;
    EXPECT_EQ(info->height, std::uint32_t{kHeight}) << c.name;
    EXPECT_EQ(info->format, Format::X8R8G8B8) << c.name;

    // The file's own size and format (decoded straight into the image), the texture loader's
    // power of two, and a colour key (decoded first, then converted) all see the same light.
    ImageLoadOptions asStored;
    asStored.width = asStored.height = kImageDefaultNonPow2;
    asStored.mipLevels = 1;
    ImageLoadOptions texture;
    texture.mipLevels = 1;
    texture.format = Format::A8R8G8B8;
    texture.filter = ImageFilter::None;
    ImageLoadOptions keyed = asStored;
    keyed.colorKey = 0xFF123456u;
    for (const ImageLoadOptions& options : {asStored, texture, keyed}) {
      Image image;
      ImageInfo loadedInfo;
      ASSERT_EQ(LoadImage(file, options, image, &loadedInfo), Result::Ok) << c.name;
      EXPECT_EQ(loadedInfo.width, info->width) << c.name;
      EXPECT_EQ(image.width(), options.width == kImageDefault ? 64u : std::uint32_t{kWidth});
      ExpectLight(image, c.adobeMarker, c.name);
    }
  }
}

}  // namespace
}  // namespace gpu
