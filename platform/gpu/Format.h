// Properties of the device formats and conversion of their pixels to and from float RGBA.
// Channel semantics follow the device's sampling rules: missing colour channels read as 1
// (X channels, the 16F/32F formats with fewer channels), luminance formats as (L, L, L, A) and
// A8 as (0, 0, 0, A). Signed formats read as -1…1 in the order (U, V, W, Q).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gpu/Types.h"

namespace gpu {

enum class FormatKind : std::uint8_t {
  Unknown,
  Color,       // unsigned normalised RGB(A) or X
  Luminance,   // L, AL
  Alpha,       // A8
  Signed,      // bump-map formats (V8U8, Q8W8V8U8, …)
  Float,       // 16F and 32F
  Depth,       // depth and depth-stencil
  Index,       // index buffer formats
  Palette,     // P8, A8P8
  Compressed,  // DXT1–5
};

// Static description of one format. Bits of a channel are zero when it is absent.
struct FormatInfo {
  Format format = Format::Unknown;
  const char* name = "Unknown";  // the enumerator's name as log lines show it ("A8R8G8B8", "DXT3")
  FormatKind kind = FormatKind::Unknown;
  std::uint8_t bitsPerPixel = 0;  // 4 for DXT1, 8 for DXT2–5
  std::uint8_t blockBytes = 0;    // bytes per 4×4 block; 0 when not block compressed
  std::uint8_t redBits = 0, greenBits = 0, blueBits = 0, alphaBits = 0;
  std::uint8_t luminanceBits = 0, depthBits = 0, stencilBits = 0;
  bool hasAlpha = false;     // a real alpha channel (DXT1 counts: its 1-bit alpha)
  bool convertible = false;  // DecodeRow/EncodeRow handle it (block formats go through Dxt.h)
};

// Description of a format; unknown values give a record with format Unknown and name "Unknown".
const FormatInfo& GetFormatInfo(Format format);
// Name of any format value, "Unknown" when it has none ("MULTI2_ARGB8", "FORCE_DWORD" included).
const char* FormatName(std::uint32_t value);
inline const char* FormatName(Format format) {
  return FormatName(static_cast<std::uint32_t>(format));
}

// False for formats without a record (any value outside the enumeration).
bool IsKnownFormat(Format format);
bool IsCompressed(Format format);
bool IsDepthFormat(Format format);
bool HasStencil(Format format);
bool IsFloatFormat(Format format);
bool HasAlpha(Format format);
std::uint32_t BitsPerPixel(Format format);
std::uint32_t BytesPerPixel(Format format);  // 0 for block formats and unknown formats
std::uint32_t BlockBytes(Format format);     // 8 or 16 for DXT, else 0

// Size of one row of pixels (or of one row of 4×4 blocks for DXT) of the given width, tightly
// packed; the number of such rows for a height; the bytes of a whole tightly packed surface.
// Zero for unknown formats. Results are 64-bit so absurd sizes never wrap.
std::uint64_t RowPitch(Format format, std::uint32_t width);
std::uint32_t RowCount(Format format, std::uint32_t height);
std::uint64_t SurfaceBytes(Format format, std::uint32_t width, std::uint32_t height);

// Half-precision floats of the 16F formats.
float HalfToFloat(std::uint16_t h);
std::uint16_t FloatToHalf(float f);  // round to nearest even; overflow to infinity; NaN kept

// One pixel as float RGBA.
struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

// Decode `width` pixels of an uncompressed format into float RGBA. False (and nothing written)
// for formats that are not convertible.
bool DecodeRow(Format format, const void* src, std::uint32_t width, Rgba* dst);
// Encode float RGBA into `width` pixels: unsigned channels clamp to 0…1, signed to -1…1, and
// round to nearest; float formats store the value (16F through FloatToHalf).
bool EncodeRow(Format format, const Rgba* src, std::uint32_t width, void* dst);

}  // namespace gpu
