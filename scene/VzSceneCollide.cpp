// Collision against the scene's collidable geometry: characters and spheres pushed out of it,
// rays that find the nearest triangle, through the octree and each geometry's face octree.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "scene/VzSGMath.h"
#include "scene/VzSceneGraph.h"

namespace {

constexpr std::uint32_t kLastCollideID = 0xFFFFFFFEu;
constexpr std::uint32_t kLastFetchID = 0xFFFFFFFEu;
constexpr std::uint64_t kLastFaceFetchID = 0x7FFFFFFFFFFFFFFEull;
// Ground is a face whose normal points against the step direction by more than this (about
// 36.9 degrees from level for a downward step).
constexpr float kGroundSlope = -0.8f;
// The probe below a character reaches this many step lengths.
constexpr float kProbeSteps = 1.5f;

// ---- Stamps ----------------------------------------------------------------------------------

// The link of a frame for a query, or null for a query that is not the scene's.
TVzSGQueryItemLink* ItemLink(TVzSGOcTreeItem& Item, PVzSGQuery Query) {
  if (Query == nullptr || Query->ID < 0) return nullptr;
  const auto id = static_cast<std::size_t>(Query->ID);
  return id < Item.QueryLinks.size() ? Item.QueryLinks[id].get() : nullptr;
}

// The query's fetch counter moves on, wrapping before it would reach the frames' stamps again.
void NextFetchID(TVzSceneGraph& Scene, PVzSGQuery Query) {
  if (Query == nullptr) return;
  if (Query->FetchID >= kLastFetchID) {
    Query->FetchID = 0;
    for (TVzSGFrame* frame : Scene.Frames)
      if (TVzSGQueryItemLink* link = ItemLink(frame->OcTreeItem, Query)) link->FetchID = 0;
  }
  ++Query->FetchID;
}

void NextCollideID(TVzSceneGraph& Scene) {
  if (Scene.m_CurCollideID > kLastCollideID) {
    Scene.m_CurCollideID = 0;
    for (TVzSGGeom* geom : Scene.Geoms)
      for (TVzSGColliderFace& face : geom->Collider.Faces) face.CillideID = 0;
  }
  ++Scene.m_CurCollideID;
}

// True the first time this call meets the frame. Without a usable query the lists themselves
// tell (they are short).
template <class TList>
bool FirstVisit(TVzSGOcTreeItem& Item, PVzSGQuery Query, const TList& Seen) {
  if (TVzSGQueryItemLink* link = ItemLink(Item, Query)) {
    if (link->FetchID >= Query->FetchID) return false;
    link->FetchID = Query->FetchID;
    return true;
  }
  return std::find(Seen.begin(), Seen.end(), Item.Frame) == Seen.end();
}

// ---- Spheres ---------------------------------------------------------------------------------

TVzAABox BoxAround(const TVzVec3& C, float R) {
  return {{C.x - R, C.y - R, C.z - R}, {C.x + R, C.y + R, C.z + R}};
}

void MoveBox(TVzAABox& Box, const TVzVec3& P) {
  Box.MinV = VzSGAdd(Box.MinV, P);
  Box.MaxV = VzSGAdd(Box.MaxV, P);
}

// One push-out call: the sphere, its boxes, the normals of its contacts and the stamp.
struct TContact {
  TContact(const TVzVec3& Centre, float Radius)
      : C(Centre), R(Radius), BS(BoxAround(Centre, Radius)), BC(BS) {}

  void Move(const TVzVec3& P) {
    C = VzSGAdd(C, P);
    MoveBox(BS, P);
    MoveBox(BC, P);
  }

