// Primitive types of the immediate renderers; the values are the device's.
#pragma once

#include <cstdint>

enum TVzPrimType : std::uint8_t {
  ptPointList = 1,
  ptLineList = 2,
  ptLineStrip = 3,
  ptTriangleList = 4,
  ptTriangleStrip = 5,
  ptTriangleFan = 6,
};
