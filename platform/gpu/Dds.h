// DDS files: 2D textures with mip levels and cube maps, DXT1–5 and uncompressed formats.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/gpu/Image.h"

namespace gpu {

bool IsDds(std::span<const std::uint8_t> file);
// Header information, validated against the data present (every level must be there).
std::optional<ImageInfo> ReadDdsInfo(std::span<const std::uint8_t> file);
// The whole file (every face and level) in its stored format; empty optional on any damage.
std::optional<Image> ReadDds(std::span<const std::uint8_t> file);
// Every face and level of the image. Fails for formats DDS cannot describe.
Result WriteDds(const Image& image, std::vector<std::uint8_t>& out);

}  // namespace gpu
