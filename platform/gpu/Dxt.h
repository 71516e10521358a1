// DXT1–5 (BC1–3) blocks: decoding to RGBA8 and a range-fit encoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gpu/Types.h"

namespace gpu {

// One 4×4 block into 16 RGBA8 pixels (bytes r, g, b, a; row-major). DXT2 and DXT4 hold
// premultiplied colour; it is returned as stored.
void DecodeDxtBlock(Format format, const std::uint8_t* block, std::uint8_t rgba[64]);
// 16 RGBA8 pixels into one block. DXT1 uses its transparent mode when any alpha is below 128.
void EncodeDxtBlock(Format format, const std::uint8_t rgba[64], std::uint8_t* block);

// Whole surfaces. `pitch` of the blocks is the bytes of one block row; `rgbaPitch` of the pixels.
// False for non-DXT formats.
bool DecodeDxt(Format format, const std::uint8_t* blocks, std::size_t pitch, std::uint32_t width,
               std::uint32_t height, std::uint8_t* rgba, std::size_t rgbaPitch);
bool EncodeDxt(Format format, const std::uint8_t* rgba, std::size_t rgbaPitch, std::uint32_t width,
               std::uint32_t height, std::uint8_t* blocks, std::size_t pitch);

}  // namespace gpu
