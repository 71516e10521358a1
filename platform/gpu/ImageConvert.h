// Pixel conversion between uncompressed formats one row at a time, so no float copy of a whole
// image exists: formats with 8-bit channels are swizzled into each other directly (a missing
// alpha filled opaque, as the float path reads it), every other pair goes through one float row.
// The results are those of DecodeRow followed by EncodeRow, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gpu/Image.h"

namespace gpu {

// 8-bit channels in the order the decoders deliver them; None: the rows are in `format`.
enum class DecoderLayout : std::uint8_t { None = 0, Grey = 1, GreyAlpha = 2, Rgb = 3, Rgba = 4 };

// Rows to convert: a surface in an uncompressed convertible format, or decoder bytes.
struct PixelRows {
  const std::uint8_t* bits = nullptr;
  std::size_t pitch = 0;
  std::uint32_t width = 0, height = 0;
  Format format = Format::Unknown;
  DecoderLayout layout = DecoderLayout::None;

  static PixelRows Of(const ConstSurfaceView& v) {
    return {v.bits, v.pitch, v.width, v.height, v.format, DecoderLayout::None};
  }
};

// A channel in [0, 1] as a byte, rounded; below 0 (or not a number) 0, from 1 on 255.
std::uint8_t ToByte(float f);
// A float colour as 0xAARRGGBB, the form colour keys are given in.
std::uint32_t ToArgb(const Rgba& c);

// True for formats ConvertInto reads or writes: uncompressed and convertible.
bool RowConvertible(Format format);

// Writes the part of src that fits into the top-left corner of dst, converting its format; the rest
// of dst is not touched. A pixel equal to colorKey (0xAARRGGBB after reading; 0 = no key) becomes
// transparent black. False, with nothing written, when either side is compressed or unknown.
bool ConvertInto(const SurfaceView& dst, const PixelRows& src, std::uint32_t colorKey = 0);

// Row y of src as float RGBA; a pixel equal to colorKey (0 = no key) reads as transparent black.
void ReadFloatRow(const PixelRows& src, std::uint32_t y, Rgba* out, std::uint32_t colorKey = 0);

// src resampled into the whole of dst with the filter (Point, Linear, Triangle, Box; None and
// Default are the caller's to resolve), one destination row at a time: each is the weighted sum of
// the source rows its vertical taps name, each resampled across first, so the result is that of
// the separable float resampling without a float copy of either image. False when a format does
// not convert row by row.
bool ResampleRows(const SurfaceView& dst, const PixelRows& src, ImageFilter filter,
                  std::uint32_t colorKey = 0);

// Transparent black, as dst's format encodes it, everywhere outside the top-left width × height.
bool ClearOutside(const SurfaceView& dst, std::uint32_t width, std::uint32_t height);

// The part of a view inside a rectangle (checked by the caller); uncompressed formats only.
SurfaceView SubView(const SurfaceView& v, const Rect& r);
ConstSurfaceView SubView(const ConstSurfaceView& v, const Rect& r);

}  // namespace gpu
