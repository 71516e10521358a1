// Seeded noise for procedural pictures. Everything is a pure function of its arguments and the
// seed (integer hashing, no tables, no global state), so a picture comes out the same on every run.
// A period (in lattice cells) wraps the lattice so a texture tiles seamlessly; 0 means no wrap.
#pragma once

#include <cstdint>

std::uint32_t VzPicHash(std::uint32_t A, std::uint32_t B, std::uint32_t C);
// A hash as a float in [0, 1).
float VzPicHash01(std::uint32_t A, std::uint32_t B, std::uint32_t C);

// Gradient noise in about [-1, 1].
float VzPicNoise(float X, float Y, int Period, std::uint32_t Seed);
// Octaves of gradient noise, each twice the frequency (and period) and Gain times the amplitude
// of the one before; the sum is scaled back to about [-1, 1].
float VzPicFbm(float X, float Y, int Octaves, float Gain, int Period, std::uint32_t Seed);
// One-dimensional value noise in [0, 1], smooth, wrapping after Period cells.
float VzPicNoise1(float X, int Period, std::uint32_t Seed);

// Distances to the nearest and second-nearest of one jittered point per lattice cell.
struct TVzPicCells {
  float F1 = 0, F2 = 0;
  std::uint32_t Id = 0;  // the nearest cell's hash
};
TVzPicCells VzPicWorley(float X, float Y, int Period, std::uint32_t Seed);