  TVzVec3 C;
  float R;
  TVzAABox BS;            // the sphere's box
  TVzAABox BC;            // the search box: BS, or for a character BS with the ground probe
  TVzVec3 N = {0, 0, 0};  // sum of the contact normals
  bool Result = false;
  std::uint32_t ID = 0;
};

// What a character's ground probe knows and changes.
struct TGround {
  TVzSGChar& Char;
  TVzVec3 Dn;  // normalised step: down
  float L;     // step length
  bool WasGrounded;
};

// Collidable geometries of the gathered leaves whose box meets Box, each once.
void ListGeoms(TVzSceneGraph& Scene, PVzSGQuery Query, const TVzAABox& Box) {
  Scene.m_GeomCollideList.clear();
  for (TVzSGOcTreeNode* leaf : Scene.m_OcTreeNodeFetch) {
    for (TVzSGOcTreeItem* item : leaf->Items) {
      if (!FirstVisit(*item, Query, Scene.m_GeomCollideList)) continue;
      auto* geom = dynamic_cast<TVzSGGeom*>(item->Frame);
      if (geom != nullptr && geom->Collide() && VzAABoxOverlap(geom->AABox, Box))
        Scene.m_GeomCollideList.push_back(geom);
    }
  }
}

// Gathering, stamps and the list of geometries; false when no leaf is near.
bool Prepare(TVzSceneGraph& Scene, PVzSGQuery Query, const TVzAABox& SearchBox) {
  Scene.OcTreeGather(SearchBox);
  if (Scene.m_OcTreeNodeFetch.empty()) return false;
  NextCollideID(Scene);
  NextFetchID(Scene, Query);
  ListGeoms(Scene, Query, SearchBox);
  return true;
}

const TVzVec3& Corner(const TVzSGGeom& Geom, const TVzSGColliderFace& Face, int I) {
  return Geom.Collider.Vertices[Face.Indices[I]];
}

// A floor under the character lifts it by part of the penetration and takes the velocity's
// downward part. True when the face was dealt with.
bool GroundTest(TContact& S, TGround& G, const TVzSGGeom& Geom, TVzSGColliderFace& Face) {
  if (!(VzSGDot(Face.Plane.N, G.Dn) < kGroundSlope)) return false;
  float u, v, d;
  if (!VzRayIntersectTri({S.C, G.Dn}, Corner(Geom, Face, 0), Corner(Geom, Face, 1),
                         Corner(Geom, Face, 2), u, v, d) ||
      !(d < kProbeSteps * G.L))
    return false;
  G.Char.Grounded = G.WasGrounded;
  if (!(d < G.L)) return false;
  G.Char.Grounded = true;
  TVzVec3& vel = G.Char.Vel;
  vel = VzSGSub(vel, VzSGScale(G.Dn, VzSGDot(G.Dn, vel)));
  S.Move(VzSGScale(G.Dn, -(G.L - d) * G.Char.StepHardness));
  Face.CillideID = S.ID;
  S.Result = true;
  return true;
}

// The sphere over the inside of the face is put at its radius from the plane.
void PlaneTest(TContact& S, const TVzSGGeom& Geom, TVzSGColliderFace& Face) {
  if (!VzAABoxOverlap(S.BS, Face.AABox) ||
      !VzPointInTriangle(S.C, Corner(Geom, Face, 0), Corner(Geom, Face, 1), Corner(Geom, Face, 2)))
    return;
  Face.CillideID = S.ID;
  const float distance = VzSGDot(Face.Plane.N, S.C) + Face.Plane.D;
  if (!(std::fabs(distance) < S.R)) return;
  const TVzVec3 q = VzSGSub(S.C, VzSGScale(Face.Plane.N, distance));
  const TVzVec3 n = VzSGNormalize(VzSGSub(S.C, q));
  S.N = VzSGAdd(S.N, n);
  S.Move(VzSGSub(VzSGAdd(q, VzSGScale(n, S.R)), S.C));
  S.Result = true;
}

// Faces off the search box are done with; the rest meet the ground probe (characters) and the
// plane test.
void FacePass(TContact& S, TGround* G, TVzSGGeom& Geom) {
  for (TVzSGColliderFace& face : Geom.Collider.Faces) {
    if (!VzAABoxOverlap(S.BC, face.AABox)) {
      face.CillideID = S.ID;
      continue;
    }
    if (G != nullptr && GroundTest(S, *G, Geom, face)) continue;
    if (face.CillideID != S.ID) PlaneTest(S, Geom, face);
  }
}

// The first edge of a face that the sphere overlaps from outside the face pushes it out.
void EdgePass(TContact& S, TVzSGGeom& Geom) {
  for (TVzSGColliderFace& face : Geom.Collider.Faces) {
    if (face.CillideID == S.ID) continue;
    for (const TVzSGColliderEdge& edge : face.Edges) {
      TVzVec3 q;
      bool within;
      VzClosestPointOnSegment(Geom.Collider.Vertices[edge.Indices[0]],
                              Geom.Collider.Vertices[edge.Indices[1]], S.C, q, within);
      const TVzVec3 offset = VzSGSub(S.C, q);
      if (!within || !(VzSGLength(offset) < S.R)) continue;
      const TVzVec3 n = VzSGNormalize(offset);
      if (!(VzSGDot(edge.Normal, n) > 0)) continue;
      face.CillideID = S.ID;
      S.N = VzSGAdd(S.N, n);
      S.C = VzSGAdd(q, VzSGScale(n, S.R));
      S.Result = true;
      break;
    }
  }
}

void VertexPass(TContact& S, const TVzSGGeom& Geom) {
  for (const TVzSGColliderFace& face : Geom.Collider.Faces) {
    if (face.CillideID == S.ID) continue;
    for (int i = 0; i < 3; ++i) {
      const TVzVec3& corner = Corner(Geom, face, i);
      const TVzVec3 offset = VzSGSub(S.C, corner);
      if (!(VzSGLength(offset) < S.R)) continue;
      const TVzVec3 n = VzSGNormalize(offset);
      S.N = VzSGAdd(S.N, n);
      S.C = VzSGAdd(corner, VzSGScale(n, S.R));
      S.Result = true;
    }
  }
}

void PushOut(TVzSceneGraph& Scene, TContact& S, TGround* G) {
  for (TVzSGGeom* geom : Scene.m_GeomCollideList) FacePass(S, G, *geom);
  for (TVzSGGeom* geom : Scene.m_GeomCollideList) EdgePass(S, *geom);
  for (TVzSGGeom* geom : Scene.m_GeomCollideList) VertexPass(S, *geom);
}

// ---- Rays ------------------------------------------------------------------------------------

// The nearest hit in one geometry: a later face wins when strictly nearer, or as near with a
// lower index, so that a walk of the face octree reports what testing the faces in order does.
struct THit {
  bool Found = false;
  std::uint16_t FaceID = 0;
  float U = 0, V = 0, Dist = 0;

  void Offer(std::size_t Face, float FaceU, float FaceV, float FaceDist) {
    const auto id = static_cast<std::uint16_t>(Face);
    if (Found && !(FaceDist < Dist || (FaceDist == Dist && id < FaceID))) return;
    Found = true;
    FaceID = id;
    U = FaceU;
    V = FaceV;
    Dist = FaceDist;
  }
};

template <class T>
void Put(T* Out, const T& Value) {
  if (Out != nullptr) *Out = Value;
}

__m128 Select(__m128 Mask, __m128 IfSet, __m128 IfClear) {
  return _mm_or_ps(_mm_and_ps(Mask, IfSet), _mm_andnot_ps(Mask, IfClear));
}

float LargestMagnitude(const TVzVec3& V) {
  return std::max(std::max(std::fabs(V.x), std::fabs(V.y)), std::fabs(V.z));
}

// A ray prepared for many box tests: the reciprocals of its direction are taken once. The slab
// test is VzRayIntersectAABox's, and also tells where the ray enters the box. The three axes run
// side by side in the lanes of one register (the fourth lane is a slab that always holds the ray);
// a lane whose slab bound is not a number narrows nothing, as in the test one axis at a time.
class TRayProbe {
 public:
  explicit TRayProbe(const TVzRay& Ray)
      : m_Origin(_mm_setr_ps(Ray.Origin.x, Ray.Origin.y, Ray.Origin.z, 0.0f)),
        m_OriginMagnitude(LargestMagnitude(Ray.Origin)) {
    const __m128 dir = _mm_setr_ps(Ray.Dir.x, Ray.Dir.y, Ray.Dir.z, 0.0f);
    m_Parallel = _mm_cmpeq_ps(dir, _mm_setzero_ps());
    m_Inv = _mm_andnot_ps(m_Parallel, _mm_div_ps(_mm_set1_ps(1.0f), dir));
  }

