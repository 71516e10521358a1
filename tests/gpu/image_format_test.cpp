/*
 * Tests the per-format pixel codec: EncodeRow and DecodeRow convert rows between stored bytes and
 * Rgba floats, alongside the half-float helpers, the size helpers and the format names. Encode and
 * Decode wrap one row sized by BytesPerPixel and fail the test if the codec refuses the format.
 * The tests cover round trips through float, how absent channels read, clamping and rounding on
 * encode, half-float rounding, byte sizes of rows and compressed blocks, and name lookup for
 * values outside the enum.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/gpu/Format.h"

namespace gpu {
namespace {

// Sizes the output from the pixel count and BytesPerPixel; a refused format fails the test but
// still returns the zeroed buffer.
std::vector<std::uint8_t> Encode(Format f, const std::vector<Rgba>& px) {
  std::vector<std::uint8_t> out(px.size() * BytesPerPixel(f));
  EXPECT_TRUE(EncodeRow(f, px.data(), static_cast<std::uint32_t>(px.size()), out.data()));
  return out;
}
std::vector<Rgba> Decode(Format f, const std::vector<std::uint8_t>& bytes) {
  // The pixel count is the byte count divided by the pixel size, with any remainder ignored.
  std::vector<Rgba> px(bytes.size() / BytesPerPixel(f));
  EXPECT_TRUE(DecodeRow(f, bytes.data(), static_cast<std::uint32_t>(px.size()), px.data()));
  return px;
}

struct RoundTrip {
  Format format;
  bool everyBitKept;  // any stored bit pattern survives decode → encode
};

// Every convertible format: random stored pixels decode and encode back. Formats with X bits,
// signed minimum values or float NaNs canonicalise once, after which the round trip is exact.
TEST(ImageFormat, EveryConvertibleFormatRoundTripsThroughFloat) {
  const RoundTrip cases[] = {
      {Format::R8G8B8, true},         {Format::A8R8G8B8, true},     {Format::X8R8G8B8, false},
      {Format::R5G6B5, true},         {Format::X1R5G5B5, false},    {Format::A1R5G5B5, true},
      {Format::A4R4G4B4, true},       {Format::R3G3B2, true},       {Format::A8, true},
      {Format::A8R3G3B2, true},       {Format::X4R4G4B4, false},    {Format::A2B10G10R10, true},
      {Format::A8B8G8R8, true},       {Format::X8B8G8R8, false},    {Format::G16R16, true},
      {Format::A2R10G10B10, true},    {Format::A16B16G16R16, true}, {Format::L8, true},
      {Format::A8L8, true},           {Format::A4L4, true},         {Format::L16, true},
      {Format::V8U8, false},          {Format::L6V5U5, false},      {Format::X8L8V8U8, false},
      {Format::Q8W8V8U8, false},      {Format::V16U16, false},      {Format::A2W10V10U10, false},
      {Format::Q16W16V16U16, false},  {Format::R16F, false},        {Format::G16R16F, false},
      {Format::A16B16G16R16F, false}, {Format::R32F, false},        {Format::G32R32F, false},
      {Format::A32B32G32R32F, false},
  };
  std::mt19937 rng(7);
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(FormatName(c.format));
    ASSERT_TRUE(GetFormatInfo(c.format).convertible);
    // Each case gets 64 random pixels from one generator shared across all cases.
    std::vector<std::uint8_t> raw(64 * BytesPerPixel(c.format));
    for (auto& b : raw) b = static_cast<std::uint8_t>(rng());
    if (IsFloatFormat(c.format)) {  // finite values only: NaN payloads are not kept bit for bit
      std::vector<Rgba> values(64);
      std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
      for (auto& v : values) v = {d(rng), d(rng), d(rng), d(rng)};
      raw = Encode(c.format, values);
    }
    // once is a single decode and encode; it must equal raw for formats that keep every bit and
    // for floats built from finite values, and for every format a second trip must change nothing.
    const auto once = Encode(c.format, Decode(c.format, raw));
    if (c.everyBitKept || IsFloatFormat(c.format)) {
      EXPECT_EQ(once, raw);
    }
    EXPECT_EQ(Encode(c.format, Decode(c.format, once)), once);
  }
}

TEST(ImageFormat, EveryByteValueOfAnEightBitChannelIsExact) {
  std::vector<std::uint8_t> raw(256 * 4);
  for (int i = 0; i < 256; ++i)
    raw[4 * i] = raw[4 * i + 1] = raw[4 * i + 2] = raw[4 * i + 3] = static_cast<std::uint8_t>(i);
  const auto px = Decode(Format::A8R8G8B8, raw);
  // Pixel 51 has every channel 51, and 51 / 255 compares equal to 0.2.
  EXPECT_FLOAT_EQ(px[51].r, 0.2f);
  EXPECT_EQ(Encode(Format::A8R8G8B8, px), raw);
}

TEST(ImageFormat, MissingChannelsReadAsTheDeviceSamplesThem) {
  struct Case {
    Format format;
    std::vector<std::uint8_t> bytes;
    Rgba expect;
  };
  // Bytes are little-endian: V8U8 reads 0x80 (-128) as -1, so the signed minimum clamps, and
  // G16R16F holds -2 as 0xC000 in red and 0.5 as 0x3800 in green.
  const Case cases[] = {
      {Format::X8R8G8B8, {0x00, 0x00, 0xFF, 0x00}, {1, 0, 0, 1}},  // X reads 1 whatever is stored
      {Format::L8, {0x33}, {0.2f, 0.2f, 0.2f, 1}},
      {Format::A8L8, {0x33, 0x66}, {0.2f, 0.2f, 0.2f, 0.4f}},
      {Format::A8, {0x66}, {0, 0, 0, 0.4f}},
      {Format::R5G6B5, {0xFF, 0xFF}, {1, 1, 1, 1}},
      {Format::A1R5G5B5, {0x00, 0x80}, {0, 0, 0, 1}},
      {Format::G16R16, {0xFF, 0xFF, 0x00, 0x00}, {1, 0, 1, 1}},  // red in the low half
      {Format::A2R10G10B10, {0x00, 0x00, 0xF0, 0xFF}, {1, 0, 0, 1}},
      {Format::A2B10G10R10, {0xFF, 0x03, 0x00, 0x00}, {1, 0, 0, 0}},
      {Format::V8U8, {0x7F, 0x80}, {1, -1, 1, 1}},
      {Format::R16F, {0x00, 0x3C}, {1, 1, 1, 1}},
      {Format::G16R16F, {0x00, 0xC0, 0x00, 0x38}, {-2, 0.5f, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatName(c.format));
    const Rgba p = Decode(c.format, c.bytes)[0];
    EXPECT_NEAR(p.r, c.expect.r, 1e-6);
    EXPECT_NEAR(p.g, c.expect.g, 1e-6);
    EXPECT_NEAR(p.b, c.expect.b, 1e-6);
    EXPECT_NEAR(p.a, c.expect.a, 1e-6);
  }
}

TEST(ImageFormat, EncodingClampsAndRounds) {
  // Red -0.5 clamps to 0, green 2 to 255, blue 0.5 × 255 = 127.5 rounds to 128, alpha 0.502 × 255
  // = 128.01 gives 128, and NaN encodes as 0; bytes come out B, G, R, A.
  const std::vector<Rgba> px = {{-0.5f, 2.0f, 0.5f, 0.502f}, {NAN, 0.0f, 1.0f, 1.0f}};
  const auto bytes = Encode(Format::A8R8G8B8, px);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{128, 255, 0, 128, 255, 0, 0, 255}));
  // Signed channels clamp to ±1 and encode -1 as 0x81, that is -127 rather than -128.
  const auto sbytes = Encode(Format::V8U8, {{-3.0f, 3.0f, 0, 0}});
  EXPECT_EQ(sbytes, (std::vector<std::uint8_t>{0x81, 0x7F}));
}

TEST(ImageFormat, HalfFloatsRoundToNearestAndSaturateToInfinity) {
  EXPECT_EQ(FloatToHalf(1.0f), 0x3C00);
  EXPECT_EQ(FloatToHalf(-2.0f), 0xC000);
  // 65504 is the largest finite half; larger values such as 1e6 become infinity, 0x7C00.
  EXPECT_EQ(FloatToHalf(65504.0f), 0x7BFF);
  EXPECT_EQ(FloatToHalf(1e6f), 0x7C00);
  EXPECT_EQ(FloatToHalf(std::ldexp(1.0f, -24)), 0x0001);         // smallest subnormal
  // 1 + 2^-11 lies halfway between 1 and the next half, 1 + 2^-10, and rounds to the even one,
  // 1.0.
  EXPECT_EQ(FloatToHalf(1.0f + std::ldexp(1.0f, -11)), 0x3C00);  // tie to even
  EXPECT_TRUE(std::isnan(HalfToFloat(FloatToHalf(NAN))));
  // Every non-negative finite half pattern, 0 through 0x7BFF, survives half to float to half
  // unchanged.
  for (std::uint32_t h = 0; h < 0x7C00; ++h)
    ASSERT_EQ(FloatToHalf(HalfToFloat(static_cast<std::uint16_t>(h))), h);
}

TEST(ImageFormat, SizesOfRowsAndBlocks) {
  // 13 pixels × 4 bytes = 52; block formats round up to whole 4×4 blocks, so 5 DXT1 columns take
  // two 8-byte blocks and 5 DXT3 rows take 2 block rows.
  EXPECT_EQ(RowPitch(Format::A8R8G8B8, 13), 52u);
  EXPECT_EQ(RowPitch(Format::R8G8B8, 3), 9u);
  EXPECT_EQ(RowPitch(Format::Dxt1, 5), 16u);  // two 8-byte blocks
  EXPECT_EQ(RowPitch(Format::Dxt5, 1), 16u);
  EXPECT_EQ(RowCount(Format::Dxt3, 5), 2u);
  // 8×8 DXT1 is 4 blocks of 8 bytes; the 16384² float case is 2^32 bytes, which needs the 64-bit
  // result.
  EXPECT_EQ(SurfaceBytes(Format::Dxt1, 8, 8), 32u);
  EXPECT_EQ(SurfaceBytes(Format::A32B32G32R32F, 16384, 16384), std::uint64_t{16384} * 16384 * 16);
  // Block formats report no per-pixel size, and an unknown format value gives a pitch of 0.
  EXPECT_EQ(BytesPerPixel(Format::Dxt1), 0u);
  EXPECT_EQ(RowPitch(static_cast<Format>(12345), 4), 0u);
  EXPECT_TRUE(HasStencil(Format::D24S8));
  EXPECT_TRUE(IsDepthFormat(Format::D16));
  EXPECT_FALSE(HasAlpha(Format::X8R8G8B8));
}

TEST(ImageFormat, NamesAsLogLinesShowThem) {
  EXPECT_STREQ(FormatName(Format::A8R8G8B8), "A8R8G8B8");
  EXPECT_STREQ(FormatName(Format::Dxt3), "DXT3");
  EXPECT_STREQ(FormatName(Format::R32F), "R32F");
  EXPECT_STREQ(FormatName(Format::D24S8), "D24S8");
  // FormatName also takes raw numbers, FourCC values included, and names any value it does not
  // know Unknown.
  EXPECT_STREQ(FormatName(MakeFourCC('M', 'E', 'T', '1')), "MULTI2_ARGB8");
  EXPECT_STREQ(FormatName(0x7FFFFFFFu), "FORCE_DWORD");
  EXPECT_STREQ(FormatName(999u), "Unknown");
}

}  // namespace
}  // namespace gpu
