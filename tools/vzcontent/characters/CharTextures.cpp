/*
 * DrawMaterialMaps samples the material's pattern at the centre of each texel of an M.Size square,
 * paints a face over it when M.Face names one, and encodes three PNGs: albedo, a normal map from
 * height differences, and a grey specular map. The noise behind the patterns wraps its lattice per
 * period, and the normal map wraps its neighbours at the edges. Pattern picks a generator by
 * M.Pattern and uses straps for any unlisted name. The face painters work in a head blob's
 * coordinates, with u 0.5 at the front and v running from chin to crown.
 */
#include "tools/vzcontent/characters/CharTextures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gpu/Image.h"
#include "tools/vzcontent/VzContent.h"

namespace vzchar {

namespace {

// Only height differences between neighbours reach the normal map, so a constant height of any
// value is flat.
struct Texel {
  Vec3 Albedo;  // 0..1
  double Height = 0.5;
  double Specular = 0;
};

double Frac(double x) { return x - std::floor(x); }
double Smoothstep(double a, double b, double x) {
  const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}
Vec3 Mix(const Vec3& a, const Vec3& b, double t) { return a + (b - a) * t; }

// Mixes a lattice point and the seed into 32 bits; Noise keeps the low 16 as a value in 0..1.
std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return h;
}

// Value noise that tiles over the unit square: PU by PV lattice cells.
double Noise(double u, double v, int PU, int PV, std::uint32_t Seed) {
  // Frac wraps u into one period of PU cells, and the corner indices wrap modulo PU, so cell PU-1
  // blends into cell 0. For example, PU 4 and u 0.9 give x 3.6, between corners 3 and 0.
  const double x = Frac(u) * PU, y = Frac(v) * PV;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  auto at = [&](int i, int j) {
    return (Hash(static_cast<std::uint32_t>((i % PU + PU) % PU),
                 static_cast<std::uint32_t>((j % PV + PV) % PV), Seed) &
            0xFFFFu) /
           65535.0;
  };
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const double a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
  const double b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
  return a + (b - a) * sy;
}

// Each octave doubles the lattice and halves the amplitude under its own seed. Dividing by the sum
// of the amplitudes, 0.9375 for four octaves, keeps the result in 0..1.
double Fbm(double u, double v, int PU, int PV, int Octaves, std::uint32_t Seed) {
  double sum = 0, amp = 0.5, norm = 0;
  for (int o = 0; o < Octaves; ++o) {
    sum += Noise(u, v, PU << o, PV << o, Seed + static_cast<std::uint32_t>(o) * 101u) * amp;
    norm += amp;
    amp *= 0.5;
  }
  return sum / norm;
}

// Thin bright lines where the noise crosses its middle: veins and cracks.
double Ridge(double u, double v, int P, std::uint32_t Seed) {
  return 1.0 - std::abs(2.0 * Fbm(u, v, P, P, 3, Seed) - 1.0);
}

Vec3 Rgb(const Vec3& c) { return c * (1.0 / 255.0); }

Texel Skin(const Material& M, double u, double v, std::uint32_t s) {
  const double n = Fbm(u, v, 4, 4, 4, s), fine = Noise(u, v, 96, 96, s + 7);
  Texel t;
  // Color shifts at most 25% toward Color2, and brightness varies ±8% with the coarse noise; the
  // fine noise adds grain to height and specular.
  t.Albedo = Mix(Rgb(M.Color), Rgb(M.Color2), 0.25 * Fbm(u, v, 3, 3, 2, s + 3)) * (0.92 + 0.16 * n);
  t.Height = 0.5 + 0.12 * (fine - 0.5) + 0.2 * (n - 0.5);
  t.Specular = M.Specular * (0.6 + 0.4 * fine);
  return t;
}

Texel Weave(const Material& M, double u, double v, std::uint32_t s) {
  // Cells per unit, at least 2. The checkerboard of cells decides which thread lies on top, and
  // each thread is a sine bump across its width.
  const double k = std::max(2.0, std::round(M.Scale));
  const double fu = Frac(u * k), fv = Frac(v * k);
  const bool over = (static_cast<int>(std::floor(u * k)) + static_cast<int>(std::floor(v * k))) % 2;
  const double across = std::sin(kPi * fv), along = std::sin(kPi * fu);
  const double h = over ? std::max(across, 0.55 * along) : std::max(along, 0.55 * across);
  const double n = Fbm(u, v, 4, 4, 3, s);
  Texel t;
  t.Albedo = Mix(Rgb(M.Color2), Rgb(M.Color), 0.35 + 0.65 * h) * (0.85 + 0.3 * n);
  t.Height = 0.3 + 0.6 * h;
  t.Specular = M.Specular * h;
  return t;
}

Texel Leather(const Material& M, double u, double v, std::uint32_t s) {
  const double n = Fbm(u, v, 6, 6, 5, s);
  // Cracks appear where the ridge exceeds 0.88; there the colour is up to 45% darker, the height
  // 0.3 lower, and the specular gone.
  const double crack = Smoothstep(0.88, 0.97, Ridge(u, v, 12, s + 5));
  Texel t;
  t.Albedo = Mix(Rgb(M.Color), Rgb(M.Color2), 0.5 * n) * (0.85 + 0.3 * n) * (1.0 - 0.45 * crack);
  t.Height = 0.5 + 0.3 * (n - 0.5) - 0.3 * crack;
  t.Specular = M.Specular * (0.5 + 0.5 * n) * (1.0 - crack);
  return t;
}

Texel Metal(const Material& M, double u, double v, std::uint32_t s) {
  // The lattice has 2 cells across u and 96 along v, so the streaks run along u.
  const double brushed = Fbm(u, v, 2, 96, 3, s);
  const double scratch = Smoothstep(0.93, 0.99, Ridge(u * 1.0, v, 9, s + 9));
  double rivet = 0;
  // Scale rounds to k rivets per unit each way: a dot with a radius of 0.08 to 0.13 of a cell,
  // centred in each cell. A Scale of 0 or below gives none.
  if (M.Scale > 0) {
    const double k = std::round(M.Scale);
    const double du = Frac(u * k) - 0.5, dv = Frac(v * k) - 0.5;
    rivet = 1.0 - Smoothstep(0.08, 0.13, std::sqrt(du * du + dv * dv));
  }
  Texel t;
  t.Albedo = Mix(Rgb(M.Color), Rgb(M.Color2), 0.3 * Fbm(u, v, 3, 3, 3, s + 2)) *
             (0.8 + 0.25 * brushed + 0.2 * scratch);
  t.Height = 0.5 + 0.08 * brushed + 0.4 * rivet - 0.1 * scratch;
  t.Specular = std::min(1.0, M.Specular * (0.75 + 0.25 * brushed + 0.3 * scratch));
  return t;
}

Texel Hair(const Material& M, double u, double v, std::uint32_t s) {
  // 48 cells across u and 3 along v make strands that run along v.
  const double n = Fbm(u, v, 48, 3, 3, s);
  Texel t;
  t.Albedo = Mix(Rgb(M.Color2), Rgb(M.Color), n) * (0.75 + 0.5 * Noise(u, v, 128, 4, s + 1));
  t.Height = n;
  t.Specular = M.Specular * n;
  return t;
}

Texel Symbiote(const Material& M, double u, double v, std::uint32_t s) {
  const double n = Fbm(u, v, 4, 4, 4, s);
  // Where the ridge passes 0.78, veins pull the colour up to 55% toward Color2 and raise the
  // height.
  const double vein = Smoothstep(0.78, 0.96, Ridge(u, v, 5, s + 11));
  Texel t;
  t.Albedo = Mix(Rgb(M.Color), Rgb(M.Color2), 0.55 * vein + 0.25 * n);
  t.Height = 0.45 + 0.4 * vein + 0.15 * n;
  t.Specular = M.Specular * (0.7 + 0.3 * vein);
  return t;
}

Texel BoneIvory(const Material& M, double u, double v, std::uint32_t s) {
  const double n = Fbm(u, v, 4, 8, 4, s);
  const double rings = 0.5 + 0.5 * std::sin(v * 2 * kPi * std::max(1.0, std::round(M.Scale)));
  Texel t;
  t.Albedo = Mix(Rgb(M.Color2), Rgb(M.Color), 0.6 + 0.25 * n + 0.15 * rings);
  t.Height = 0.5 + 0.2 * rings + 0.1 * n;
  t.Specular = M.Specular * (0.7 + 0.3 * n);
  return t;
}

// Cloth crossed by leather straps with a brass buckle stud.
Texel Straps(const Material& M, double u, double v, std::uint32_t s) {
  Material cloth = M;
  // The cloth is a fine weave of 40 cells, with Color2 at 70% of Color.
  cloth.Color2 = M.Color * 0.7;
  cloth.Scale = 40;
  Texel t = Weave(cloth, u, v, s);
  // There are round(Scale) straps along v, each covering the first 22% of its repeat. The value
  // edge peaks at 0.11 mid-strap and raises the height from 0.6 at the rim to the 0.9 cap, which
  // it reaches 0.0375 in from the rim.
  const double band = Frac(v * std::max(1.0, std::round(M.Scale)));
  if (band < 0.22) {
    const double edge = std::min(band, 0.22 - band);
    Material strap = M;
    strap.Color = M.Color2;
    strap.Color2 = M.Color2 * 0.6;
    t = Leather(strap, u, v, s + 17);
    t.Height = 0.6 + std::min(edge * 8, 0.3);
    // Four studs sit across u, centred mid-strap. Because dv is scaled by 4, the test radius of
    // sqrt(0.012) ≈ 0.11 spans 0.0274 of a repeat along v.
    const double du = Frac(u * 4) - 0.5, dv = (band - 0.11) * 4;
    if (du * du + dv * dv < 0.012) {
      t.Albedo = {0.75, 0.62, 0.3};
      t.Height = 0.95;
      t.Specular = 0.9;
    }
  }
  return t;
}

Texel Pattern(const Material& M, double u, double v, std::uint32_t s) {
  if (M.Pattern == "skin") return Skin(M, u, v, s);
  if (M.Pattern == "weave") return Weave(M, u, v, s);
  if (M.Pattern == "leather") return Leather(M, u, v, s);
  if (M.Pattern == "metal") return Metal(M, u, v, s);
  if (M.Pattern == "hair") return Hair(M, u, v, s);
  if (M.Pattern == "symbiote") return Symbiote(M, u, v, s);
  if (M.Pattern == "bone") return BoneIvory(M, u, v, s);
  return Straps(M, u, v, s);
}

// ---- Faces: u 0.5 is the front of a head blob, v runs from chin (0) to crown (1) ----

// Distance-like value of an ellipse centred at (cu, cv): below 1 inside.
double Ellipse(double u, double v, double cu, double cv, double ru, double rv) {
  const double du = (u - cu) / ru, dv = (v - cv) / rv;
  return du * du + dv * dv;
}

void Paint(Texel& t, const Vec3& Colour, double Coverage, double Height, double Specular) {
  t.Albedo = Mix(t.Albedo, Colour, Coverage);
  t.Height = t.Height + (Height - t.Height) * Coverage;
  t.Specular = t.Specular + (Specular - t.Specular) * Coverage;
}

// Returns 1 up to d = 0.8 and 0 from d = 1, which gives each shape a soft rim.
double Inside(double d) { return 1.0 - Smoothstep(0.8, 1.0, d); }

// Paints run in order, each over the last. For each eye: a shaded socket, a white, an iris in
// Color2, a pupil, then a thin dark stroke just above and outward. Last, two centre-line ellipses
// are painted. Reading t.Albedo darkens whatever earlier paints left.
void HumanFace(const Material& M, Texel& t, double u, double v) {
  for (double side : {-1.0, 1.0}) {
    const double eu = 0.5 + side * 0.052, ev = 0.56;
    Paint(t, t.Albedo * 0.8, Inside(Ellipse(u, v, eu, ev, 0.04, 0.035)), 0.42, t.Specular);
    Paint(t, {0.95, 0.95, 0.92}, Inside(Ellipse(u, v, eu, ev, 0.026, 0.016)), 0.5, 0.6);
    Paint(t, Rgb(M.Color2), Inside(Ellipse(u, v, eu, ev, 0.012, 0.015)), 0.5, 0.7);
    Paint(t, {0.05, 0.04, 0.04}, Inside(Ellipse(u, v, eu, ev, 0.006, 0.008)), 0.5, 0.9);
    Paint(t, Rgb(M.Color2) * 0.5, Inside(Ellipse(u, v, eu + side * 0.006, ev + 0.04, 0.03, 0.007)),
          0.62, 0.1);
  }
  Paint(t, t.Albedo * 0.9, Inside(Ellipse(u, v, 0.5, 0.47, 0.016, 0.05)), 0.75, t.Specular);
  Paint(t, {0.55, 0.25, 0.22}, Inside(Ellipse(u, v, 0.5, 0.375, 0.035, 0.008)), 0.4, 0.4);
}

void MaskFace(const Material& M, Texel& t, double u, double v) {
  // A dark hood everywhere but the mask.
  const double mask =
      Inside(std::pow(std::abs(u - 0.5) / 0.13, 2.6) + std::pow(std::abs(v - 0.55) / 0.3, 2.6));
  // The hood and plate are separate texels built only from the pattern's height and painted apart.
  // They are blended by a superellipse mask with exponent 2.6, so the pattern's colour never
  // shows.
  const Texel hood = {Rgb(M.Color2) * (0.7 + 0.3 * t.Height), 0.4 + 0.2 * t.Height, 0.05};
  Texel plate = {Rgb(M.Color) * (0.9 + 0.1 * t.Height), 0.7, 0.5};
  for (double side : {-1.0, 1.0}) {
    Paint(plate, {0.06, 0.05, 0.05}, Inside(Ellipse(u, v, 0.5 + side * 0.05, 0.6, 0.03, 0.04)), 0.2,
          0);
    // Red chevrons on the cheeks and the brow.
    const double cu = 0.5 + side * 0.075, cv = 0.47;
    // This is zero along two lines rising at slope 1.2 from (cu, cv), forming a V; the brow uses
    // the same shape at v 0.74.
    const double chevron = std::abs(v - cv - std::abs(u - cu) * 1.2);
    if (std::abs(u - cu) < 0.03 && chevron < 0.008) Paint(plate, {0.7, 0.08, 0.06}, 1, 0.72, 0.5);
  }
  const double bu = std::abs(u - 0.5), bv = v - 0.74;
  if (bu < 0.03 && std::abs(bv - bu * 1.2) < 0.008) Paint(plate, {0.7, 0.08, 0.06}, 1, 0.72, 0.5);
  // Breathing holes.
  const double hu = Frac((u - 0.5) * 40 + 0.5) - 0.5, hv = Frac(v * 30) - 0.5;
  // Dots on a 40 by 30 grid, centred on u 0.5, are kept only inside this box.
  const bool holeArea = std::abs(u - 0.5) < 0.1 && v > 0.32 && v < 0.5;
  if (holeArea && hu * hu + hv * hv < 0.05) Paint(plate, {0.05, 0.05, 0.05}, 1, 0.3, 0);
  t.Albedo = Mix(hood.Albedo, plate.Albedo, mask);
  t.Height = hood.Height + (plate.Height - hood.Height) * mask;
  t.Specular = hood.Specular + (plate.Specular - hood.Specular) * mask;
}

void VenomFace(const Material& M, Texel& t, double u, double v) {
  for (double side : {-1.0, 1.0}) {
    // Eyes: teardrops slanting up and out, white with a black rim.
    const double du = (u - 0.5) * side - 0.085, dv = v - 0.61;
    // The eye's axes are rotated by 0.5 rad. Its height across grows with ru, so the ellipse
    // widens outward into a teardrop. The rim is the same shape reaching 1.5 times as far in d,
    // and it is painted first.
    const double a = 0.5;
    const double ru = du * std::cos(a) + dv * std::sin(a);
    const double rv = -du * std::sin(a) + dv * std::cos(a);
    const double rvScale = 0.04 + 0.3 * std::max(0.0, ru);
    const double d = (ru / 0.075) * (ru / 0.075) + (rv / rvScale) * (rv / rvScale);
    Paint(t, {0.02, 0.02, 0.03}, Inside(d / 1.5), 0.7, 0.8);
    Paint(t, {0.96, 0.96, 0.98}, Inside(d), 0.75, 0.9);
  }
  // A grin from cheek to cheek: dark red inside, jagged teeth above and below.
  const double w = 0.17 * (1.0 - std::pow(std::abs(u - 0.5) / 0.17, 2));
  const double mv = 0.38 + 1.5 * (u - 0.5) * (u - 0.5);
  if (std::abs(u - 0.5) < 0.17 && std::abs(v - mv) < 0.3 * w) {
    Paint(t, {0.35, 0.02, 0.05}, 1, 0.2, 0.6);
    const double tooth = std::abs(Frac((u - 0.5) * 70) - 0.5) * 2;  // 0 at a tooth's tip
    const double edge = 0.3 * w - std::abs(v - mv);
    // Teeth are white within a depth of the rim that is largest at a tooth's tip: 80% of the
    // band's half-height there, and 20% between teeth.
    if (edge < 0.3 * w * (0.25 + 0.75 * (1 - tooth)) * 0.8)
      Paint(t, {0.93, 0.92, 0.85}, 1, 0.6, 0.9);
  }
  (void)M;
}

void PatientFace(const Material& M, Texel& t, double u, double v) {
  for (double side : {-1.0, 1.0}) {
    const double eu = 0.5 + side * 0.05, ev = 0.56;
    Paint(t, t.Albedo * 0.35, Inside(Ellipse(u, v, eu, ev, 0.045, 0.04)), 0.3, 0.05);
    Paint(t, {0.85, 0.85, 0.7}, Inside(Ellipse(u, v, eu, ev, 0.01, 0.01)), 0.5, 0.9);
  }
  // Stitched mouth and a stitched scar across the scalp.
  if (std::abs(v - 0.38) < 0.004 && std::abs(u - 0.5) < 0.05)
    Paint(t, Rgb(M.Color2) * 0.4, 1, 0.4, 0.1);
  if (std::abs(u - 0.5) < 0.05 && std::abs(v - 0.38) < 0.018 && Frac(u * 120) < 0.25)
    Paint(t, {0.1, 0.08, 0.08}, 1, 0.6, 0.1);
  // The scar waves twice around the head near v 0.8, crossed by stitches every 1/60 of u.
  const double scarV = 0.8 + 0.05 * std::sin(u * 2 * kPi * 2);
  if (std::abs(v - scarV) < 0.004) Paint(t, Rgb(M.Color2) * 0.5, 1, 0.4, 0.1);
  if (std::abs(v - scarV) < 0.02 && Frac(u * 60) < 0.15) Paint(t, {0.12, 0.1, 0.1}, 1, 0.6, 0.1);
}

// Any other Face value leaves the pattern unpainted.
void PaintFace(const Material& M, Texel& t, double u, double v) {
  if (M.Face == "human") HumanFace(M, t, u, v);
  if (M.Face == "mask") MaskFace(M, t, u, v);
  if (M.Face == "venom") VenomFace(M, t, u, v);
  if (M.Face == "patient") PatientFace(M, t, u, v);
}

std::uint8_t Byte(double x) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(x, 0.0, 1.0) * 255.0));
}