  // Box grown by Margin on every side; Entry is the distance (in units of Dir) where the ray
  // enters it, 0 from inside.
  bool Enter(const TVzAABox& Box, float Margin, float& Entry) const {
    const __m128 margin = _mm_set1_ps(Margin);
    const __m128 lo = _mm_sub_ps(_mm_setr_ps(Box.MinV.x, Box.MinV.y, Box.MinV.z, 0.0f), margin);
    const __m128 hi = _mm_add_ps(_mm_setr_ps(Box.MaxV.x, Box.MaxV.y, Box.MaxV.z, 0.0f), margin);
    // A ray parallel to an axis must start between its planes.
    const __m128 between = _mm_and_ps(_mm_cmpnlt_ps(m_Origin, lo), _mm_cmpngt_ps(m_Origin, hi));
    if (_mm_movemask_ps(_mm_or_ps(between, _mm_xor_ps(m_Parallel, AllSet()))) != 0xF) return false;
    const __m128 t0 = _mm_mul_ps(_mm_sub_ps(lo, m_Origin), m_Inv);
    const __m128 t1 = _mm_mul_ps(_mm_sub_ps(hi, m_Origin), m_Inv);
    const __m128 swap = _mm_cmpgt_ps(t0, t1);
    const __m128 nearest = Counted(Select(swap, t1, t0), _mm_setzero_ps());
    const __m128 farthest = Counted(Select(swap, t0, t1), Infinity());
    const float tNear = HorizontalMax(nearest), tFar = HorizontalMin(farthest);
    if (tNear > tFar) return false;
    Entry = tNear;
    return true;
  }

  // Boxes are probed a little larger than they are where a ray may be cut short by them: moved
  // boxes and inverted transforms round, and a grazing ray must not lose a face that the test of
  // the face itself would hit. Extra boxes only cost tests.
  float Margin(const TVzAABox& Box) const { return MarginOf(Box, m_OriginMagnitude); }

  static float MarginOf(const TVzAABox& Box, float OriginMagnitude) {
    return 1e-5f *
           (std::max(LargestMagnitude(Box.MinV), LargestMagnitude(Box.MaxV)) + OriginMagnitude);
  }

 private:
  static __m128 AllSet() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }
  static __m128 Infinity() { return _mm_set1_ps(std::numeric_limits<float>::infinity()); }
  // T where it narrows the interval, Neutral in parallel lanes and where T is not a number.
  __m128 Counted(__m128 T, __m128 Neutral) const {
    return Select(_mm_andnot_ps(m_Parallel, _mm_cmpord_ps(T, T)), T, Neutral);
  }
  static float HorizontalMax(__m128 V) {
    V = _mm_max_ps(V, _mm_movehl_ps(V, V));
    return _mm_cvtss_f32(_mm_max_ss(V, _mm_shuffle_ps(V, V, 1)));
  }
  static float HorizontalMin(__m128 V) {
    V = _mm_min_ps(V, _mm_movehl_ps(V, V));
    return _mm_cvtss_f32(_mm_min_ss(V, _mm_shuffle_ps(V, V, 1)));
  }

  __m128 m_Origin;
  float m_OriginMagnitude;
  __m128 m_Parallel;  // lanes whose direction is 0, and the fourth
  __m128 m_Inv;
};

// Distances along a ray keep their units through an affine transform only.
bool Affine(const TVzMat& M) {
  return M.e03 == 0.0f && M.e13 == 0.0f && M.e23 == 0.0f && M.e33 == 1.0f;
}

// The world ray in the geometry's object space, its direction not normalised, so that a distance
// along it is the same distance along the world ray.
TVzRay InverseMovedRay(const TVzRay& Ray, const TVzMat& Inverse) {
  TVzRay local;
  VzVec3TransformAffine(local.Origin, Ray.Origin, Inverse);
  VzVec3TransformNormal(local.Dir, Ray.Dir, Inverse);
  return local;
}

TVzRay ObjectRay(const TVzRay& Ray, const TVzMat& Transform) {
  TVzMat inverse;
  VzMatInverse(inverse, Transform);
  return InverseMovedRay(Ray, inverse);
}

// Whether a collidable geometry can still be hit before Best: its world box (which filing and
// sphere tests rely on too) is met no farther than Best.
bool WorthTesting(const TVzSGGeom& Geom, const TRayProbe& Probe, const TVzRay& Ray, bool Found,
                  float Best) {
  if (!Affine(Geom.Transform)) return true;
  float entry;
  if (!Probe.Enter(Geom.AABox, Probe.Margin(Geom.AABox), entry)) return false;
  return !Found || entry <= Best;
}

// ---- Four lanes at once ----------------------------------------------------------------------
// The ray walk's tree is walked four boxes and four faces at a time (SSE, part of every x86-64).
// Each lane of a face or face-box test runs the operations of the single tests above in the same
// order, so a face is met or missed, and a hit lands at the same distance, exactly as one at a
// time. Node boxes, rounded outwards, need only be met wherever a face inside them is.

__m128 Load(const float* P) { return _mm_load_ps(P); }

// A + B * C and the like are written out so that nothing is fused: the single tests round after
// every operation.
__m128 Dot(__m128 Ax, __m128 Ay, __m128 Az, __m128 Bx, __m128 By, __m128 Bz) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(Ax, Bx), _mm_mul_ps(Ay, By)), _mm_mul_ps(Az, Bz));
}

__m128 CrossPart(__m128 A1, __m128 B2, __m128 A2, __m128 B1) {
  return _mm_sub_ps(_mm_mul_ps(A1, B2), _mm_mul_ps(A2, B1));
}

