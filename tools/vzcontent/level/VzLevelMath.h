// Small value maths of the level generator: vectors with operators, kept apart from the engine's
// out-parameter style because the generator is arithmetic from end to end.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/math/VzMath.h"

struct TLvlV3 {
  float x = 0, y = 0, z = 0;

  float operator[](int Axis) const { return Axis == 0 ? x : Axis == 1 ? y : z; }
  float& operator[](int Axis) { return Axis == 0 ? x : Axis == 1 ? y : z; }
};

inline TLvlV3 operator+(TLvlV3 A, TLvlV3 B) { return {A.x + B.x, A.y + B.y, A.z + B.z}; }
inline TLvlV3 operator-(TLvlV3 A, TLvlV3 B) { return {A.x - B.x, A.y - B.y, A.z - B.z}; }
inline TLvlV3 operator-(TLvlV3 A) { return {-A.x, -A.y, -A.z}; }
inline TLvlV3 operator*(TLvlV3 A, float S) { return {A.x * S, A.y * S, A.z * S}; }
inline TLvlV3 operator*(TLvlV3 A, TLvlV3 B) { return {A.x * B.x, A.y * B.y, A.z * B.z}; }
inline float Dot(TLvlV3 A, TLvlV3 B) { return A.x * B.x + A.y * B.y + A.z * B.z; }
inline TLvlV3 Cross(TLvlV3 A, TLvlV3 B) {
  return {A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x};
}
inline float Length(TLvlV3 A) { return std::sqrt(Dot(A, A)); }
inline TLvlV3 Normalized(TLvlV3 A) {
  const float l = Length(A);
  return l > 0 ? A * (1.0f / l) : TLvlV3{};
}
inline TLvlV3 Min(TLvlV3 A, TLvlV3 B) {
  return {std::min(A.x, B.x), std::min(A.y, B.y), std::min(A.z, B.z)};
}
inline TLvlV3 Max(TLvlV3 A, TLvlV3 B) {
  return {std::max(A.x, B.x), std::max(A.y, B.y), std::max(A.z, B.z)};
}
inline TLvlV3 FromVz(const TVzVec3& V) { return {V.x, V.y, V.z}; }
inline TVzVec3 ToVz(TLvlV3 V) { return {V.x, V.y, V.z}; }

// A seeded generator whose sequence is the same on every machine (xorshift-multiply).
class TLvlRandom {
 public:
  explicit TLvlRandom(std::uint64_t Seed) : m_State(Seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint32_t Next() {
    m_State ^= m_State >> 12;
    m_State ^= m_State << 25;
    m_State ^= m_State >> 27;
    return static_cast<std::uint32_t>((m_State * 0x2545F4914F6CDD1Dull) >> 32);
  }
  float Unit() { return static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f); }  // [0, 1)

 private:
  std::uint64_t m_State;
};

// A hash of integer coordinates into [0, 1), the base of the tileable noise.
inline float LvlHash(std::int32_t X, std::int32_t Y, std::uint32_t Seed) {
  std::uint32_t h = static_cast<std::uint32_t>(X) * 0x8DA6B343u ^
                    static_cast<std::uint32_t>(Y) * 0xD8163841u ^ Seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

// The plane axes of a face: V runs down the face (towards -z on floors, +z on ceilings) so that
// textures stand upright on walls, and U x V is the normal N.
inline void VzLvlFaceAxes(TLvlV3 N, TLvlV3& U, TLvlV3& V) {
  const TLvlV3 down =
      std::fabs(N.y) > 0.7f ? TLvlV3{0, 0, N.y > 0 ? -1.0f : 1.0f} : TLvlV3{0, -1, 0};
  V = Normalized(down - N * Dot(down, N));
  U = Cross(V, N);
}
