// Double-precision vectors and rigid frames for the character generator. The generator does its
// own arithmetic instead of the engine's dispatched math so that the same sources give the same
// bytes whichever table the processor selects.
#pragma once

#include <cmath>
#include <numbers>

namespace vzchar {

constexpr double kPi = std::numbers::pi;

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalized(const Vec3& a) {
  const double l = Length(a);
  return l > 1e-12 ? a * (1.0 / l) : Vec3{};
}
inline Vec3 Lerp(const Vec3& a, const Vec3& b, double t) { return a + (b - a) * t; }

// A rotation as three rows, the images of the x, y and z axes (row vectors: p' = p × R).
struct Rot {
  Vec3 r[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

inline Vec3 operator*(const Vec3& p, const Rot& m) {
  return m.r[0] * p.x + m.r[1] * p.y + m.r[2] * p.z;
}
// a then b.
inline Rot operator*(const Rot& a, const Rot& b) { return {{a.r[0] * b, a.r[1] * b, a.r[2] * b}}; }
inline Rot Transposed(const Rot& m) {
  return {{{m.r[0].x, m.r[1].x, m.r[2].x},
           {m.r[0].y, m.r[1].y, m.r[2].y},
           {m.r[0].z, m.r[1].z, m.r[2].z}}};
}

inline Rot RotX(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}
inline Rot RotY(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}
inline Rot RotZ(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}

// Degrees about the rest axes: the twist about y first, then z, then x.
inline Rot RotEuler(const Vec3& Degrees) {
  const double k = kPi / 180.0;
  return RotY(Degrees.y * k) * RotZ(Degrees.z * k) * RotX(Degrees.x * k);
}

// A rigid frame: rotation, then translation.
struct Frame {
  Rot R;
  Vec3 T;
};

inline Vec3 operator*(const Vec3& p, const Frame& f) { return p * f.R + f.T; }
// a then b.
inline Frame operator*(const Frame& a, const Frame& b) { return {a.R * b.R, a.T * b}; }
inline Frame Inverse(const Frame& f) {
  const Rot rt = Transposed(f.R);
  return {rt, (f.T * rt) * -1.0};
}

}  // namespace vzchar