// Four boxes, one per lane.
struct TBoxLanes {
  __m128 Lo[3], Hi[3];
};

// A ray against four boxes at once (TRayProbe::Enter per lane).
class TRaySlabs {
 public:
  explicit TRaySlabs(const TVzRay& Ray) {
    const float origin[3] = {Ray.Origin.x, Ray.Origin.y, Ray.Origin.z};
    const float dir[3] = {Ray.Dir.x, Ray.Dir.y, Ray.Dir.z};
    for (int a = 0; a < 3; ++a) {
      m_Parallel[a] = dir[a] == 0.0f;
      m_Origin[a] = _mm_set1_ps(origin[a]);
      m_Inv[a] = _mm_set1_ps(m_Parallel[a] ? 0.0f : 1.0f / dir[a]);
    }
  }

  // Bits 0-3: the lanes whose box the ray meets; Entry: where it enters each.
  int Enter(const TBoxLanes& Box, __m128& Entry) const {
    __m128 tNear = _mm_setzero_ps(), tFar = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 inside = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (int a = 0; a < 3; ++a) {
      const __m128 l = Box.Lo[a], h = Box.Hi[a];
      if (m_Parallel[a]) {
        inside = _mm_and_ps(
            inside, _mm_and_ps(_mm_cmpnlt_ps(m_Origin[a], l), _mm_cmpngt_ps(m_Origin[a], h)));
        continue;
      }
      const __m128 t0 = _mm_mul_ps(_mm_sub_ps(l, m_Origin[a]), m_Inv[a]);
      const __m128 t1 = _mm_mul_ps(_mm_sub_ps(h, m_Origin[a]), m_Inv[a]);
      const __m128 swap = _mm_cmpgt_ps(t0, t1);
      tNear = _mm_max_ps(Select(swap, t1, t0), tNear);
      tFar = _mm_min_ps(Select(swap, t0, t1), tFar);
    }
    Entry = tNear;
    return _mm_movemask_ps(_mm_and_ps(inside, _mm_cmpngt_ps(tNear, tFar)));
  }

 private:
  __m128 m_Origin[3], m_Inv[3];
  bool m_Parallel[3];
};

// WorthTesting for four geometries of a list at once: their world boxes grown by the same margins
// against the ray in four lanes. A box with a coordinate that is not a number, or a transform
// that is not affine, is always worth testing.
class TGeomLanes {
 public:
  explicit TGeomLanes(const TVzRay& Ray)
      : m_Slabs(Ray), m_OriginMagnitude(_mm_set1_ps(LargestMagnitude(Ray.Origin))) {}

  // Four geometries from Geoms. Met: the lanes of collidable geometries whose box the ray meets;
  // Always: those tested whatever their box; Entry: where the ray enters the boxes.
  void Sort(TVzSGGeom* const* Geoms, int& Met, int& Always, __m128& Entry) const {
    // Without branches on what is read: whether a box is met is as good as random.
    const TVzAABox* box[4];
    int collide = 0;
    Always = 0;
    for (int lane = 0; lane < 4; ++lane) {
      const TVzSGGeom& geom = *Geoms[lane];
      box[lane] = &geom.AABox;
      collide |= static_cast<int>(geom.Collide()) << lane;
      const TVzMat& m = geom.Transform;
      const bool affine = (m.e03 == 0.0f) & (m.e13 == 0.0f) & (m.e23 == 0.0f) & (m.e33 == 1.0f);
      Always |= static_cast<int>(!affine) << lane;
    }
    const auto lanes = [&](auto Corner) {
      return _mm_setr_ps(Corner(*box[0]), Corner(*box[1]), Corner(*box[2]), Corner(*box[3]));
    };
    TBoxLanes boxes = {{lanes([](const TVzAABox& B) { return B.MinV.x; }),
                        lanes([](const TVzAABox& B) { return B.MinV.y; }),
                        lanes([](const TVzAABox& B) { return B.MinV.z; })},
                       {lanes([](const TVzAABox& B) { return B.MaxV.x; }),
                        lanes([](const TVzAABox& B) { return B.MaxV.y; }),
                        lanes([](const TVzAABox& B) { return B.MaxV.z; })}};
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 magnitude = _mm_setzero_ps(), unordered = _mm_setzero_ps();
    for (int a = 0; a < 3; ++a) {
      magnitude = _mm_max_ps(magnitude, _mm_max_ps(_mm_andnot_ps(sign, boxes.Lo[a]),
                                                   _mm_andnot_ps(sign, boxes.Hi[a])));
      unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(boxes.Lo[a], boxes.Hi[a]));
    }
    const __m128 margin = _mm_mul_ps(_mm_set1_ps(1e-5f), _mm_add_ps(magnitude, m_OriginMagnitude));
    for (int a = 0; a < 3; ++a) {
      boxes.Lo[a] = _mm_sub_ps(boxes.Lo[a], margin);
      boxes.Hi[a] = _mm_add_ps(boxes.Hi[a], margin);
    }
    Always = (Always | _mm_movemask_ps(unordered)) & collide;
    Met = m_Slabs.Enter(boxes, Entry) & collide;
  }

 private:
  TRaySlabs m_Slabs;
  __m128 m_OriginMagnitude;
};

// The best of the geometries tested so far: a later one wins only when strictly nearer.
struct TSceneHit {
  THit Hit;
  const TVzSGGeom* Geom = nullptr;

  void Test(TVzSGGeom& Candidate, const TVzRay& Ray, const TRayProbe& Probe) {
    if (!Candidate.Collide() || !WorthTesting(Candidate, Probe, Ray, Hit.Found, Hit.Dist)) return;
    Intersect(Candidate, Ray);
  }

  void Intersect(TVzSGGeom& Candidate, const TVzRay& Ray) {
    THit hit;
    if (!Candidate.IntersectRay(Ray, &hit.FaceID, &hit.U, &hit.V, &hit.Dist)) return;
    if (Hit.Found && !(hit.Dist < Hit.Dist)) return;
    Hit = hit;
    Hit.Found = true;
    Geom = &Candidate;
  }

