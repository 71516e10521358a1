// A 32-bit colour 0xAARRGGBB, stored as the bytes b, g, r, a (the value read as one
// little-endian number).
#pragma once

#include <cstdint>

struct TVzColor {
  std::uint8_t b = 0;
  std::uint8_t g = 0;
  std::uint8_t r = 0;
  std::uint8_t a = 0;

  static constexpr TVzColor FromARGB(std::uint32_t Value) {
    return {static_cast<std::uint8_t>(Value), static_cast<std::uint8_t>(Value >> 8),
            static_cast<std::uint8_t>(Value >> 16), static_cast<std::uint8_t>(Value >> 24)};
  }
  constexpr std::uint32_t ARGB() const {
    return static_cast<std::uint32_t>(b) | static_cast<std::uint32_t>(g) << 8 |
           static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(a) << 24;
  }
  constexpr bool operator==(const TVzColor&) const = default;
};

static_assert(sizeof(TVzColor) == 4);
