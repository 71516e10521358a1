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

// Primitives drawn from Count vertices or indices of a type; below 1 nothing can be drawn.
constexpr std::int64_t VzPrimitiveCount(TVzPrimType Type, std::int64_t Count) {
  switch (Type) {
    case ptPointList: return Count;
    case ptLineList: return Count / 2;
    case ptLineStrip: return Count - 1;
    case ptTriangleList: return Count / 3;
    case ptTriangleStrip:
    case ptTriangleFan: return Count - 2;
  }
  return 0;
}