  bool Report(const std::vector<TVzSGGeom*>& Geoms, std::int32_t* GeomID, std::uint16_t* FaceID,
              float* U, float* V, float* D) const {
    if (!Hit.Found) return false;
    const auto at = std::find(Geoms.begin(), Geoms.end(), Geom);
    Put(GeomID, static_cast<std::int32_t>(at - Geoms.begin()));
    Put(FaceID, Hit.FaceID);
    Put(U, Hit.U);
    Put(V, Hit.V);
    Put(D, Hit.Dist);
    return true;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Characters and spheres

bool TVzSceneGraph::CollideChar(TVzSGChar& Char, PVzSGQuery Query) {
  const TVzVec3 p = {Char.Transform.e30, Char.Transform.e31, Char.Transform.e32};
  TContact s(VzSGSub(p, Char.Step), Char.Radius);
  VzAABoxInclude(s.BC, s.BC, VzSGAdd(s.C, VzSGScale(Char.Step, kProbeSteps)));
  TGround ground{Char, VzSGNormalize(Char.Step), VzSGLength(Char.Step), Char.Grounded};
  Char.Grounded = false;
  if (!Prepare(*this, Query, s.BC)) return false;
  s.ID = m_CurCollideID;
  PushOut(*this, s, &ground);
  if (!s.Result) return false;
  const TVzVec3 n = VzSGNormalize(s.N);
  Char.Vel = VzSGSub(Char.Vel, VzSGScale(n, VzSGDot(n, Char.Vel)));
  const TVzVec3 origin = VzSGAdd(s.C, Char.Step);
  Char.Transform.e30 = origin.x;
  Char.Transform.e31 = origin.y;
  Char.Transform.e32 = origin.z;
  return true;
}

bool TVzSceneGraph::CollideSphere(TVzSphere& Sphere, PVzSGQuery Query) {
  TContact s(Sphere.C, Sphere.R);
  if (!Prepare(*this, Query, s.BS)) return false;
  s.ID = m_CurCollideID;
  PushOut(*this, s, nullptr);
  Sphere.C = s.C;
  return s.Result;
}

// ---------------------------------------------------------------------------------------------
// Rays

bool TVzSceneGraph::CollideRay(const TVzRay& Ray, std::int32_t* GeomID, std::uint16_t* FaceID,
                               float* U, float* V, float* D) {
  // Four at a time; a tail of fewer takes the single test, which costs less than a lane each.
  const TGeomLanes lanes(Ray);
  const TRayProbe probe(Ray);
  TSceneHit best;
  std::size_t first = 0;
  for (; first + 4 <= Geoms.size(); first += 4) {
    int met, always;
    __m128 entry;
    lanes.Sort(&Geoms[first], met, always, entry);
    if ((met | always) == 0) continue;
    alignas(16) float entries[4];
    _mm_store_ps(entries, entry);
    for (int mask = met | always; mask != 0; mask &= mask - 1) {
      const int lane = __builtin_ctz(static_cast<unsigned>(mask));
      if ((always >> lane & 1) || !best.Hit.Found || entries[lane] <= best.Hit.Dist)
        best.Intersect(*Geoms[first + static_cast<std::size_t>(lane)], Ray);
    }
  }
  for (; first < Geoms.size(); ++first) best.Test(*Geoms[first], Ray, probe);
  return best.Report(Geoms, GeomID, FaceID, U, V, D);
}

bool TVzSceneGraph::CollideRay(const TVzRay& Ray, PVzSGQuery Query, float Distance,
                               std::int32_t* GeomID, std::uint16_t* FaceID, float* U, float* V,
                               float* D) {
  TVzAABox box = {Ray.Origin, Ray.Origin};
  VzAABoxInclude(box, box, VzSGAdd(Ray.Origin, VzSGScale(Ray.Dir, Distance)));
  OcTreeGather(box);
  NextFetchID(*this, Query);
  const TRayProbe probe(Ray);
  TSceneHit best;
  for (TVzSGOcTreeNode* leaf : m_OcTreeNodeFetch) {
    for (TVzSGOcTreeItem* item : leaf->Items) {
      // Without a usable query a geometry met twice is tested twice; the first hit stays.
      if (TVzSGQueryItemLink* link = ItemLink(*item, Query)) {
        if (link->FetchID >= Query->FetchID) continue;
        link->FetchID = Query->FetchID;
      }
      if (auto* geom = dynamic_cast<TVzSGGeom*>(item->Frame)) best.Test(*geom, Ray, probe);
    }
  }
  return best.Report(Geoms, GeomID, FaceID, U, V, D);
}

// ---------------------------------------------------------------------------------------------
// A geometry and a ray

namespace {

// The ray against a triangle (Moller-Trumbore, both faces count), inline with plain arithmetic:
// a ray meets thousands of faces. The barycentric limits are checked before the division, on
// the coordinates scaled by the determinant.
inline bool RayMeetsTriangle(const TVzRay& Ray, const TVzVec3& A, const TVzVec3& B,
                             const TVzVec3& C, float& U, float& V, float& Dist) {
  const TVzVec3 e1 = VzSGSub(B, A), e2 = VzSGSub(C, A);
  const TVzVec3 p = VzSGCross(Ray.Dir, e2);
  const float det = VzSGDot(e1, p);
  if (det == 0.0f) return false;
  const float sign = det > 0.0f ? 1.0f : -1.0f, scale = det * sign;
  const TVzVec3 s = VzSGSub(Ray.Origin, A);
  const float u = VzSGDot(s, p) * sign;
  if (!(u >= 0.0f && u <= scale)) return false;
  const TVzVec3 q = VzSGCross(s, e1);
  const float v = VzSGDot(Ray.Dir, q) * sign;
  if (!(v >= 0.0f && u + v <= scale)) return false;
  const float t = VzSGDot(e2, q) * sign;
  if (!(t >= 0.0f)) return false;
  const float inv = 1.0f / scale;
  U = u * inv;
  V = v * inv;
  Dist = t * inv;
  return true;
}

// Face f of a geometry against the world-space ray: the collider's face when the geometry
// collides (box and triangle), else its object-space corners moved by the transform.
struct TFaceTester {
  const TVzSGGeom& Geom;
  const TVzRay& Ray;
  const TRayProbe& Probe;
  THit& Hit;
  // The corners' indices come from the geometry's compact index list, which the collider's faces
  // copy: most faces are missed, and their large records then stay out of the cache. A hit must
  // pass the face's box as well, as if the box had been tested first.
  bool CompactIndices = Geom.Faces.size() / 3 == Geom.Collider.Faces.size();

  void Test(std::size_t Face) const {
    float u, v, d;
    if (Geom.Collide()) {
      const std::uint16_t* index =
          CompactIndices ? &Geom.Faces[Face * 3] : Geom.Collider.Faces[Face].Indices;
      const std::vector<TVzVec3>& corners = Geom.Collider.Vertices;
      float entry;
      if (RayMeetsTriangle(Ray, corners[index[0]], corners[index[1]], corners[index[2]], u, v, d) &&
          Probe.Enter(Geom.Collider.Faces[Face].AABox, 0.0f, entry))
        Hit.Offer(Face, u, v, d);
      return;
    }
    TVzVec3 corner[3];
    for (int i = 0; i < 3; ++i) {
      const std::uint16_t index = Geom.Faces[Face * 3 + i];
      if (index >= Geom.Vertices.size()) return;
      VzVec3TransformAffine(corner[i], Geom.Vertices[index].Position, Geom.Transform);
    }
    if (RayMeetsTriangle(Ray, corner[0], corner[1], corner[2], u, v, d)) Hit.Offer(Face, u, v, d);
  }
};

// The object-space ray against the four child boxes of a node, back from 16 bits and grown by a
// margin. Only whether a box is met and about where matters here (the faces decide the hits), so
// the planes the ray crosses first are chosen once per ray by the signs of its direction.
class TNodeSlabs {
 public:
  TNodeSlabs(const TVzSGRayWalk& Walk, const TVzRay& Ray, float Margin) {
    const float origin[3] = {Ray.Origin.x, Ray.Origin.y, Ray.Origin.z};
    const float dir[3] = {Ray.Dir.x, Ray.Dir.y, Ray.Dir.z};
    for (int a = 0; a < 3; ++a) {
      m_Parallel[a] = dir[a] == 0.0f;
      m_Backwards[a] = dir[a] < 0.0f;
      m_Origin[a] = _mm_set1_ps(origin[a]);
      m_Inv[a] = _mm_set1_ps(m_Parallel[a] ? 0.0f : 1.0f / dir[a]);
      m_Scale[a] = _mm_set1_ps(Walk.Scale[a]);
      m_BaseLo[a] = _mm_set1_ps(Walk.Base[a] - Margin);
      m_BaseHi[a] = _mm_set1_ps(Walk.Base[a] + Margin);
    }
  }

  // Bits 0-3: the children the ray meets; Entry: where it enters each.
  int Enter(const TVzSGRayNode& Node, __m128& Entry) const {
    __m128 lo[3], hi[3];
    Levels(Node.Lo, m_BaseLo, lo);
    Levels(Node.Hi, m_BaseHi, hi);
    __m128 tNear = _mm_setzero_ps(), tFar = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 inside = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (int a = 0; a < 3; ++a) {
      if (m_Parallel[a]) {
        inside = _mm_and_ps(inside, _mm_and_ps(_mm_cmpnlt_ps(m_Origin[a], lo[a]),
                                               _mm_cmpngt_ps(m_Origin[a], hi[a])));
        continue;
      }
      const __m128 nearPlane = m_Backwards[a] ? hi[a] : lo[a];
      const __m128 farPlane = m_Backwards[a] ? lo[a] : hi[a];
      tNear = _mm_max_ps(_mm_mul_ps(_mm_sub_ps(nearPlane, m_Origin[a]), m_Inv[a]), tNear);
      tFar = _mm_min_ps(_mm_mul_ps(_mm_sub_ps(farPlane, m_Origin[a]), m_Inv[a]), tFar);
    }
    Entry = tNear;
    return _mm_movemask_ps(_mm_and_ps(inside, _mm_cmpngt_ps(tNear, tFar))) & Used(Node);
  }

 private:
  // Bits 0-3: the slots that hold a child.
  static int Used(const TVzSGRayNode& Node) {
    const __m128i codes = _mm_load_si128(reinterpret_cast<const __m128i*>(Node.Child));
    const __m128i none = _mm_cmpeq_epi32(codes, _mm_set1_epi32(kVzSGRayNoChild));
    return ~_mm_movemask_ps(_mm_castsi128_ps(none)) & 0xF;
  }

  void Levels(const std::uint16_t* Q, const __m128* Base, __m128* Out) const {
    const __m128i xy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Q));
    const __m128i z = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Q + 8));
    const __m128i zero = _mm_setzero_si128();
    const __m128i levels[3] = {_mm_unpacklo_epi16(xy, zero), _mm_unpackhi_epi16(xy, zero),
                               _mm_unpacklo_epi16(z, zero)};
    for (int a = 0; a < 3; ++a)
      Out[a] = _mm_add_ps(Base[a], _mm_mul_ps(_mm_cvtepi32_ps(levels[a]), m_Scale[a]));
  }

  __m128 m_Origin[3], m_Inv[3], m_Scale[3], m_BaseLo[3], m_BaseHi[3];
  bool m_Parallel[3], m_Backwards[3];
};

