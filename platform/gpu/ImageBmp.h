// Run-length encoded BMP files (RLE8 at 8 and RLE4 at 4 bits per palette index), which the general
// BMP reader does not take. The decoder is bounded: every run, absolute run and delta is checked
// against the row and the image before a pixel is written, and the stream must end with its
// end-of-bitmap code; anything else refuses the whole file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/gpu/Image.h"

namespace gpu {

// A "BM" file whose header names RLE8 or RLE4 compression; such a file is read by the two calls
// below only, so the information and the load refuse a bad header alike.
bool IsRleBmp(std::span<const std::uint8_t> file);
// Size, X8R8G8B8 and the file format Bmp; empty for a header outside the limits, top-down rows,
// a bit depth that does not match the compression, a palette beyond the file, or a stream that
// the load would refuse (it is walked without writing pixels).
std::optional<ImageInfo> ReadRleBmpInfo(std::span<const std::uint8_t> file);
// The pixels as X8R8G8B8; pixels the stream skips (deltas, early line ends) are black.
std::optional<Image> ReadRleBmp(std::span<const std::uint8_t> file);

}  // namespace gpu
