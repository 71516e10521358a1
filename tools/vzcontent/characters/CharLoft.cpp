/*
 * Turns a character's pieces into one skinned mesh. LoftCharacter runs one Lofter over the pieces
 * in order, and each piece appends to the shared LoftMesh: positions with their bone weights and
 * solid flags, texture coordinates, and faces. Face indices therefore count from the start of the
 * whole mesh. A tube puts a superellipse ring at each bone-relative centre, turns it by a front
 * vector carried along the path, and stitches neighbouring rings into bands. A blob stacks rings
 * from pole to pole. ComputeBoneFrames separately fills each bone's Model frame.
 */
#include "tools/vzcontent/characters/CharLoft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace vzchar {

namespace {

// Weights below this share of a vertex are dropped: they only blur the skin.
constexpr double kSmallestWeight = 0.03;

// std::pow of a negative base with a fractional exponent gives NaN, so the magnitude is raised and
// the sign restored: -0.25 to the 0.5 gives -0.5.
double SignedPow(double Value, double Exponent) {
  const double m = std::pow(std::abs(Value), Exponent);
  return Value < 0 ? -m : m;
}

// Superellipse point at angle Theta: exponent 2 / Power flattens the sides as Power grows.
std::pair<double, double> Superellipse(double Theta, double Power) {
  // Power 2 gives a plain ellipse; Power 4 gives exponent 0.5, which turns cos 45° = 0.707 into
  // 0.841, nearer a square's corner.
  const double e = 2.0 / Power;
  return {SignedPow(std::cos(Theta), e), SignedPow(std::sin(Theta), e)};
}

double DistanceToSegment(const Vec3& P, const Vec3& A, const Vec3& B) {
  const Vec3 ab = B - A;
  const double len2 = Dot(ab, ab);
  const double t = len2 > 1e-12 ? std::clamp(Dot(P - A, ab) / len2, 0.0, 1.0) : 0.0;
  return Length(P - (A + ab * t));
}

double CharacterHeight(const Character& Char) {
  double h = 0;
  for (const Bone& b : Char.Bones) h = std::max({h, b.Head.y, b.Tail.y});
  return h;
}

class Lofter {
 public:
  Lofter(const Character& Char, LoftMesh& Out)
      : m_Char(Char), m_Out(Out), m_Floor(std::max(CharacterHeight(Char) / 100.0, 1e-3)) {}

  void Piece(const vzchar::Piece& P) {
    m_Piece = &P;
    if (P.Blob)
      Blob(P);
    else
      Tube(P);
  }

 private:
  const Bone& BoneAt(int ID) const { return m_Char.Bones[static_cast<std::size_t>(ID)]; }

  Vec3 RingCentre(const Ring& R) const {
    const Bone& b = BoneAt(R.BoneID);
    return Lerp(b.Head, b.Tail, R.T) + R.Offset * b.Rest;
  }

  // A ring's vertices (one for a pole) and its texture coordinates (Sides + 1, the seam twice).
  struct RingIndices {
    std::vector<int> P, T;
  };

  RingIndices EmitRing(const Vec3& Centre, const Vec3& Side, const Vec3& Front, double RX,
                       double RZ, double Power, double V) {
    RingIndices out;
    const int n = m_Piece->Sides;
    // u spans 0.25 to 1.25 RepeatU, so k = Sides/4, where the ring faces front, lands on 0.5
    // RepeatU.
    const double u0 = 0.25 * m_Piece->RepeatU;
    // When both radii are under 1e-4 the ring collapses to one position, which Band treats as a
    // pole.
    if (std::max(RX, RZ) < 1e-4) {
      out.P.push_back(AddPosition(Centre));
      out.T.push_back(AddTexCoord(u0 + 0.5 * m_Piece->RepeatU, V));
      return out;
    }
    // The ring has Sides positions but Sides + 1 texture coordinates. The seam reuses position 0
    // but gets a u one RepeatU further on, so the map does not run backwards over the last face.
    for (int k = 0; k <= n; ++k) {
      const double theta = 2 * kPi * k / n;
      if (k < n) {
        const auto [c, s] = Superellipse(theta, Power);
        out.P.push_back(AddPosition(Centre + Side * (RX * c) + Front * (RZ * s)));
      }
      out.T.push_back(AddTexCoord(u0 + m_Piece->RepeatU * k / n, V));
    }
    return out;
  }

  int AddPosition(const Vec3& P) {
    m_Out.Positions.push_back(P);
    m_Out.Weights.push_back(WeightsAt(P));
    m_Out.Solid.push_back(!m_Piece->Loose);
    return static_cast<int>(m_Out.Positions.size()) - 1;
  }

  int AddTexCoord(double U, double V) {
    m_Out.TexCoords.push_back({U, V});
    return static_cast<int>(m_Out.TexCoords.size()) - 1;
  }

