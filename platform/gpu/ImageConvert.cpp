/*
 * Converts rows of pixels between surface formats, clears the area outside a rectangle, and cuts
 * sub-views out of surfaces. ConvertInto picks one of three paths. It does a plain row copy when
 * the formats match. It shuffles bytes when both sides have an 8-bit-per-channel layout. Otherwise
 * it decodes each row to float Rgba and encodes it again. The source is read either through its
 * Format or through a decoder layout, and every decoder layout has an 8-bit reading. A nonzero
 * color key turns matching source pixels into the destination's encoded transparent black, which
 * EncodedBlank builds once per call; a key of 0 means no keying.
 */
#include "platform/gpu/ImageConvert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace gpu {

namespace {

// Where a pixel's bytes come from, as indices into the pixel's bytes extended by two constants.
constexpr std::uint8_t kZero = 4;    // reads 0
constexpr std::uint8_t kOpaque = 5;  // reads 255

// An 8-bit layout: bytes per pixel and, for reading, the byte of red, green, blue and alpha.
struct Layout8 {
  std::uint8_t bytes = 0;
  std::array<std::uint8_t, 4> rgba{};
};

// Decoder layouts come first, and the format is consulted only when the layout is None, so every
// non-None layout yields a value. Luminance bytes feed r, g and b alike, and A8 reads zero colour.
// Formats without a plain 8-bit reading return nullopt and are read by DecodeRow instead.
std::optional<Layout8> ReadLayout(Format format, DecoderLayout layout) {
  switch (layout) {
    case DecoderLayout::Grey: return Layout8{1, {0, 0, 0, kOpaque}};
    case DecoderLayout::GreyAlpha: return Layout8{2, {0, 0, 0, 1}};
    case DecoderLayout::Rgb: return Layout8{3, {0, 1, 2, kOpaque}};
    case DecoderLayout::Rgba: return Layout8{4, {0, 1, 2, 3}};
    case DecoderLayout::None: break;
  }
  switch (format) {
    case Format::A8R8G8B8: return Layout8{4, {2, 1, 0, 3}};
    case Format::X8R8G8B8: return Layout8{4, {2, 1, 0, kOpaque}};
    case Format::A8B8G8R8: return Layout8{4, {0, 1, 2, 3}};
    case Format::X8B8G8R8: return Layout8{4, {0, 1, 2, kOpaque}};
    case Format::R8G8B8: return Layout8{3, {2, 1, 0, kOpaque}};
    case Format::L8: return Layout8{1, {0, 0, 0, kOpaque}};
    case Format::A8L8: return Layout8{2, {0, 0, 0, 1}};
    case Format::A8: return Layout8{1, {kZero, kZero, kZero, 0}};
    default: return std::nullopt;
  }
}

// For writing: which channel (0–3 = r, g, b, a; kOpaque = the byte 255) each byte takes. Luminance
// formats are left to the float path, which weighs the channels.
struct WriteLayout8 {
  std::uint8_t bytes = 0;
  std::array<std::uint8_t, 4> from{};
};

// Only the first `bytes` entries are used, so R8G8B8's fourth entry and A8's last three are never
// read. Every other format, luminance included, returns nullopt and goes through the float path.
std::optional<WriteLayout8> WriteLayout(Format format) {
  switch (format) {
    case Format::A8R8G8B8: return WriteLayout8{4, {2, 1, 0, 3}};
    case Format::X8R8G8B8: return WriteLayout8{4, {2, 1, 0, kOpaque}};
    case Format::A8B8G8R8: return WriteLayout8{4, {0, 1, 2, 3}};
    case Format::X8B8G8R8: return WriteLayout8{4, {0, 1, 2, kOpaque}};
    case Format::R8G8B8: return WriteLayout8{3, {2, 1, 0, 0}};
    case Format::A8: return WriteLayout8{1, {3, 0, 0, 0}};
    default: return std::nullopt;
  }
}

// Packs as 0xAARRGGBB, the same order ToArgb produces, so a color key matches the same pixels on
// the byte path and the float path.
std::uint32_t Argb(const std::uint8_t* px, const Layout8& in) {
  return std::uint32_t{px[in.rgba[3]]} << 24 | std::uint32_t{px[in.rgba[0]]} << 16 |
         std::uint32_t{px[in.rgba[1]]} << 8 | px[in.rgba[2]];
}

// One row of 8-bit pixels into another 8-bit layout; `map` gives each output byte's source index.
template <int In, int Out, bool Keyed>
void SwizzleRow(const std::uint8_t* s, std::uint8_t* d, std::uint32_t width,
                const std::array<std::uint8_t, 4>& map, const Layout8& in, std::uint32_t key,
                const std::uint8_t* keyed) {
  // In is at most 4, so bytes 4 and 5 are never overwritten, and the kZero and kOpaque indices
  // keep reading 0 and 255 with no branch.
  std::uint8_t px[6] = {0, 0, 0, 0, 0, 255};
  for (std::uint32_t x = 0; x < width; ++x, s += In, d += Out) {
    std::memcpy(px, s, In);
    if (Keyed && Argb(px, in) == key) {
      std::memcpy(d, keyed, Out);
      continue;
    }
    for (int j = 0; j < Out; ++j) d[j] = px[map[j]];
  }
}

using SwizzleFn = void (*)(const std::uint8_t*, std::uint8_t*, std::uint32_t,
                           const std::array<std::uint8_t, 4>&, const Layout8&, std::uint32_t,
                           const std::uint8_t*);

template <int In, bool Keyed>
SwizzleFn PickOut(int out) {
  switch (out) {
    case 1: return SwizzleRow<In, 1, Keyed>;
    case 3: return SwizzleRow<In, 3, Keyed>;
    default: return SwizzleRow<In, 4, Keyed>;
  }
}

// Turns runtime byte counts into a fixed-size template instance for the inner loop. Any unlisted
// count falls to 4, which covers every Layout8 and WriteLayout8 defined here.
template <bool Keyed>
SwizzleFn PickSwizzle(int in, int out) {
  switch (in) {
    case 1: return PickOut<1, Keyed>(out);
    case 2: return PickOut<2, Keyed>(out);
    case 3: return PickOut<3, Keyed>(out);
    default: return PickOut<4, Keyed>(out);
  }
}

// Transparent black in a format, one pixel of BytesPerPixel bytes.
std::array<std::uint8_t, 16> EncodedBlank(Format format) {
  // Only the first BytesPerPixel bytes are meaningful; the rest stay zero.
  std::array<std::uint8_t, 16> blank{};
  const Rgba none{};
  EncodeRow(format, &none, 1, blank.data());
  return blank;
}

void Swizzle(const SurfaceView& dst, const PixelRows& src, std::uint32_t w, std::uint32_t h,
             const Layout8& in, const WriteLayout8& out, std::uint32_t colorKey) {
  // Composes the two tables: output byte j needs channel out.from[j], and that channel sits at
  // input byte in.rgba[out.from[j]]. For example, A8R8G8B8 (rgba {2,1,0,3}) into A8B8G8R8 (from
  // {0,1,2,3}) gives map {2,1,0,3}, which swaps bytes 0 and 2. kOpaque bypasses the input, so X
  // formats get 255.
  std::array<std::uint8_t, 4> map{};
  for (int j = 0; j < out.bytes; ++j)
    map[j] = out.from[j] == kOpaque ? kOpaque : in.rgba[out.from[j]];
  const std::array<std::uint8_t, 16> blank = EncodedBlank(dst.format);
  // A key of 0 selects the unkeyed instance, so transparent black 0x00000000 can never act as a
  // key.
  const SwizzleFn row = colorKey != 0 ? PickSwizzle<true>(in.bytes, out.bytes)
                                      : PickSwizzle<false>(in.bytes, out.bytes);
  for (std::uint32_t y = 0; y < h; ++y)
    row(src.bits + y * src.pitch, dst.bits + y * dst.pitch, w, map, in, colorKey, blank.data());
}

void ReadRow(const PixelRows& src, const std::optional<Layout8>& in, std::uint32_t y,
             std::uint32_t w, Rgba* out) {
  const std::uint8_t* s = src.bits + y * src.pitch;
  // When the layout is not None, `in` is always engaged, because ReadLayout returns a value for
  // every non-None layout.
  if (src.layout == DecoderLayout::None) {
    DecodeRow(src.format, s, w, out);
    return;
  }
  std::uint8_t px[6] = {0, 0, 0, 0, 0, 255};
  for (std::uint32_t x = 0; x < w; ++x, s += in->bytes) {
    std::memcpy(px, s, in->bytes);
    // Each byte b becomes b/255, which ToByte maps back to exactly b.
    out[x] = {px[in->rgba[0]] / 255.0f, px[in->rgba[1]] / 255.0f, px[in->rgba[2]] / 255.0f,
              px[in->rgba[3]] / 255.0f};
  }
}

void ThroughFloat(const SurfaceView& dst, const PixelRows& src, std::uint32_t w, std::uint32_t h,
                  const std::optional<Layout8>& in, std::uint32_t colorKey) {
  std::vector<Rgba> row(w);
  for (std::uint32_t y = 0; y < h; ++y) {
    ReadRow(src, in, y, w, row.data());
    // Keying compares after quantizing with ToArgb, so a float pixel matches when each channel
    // rounds to the key's byte.
    if (colorKey != 0)
      for (Rgba& p : row)
        if (ToArgb(p) == colorKey) p = {};
    EncodeRow(dst.format, row.data(), w, dst.bits + y * dst.pitch);
  }
}

}  // namespace

