// JPEG files, read through libjpeg-turbo: baseline and progressive, grey or colour.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/gpu/Image.h"

namespace gpu {

// Size and channel layout from the header; empty for anything libjpeg refuses or sizes beyond the
// image limits.
std::optional<ImageInfo> ReadJpegInfo(std::span<const std::uint8_t> file);
// The pixels as A8B8G8R8 (grey spread to all three channels, alpha opaque). Damaged or truncated
// data fails rather than returning a partly grey picture.
std::optional<Image> ReadJpeg(std::span<const std::uint8_t> file);

}  // namespace gpu
