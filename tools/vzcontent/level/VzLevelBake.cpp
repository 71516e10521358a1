// Light maps: every polygon gets a chart in its material's atlas, and every chart texel the light
// that reaches its point of the polygon. What is baked is the light the game's renderer does not
// add itself: ambient with occlusion, the open sky, the low sun, the lights that exist only here,
// and a dim shadowed share of each dynamic light as its bounce. The dynamic lights add their
// direct light and shadows at run time on top of colour x light map.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <span>

#include "tools/vzcontent/level/VzLevelModel.h"

namespace {

// ---- Ray casts against the level's triangles -------------------------------------------------

struct TTriangle {
  // A is one corner, E1 and E2 are the edges from A, and Normal is the polygon's normal.
  TLvlV3 A, E1, E2, Normal;
};

// Build creates a node's first child right after it, so that child's index is the node's own index
// plus one.
struct TBvhNode {
  TLvlV3 Lo, Hi;
  int First = 0, Count = 0;  // a leaf's triangles; Count 0 for an inner node
  int Right = 0;             // an inner node's second child (the first follows it)
};

struct THit {
  float T = std::numeric_limits<float>::max();
  bool Back = false;  // the ray met the back of the triangle
};

class TRayCaster {
 public:
  // The tree is built over indices in m_Order, and the triangles are then rearranged into that
  // order, so a leaf's First/Count index m_Tris directly. With no triangles there are no nodes,
  // and every cast reports no hit.
  explicit TRayCaster(std::vector<TTriangle> Triangles) : m_Tris(std::move(Triangles)) {
    m_Order.resize(m_Tris.size());
    for (std::size_t i = 0; i < m_Order.size(); ++i) m_Order[i] = static_cast<int>(i);
    m_Nodes.reserve(m_Tris.size() * 2 + 1);
    if (!m_Tris.empty()) Build(0, static_cast<int>(m_Tris.size()));
    std::vector<TTriangle> ordered;
    ordered.reserve(m_Tris.size());
    for (int i : m_Order) ordered.push_back(m_Tris[static_cast<std::size_t>(i)]);
    m_Tris = std::move(ordered);
  }

  // The nearest hit closer than MaxT, or none (T stays at its maximum).
  THit Nearest(TLvlV3 O, TLvlV3 D, float MaxT) const { return Cast(O, D, MaxT, false); }
  // Any-hit query: true when some front triangle lies closer than MaxT.
  bool Blocked(TLvlV3 O, TLvlV3 D, float MaxT) const { return Cast(O, D, MaxT, true).T < MaxT; }

 private:
  static void Bounds(const TTriangle& T, TLvlV3& Lo, TLvlV3& Hi) {
    const TLvlV3 b = T.A + T.E1, c = T.A + T.E2;
    Lo = Min(Min(Lo, T.A), Min(b, c));
    Hi = Max(Max(Hi, T.A), Max(b, c));
  }
  static TLvlV3 Centre(const TTriangle& T) { return T.A + (T.E1 + T.E2) * (1.0f / 3.0f); }

  // The split uses the longest axis of the triangle centres, at the median, found with
  // nth_element. A node becomes a leaf at 4 or fewer triangles or when the centres do not spread
  // along that axis. Ties are broken by index so that the tree is deterministic. Count 9, for
  // example, splits into 4 and 5.
  int Build(int First, int Count) {
    const int index = static_cast<int>(m_Nodes.size());
    m_Nodes.push_back({});
    TLvlV3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    TLvlV3 clo = lo, chi = hi;
    for (int i = First; i < First + Count; ++i) {
      const TTriangle& t = m_Tris[static_cast<std::size_t>(m_Order[static_cast<std::size_t>(i)])];
      Bounds(t, lo, hi);
      clo = Min(clo, Centre(t));
      chi = Max(chi, Centre(t));
    }
    m_Nodes[static_cast<std::size_t>(index)].Lo = lo;
    m_Nodes[static_cast<std::size_t>(index)].Hi = hi;
    const TLvlV3 extent = chi - clo;
    const int axis = extent.x > extent.y && extent.x > extent.z ? 0 : extent.y > extent.z ? 1 : 2;
    if (Count <= 4 || extent[axis] <= 0) {
      m_Nodes[static_cast<std::size_t>(index)].First = First;
      m_Nodes[static_cast<std::size_t>(index)].Count = Count;
      return index;
    }
    const auto begin = m_Order.begin() + First, mid = begin + Count / 2, end = begin + Count;
    std::nth_element(begin, mid, end, [&](int A, int B) {
      const float a = Centre(m_Tris[static_cast<std::size_t>(A)])[axis],
                  b = Centre(m_Tris[static_cast<std::size_t>(B)])[axis];
      return a < b || (a == b && A < B);
    });
    Build(First, Count / 2);
    const int right = Build(First + Count / 2, Count - Count / 2);
    m_Nodes[static_cast<std::size_t>(index)].Right = right;
    return index;
  }