// The boxes of a group's faces from their corners, as the collider bounds each face (the least
// and greatest of a, b, c in that order), so that checking them equals checking the collider's.
TBoxLanes FaceBoxes(const TVzSGRayFaces& G) {
  const float* a[3] = {G.Ax, G.Ay, G.Az};
  const float* b[3] = {G.Bx, G.By, G.Bz};
  const float* c[3] = {G.Cx, G.Cy, G.Cz};
  TBoxLanes box;
  for (int i = 0; i < 3; ++i) {
    const __m128 va = Load(a[i]), vb = Load(b[i]), vc = Load(c[i]);
    box.Lo[i] = _mm_min_ps(vc, _mm_min_ps(vb, va));
    box.Hi[i] = _mm_max_ps(vc, _mm_max_ps(vb, va));
  }
  return box;
}

// The world-space ray against four faces (RayMeetsTriangle per lane).
class TFaceLanes {
 public:
  explicit TFaceLanes(const TVzRay& Ray)
      : m_Ox(_mm_set1_ps(Ray.Origin.x)),
        m_Oy(_mm_set1_ps(Ray.Origin.y)),
        m_Oz(_mm_set1_ps(Ray.Origin.z)),
        m_Dx(_mm_set1_ps(Ray.Dir.x)),
        m_Dy(_mm_set1_ps(Ray.Dir.y)),
        m_Dz(_mm_set1_ps(Ray.Dir.z)) {}

