// JPEG files, read through libjpeg-turbo: baseline and progressive, grey, colour or CMYK.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/gpu/Image.h"

namespace gpu {

// Size and channel layout from the header; empty for anything libjpeg refuses or sizes beyond the
// image limits. Grey files report L8, colour and CMYK files X8R8G8B8.
std::optional<ImageInfo> ReadJpegInfo(std::span<const std::uint8_t> file);
// The pixels as A8B8G8R8 (grey spread to all three channels, alpha opaque). Damaged or truncated
// data fails rather than returning a partly grey picture.
std::optional<Image> ReadJpeg(std::span<const std::uint8_t> file);
// The pixels written into the top-left corner of dst (at least the picture's size, any format
// that converts row by row), straight from the decoder where it writes dst's layout itself. CMYK
// files (Adobe's inverted ones too) become RGB. False on damaged data, leaving dst partly written.
bool ReadJpegInto(std::span<const std::uint8_t> file, const SurfaceView& dst);

}  // namespace gpu