  std::vector<BoneWeight> WeightsAt(const Vec3& P) const {
    if (m_Piece->RigidBone >= 0) return {{m_Piece->RigidBone, 1.0}};
    std::vector<BoneWeight> w;
    for (const Influence& i : m_Influences) {
      const Bone& b = BoneAt(i.BoneID);
      const double d = std::max(DistanceToSegment(P, b.Head, b.Tail), m_Floor);
      // With factors of 1 at distances 1 and 2, the raw weights are 1 and 1/16, normalised to 0.94
      // and 0.06. At distance 3 the second share is 0.012, which is dropped below, leaving one
      // weight of 1.
      w.push_back({i.BoneID, i.Factor / (d * d * d * d)});
    }
    std::stable_sort(w.begin(), w.end(),
                     [](const BoneWeight& a, const BoneWeight& b) { return a.Weight > b.Weight; });
    if (w.size() > static_cast<std::size_t>(kMaxWeights)) w.resize(kMaxWeights);
    Normalize(w);
    while (w.size() > 1 && w.back().Weight < kSmallestWeight) w.pop_back();
    Normalize(w);
    return w;
  }

  static void Normalize(std::vector<BoneWeight>& W) {
    double sum = 0;
    for (const BoneWeight& b : W) sum += b.Weight;
    for (BoneWeight& b : W) b.Weight /= sum;
  }

  // Ring bones come first with factor 1. An Also entry for a bone already present is skipped, and
  // its factor with it.
  void CollectInfluences(const std::vector<int>& Bones) {
    m_Influences.clear();
    std::set<int> seen;
    for (int b : Bones)
      if (seen.insert(b).second) m_Influences.push_back({b, 1.0});
    for (const Influence& i : m_Piece->Also)
      if (seen.insert(i.BoneID).second) m_Influences.push_back(i);
  }

  // Faces between two rings, each turned to face away from Inside.
  void Band(const RingIndices& A, const RingIndices& B, const Vec3& Inside) {
    const int n = m_Piece->Sides;
    const bool poleA = A.P.size() == 1, poleB = B.P.size() == 1;
    if (poleA && poleB) return;
    for (int k = 0; k < n; ++k) {
      const int k1 = k + 1;
      auto pi = [&](const RingIndices& R, int i) { return R.P.size() == 1 ? R.P[0] : R.P[i % n]; };
      auto ti = [&](const RingIndices& R, int i) { return R.T.size() == 1 ? R.T[0] : R.T[i]; };
      // Next to a pole, one of the two triangles per side would be degenerate, so only the other
      // is made; two poles make nothing.
      if (!poleA)
        Triangle({pi(A, k), pi(A, k1), pi(B, k1)}, {ti(A, k), ti(A, k1), ti(B, k1)}, Inside);
      if (!poleB)
        Triangle({pi(A, k), pi(B, k1), pi(B, k)}, {ti(A, k), ti(B, k1), ti(B, k)}, Inside);
    }
  }

  void Triangle(std::array<int, 3> P, std::array<int, 3> T, const Vec3& Inside) {
    const Vec3& a = m_Out.Positions[static_cast<std::size_t>(P[0])];
    const Vec3& b = m_Out.Positions[static_cast<std::size_t>(P[1])];
    const Vec3& c = m_Out.Positions[static_cast<std::size_t>(P[2])];
    const Vec3 n = Cross(b - a, c - a);
    if (Length(n) < 1e-9) return;
    const Vec3 centroid = (a + b + c) * (1.0 / 3.0);
    // When the normal points toward Inside, two corners swap along with their texture coordinates,
    // which turns the face outward.
    if (Dot(n, centroid - Inside) < 0) {
      std::swap(P[1], P[2]);
      std::swap(T[1], T[2]);
    }
    LoftFace f;
    for (int i = 0; i < 3; ++i) {
      f.P[i] = P[static_cast<std::size_t>(i)];
      f.T[i] = T[static_cast<std::size_t>(i)];
    }
    f.MaterialID = m_Piece->MaterialID;
    m_Out.Faces.push_back(f);
  }