  // Bits 0-3: the faces met; Scale, U, V, T as the single test has them before its division.
  int Meet(const TVzSGRayFaces& G, __m128& Scale, __m128& U, __m128& V, __m128& T) const {
    const __m128 ax = Load(G.Ax), ay = Load(G.Ay), az = Load(G.Az);
    const __m128 e1x = _mm_sub_ps(Load(G.Bx), ax), e1y = _mm_sub_ps(Load(G.By), ay),
                 e1z = _mm_sub_ps(Load(G.Bz), az);
    const __m128 e2x = _mm_sub_ps(Load(G.Cx), ax), e2y = _mm_sub_ps(Load(G.Cy), ay),
                 e2z = _mm_sub_ps(Load(G.Cz), az);
    const __m128 px = CrossPart(m_Dy, e2z, m_Dz, e2y), py = CrossPart(m_Dz, e2x, m_Dx, e2z),
                 pz = CrossPart(m_Dx, e2y, m_Dy, e2x);
    const __m128 det = Dot(e1x, e1y, e1z, px, py, pz);
    const __m128 zero = _mm_setzero_ps();
    const __m128 sign = Select(_mm_cmpgt_ps(det, zero), _mm_set1_ps(1.0f), _mm_set1_ps(-1.0f));
    Scale = _mm_mul_ps(det, sign);
    const __m128 sx = _mm_sub_ps(m_Ox, ax), sy = _mm_sub_ps(m_Oy, ay), sz = _mm_sub_ps(m_Oz, az);
    U = _mm_mul_ps(Dot(sx, sy, sz, px, py, pz), sign);
    __m128 met = _mm_and_ps(_mm_cmpneq_ps(det, zero),
                            _mm_and_ps(_mm_cmpge_ps(U, zero), _mm_cmple_ps(U, Scale)));
    if (_mm_movemask_ps(met) == 0) return 0;
    const __m128 qx = CrossPart(sy, e1z, sz, e1y), qy = CrossPart(sz, e1x, sx, e1z),
                 qz = CrossPart(sx, e1y, sy, e1x);
    V = _mm_mul_ps(Dot(m_Dx, m_Dy, m_Dz, qx, qy, qz), sign);
    T = _mm_mul_ps(Dot(e2x, e2y, e2z, qx, qy, qz), sign);
    met = _mm_and_ps(met, _mm_and_ps(_mm_cmpge_ps(V, zero), _mm_cmple_ps(_mm_add_ps(U, V), Scale)));
    return _mm_movemask_ps(_mm_and_ps(met, _mm_cmpge_ps(T, zero)));
  }

 private:
  __m128 m_Ox, m_Oy, m_Oz, m_Dx, m_Dy, m_Dz;
};

// Depth-first over the nodes, nearest child first, leaving out what lies beyond the nearest hit.
// Halving a list of at most 65,536 faces (16,384 groups) fourteen times leaves one group, and a
// node takes two halvings, so the tree is at most seven nodes deep and the stack never holds more
// than 7 * 3 + 1 steps.
struct TRayWalker {
  const TVzSGRayWalk& Walk;
  TNodeSlabs Nodes;  // object space
  TRaySlabs World;   // world space, for the faces' boxes
  TFaceLanes Faces;  // world space
  bool CutShort;
  THit& Hit;

  struct TStep {
    std::int32_t Code;
    float Entry;
  };

  void Run() {
    TStep stack[32];
    int top = 0;
    stack[top++] = {0, 0.0f};
    while (top > 0) {
      const TStep step = stack[--top];
      if (Beyond(step.Entry)) continue;
      if (step.Code < 0) {
        TestGroup(static_cast<std::size_t>(~step.Code));
        continue;
      }
      TStep met[4];
      const int count = MetChildren(Walk.Nodes[static_cast<std::size_t>(step.Code)], met);
      for (int i = count - 1; i >= 0; --i) stack[top++] = met[i];
    }
  }

  bool Beyond(float Entry) const { return CutShort && Hit.Found && Entry > Hit.Dist; }

  // The children the ray meets, nearest first (equal entries in slot order).
  int MetChildren(const TVzSGRayNode& Node, TStep* Met) const {
    alignas(16) float entries[4];
    __m128 entry;
    int mask = Nodes.Enter(Node, entry);
    _mm_store_ps(entries, entry);
    int count = 0;
    for (; mask != 0; mask &= mask - 1) {
      const int lane = __builtin_ctz(static_cast<unsigned>(mask));
      if (Beyond(entries[lane])) continue;
      int i = count++;
      for (; i > 0 && Met[i - 1].Entry > entries[lane]; --i) Met[i] = Met[i - 1];
      Met[i] = {Node.Child[lane], entries[lane]};
      Prefetch(Node.Child[lane]);
    }
    return count;
  }