std::uint8_t ToByte(float f) {
  // NaN fails f > 0, so it maps to 0 along with negatives. For example, 0.5 gives 127.5, which
  // lround rounds away from zero to 128.
  if (!(f > 0.0f)) return 0;
  if (f >= 1.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(f * 255.0f));
}

std::uint32_t ToArgb(const Rgba& c) {
  return std::uint32_t{ToByte(c.a)} << 24 | std::uint32_t{ToByte(c.r)} << 16 |
         std::uint32_t{ToByte(c.g)} << 8 | ToByte(c.b);
}

void ReadFloatRow(const PixelRows& src, std::uint32_t y, Rgba* out, std::uint32_t colorKey) {
  // Reads src.width pixels without clipping, so `out` must hold at least that many.
  ReadRow(src, ReadLayout(src.format, src.layout), y, src.width, out);
  if (colorKey == 0) return;
  for (std::uint32_t x = 0; x < src.width; ++x)
    if (ToArgb(out[x]) == colorKey) out[x] = {};
}

bool RowConvertible(Format format) {
  return GetFormatInfo(format).convertible && !IsCompressed(format) && BytesPerPixel(format) > 0;
}

bool ConvertInto(const SurfaceView& dst, const PixelRows& src, std::uint32_t colorKey) {
  if (!dst.bits || !src.bits || !RowConvertible(dst.format)) return false;
  const std::optional<Layout8> in = ReadLayout(src.format, src.layout);
  // The source format is checked only when there is no decoder layout, since decoder layouts are
  // read through Layout8 whatever the format.
  if (src.layout == DecoderLayout::None && !RowConvertible(src.format)) return false;
  const std::uint32_t w = std::min(dst.width, src.width), h = std::min(dst.height, src.height);
  // Copies w * bytes-per-pixel bytes per row; the two pitches may differ, so the copy goes row by
  // row.
  if (src.format == dst.format && src.layout == DecoderLayout::None && colorKey == 0) {
    const std::size_t bytes = std::size_t{w} * BytesPerPixel(dst.format);
    for (std::uint32_t y = 0; y < h; ++y)
      std::memmove(dst.bits + y * dst.pitch, src.bits + y * src.pitch, bytes);
    return true;
  }
  const std::optional<WriteLayout8> out = WriteLayout(dst.format);
  // The float path handles destinations without a WriteLayout8, such as L8, whose channels must be
  // weighed. It also handles source formats that only DecodeRow can read.
  if (in && out)
    Swizzle(dst, src, w, h, *in, *out, colorKey);
  else
    ThroughFloat(dst, src, w, h, in, colorKey);
  return true;
}