  void Tube(const vzchar::Piece& P) {
    std::vector<int> bones;
    for (const Ring& r : P.Rings) bones.push_back(r.BoneID);
    CollectInfluences(bones);
    const std::size_t count = P.Rings.size();
    std::vector<Vec3> centres, tangents;
    for (const Ring& r : P.Rings) centres.push_back(RingCentre(r));
    for (std::size_t i = 0; i < count; ++i) {
      const Vec3 ahead = centres[std::min(i + 1, count - 1)];
      const Vec3 behind = centres[i == 0 ? 0 : i - 1];
      tangents.push_back(Normalized(ahead - behind));
    }
    // The front is carried along the path so the cross-sections never flip.
    const Rot& rest = BoneAt(P.Rings[0].BoneID).Rest;
    // The front starts as rest -z, or rest +y when -z lies within about 25 degrees of the tangent,
    // so the projection below cannot collapse it.
    Vec3 front = Vec3{0, 0, -1} * rest;
    if (std::abs(Dot(front, tangents[0])) > 0.9) front = Vec3{0, 1, 0} * rest;
    double girth = 0, length = 0;
    for (std::size_t i = 0; i < count; ++i) {
      girth += (P.Rings[i].RX + P.Rings[i].RZ) * kPi / static_cast<double>(count);
      if (i > 0) length += Length(centres[i] - centres[i - 1]);
    }
    // With RepeatV set, V spans RepeatV over the path length. Otherwise V gains RepeatU per mean
    // girth, keeping texels near square: girth 2 pi, length 10 and RepeatU 1 end at V 1.59.
    const double vScale =
        P.RepeatV > 0 ? P.RepeatV / std::max(length, 1e-6) : P.RepeatU / std::max(girth, 1e-6);
    std::vector<RingIndices> rings;
    double along = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) along += Length(centres[i] - centres[i - 1]);
      // Removing the tangent component turns the front as little as possible from one ring to the
      // next.
      front = Normalized(front - tangents[i] * Dot(front, tangents[i]));
      const Vec3 side = Cross(front, tangents[i]);
      const Ring& r = P.Rings[i];
      rings.push_back(EmitRing(centres[i], side, front, r.RX, r.RZ, r.Power, along * vScale));
    }
    for (std::size_t i = 0; i + 1 < count; ++i)
      Band(rings[i], rings[i + 1], (centres[i] + centres[i + 1]) * 0.5);
    auto cap = [&](std::size_t i, double Direction, double V) {
      const Ring& r = P.Rings[i];
      // The tip lies past the end ring by 30% of the smaller radius, backward at the start and
      // forward at the end.
      const Vec3 tip = centres[i] + tangents[i] * (Direction * 0.3 * std::min(r.RX, r.RZ));
      RingIndices pole;
      pole.P.push_back(AddPosition(tip));
      pole.T.push_back(AddTexCoord(0.75 * P.RepeatU, V));
      Band(rings[i], pole, centres[i]);
    };
    if (P.CapStart) cap(0, -1, -0.05 * P.RepeatU);
    if (P.CapEnd) cap(count - 1, 1, along * vScale + 0.05 * P.RepeatU);
  }

  void Blob(const vzchar::Piece& P) {
    CollectInfluences({P.BlobBone});
    const Bone& b = BoneAt(P.BlobBone);
    const Vec3 centre = Lerp(b.Head, b.Tail, P.BlobT) + P.BlobOffset * b.Rest;
    const Vec3 x = Vec3{1, 0, 0} * b.Rest, y = Vec3{0, 1, 0} * b.Rest,
               front = Vec3{0, 0, -1} * b.Rest;
    std::vector<RingIndices> rings;
    for (int j = 0; j <= P.BlobRings; ++j) {
      // phi runs from -90 to 90 degrees: s lifts the ring along rest y and c scales its radii.
      // With 8 rings, ring 4 is full size at the centre. V climbs from 0 to RepeatV.
      const double phi = -kPi / 2 + kPi * j / P.BlobRings;
      const auto [c, s] = Superellipse(phi, P.BlobPower);
      // cos(±pi/2) in doubles is a tiny nonzero value that a small exponent can inflate, so the
      // end rings are forced to radius 0 and become poles.
      const double scale = (j == 0 || j == P.BlobRings) ? 0.0 : c;
      rings.push_back(EmitRing(centre + y * (P.Radii.y * s), x, front, P.Radii.x * scale,
                               P.Radii.z * scale, P.BlobPower, P.RepeatV * j / P.BlobRings));
    }
    for (std::size_t j = 0; j + 1 < rings.size(); ++j) Band(rings[j], rings[j + 1], centre);
  }

  const Character& m_Char;
  LoftMesh& m_Out;
  const double m_Floor;
  const vzchar::Piece* m_Piece = nullptr;
  std::vector<Influence> m_Influences;
};

}  // namespace

// An Along bone of nonzero length gets z from head to tail, x = rest up × z and y = z × x, falling
// back to rest x when up is parallel to the bone. Other bones keep Rest. Each frame sits at its
// bone's head.
void ComputeBoneFrames(Character& Char) {
  for (Bone& b : Char.Bones) {
    Rot r = b.Rest;
    const Vec3 along = Normalized(b.Tail - b.Head);
    if (b.Along && Length(along) > 0) {
      const Vec3 up = Vec3{0, 1, 0} * b.Rest;
      Vec3 x = Normalized(Cross(up, along));
      if (Length(x) == 0) x = Vec3{1, 0, 0} * b.Rest;
      r = {{x, Cross(along, x), along}};
    }
    b.Model = {r, b.Head};
  }
}

LoftMesh LoftCharacter(const Character& Char) {
  LoftMesh out;
  Lofter lofter(Char, out);
  for (const Piece& p : Char.Pieces) lofter.Piece(p);
  return out;
}

}  // namespace vzchar
