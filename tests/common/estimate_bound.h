// Tolerances of results that pass through the processor's reciprocal estimates (rcpps, rsqrtps
// and their scalar forms), which the SIMD table uses unrefined to normalise and to divide by w.
#pragma once

// All the instructions promise: a relative error of at most 1.5 * 2^-12. Intel and AMD return
// different values within it, so a tolerance may rely on nothing tighter.
inline constexpr double kEstimateBound = 1.5 / 4096.0;

// What comes with each estimate besides: the float roundings of the squared length, the products
// and short sums (a few units of 2^-24), and the second-order term of chained estimates
// ((1 + b)^n exceeds 1 + n b by about n^2 b^2 / 2: 1.3e-7 for two).
inline constexpr double kRoundingPerEstimate = 16.0 / 16777216.0;

// Relative error of a result that passed through Estimates estimates in turn.
constexpr double EstimateRel(int Estimates) {
  return Estimates * (kEstimateBound + kRoundingPerEstimate);
}

// Absolute tolerance of a result of size Magnitude that passed through Estimates estimates; one
// unit vector through one normalise: EstimateTol(1.0) = 3.67e-4.
constexpr float EstimateTol(double Magnitude, int Estimates = 1) {
  return static_cast<float>(Magnitude * EstimateRel(Estimates));
}