  // The children met are walked one after another; their lines are on their way meanwhile.
  void Prefetch(std::int32_t Code) const {
    if (Code >= 0) return _mm_prefetch(&Walk.Nodes[static_cast<std::size_t>(Code)], _MM_HINT_T0);
    const char* group =
        reinterpret_cast<const char*>(&Walk.Groups[static_cast<std::size_t>(~Code)]);
    for (std::size_t line = 0; line < sizeof(TVzSGRayFaces); line += 64)
      _mm_prefetch(group + line, _MM_HINT_T0);
    _mm_prefetch(group + sizeof(TVzSGRayFaces) - 1, _MM_HINT_T0);
  }

  // A face counts only where the ray also meets its box, as if the box had been tested first.
  void TestGroup(std::size_t G) {
    const TVzSGRayFaces& group = Walk.Groups[G];
    __m128 scale, u, v, t, entry;
    int mask = Faces.Meet(group, scale, u, v, t);
    if (mask == 0) return;
    mask &= World.Enter(FaceBoxes(group), entry);
    if (mask == 0) return;
    alignas(16) float s[4], us[4], vs[4], ts[4];
    _mm_store_ps(s, scale);
    _mm_store_ps(us, u);
    _mm_store_ps(vs, v);
    _mm_store_ps(ts, t);
    for (; mask != 0; mask &= mask - 1) {
      const int lane = __builtin_ctz(static_cast<unsigned>(mask));
      const float inv = 1.0f / s[lane];
      Hit.Offer(Walk.GroupFaces[G * 4 + static_cast<std::size_t>(lane)], us[lane] * inv,
                vs[lane] * inv, ts[lane] * inv);
    }
  }
};

std::size_t FaceCount(const TVzSGGeom& Geom) {
  return Geom.Collide() ? Geom.Collider.Faces.size() : Geom.Faces.size() / 3;
}

// Children of a cell that the ray meets, nearest first.
struct TCellOrder {
  const TVzSGGeomOcTreeNode* Cells[8];
  float Entries[8];
  int Count = 0;

  void Add(const TVzSGGeomOcTreeNode* Cell, float Entry) {
    int i = Count++;
    for (; i > 0 && Entries[i - 1] > Entry; --i) {
      Cells[i] = Cells[i - 1];
      Entries[i] = Entries[i - 1];
    }
    Cells[i] = Cell;
    Entries[i] = Entry;
  }
};

float BoxMargin(const TVzAABox& Box, const TVzVec3& Origin) {
  return TRayProbe::MarginOf(Box, LargestMagnitude(Origin));
}

bool Report(const THit& Hit, std::uint16_t* FaceID, float* U, float* V, float* Dist) {
  if (!Hit.Found) return false;
  Put(FaceID, Hit.FaceID);
  Put(U, Hit.U);
  Put(V, Hit.V);
  Put(Dist, Hit.Dist);
  return true;
}

}  // namespace

bool TVzSGGeom::IntersectRay(const TVzRay& Ray, std::uint16_t* FaceID, float* U, float* V,
                             float* Dist) {
  THit hit;
  if (m_OcTree && Collide() && !m_RayWalk.Groups.empty()) {
    // Every face is in one group only, so the walk needs no stamps; the counter moves on as for
    // the walk of the octree.
    std::lock_guard<std::mutex> lock(m_SceneGraph->CS);
    if (m_CurFaceFetchID >= kLastFaceFetchID) {
      m_CurFaceFetchID = 0;
      std::fill(m_FaceFetchID.begin(), m_FaceFetchID.end(), 0);
    }
    ++m_CurFaceFetchID;
    // The nodes are walked in the space of the collider's corners, whatever moved since.
    const TVzRay local = InverseMovedRay(Ray, m_RayWalk.Inverse);
    TRayWalker walker{
        m_RayWalk,        TNodeSlabs(m_RayWalk, local, BoxMargin(OcTreeNode->AABox, local.Origin)),
        TRaySlabs(Ray),   TFaceLanes(Ray),
        m_RayWalk.Affine, hit};
    walker.Run();
    return Report(hit, FaceID, U, V, Dist);
  }
  const TRayProbe probe(Ray);
  const TFaceTester tester{*this, Ray, probe, hit};
  const std::size_t faces = FaceCount(*this);
  if (m_OcTree && OcTreeNode != nullptr && m_FaceFetchID.size() >= faces) {
    std::lock_guard<std::mutex> lock(m_SceneGraph->CS);
    if (m_CurFaceFetchID >= kLastFaceFetchID) {
      m_CurFaceFetchID = 0;
      std::fill(m_FaceFetchID.begin(), m_FaceFetchID.end(), 0);
    }
    const std::uint64_t stamp = ++m_CurFaceFetchID;
    const TVzRay local = ObjectRay(Ray, Transform);
    const TRayProbe localProbe(local);
    const float margin = localProbe.Margin(OcTreeNode->AABox);
    // Cells are walked nearest first; with an affine transform a cell entered beyond the
    // nearest hit so far holds nothing nearer.
    const bool cutShort = Affine(Transform);
    const auto walk = [&](const auto& Self, const TVzSGGeomOcTreeNode& Cell, float Entry) -> void {
      if (cutShort && hit.Found && Entry > hit.Dist) return;
      if (Cell.NoDiv) {
        for (const std::uint16_t face : Cell.Faces) {
          if (face >= faces || m_FaceFetchID[face] >= stamp) continue;
          m_FaceFetchID[face] = stamp;
          tester.Test(face);
        }
        return;
      }
      TCellOrder order;
      for (const auto& child : Cell.SubNodes) {
        float entry;
        if (child->TotalFaces > 0 && localProbe.Enter(child->AABox, margin, entry))
          order.Add(child.get(), entry);
      }
      for (int i = 0; i < order.Count; ++i) Self(Self, *order.Cells[i], order.Entries[i]);
    };
    float entry;
    if (OcTreeNode->TotalFaces > 0 && localProbe.Enter(OcTreeNode->AABox, margin, entry))
      walk(walk, *OcTreeNode, entry);
  } else {
    for (std::size_t f = 0; f < faces; ++f) tester.Test(f);
  }
  return Report(hit, FaceID, U, V, Dist);
}