  // Slab test clipped to [0, MaxT], using the precomputed inverse direction. A zero component
  // becomes 1e-30, giving a very large inverse.
  static bool BoxHit(const TBvhNode& N, TLvlV3 O, TLvlV3 Inv, float MaxT) {
    float t0 = 0, t1 = MaxT;
    for (int a = 0; a < 3; ++a) {
      float n = (N.Lo[a] - O[a]) * Inv[a], f = (N.Hi[a] - O[a]) * Inv[a];
      if (n > f) std::swap(n, f);
      t0 = std::max(t0, n);
      t1 = std::min(t1, f);
      if (t0 > t1) return false;
    }
    return true;
  }

  // Depth-first with an explicit stack. The first child is pushed last, so it is visited first.
  // best.T shrinks with each hit, culling farther boxes. A miss returns a default THit whose T is
  // the float maximum, so callers can compare T against their MaxT.
  THit Cast(TLvlV3 O, TLvlV3 D, float MaxT, bool Any) const {
    THit best;
    best.T = MaxT;
    if (m_Nodes.empty()) return {};
    const TLvlV3 inv{1.0f / (D.x != 0 ? D.x : 1e-30f), 1.0f / (D.y != 0 ? D.y : 1e-30f),
                     1.0f / (D.z != 0 ? D.z : 1e-30f)};
    std::array<int, 96> stack;
    int top = 0;
    stack[top++] = 0;
    bool found = false;
    while (top > 0) {
      const TBvhNode& n = m_Nodes[static_cast<std::size_t>(stack[--top])];
      if (!BoxHit(n, O, inv, best.T)) continue;
      if (n.Count == 0) {
        if (top + 2 > static_cast<int>(stack.size())) continue;
        stack[top++] = n.Right;
        stack[top++] = static_cast<int>(&n - m_Nodes.data()) + 1;
        continue;
      }
      for (int i = n.First; i < n.First + n.Count; ++i) {
        const TTriangle& t = m_Tris[static_cast<std::size_t>(i)];
        const TLvlV3 p = Cross(D, t.E2);
        const float det = Dot(t.E1, p);
        if (std::fabs(det) < 1e-9f) continue;
        const float inv = 1.0f / det;
        const TLvlV3 s = O - t.A;
        const float u = Dot(s, p) * inv;
        if (u < 0 || u > 1) continue;
        const TLvlV3 q = Cross(s, t.E1);
        const float v = Dot(D, q) * inv;
        if (v < 0 || u + v > 1) continue;
        const float d = Dot(t.E2, q) * inv;
        // Hits at 1e-4 or nearer are ignored, so a ray does not hit the surface it starts on.
        if (d <= 1e-4f || d >= best.T) continue;
        best.T = d;
        // The ray travels along the normal, meaning it met the back face.
        best.Back = Dot(D, t.Normal) > 0;
        found = true;
        if (Any) return best;
      }
    }
    if (!found) return {};
    return best;
  }

