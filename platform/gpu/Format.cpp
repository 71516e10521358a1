/*
 * Describes each GPU surface format by a fixed table of rows, sizes surfaces in bytes, and
 * converts pixel rows between those formats and floating-point Rgba. Find builds a static
 * FormatInfo array from kRows on first use and searches it linearly. Every public query goes
 * through Find or GetFormatInfo, so adding a format means adding a row here. DecodeRow and
 * EncodeRow each switch per pixel on the format and use the Unorm, Snorm and half-float helpers
 * for channel values. They act only on formats whose row marks them convertible.
 */
#include "platform/gpu/Format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace gpu {
namespace {

using K = FormatKind;

// One static record per format, copied field by field into a FormatInfo by MakeInfo; its column
// order must match the initialisers in kRows.
struct Row {
  Format f;
  const char* name;
  K kind;
  // bpp is bits per pixel, and for block formats the average per pixel (DXT1: 8 bytes per 16
  // pixels gives 4). block is bytes per 4x4 block, or 0 for uncompressed. The rest are bit widths
  // of red, green, blue, alpha, luminance, depth and stencil.
  std::uint8_t bpp, block, r, g, b, a, l, d, s;
  // conv gates DecodeRow and EncodeRow; a row marked true needs a matching case in both switches,
  // or those calls return false.
  bool alpha, conv;
};

// clang-format off
constexpr Row kRows[] = {
  {Format::R8G8B8,        "R8G8B8",        K::Color,      24, 0,  8, 8, 8, 0, 0, 0, 0, false, true},
  {Format::A8R8G8B8,      "A8R8G8B8",      K::Color,      32, 0,  8, 8, 8, 8, 0, 0, 0, true,  true},
  {Format::X8R8G8B8,      "X8R8G8B8",      K::Color,      32, 0,  8, 8, 8, 0, 0, 0, 0, false, true},
  {Format::R5G6B5,        "R5G6B5",        K::Color,      16, 0,  5, 6, 5, 0, 0, 0, 0, false, true},
  {Format::X1R5G5B5,      "X1R5G5B5",      K::Color,      16, 0,  5, 5, 5, 0, 0, 0, 0, false, true},
  {Format::A1R5G5B5,      "A1R5G5B5",      K::Color,      16, 0,  5, 5, 5, 1, 0, 0, 0, true,  true},
  {Format::A4R4G4B4,      "A4R4G4B4",      K::Color,      16, 0,  4, 4, 4, 4, 0, 0, 0, true,  true},
  {Format::R3G3B2,        "R3G3B2",        K::Color,       8, 0,  3, 3, 2, 0, 0, 0, 0, false, true},
  {Format::A8,            "A8",            K::Alpha,       8, 0,  0, 0, 0, 8, 0, 0, 0, true,  true},
  {Format::A8R3G3B2,      "A8R3G3B2",      K::Color,      16, 0,  3, 3, 2, 8, 0, 0, 0, true,  true},
  {Format::X4R4G4B4,      "X4R4G4B4",      K::Color,      16, 0,  4, 4, 4, 0, 0, 0, 0, false, true},
  {Format::A2B10G10R10,   "A2B10G10R10",   K::Color,      32, 0, 10,10,10, 2, 0, 0, 0, true,  true},
  {Format::A8B8G8R8,      "A8B8G8R8",      K::Color,      32, 0,  8, 8, 8, 8, 0, 0, 0, true,  true},
  {Format::X8B8G8R8,      "X8B8G8R8",      K::Color,      32, 0,  8, 8, 8, 0, 0, 0, 0, false, true},
  {Format::G16R16,        "G16R16",        K::Color,      32, 0, 16,16, 0, 0, 0, 0, 0, false, true},
  {Format::A2R10G10B10,   "A2R10G10B10",   K::Color,      32, 0, 10,10,10, 2, 0, 0, 0, true,  true},
  {Format::A16B16G16R16,  "A16B16G16R16",  K::Color,      64, 0, 16,16,16,16, 0, 0, 0, true,  true},
  {Format::A8P8,          "A8P8",          K::Palette,    16, 0,  0, 0, 0, 8, 0, 0, 0, true,  false},
  {Format::P8,            "P8",            K::Palette,     8, 0,  0, 0, 0, 0, 0, 0, 0, false, false},
  {Format::L8,            "L8",            K::Luminance,   8, 0,  0, 0, 0, 0, 8, 0, 0, false, true},
  {Format::A8L8,          "A8L8",          K::Luminance,  16, 0,  0, 0, 0, 8, 8, 0, 0, true,  true},
  {Format::A4L4,          "A4L4",          K::Luminance,   8, 0,  0, 0, 0, 4, 4, 0, 0, true,  true},
  {Format::V8U8,          "V8U8",          K::Signed,     16, 0,  8, 8, 0, 0, 0, 0, 0, false, true},
  {Format::L6V5U5,        "L6V5U5",        K::Signed,     16, 0,  5, 5, 0, 0, 6, 0, 0, false, true},
  {Format::X8L8V8U8,      "X8L8V8U8",      K::Signed,     32, 0,  8, 8, 0, 0, 8, 0, 0, false, true},
  {Format::Q8W8V8U8,      "Q8W8V8U8",      K::Signed,     32, 0,  8, 8, 8, 8, 0, 0, 0, false, true},
  {Format::V16U16,        "V16U16",        K::Signed,     32, 0, 16,16, 0, 0, 0, 0, 0, false, true},
  {Format::A2W10V10U10,   "A2W10V10U10",   K::Signed,     32, 0, 10,10,10, 2, 0, 0, 0, true,  true},
  {Format::D16Lockable,   "D16_LOCKABLE",  K::Depth,      16, 0,  0, 0, 0, 0, 0,16, 0, false, false},
  {Format::D32,           "D32",           K::Depth,      32, 0,  0, 0, 0, 0, 0,32, 0, false, false},
  {Format::D15S1,         "D15S1",         K::Depth,      16, 0,  0, 0, 0, 0, 0,15, 1, false, false},
  {Format::D24S8,         "D24S8",         K::Depth,      32, 0,  0, 0, 0, 0, 0,24, 8, false, false},
  {Format::D24X8,         "D24X8",         K::Depth,      32, 0,  0, 0, 0, 0, 0,24, 0, false, false},
  {Format::D24X4S4,       "D24X4S4",       K::Depth,      32, 0,  0, 0, 0, 0, 0,24, 4, false, false},
  {Format::D16,           "D16",           K::Depth,      16, 0,  0, 0, 0, 0, 0,16, 0, false, false},
  {Format::L16,           "L16",           K::Luminance,  16, 0,  0, 0, 0, 0,16, 0, 0, false, true},
  {Format::D32FLockable,  "D32F_LOCKABLE", K::Depth,      32, 0,  0, 0, 0, 0, 0,32, 0, false, false},
  {Format::D24FS8,        "D24FS8",        K::Depth,      32, 0,  0, 0, 0, 0, 0,24, 8, false, false},
  {Format::Index16,       "INDEX16",       K::Index,      16, 0,  0, 0, 0, 0, 0, 0, 0, false, false},
  {Format::Index32,       "INDEX32",       K::Index,      32, 0,  0, 0, 0, 0, 0, 0, 0, false, false},
  {Format::Q16W16V16U16,  "Q16W16V16U16",  K::Signed,     64, 0, 16,16,16,16, 0, 0, 0, false, true},
  {Format::R16F,          "R16F",          K::Float,      16, 0, 16, 0, 0, 0, 0, 0, 0, false, true},
  {Format::G16R16F,       "G16R16F",       K::Float,      32, 0, 16,16, 0, 0, 0, 0, 0, false, true},
  {Format::A16B16G16R16F, "A16B16G16R16F", K::Float,      64, 0, 16,16,16,16, 0, 0, 0, true,  true},
  {Format::R32F,          "R32F",          K::Float,      32, 0, 32, 0, 0, 0, 0, 0, 0, false, true},
  {Format::G32R32F,       "G32R32F",       K::Float,      64, 0, 32,32, 0, 0, 0, 0, 0, false, true},
  {Format::A32B32G32R32F, "A32B32G32R32F", K::Float,     128, 0, 32,32,32,32, 0, 0, 0, true,  true},
  {Format::Dxt1,          "DXT1",          K::Compressed,  4, 8,  5, 6, 5, 1, 0, 0, 0, true,  false},
  {Format::Dxt2,          "DXT2",          K::Compressed,  8,16,  5, 6, 5, 4, 0, 0, 0, true,  false},
  {Format::Dxt3,          "DXT3",          K::Compressed,  8,16,  5, 6, 5, 4, 0, 0, 0, true,  false},
  {Format::Dxt4,          "DXT4",          K::Compressed,  8,16,  5, 6, 5, 8, 0, 0, 0, true,  false},
  {Format::Dxt5,          "DXT5",          K::Compressed,  8,16,  5, 6, 5, 8, 0, 0, 0, true,  false},
};
// clang-format on

// Values that have a name in log lines but no record here.
struct ExtraName {
  std::uint32_t value;
  const char* name;
};
// Checked by FormatName only after kRows fails to match, so a value present in both tables reports
// the kRows name.
constexpr ExtraName kExtraNames[] = {
    {MakeFourCC('U', 'Y', 'V', 'Y'), "UYVY"},
    {MakeFourCC('R', 'G', 'B', 'G'), "R8G8_B8G8"},
    {MakeFourCC('Y', 'U', 'Y', '2'), "YUY2"},
    {MakeFourCC('G', 'R', 'G', 'B'), "G8R8_G8B8"},
    {MakeFourCC('M', 'E', 'T', '1'), "MULTI2_ARGB8"},
    {84, "D32_LOCKABLE"},
    {85, "S8_LOCKABLE"},
    {100, "VERTEXDATA"},
    {117, "CxV8U8"},
    {118, "A1"},
    {119, "A2B10G10R10_XR_BIAS"},
    {199, "BINARYBUFFER"},
    {0x7FFFFFFF, "FORCE_DWORD"},
};

// A plain member-wise copy; it keeps the public FormatInfo layout apart from the compact Row used
// for the table.
FormatInfo MakeInfo(const Row& r) {
  FormatInfo i;
  i.format = r.f;
  i.name = r.name;
  i.kind = r.kind;
  i.bitsPerPixel = r.bpp;
  i.blockBytes = r.block;
  i.redBits = r.r;
  i.greenBits = r.g;
  i.blueBits = r.b;
  i.alphaBits = r.a;
  i.luminanceBits = r.l;
  i.depthBits = r.d;
  i.stencilBits = r.s;
  i.hasAlpha = r.alpha;
  i.convertible = r.conv;
  return i;
}

// Returns a pointer into function-local static storage, so it stays valid for the program's
// lifetime; nullptr means the value has no row.
const FormatInfo* Find(Format f) {
  // C++ initialises a function-local static once, on the first call, even if several threads call
  // at the same time.
  static const auto infos = [] {
    std::array<FormatInfo, std::size(kRows)> a{};
    for (std::size_t i = 0; i < std::size(kRows); ++i) a[i] = MakeInfo(kRows[i]);
    return a;
  }();
  // Linear search in table order; on a duplicate format value the first row wins.
  for (const FormatInfo& i : infos)
    if (i.format == f) return &i;
  return nullptr;
}

// ---- Channel helpers --------------------------------------------------------------------------

template <typename T>
T Load(const std::uint8_t* p) {
  // memcpy reads from any byte offset without alignment or aliasing concerns; the value is read in
  // host byte order.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void Store(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Maps 0..2^bits-1 onto 0..1, so full scale is exactly 1 (255 with 8 bits gives 1.0). bits must be
// below 32 for the shift.
float Unorm(std::uint32_t v, unsigned bits) {
  return static_cast<float>(v) / static_cast<float>((1u << bits) - 1u);
}
// The 16-bit form of Unorm, used for 16-bit channels loaded from memory.
float Unorm16(std::uint32_t v) { return static_cast<float>(v) / 65535.0f; }
// Extracts a bit field and normalises it. For example, an R5G6B5 word 0xF800 with shift 11 and 5
// bits gives 31/31 = 1.0 red.
float Field(std::uint32_t word, unsigned shift, unsigned bits) {
  return Unorm((word >> shift) & ((1u << bits) - 1u), bits);
}

// The 64-bit shift lets bits reach 32 without overflowing the mask.
std::uint32_t ToUnorm(float f, unsigned bits) {
  const float max = static_cast<float>((std::uint64_t{1} << bits) - 1u);
  // Written as !(f > 0) so that NaN, which fails every comparison, also maps to 0.
  if (!(f > 0.0f)) return 0;  // NaN and negatives
  if (f >= 1.0f) return static_cast<std::uint32_t>(max);
  // Rounds half away from zero: 0.5 with 8 bits gives 127.5, which becomes 128.
  return static_cast<std::uint32_t>(std::lround(f * max));
}

// Signed normalised: -2^(n-1) and -2^(n-1)+1 both read as -1.
float Snorm(std::uint32_t raw, unsigned bits) {
  // Sign-extends an n-bit field by moving its top bit to bit 31 and shifting back arithmetically.
  // For 8-bit raw 0x80 this gives -128, and 0xFF gives -1.
  const std::int32_t shift = 32 - static_cast<std::int32_t>(bits);
  const std::int32_t v = static_cast<std::int32_t>(raw << shift) >> shift;
  const float max = static_cast<float>((1u << (bits - 1)) - 1u);
  // The most negative code divides to slightly below -1 (-128/127), so it is clamped to make it
  // equal to -1.
  return std::max(static_cast<float>(v) / max, -1.0f);
}
// Scales a clamped float by 2^(n-1)-1 and masks the two's-complement result to n bits. For
// example, -1.0 with 8 bits gives -127, which is stored as 0x81.
std::uint32_t ToSnorm(float f, unsigned bits) {
  const float max = static_cast<float>((1u << (bits - 1)) - 1u);
  // NaN is stored as 0, and out-of-range values saturate at the ends through the clamp.
  if (std::isnan(f)) f = 0.0f;
  f = std::clamp(f, -1.0f, 1.0f);
  const std::int32_t v = static_cast<std::int32_t>(std::lround(f * max));
  // The 32-bit branch avoids shifting 1u by 32; callers then OR these masked fields into packed
  // words without spilling into neighbouring fields.
  return static_cast<std::uint32_t>(v) & ((bits == 32) ? 0xFFFFFFFFu : ((1u << bits) - 1u));
}

// Weighted sum of linear RGB; the weights add to 1, so white gives luminance 1. Used by the
// luminance cases of EncodeRow.
float Luma(const Rgba& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

}  // namespace

// Unknown formats get a shared value-initialised FormatInfo instead of nullptr, so the one-line
// queries below never need a null check.
const FormatInfo& GetFormatInfo(Format format) {
  static const FormatInfo unknown{};
  const FormatInfo* i = Find(format);
  return i ? *i : unknown;
}

// Takes a raw 32-bit value so log lines can name values outside the Format enum. It tries the
// table, then kExtraNames, then falls back to "Unknown".
const char* FormatName(std::uint32_t value) {
  if (const FormatInfo* i = Find(static_cast<Format>(value))) return i->name;
  for (const ExtraName& e : kExtraNames)
    if (e.value == value) return e.name;
  return "Unknown";
}

bool IsKnownFormat(Format format) { return Find(format) != nullptr; }
bool IsCompressed(Format format) { return GetFormatInfo(format).kind == K::Compressed; }
bool IsDepthFormat(Format format) { return GetFormatInfo(format).kind == K::Depth; }
bool HasStencil(Format format) { return GetFormatInfo(format).stencilBits != 0; }
// The depth rows D32FLockable and D24FS8 have kind Depth, so they are added explicitly to report
// float storage.
bool IsFloatFormat(Format format) {
  return GetFormatInfo(format).kind == K::Float || format == Format::D32FLockable ||
         format == Format::D24FS8;
}
bool HasAlpha(Format format) { return GetFormatInfo(format).hasAlpha; }
std::uint32_t BitsPerPixel(Format format) { return GetFormatInfo(format).bitsPerPixel; }
// Returns 0 for block-compressed formats, which have no whole-byte pixel size; callers must use
// RowPitch for those.
std::uint32_t BytesPerPixel(Format format) {
  const FormatInfo& i = GetFormatInfo(format);
  return i.blockBytes ? 0 : i.bitsPerPixel / 8u;
}
std::uint32_t BlockBytes(Format format) { return GetFormatInfo(format).blockBytes; }

// Block formats count whole 4-pixel-wide blocks. A DXT1 width of 10 rounds up to 3 blocks at 8
// bytes, giving 24; A8R8G8B8 at width 10 gives 40. The 64-bit result keeps large widths from
// overflowing.
std::uint64_t RowPitch(Format format, std::uint32_t width) {
  const FormatInfo& i = GetFormatInfo(format);
  if (i.blockBytes) return ((std::uint64_t{width} + 3) / 4) * i.blockBytes;
  return std::uint64_t{width} * (i.bitsPerPixel / 8u);
}

// A compressed row holds one row of 4x4 blocks, so a height of 10 gives 3 rows. Other formats
// return the height unchanged.
std::uint32_t RowCount(Format format, std::uint32_t height) {
  if (IsCompressed(format)) return static_cast<std::uint32_t>((std::uint64_t{height} + 3) / 4);
  return height;
}

// Product of pitch and row count. A 10x10 DXT1 surface gives 24 * 3 = 72 bytes.
std::uint64_t SurfaceBytes(Format format, std::uint32_t width, std::uint32_t height) {
  return RowPitch(format, width) * RowCount(format, height);
}

// Expands an IEEE binary16 value into binary32 bit by bit: sign to bit 31, exponent rebiased by
// 112 (127 minus 15), mantissa shifted up by 13.
float HalfToFloat(std::uint16_t h) {
  const std::uint32_t sign = (h & 0x8000u) << 16;
  std::uint32_t exp = (h >> 10) & 0x1Fu;
  std::uint32_t man = h & 0x3FFu;
  std::uint32_t bits;
  // An all-ones exponent stays infinity or NaN, with the mantissa bits carried over.
  if (exp == 0x1F) {
    bits = sign | 0x7F800000u | (man << 13);
  } else if (exp != 0) {
    // Normal value. For example, 0x3C00 has exponent 15, which rebiases to 127, giving 1.0f.
    bits = sign | ((exp + 112) << 23) | (man << 13);
  } else if (man == 0) {
    bits = sign;
  } else {  // subnormal: normalise
    // A half subnormal is man * 2^-24. Shifting until the implicit bit 0x400 appears, and lowering
    // the exponent once per shift, normalises it. For h = 1 there are ten shifts, which gives
    // exponent 103, that is 2^-24.
    exp = 113;
    while (!(man & 0x400u)) {
      man <<= 1;
      --exp;
    }
    bits = sign | (exp << 23) | ((man & 0x3FFu) << 13);
  }
  return std::bit_cast<float>(bits);
}

// Narrows binary32 to binary16 with round-to-nearest-even, splitting into special, overflow,
// subnormal and normal paths.
std::uint16_t FloatToHalf(float f) {
  const std::uint32_t x = std::bit_cast<std::uint32_t>(f);
  const std::uint16_t sign = static_cast<std::uint16_t>((x >> 16) & 0x8000u);
  const std::uint32_t absx = x & 0x7FFFFFFFu;
  if (absx >= 0x7F800000u)  // infinity or NaN (NaN keeps a quiet payload)
    return static_cast<std::uint16_t>(sign | 0x7C00u |
                                      (absx > 0x7F800000u ? 0x200u | ((absx >> 13) & 0x3FFu) : 0u));
  if (absx >= 0x477FF000u) return static_cast<std::uint16_t>(sign | 0x7C00u);  // rounds past 65504
  if (absx < 0x38800000u) {               // below the smallest normal half: subnormal or zero
    // Values below 2^-25 round to signed zero, even at the exact halfway point to the smallest
    // subnormal.
    if (absx < 0x33000000u) return sign;  // below half the smallest subnormal
    const std::uint32_t exp = absx >> 23;
    const std::uint32_t man = (absx & 0x7FFFFFu) | 0x800000u;
    const std::uint32_t shift = 126 - exp;  // 14..24 for this range
    std::uint32_t half = man >> shift;
    // rem holds the bits shifted out, and mid is half of one unit in the last place of the result.
    const std::uint32_t rem = man & ((1u << shift) - 1u);
    const std::uint32_t mid = 1u << (shift - 1);
    // Round half to even: round up above halfway, and at exactly halfway only when the kept value
    // is odd.
    if (rem > mid || (rem == mid && (half & 1u))) ++half;
    return static_cast<std::uint16_t>(sign | half);
  }
  // Rebias the exponent from 127 to 15 within the combined exponent and mantissa field. 1.0f
  // (0x3F800000) gives 0x1FC00 - 0x1C000 = 0x3C00.
  std::uint32_t h = ((absx >> 13) - (112u << 10));
  const std::uint32_t rem = absx & 0x1FFFu;
  // 0x1000 is half of the 13 dropped bits. A carry out of the mantissa rolls into the exponent,
  // which is still correct because the overflow check above excludes values that would round to
  // infinity.
  if (rem > 0x1000u || (rem == 0x1000u && (h & 1u))) ++h;
  return static_cast<std::uint16_t>(sign | h);
}

// Reads width pixels from source and writes width Rgba values to dst; both buffers must hold at
// least width pixels. Multi-byte fields are read with Load in host byte order.
bool DecodeRow(Format format, const void* source, std::uint32_t width, Rgba* dst) {
  const auto* p = static_cast<const std::uint8_t*>(source);
  const std::uint32_t bpp = BytesPerPixel(format);
  // Rejects palette, depth, index and compressed formats before anything is written to dst.
  if (!GetFormatInfo(format).convertible) return false;
  // p advances by BytesPerPixel, so each case reads only the bytes of one pixel starting at p.
  for (std::uint32_t x = 0; x < width; ++x, p += bpp) {
    Rgba& c = dst[x];
    switch (format) {
      // Bytes are stored blue first, so red comes from p[2]. Formats without alpha decode alpha as
      // 1.
      case Format::R8G8B8: c = {Unorm(p[2], 8), Unorm(p[1], 8), Unorm(p[0], 8), 1}; break;
      case Format::A8R8G8B8:
        c = {Unorm(p[2], 8), Unorm(p[1], 8), Unorm(p[0], 8), Unorm(p[3], 8)};
        break;
      case Format::X8R8G8B8: c = {Unorm(p[2], 8), Unorm(p[1], 8), Unorm(p[0], 8), 1}; break;
      case Format::A8B8G8R8:
        c = {Unorm(p[0], 8), Unorm(p[1], 8), Unorm(p[2], 8), Unorm(p[3], 8)};
        break;
      case Format::X8B8G8R8: c = {Unorm(p[0], 8), Unorm(p[1], 8), Unorm(p[2], 8), 1}; break;
      // Bits 15..11 are red, 10..5 green and 4..0 blue; green has one extra bit.
      case Format::R5G6B5: {
        const std::uint32_t w = Load<std::uint16_t>(p);
        c = {Field(w, 11, 5), Field(w, 5, 6), Field(w, 0, 5), 1};
        break;
      }
      case Format::X1R5G5B5:
      case Format::A1R5G5B5: {
        const std::uint32_t w = Load<std::uint16_t>(p);
        // X1R5G5B5 ignores the top bit and reports opaque alpha.
        c = {Field(w, 10, 5), Field(w, 5, 5), Field(w, 0, 5),
             format == Format::A1R5G5B5 ? Field(w, 15, 1) : 1.0f};
        break;
      }
      case Format::A4R4G4B4:
      case Format::X4R4G4B4: {
        const std::uint32_t w = Load<std::uint16_t>(p);
        c = {Field(w, 8, 4), Field(w, 4, 4), Field(w, 0, 4),
             format == Format::A4R4G4B4 ? Field(w, 12, 4) : 1.0f};
        break;
      }
      // A single byte holds red in bits 7..5, green in 4..2 and blue in 1..0.
      case Format::R3G3B2: c = {Field(p[0], 5, 3), Field(p[0], 2, 3), Field(p[0], 0, 2), 1}; break;
      case Format::A8R3G3B2: {
        const std::uint32_t w = Load<std::uint16_t>(p);
        c = {Field(w, 5, 3), Field(w, 2, 3), Field(w, 0, 2), Field(w, 8, 8)};
        break;
      }
      // An alpha-only format leaves the colour channels black.
      case Format::A8: c = {0, 0, 0, Unorm(p[0], 8)}; break;
      case Format::A2B10G10R10: {
        const std::uint32_t w = Load<std::uint32_t>(p);
        c = {Field(w, 0, 10), Field(w, 10, 10), Field(w, 20, 10), Field(w, 30, 2)};
        break;
      }
      case Format::A2R10G10B10: {
        const std::uint32_t w = Load<std::uint32_t>(p);
        c = {Field(w, 20, 10), Field(w, 10, 10), Field(w, 0, 10), Field(w, 30, 2)};
        break;
      }
      // Channels a format lacks are filled with 1, so two-channel data decodes with blue and alpha
      // at 1.
      case Format::G16R16:
        c = {Unorm16(Load<std::uint16_t>(p)), Unorm16(Load<std::uint16_t>(p + 2)), 1, 1};
        break;
      case Format::A16B16G16R16:
        c = {Unorm16(Load<std::uint16_t>(p)), Unorm16(Load<std::uint16_t>(p + 2)),
             Unorm16(Load<std::uint16_t>(p + 4)), Unorm16(Load<std::uint16_t>(p + 6))};
        break;
      // Luminance is copied into all three colour channels.
      case Format::L8: c = {Unorm(p[0], 8), Unorm(p[0], 8), Unorm(p[0], 8), 1}; break;
      case Format::A8L8:
        c = {Unorm(p[0], 8), Unorm(p[0], 8), Unorm(p[0], 8), Unorm(p[1], 8)};
        break;
      case Format::A4L4: {
        const float l = Field(p[0], 0, 4);
        c = {l, l, l, Field(p[0], 4, 4)};
        break;
      }
      case Format::L16: {
        const float l = Unorm16(Load<std::uint16_t>(p));
        c = {l, l, l, 1};
        break;
      }
      // Signed formats map their first channels to r and g in the range -1..1.
      case Format::V8U8: c = {Snorm(p[0], 8), Snorm(p[1], 8), 1, 1}; break;
      case Format::L6V5U5: {
        const std::uint32_t w = Load<std::uint16_t>(p);
        // The 6-bit luminance in the top bits is unsigned and is placed in blue, which EncodeRow
        // reads back from c.b.
        c = {Snorm(w & 0x1Fu, 5), Snorm((w >> 5) & 0x1Fu, 5), Field(w, 10, 6), 1};
        break;
      }
      case Format::X8L8V8U8: c = {Snorm(p[0], 8), Snorm(p[1], 8), Unorm(p[2], 8), 1}; break;
      case Format::Q8W8V8U8:
        c = {Snorm(p[0], 8), Snorm(p[1], 8), Snorm(p[2], 8), Snorm(p[3], 8)};
        break;
      case Format::V16U16:
        c = {Snorm(Load<std::uint16_t>(p), 16), Snorm(Load<std::uint16_t>(p + 2), 16), 1, 1};
        break;
      case Format::Q16W16V16U16:
        c = {Snorm(Load<std::uint16_t>(p), 16), Snorm(Load<std::uint16_t>(p + 2), 16),
             Snorm(Load<std::uint16_t>(p + 4), 16), Snorm(Load<std::uint16_t>(p + 6), 16)};
        break;
      case Format::A2W10V10U10: {
        const std::uint32_t w = Load<std::uint32_t>(p);
        // Three signed 10-bit fields, with the top two bits as unsigned alpha.
        c = {Snorm(w & 0x3FFu, 10), Snorm((w >> 10) & 0x3FFu, 10), Snorm((w >> 20) & 0x3FFu, 10),
             Field(w, 30, 2)};
        break;
      }
      // Half-float channels are widened exactly, with missing channels filled by 1 as for the
      // integer formats.
      case Format::R16F: c = {HalfToFloat(Load<std::uint16_t>(p)), 1, 1, 1}; break;
      case Format::G16R16F:
        c = {HalfToFloat(Load<std::uint16_t>(p)), HalfToFloat(Load<std::uint16_t>(p + 2)), 1, 1};
        break;
      case Format::A16B16G16R16F:
        c = {HalfToFloat(Load<std::uint16_t>(p)), HalfToFloat(Load<std::uint16_t>(p + 2)),
             HalfToFloat(Load<std::uint16_t>(p + 4)), HalfToFloat(Load<std::uint16_t>(p + 6))};
        break;
      // 32-bit float channels are copied unchanged, so NaN, infinity and values outside 0..1 pass
      // through.
      case Format::R32F: c = {Load<float>(p), 1, 1, 1}; break;
      case Format::G32R32F: c = {Load<float>(p), Load<float>(p + 4), 1, 1}; break;
      case Format::A32B32G32R32F:
        c = {Load<float>(p), Load<float>(p + 4), Load<float>(p + 8), Load<float>(p + 12)};
        break;
      // Reached only by a convertible format with no case; it stops at that pixel and returns
      // false.
      default: return false;
    }
  }
  return true;
}

// The mirror of DecodeRow: reads width Rgba values and writes packed pixels, saturating every
// channel into its field's range.
bool EncodeRow(Format format, const Rgba* src, std::uint32_t width, void* destination) {
  auto* p = static_cast<std::uint8_t*>(destination);
  const std::uint32_t bpp = BytesPerPixel(format);
  if (!GetFormatInfo(format).convertible) return false;
  for (std::uint32_t x = 0; x < width; ++x, p += bpp) {
    const Rgba& c = src[x];
    // Shared helper for the many 8-bit unsigned channels.
    const auto u8 = [](float f) { return static_cast<std::uint8_t>(ToUnorm(f, 8)); };
    switch (format) {
      case Format::R8G8B8:
        p[0] = u8(c.b);
        p[1] = u8(c.g);
        p[2] = u8(c.r);
        break;
      case Format::A8R8G8B8:
      case Format::X8R8G8B8:
        p[0] = u8(c.b);
        p[1] = u8(c.g);
        p[2] = u8(c.r);
        // X formats write 0xFF into the unused byte rather than leaving it unset.
        p[3] = format == Format::A8R8G8B8 ? u8(c.a) : 0xFF;
        break;
      case Format::A8B8G8R8:
      case Format::X8B8G8R8:
        p[0] = u8(c.r);
        p[1] = u8(c.g);
        p[2] = u8(c.b);
        p[3] = format == Format::A8B8G8R8 ? u8(c.a) : 0xFF;
        break;
      case Format::R5G6B5:
        Store<std::uint16_t>(p, static_cast<std::uint16_t>(ToUnorm(c.r, 5) << 11 |
                                                           ToUnorm(c.g, 6) << 5 | ToUnorm(c.b, 5)));
        break;
      case Format::X1R5G5B5:
      case Format::A1R5G5B5: {
        // The X1 variant sets the unused top bit to 1.
        const std::uint32_t a = format == Format::A1R5G5B5 ? ToUnorm(c.a, 1) : 1u;
        Store<std::uint16_t>(p, static_cast<std::uint16_t>(a << 15 | ToUnorm(c.r, 5) << 10 |
                                                           ToUnorm(c.g, 5) << 5 | ToUnorm(c.b, 5)));
        break;
      }
      case Format::A4R4G4B4:
      case Format::X4R4G4B4: {
        // The unused nibble of X4R4G4B4 is written as 15.
        const std::uint32_t a = format == Format::A4R4G4B4 ? ToUnorm(c.a, 4) : 15u;
        Store<std::uint16_t>(p, static_cast<std::uint16_t>(a << 12 | ToUnorm(c.r, 4) << 8 |
                                                           ToUnorm(c.g, 4) << 4 | ToUnorm(c.b, 4)));
        break;
      }
      case Format::R3G3B2:
        p[0] = static_cast<std::uint8_t>(ToUnorm(c.r, 3) << 5 | ToUnorm(c.g, 3) << 2 |
                                         ToUnorm(c.b, 2));
        break;
      case Format::A8R3G3B2:
        Store<std::uint16_t>(
            p, static_cast<std::uint16_t>(ToUnorm(c.a, 8) << 8 | ToUnorm(c.r, 3) << 5 |
                                          ToUnorm(c.g, 3) << 2 | ToUnorm(c.b, 2)));
        break;
      case Format::A8: p[0] = u8(c.a); break;
      case Format::A2B10G10R10:
        Store<std::uint32_t>(p, ToUnorm(c.a, 2) << 30 | ToUnorm(c.b, 10) << 20 |
                                    ToUnorm(c.g, 10) << 10 | ToUnorm(c.r, 10));
        break;
      case Format::A2R10G10B10:
        Store<std::uint32_t>(p, ToUnorm(c.a, 2) << 30 | ToUnorm(c.r, 10) << 20 |
                                    ToUnorm(c.g, 10) << 10 | ToUnorm(c.b, 10));
        break;
      case Format::G16R16:
        Store<std::uint16_t>(p, static_cast<std::uint16_t>(ToUnorm(c.r, 16)));
        Store<std::uint16_t>(p + 2, static_cast<std::uint16_t>(ToUnorm(c.g, 16)));
        break;
      case Format::A16B16G16R16:
        Store<std::uint16_t>(p, static_cast<std::uint16_t>(ToUnorm(c.r, 16)));
        Store<std::uint16_t>(p + 2, static_cast<std::uint16_t>(ToUnorm(c.g, 16)));
        Store<std::uint16_t>(p + 4, static_cast<std::uint16_t>(ToUnorm(c.b, 16)));
        Store<std::uint16_t>(p + 6, static_cast<std::uint16_t>(ToUnorm(c.a, 16)));
        break;
      // RGB collapses to one luminance value through Luma, so a decode then encode of coloured
      // data does not round-trip.
      case Format::L8: p[0] = u8(Luma(c)); break;
      case Format::A8L8:
        p[0] = u8(Luma(c));
        p[1] = u8(c.a);
        break;
      case Format::A4L4:
        // Alpha goes in the high nibble and luminance in the low nibble, matching the A4L4 decode.
        p[0] = static_cast<std::uint8_t>(ToUnorm(c.a, 4) << 4 | ToUnorm(Luma(c), 4));
        break;
      case Format::L16:
        Store<std::uint16_t>(p, static_cast<std::uint16_t>(ToUnorm(Luma(c), 16)));
        break;
      case Format::V8U8:
        p[0] = static_cast<std::uint8_t>(ToSnorm(c.r, 8));
        p[1] = static_cast<std::uint8_t>(ToSnorm(c.g, 8));
        break;
      case Format::L6V5U5:
        // Unsigned luminance is taken from c.b, the channel where DecodeRow places it for this
        // format.
        Store<std::uint16_t>(p, static_cast<std::uint16_t>(ToUnorm(c.b, 6) << 10 |
                                                           ToSnorm(c.g, 5) << 5 | ToSnorm(c.r, 5)));
        break;
      case Format::X8L8V8U8:
        p[0] = static_cast<std::uint8_t>(ToSnorm(c.r, 8));
        p[1] = static_cast<std::uint8_t>(ToSnorm(c.g, 8));
        p[2] = u8(c.b);
        // The unused fourth byte is set to 0xFF.
        p[3] = 0xFF;
        break;
      case Format::Q8W8V8U8:
        p[0] = static_cast<std::uint8_t>(ToSnorm(c.r, 8));
        p[1] = static_cast<std::uint8_t>(ToSnorm(c.g, 8));
        p[2] = static_cast<std::uint8_t>(ToSnorm(c.b, 8));
        p[3] = static_cast<std::uint8_t>(ToSnorm(c.a, 8));
        break;
      case Format::V16U16:
        Store<std::uint16_t>(p, static_cast<std::uint16_t>(ToSnorm(c.r, 16)));
        Store<std::uint16_t>(p + 2, static_cast<std::uint16_t>(ToSnorm(c.g, 16)));
        break;
      case Format::Q16W16V16U16:
        Store<std::uint16_t>(p, static_cast<std::uint16_t>(ToSnorm(c.r, 16)));
        Store<std::uint16_t>(p + 2, static_cast<std::uint16_t>(ToSnorm(c.g, 16)));
        Store<std::uint16_t>(p + 4, static_cast<std::uint16_t>(ToSnorm(c.b, 16)));
        Store<std::uint16_t>(p + 6, static_cast<std::uint16_t>(ToSnorm(c.a, 16)));
        break;
      case Format::A2W10V10U10:
        // Each ToSnorm result is masked to 10 bits, so negative values do not overwrite the fields
        // above them.
        Store<std::uint32_t>(p, ToUnorm(c.a, 2) << 30 | ToSnorm(c.b, 10) << 20 |
                                    ToSnorm(c.g, 10) << 10 | ToSnorm(c.r, 10));
        break;
      // Float formats store channels through FloatToHalf or as raw floats, with no clamping to
      // 0..1.
      case Format::R16F: Store<std::uint16_t>(p, FloatToHalf(c.r)); break;
      case Format::G16R16F:
        Store<std::uint16_t>(p, FloatToHalf(c.r));
        Store<std::uint16_t>(p + 2, FloatToHalf(c.g));
        break;
      case Format::A16B16G16R16F:
        Store<std::uint16_t>(p, FloatToHalf(c.r));
        Store<std::uint16_t>(p + 2, FloatToHalf(c.g));
        Store<std::uint16_t>(p + 4, FloatToHalf(c.b));
        Store<std::uint16_t>(p + 6, FloatToHalf(c.a));
        break;
      case Format::R32F: Store<float>(p, c.r); break;
      case Format::G32R32F:
        Store<float>(p, c.r);
        Store<float>(p + 4, c.g);
        break;
      case Format::A32B32G32R32F:
        Store<float>(p, c.r);
        Store<float>(p + 4, c.g);
        Store<float>(p + 8, c.b);
        Store<float>(p + 12, c.a);
        break;
      // As in DecodeRow, a convertible format with no case stops here. Pixels already written stay
      // in destination.
      default: return false;
    }
  }
  return true;
}

}  // namespace gpu