bool ClearOutside(const SurfaceView& dst, std::uint32_t width, std::uint32_t height) {
  if (!dst.bits || !RowConvertible(dst.format)) return false;
  const std::size_t bpp = BytesPerPixel(dst.format);
  const std::array<std::uint8_t, 16> blank = EncodedBlank(dst.format);
  // When the blank pixel is all zero bytes, one memset per row replaces the per-pixel copies.
  const bool zero = std::all_of(blank.begin(), blank.begin() + bpp, [](auto b) { return b == 0; });
  const auto fill = [&](std::uint8_t* at, std::size_t pixels) {
    if (zero) {
      std::memset(at, 0, pixels * bpp);
      return;
    }
    for (std::size_t i = 0; i < pixels; ++i) std::memcpy(at + i * bpp, blank.data(), bpp);
  };
  for (std::uint32_t y = 0; y < dst.height; ++y) {
    // For an 8×4 surface with width 5 and height 2, rows 0–1 fill pixels 5–7 and rows 2–3 fill all
    // 8. A width of 8 or more leaves rows below `height` untouched.
    const std::uint32_t from = y < height ? std::min(width, dst.width) : 0;
    if (from < dst.width) fill(dst.bits + y * dst.pitch + from * bpp, dst.width - from);
  }
  return true;
}

SurfaceView SubView(const SurfaceView& v, const Rect& r) {
  // Keeps the parent's pitch and offsets the start. For a 4-byte format with pitch 256 and Left 2,
  // Top 3, Right 6, Bottom 5, the offset is 3·256 + 2·4 = 776 and the view is 4×2.
  const std::size_t offset = static_cast<std::size_t>(r.Top) * v.pitch +
                             static_cast<std::size_t>(r.Left) * BytesPerPixel(v.format);
  return {v.format, static_cast<std::uint32_t>(r.Right - r.Left),
          static_cast<std::uint32_t>(r.Bottom - r.Top), v.pitch, v.bits + offset};
}

// The same arithmetic as the writable overload, for read-only views.
ConstSurfaceView SubView(const ConstSurfaceView& v, const Rect& r) {
  const std::size_t offset = static_cast<std::size_t>(r.Top) * v.pitch +
                             static_cast<std::size_t>(r.Left) * BytesPerPixel(v.format);
  return {v.format, static_cast<std::uint32_t>(r.Right - r.Left),
          static_cast<std::uint32_t>(r.Bottom - r.Top), v.pitch, v.bits + offset};
}

}  // namespace gpu