std::vector<std::uint8_t> Png(int Size, const std::vector<Vec3>& Pixels) {
  auto image = gpu::Image::Create(gpu::Format::X8R8G8B8, static_cast<std::uint32_t>(Size),
                                  static_cast<std::uint32_t>(Size));
  if (!image) throw TVzContentError("cannot make a character map image");
  auto bytes = image->data(0, 0);
  // Channels are written blue, green, red, then 255, the little-endian byte order of X8R8G8B8,
  // four bytes per pixel.
  for (std::size_t i = 0; i < Pixels.size(); ++i) {
    bytes[i * 4 + 0] = Byte(Pixels[i].z);
    bytes[i * 4 + 1] = Byte(Pixels[i].y);
    bytes[i * 4 + 2] = Byte(Pixels[i].x);
    bytes[i * 4 + 3] = 255;
  }
  std::vector<std::uint8_t> out;
  if (gpu::SaveImageToMemory(out, gpu::ImageFileFormat::Png, *image) != gpu::Result::Ok)
    throw TVzContentError("cannot encode a character map as PNG");
  return out;
}

}  // namespace

MaterialMaps DrawMaterialMaps(const Material& M, std::uint32_t Seed) {
  const int n = M.Size;
  std::vector<Texel> texels(static_cast<std::size_t>(n * n));
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double u = (x + 0.5) / n, v = (y + 0.5) / n;
      Texel t = Pattern(M, u, v, Seed);
      PaintFace(M, t, u, v);
      texels[static_cast<std::size_t>(y * n + x)] = t;
    }
  std::vector<Vec3> diffuse, normal, specular;
  auto height = [&](int x, int y) {
    // Indices wrap, so texels on an edge take their slopes from the opposite edge.
    return texels[static_cast<std::size_t>(((y + n) % n) * n + (x + n) % n)].Height;
  };
  // Height differences per texel, scaled so that a full step over a few texels tilts ~45 degrees.
  const double strength = M.Bump * n / 64.0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const Texel& t = texels[static_cast<std::size_t>(y * n + x)];
      diffuse.push_back(t.Albedo);
      specular.push_back(Vec3{1, 1, 1} * t.Specular);
      // This is a central difference over two texels. On a 256 map with Bump 1 the strength is 4,
      // so a rise of 1 spread over four texels gives 0.5 across the neighbours: dx 1 and a 45
      // degree normal of (−1, 0, 1).
      const double dx = (height(x + 1, y) - height(x - 1, y)) * 0.5 * strength;
      const double dy = (height(x, y + 1) - height(x, y - 1)) * 0.5 * strength;
      const Vec3 nrm = Normalized({-dx, -dy, 1});
      // Each component is mapped from −1..1 to 0..1, so a flat texel stores (0.5, 0.5, 1).
      normal.push_back({nrm.x * 0.5 + 0.5, nrm.y * 0.5 + 0.5, nrm.z * 0.5 + 0.5});
    }
  return {Png(n, diffuse), Png(n, normal), Png(n, specular)};
}

}  // namespace vzchar
