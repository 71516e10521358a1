// A generator of floats in [0, 1) that gives the same sequence on every machine and library, for
// tests and benchmarks that need many varied but reproducible inputs.
#pragma once

#include <cstdint>

class TVzDeterministicRandom {
 public:
  explicit TVzDeterministicRandom(std::uint32_t Seed) : m_State(Seed) {}
  float Next() {
    m_State = m_State * 1664525u + 1013904223u;
    return static_cast<float>(m_State >> 8) / 16777216.0f;
  }
  float Between(float Low, float High) { return Low + (High - Low) * Next(); }

 private:
  std::uint32_t m_State;
};