  std::vector<TTriangle> m_Tris;
  std::vector<int> m_Order;
  std::vector<TBvhNode> m_Nodes;
};

// Same fan as the mesh's faces. Every triangle keeps its polygon's normal for back-face tests.
std::vector<TTriangle> Triangles(const TLvlLevel& Level) {
  std::vector<TTriangle> tris;
  for (const TLvlGeometry& g : Level.Geometries)
    for (const TLvlPolygon& p : g.Polygons)
      for (std::size_t i = 2; i < p.Corners.size(); ++i)
        tris.push_back(
            {p.Corners[0], p.Corners[i - 1] - p.Corners[0], p.Corners[i] - p.Corners[0], p.Normal});
  return tris;
}

// ---- Charts and atlases ------------------------------------------------------------------------

// A glowing material needs no detail in its light map: one texel per chart.
TLvlChart ChartOf(const TLvlPolygon& P, float Texel, bool Glow) {
  TLvlChart c;
  c.Material = P.Material;
  VzLvlFaceAxes(P.Normal, c.U, c.V);
  float s1 = -1e30f, t1 = -1e30f;
  c.S0 = c.T0 = 1e30f;
  for (const TLvlV3& q : P.Corners) {
    const float s = Dot(q, c.U), t = Dot(q, c.V);
    c.S0 = std::min(c.S0, s), s1 = std::max(s1, s);
    c.T0 = std::min(c.T0, t), t1 = std::max(t1, t);
  }
  c.W = std::max(s1 - c.S0, 1e-3f);
  c.H = std::max(t1 - c.T0, 1e-3f);
  c.Nx = std::clamp(static_cast<int>(std::ceil(c.W / Texel - 0.05f)), 1, 240);
  c.Ny = std::clamp(static_cast<int>(std::ceil(c.H / Texel - 0.05f)), 1, 240);
  if (Glow) c.Nx = c.Ny = 1;
  return c;
}

// Shelf packing, tallest charts first, at the power-of-two width whose power-of-two height gives
// the smallest atlas (the squarer one on a tie).
int ShelfHeight(std::vector<TLvlChart*>& Charts, int Width) {
  int x = 0, y = 0, shelf = 0;
  for (TLvlChart* c : Charts) {
    const int w = c->Nx + 2 * kLvlGutter, h = c->Ny + 2 * kLvlGutter;
    if (w > Width) return -1;
    if (x + w > Width) x = 0, y += shelf, shelf = 0;
    c->X = x + kLvlGutter;
    c->Y = y + kLvlGutter;
    x += w;
    shelf = std::max(shelf, h);
  }
  int height = 4;
  while (height < y + shelf) height *= 2;
  return height;
}

// Charts are sorted tallest first, with a stable sort that keeps polygon order on ties. Every
// width from 4 to 4096 is tried, choosing the smallest area and, on a tie, the squarer atlas. No
// charts gives 4×4.
void Pack(std::vector<TLvlChart*>& Charts, TLvlLightMap& Map) {
  std::stable_sort(Charts.begin(), Charts.end(),
                   [](const TLvlChart* A, const TLvlChart* B) { return A->Ny > B->Ny; });
  int bestWidth = 0, bestHeight = 0;
  for (int width = 4; width <= 4096; width *= 2) {
    const int height = ShelfHeight(Charts, width);
    if (height < 0 || height > 4096) continue;
    const long area = static_cast<long>(width) * height,
               best = static_cast<long>(bestWidth) * bestHeight;
    if (bestWidth == 0 || area < best ||
        (area == best && std::abs(width - height) < std::abs(bestWidth - bestHeight)))
      bestWidth = width, bestHeight = height;
  }
  if (bestWidth == 0) throw TVzContentError("level: a light map does not fit 4096 x 4096 texels");
  // The loop left positions from the last width it tried, so the chosen width is placed again.
  ShelfHeight(Charts, bestWidth);
  Map.Width = bestWidth;
  Map.Height = bestHeight;
}

// ---- Light at one point ------------------------------------------------------------------------

float Smooth(float Edge0, float Edge1, float X) {
  const float t = std::clamp((X - Edge0) / (Edge1 - Edge0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Full strength up to AttStart and none from AttEnd, with a squared ramp between. Midway gives
// 0.25.
float Falloff(const TLvlLight& L, float Distance) {
  if (Distance >= L.AttEnd) return 0;
  if (Distance <= L.AttStart) return 1;
  const float f = (L.AttEnd - Distance) / (L.AttEnd - L.AttStart);
  return f * f;
}

class TTexelBaker {
 public:
  TTexelBaker(const TLvlLevel& Level, const TRayCaster& Rays) : m_Level(Level), m_Rays(Rays) {
    // Cosine-weighted directions, stratified in rings and turned per texel.
    const int n = Level.Bake.HemisphereRays;
    // Points fill the unit disc at equal-area radii and are lifted onto the hemisphere, where z is
    // the cosine to the normal.
    for (int i = 0; i < n; ++i) {
      const float r = std::sqrt((i + 0.5f) / n);
      const float a = i * 2.3999632f;  // the golden angle spreads the directions evenly
      m_Disc.push_back({r * std::cos(a), r * std::sin(a), std::sqrt(std::max(0.0f, 1 - r * r))});
    }
  }

  // The light at P of a face with normal N and axes U, V; false when P lies inside solid
  // geometry (most short rays meet back faces), so the texel is filled from its neighbours.
  // Direct light (sun and lights) is the mean over Direct, points spread over the texel so that
  // shadow edges come out anti-aliased rather than stepped.
  bool Light(TLvlV3 P, std::span<const TLvlV3> Direct, TLvlV3 N, TLvlV3 U, TLvlV3 V,
             std::uint32_t Seed, TLvlV3& Out) const {
    const TLvlBakeSettings& b = m_Level.Bake;
    // The origin is lifted 0.02 off the face. A per-texel turn from Seed rotates the whole disc
    // about the normal, so neighbouring texels sample different directions.
    const TLvlV3 o = P + N * 0.02f;
    const float turn = LvlHash(static_cast<std::int32_t>(Seed), 7, 3) * 6.2831853f;
    const float cs = std::cos(turn), sn = std::sin(turn);
    int back = 0, open = 0;
    float occlusion = 0;
    for (const TLvlV3& d : m_Disc) {
      const float x = d.x * cs - d.y * sn, y = d.x * sn + d.y * cs;
      const TLvlV3 dir = U * x + V * y + N * d.z;
      const THit hit = m_Rays.Nearest(o, dir, 200.0f);
      if (hit.T >= 200.0f) {
        ++open;
        continue;
      }
      // A back face within 1 suggests the point is inside geometry. A hit nearer than Occlusion
      // adds a weight that falls from 1 at the face to 0 at that distance.
      if (hit.Back && hit.T < 1.0f) ++back;
      if (hit.T < b.Occlusion) occlusion += 1 - hit.T / b.Occlusion;
    }
    const float n = static_cast<float>(m_Disc.size());
    // With 64 rays, 17 back hits (68 > 64) reject the point.
    if (back * 4 > static_cast<int>(m_Disc.size())) return false;
    // Ambient loses up to 75% when every ray hits at zero distance. Sky scales by the fraction of
    // open rays.
    TLvlV3 light = b.Ambient * (1 - 0.75f * occlusion / n) + b.Sky * (open / n);
    const float sun = Dot(N, b.SunToward), share = 1.0f / Direct.size();
    // Each direct point adds 1/size of the sun (when facing it and unshadowed) and of every light.
    for (const TLvlV3& d : Direct) {
      const TLvlV3 q = d + N * 0.02f;
      if (sun > 0 && !m_Rays.Blocked(q, b.SunToward, 200.0f))
        light = light + b.SunColour * (sun * share);
      for (const TLvlLight& l : m_Level.Lights) light = light + LightFrom(l, q, N) * share;
    }
    Out = light;
    return true;
  }

 private:
  // A directional light is a box-shaped beam. The point is measured along Direction and across
  // Side and Up. Beyond AttEnd, or beyond the outer half-widths, it gets nothing, and the edges
  // soften between the inner and outer widths. A spot is full inside half of SpotInner and dark
  // beyond half of SpotOuter.
  TLvlV3 LightFrom(const TLvlLight& L, TLvlV3 O, TLvlV3 N) const {
    TLvlV3 toLight;
    float distance = 0, strength = 1;
    if (L.Type == TLvlLightType::Directional) {
      TLvlV3 side, up;
      VzLvlLightAxes(L.Direction, side, up);
      const TLvlV3 d = O - L.Position;
      const float along = Dot(d, L.Direction), s = std::fabs(Dot(d, side)),
                  u = std::fabs(Dot(d, up));
      if (along <= 0 || along >= L.AttEnd || s >= L.WidthOuter || u >= L.HeightOuter) return {};
      strength = Falloff(L, along) * (1 - Smooth(L.WidthInner, L.WidthOuter, s)) *
                 (1 - Smooth(L.HeightInner, L.HeightOuter, u));
      toLight = -L.Direction;
      distance = along;
    } else {
      const TLvlV3 d = L.Position - O;
      distance = Length(d);
      if (distance >= L.AttEnd || distance <= 0) return {};
      toLight = d * (1 / distance);
      strength = Falloff(L, distance);
      if (L.Type == TLvlLightType::Spot)
        strength *= Smooth(std::cos(L.SpotOuter / 2), std::cos(L.SpotInner / 2),
                           -Dot(toLight, L.Direction));
    }
    float facing = Dot(N, toLight);
    // A baked light shines as it does; a dynamic one leaves a soft fill (wrapped, dimmed).
    if (!L.BakedOnly) facing = 0.5f + 0.5f * facing, strength *= m_Level.Bake.Bounce;
    if (facing <= 0 || strength <= 0) return {};
    // The shadow ray stops at the light's distance.
    if (m_Rays.Blocked(O, toLight, distance)) return {};
    return L.Colour * (facing * strength);
  }

  const TLvlLevel& m_Level;
  const TRayCaster& m_Rays;
  std::vector<TLvlV3> m_Disc;
};

// Nearest point of a convex polygon (given in its plane's 2D coordinates) to Q, pulled a little
// towards the centre so that it lies inside.
void InsidePolygon(const std::vector<std::array<float, 2>>& Poly, float& S, float& T) {
  bool inside = true;
  for (std::size_t i = 0; i < Poly.size(); ++i) {
    const auto& a = Poly[i];
    const auto& b = Poly[(i + 1) % Poly.size()];
    if ((b[0] - a[0]) * (T - a[1]) - (b[1] - a[1]) * (S - a[0]) < 0) inside = false;
  }
  if (inside) return;
  float bestD = 1e30f, bs = S, bt = T, cs = 0, ct = 0;
  for (std::size_t i = 0; i < Poly.size(); ++i) {
    const auto& a = Poly[i];
    const auto& b = Poly[(i + 1) % Poly.size()];
    cs += a[0] / Poly.size(), ct += a[1] / Poly.size();
    const float ex = b[0] - a[0], ey = b[1] - a[1];
    const float len = ex * ex + ey * ey;
    const float k = len > 0 ? std::clamp(((S - a[0]) * ex + (T - a[1]) * ey) / len, 0.0f, 1.0f) : 0;
    const float px = a[0] + ex * k, py = a[1] + ey * k;
    const float d = (px - S) * (px - S) + (py - T) * (py - T);
    if (d < bestD) bestD = d, bs = px, bt = py;
  }
  const float dx = cs - bs, dy = ct - bt, dl = std::sqrt(dx * dx + dy * dy);
  const float pull = dl > 0 ? std::min(0.02f, dl * 0.5f) / dl : 0;
  S = bs + dx * pull;
  T = bt + dy * pull;
}

// A texel's centre maps to S0 + (i + 0.5) W / Nx. Four quarter-offset points sample direct light.
// Each point is kept inside the polygon and lifted back to 3D on the polygon's plane. Glowing
// charts are a single white texel. Texels whose point Light rejects stay invalid for Dilate.
void BakeChart(const TTexelBaker& Baker, const TLvlPolygon& P, const TLvlChart& C,
               TLvlLightMap& Map, std::vector<std::uint8_t>& Valid, bool Glow) {
  std::vector<std::array<float, 2>> poly;
  for (const TLvlV3& q : P.Corners) poly.push_back({Dot(q, C.U), Dot(q, C.V)});
  const float plane = Dot(P.Corners[0], P.Normal);
  for (int j = 0; j < C.Ny; ++j)
    for (int i = 0; i < C.Nx; ++i) {
      const std::size_t at = static_cast<std::size_t>(C.Y + j) * Map.Width + (C.X + i);
      if (Glow) {
        Map.Texels[at] = {1, 1, 1};
        Valid[at] = 1;
        continue;
      }
      const auto point = [&](float Di, float Dj) {
        float s = C.S0 + (i + 0.5f + Di) * C.W / C.Nx, t = C.T0 + (j + 0.5f + Dj) * C.H / C.Ny;
        InsidePolygon(poly, s, t);
        return C.U * s + C.V * t + P.Normal * plane;
      };
      const TLvlV3 direct[4] = {point(-0.25f, -0.25f), point(0.25f, -0.25f), point(-0.25f, 0.25f),
                                point(0.25f, 0.25f)};
      TLvlV3 light;
      if (Baker.Light(point(0, 0), direct, P.Normal, C.U, C.V,
                      static_cast<std::uint32_t>(at * 2654435761u), light)) {
        Map.Texels[at] = light;
        Valid[at] = 1;
      }
    }
}

// Texels without a value (gutters, points inside walls) take the mean of their valued
// neighbours, ring by ring; what stays empty takes the atlas mean.
void Dilate(TLvlLightMap& Map, std::vector<std::uint8_t>& Valid) {
  const int w = Map.Width, h = Map.Height;
  for (int pass = 0; pass < 6; ++pass) {
    std::vector<std::uint8_t> next = Valid;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * w + x;
        if (Valid[at]) continue;
        TLvlV3 sum;
        int count = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const std::size_t n = static_cast<std::size_t>(ny) * w + nx;
            if (Valid[n] == 1) sum = sum + Map.Texels[n], ++count;
          }
        if (count > 0) Map.Texels[at] = sum * (1.0f / count), next[at] = 2;
      }
    for (auto& v : next) v = v ? 1 : 0;
    Valid = std::move(next);
  }
  TLvlV3 mean;
  int count = 0;
  for (std::size_t i = 0; i < Valid.size(); ++i)
    if (Valid[i]) mean = mean + Map.Texels[i], ++count;
  if (count > 0) mean = mean * (1.0f / count);
  for (std::size_t i = 0; i < Valid.size(); ++i)
    if (!Valid[i]) Map.Texels[i] = mean;
}

}  // namespace

// Up is world z, or x when the beam is near vertical, with its component along -D removed. Side is
// Cross(-D, Up). For D = (0, 0, -1): y = (0, 0, 1), helper = (1, 0, 0), Up = (1, 0, 0) and Side =
// (0, 1, 0).
void VzLvlLightAxes(TLvlV3 D, TLvlV3& Side, TLvlV3& Up) {
  const TLvlV3 y = -D;
  const TLvlV3 helper = std::fabs(y.z) < 0.9f ? TLvlV3{0, 0, 1} : TLvlV3{1, 0, 0};
  Up = Normalized(helper - y * Dot(helper, y));
  Side = Cross(y, Up);
}

// Charts and polygons are gathered in the same geometry-then-polygon order, so chart i belongs to
// polygon i. One atlas is made per material, at the material's index, which AddGeometry relies on
// for Baked.Maps[p.Material]. Chart pointers stay valid because baked.Charts is not resized after
// this loop. Each atlas is placed, baked, dilated and finally capped at 1 per channel.
TLvlBaked VzLvlBake(const TLvlLevel& Level) {
  TLvlBaked baked;
  std::vector<const TLvlPolygon*> polygons;
  for (const TLvlGeometry& g : Level.Geometries)
    for (const TLvlPolygon& p : g.Polygons) {
      polygons.push_back(&p);
      baked.Charts.push_back(
          ChartOf(p, Level.Bake.Texel, Level.Materials[static_cast<std::size_t>(p.Material)].Glow));
    }
  const TRayCaster rays(Triangles(Level));
  const TTexelBaker baker(Level, rays);
  for (std::size_t m = 0; m < Level.Materials.size(); ++m) {
    TLvlLightMap map;
    map.Name = "LvlLM" + Level.Materials[m].Name;
    std::vector<TLvlChart*> charts;
    for (TLvlChart& c : baked.Charts)
      if (c.Material == static_cast<int>(m)) charts.push_back(&c);
    Pack(charts, map);
    map.Texels.assign(static_cast<std::size_t>(map.Width) * map.Height, {});
    std::vector<std::uint8_t> valid(map.Texels.size(), 0);
    for (std::size_t i = 0; i < baked.Charts.size(); ++i)
      if (baked.Charts[i].Material == static_cast<int>(m))
        BakeChart(baker, *polygons[i], baked.Charts[i], map, valid, Level.Materials[m].Glow);
    Dilate(map, valid);
    for (TLvlV3& t : map.Texels)
      t = {std::min(t.x, 1.0f), std::min(t.y, 1.0f), std::min(t.z, 1.0f)};
    baked.Maps.push_back(std::move(map));
  }
  return baked;
}

// The point is projected on the chart's axes and scaled to texels. S0 maps to X and S0 + W maps to
// X + Nx, matching BakeChart's texel centres. The result is divided by the atlas size.
TVzVec2 VzLvlLightMapCoord(const TLvlChart& Chart, const TLvlLightMap& Map, TLvlV3 Point) {
  const float s = (Dot(Point, Chart.U) - Chart.S0) / Chart.W * Chart.Nx;
  const float t = (Dot(Point, Chart.V) - Chart.T0) / Chart.H * Chart.Ny;
  return {(Chart.X + s) / Map.Width, (Chart.Y + t) / Map.Height};
}
