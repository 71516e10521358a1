// Collision against the scene's collidable geometry: characters and spheres pushed out of it,
// rays that find the nearest triangle, through the octree and each geometry's face octree.
#include <algorithm>
#include <cmath>
#include <mutex>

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

// The nearest hit so far; a later one wins only when strictly nearer.
struct THit {
  bool Found = false;
  std::uint16_t FaceID = 0;
  float U = 0, V = 0, Dist = 0;

  void Offer(std::size_t Face, float FaceU, float FaceV, float FaceDist) {
    if (Found && !(FaceDist < Dist)) return;
    Found = true;
    FaceID = static_cast<std::uint16_t>(Face);
    U = FaceU;
    V = FaceV;
    Dist = FaceDist;
  }
};

template <class T>
void Put(T* Out, const T& Value) {
  if (Out != nullptr) *Out = Value;
}

// ---- Walk of a face octree ---------------------------------------------------------------

// A cell is probed a little larger than it is: the object-space ray comes from an inverted
// transform, and a ray that grazes a cell must not lose a face the world-space test would hit.
// Extra cells only cost tests.
bool RayMeetsCell(const TVzRay& Ray, const TVzAABox& Box, float Margin) {
  const TVzAABox grown = {{Box.MinV.x - Margin, Box.MinV.y - Margin, Box.MinV.z - Margin},
                          {Box.MaxV.x + Margin, Box.MaxV.y + Margin, Box.MaxV.z + Margin}};
  return VzRayIntersectAABox(Ray, grown);
}

float CellMargin(const TVzAABox& Root) {
  const float extent =
      std::max({std::fabs(Root.MinV.x), std::fabs(Root.MinV.y), std::fabs(Root.MinV.z),
                std::fabs(Root.MaxV.x), std::fabs(Root.MaxV.y), std::fabs(Root.MaxV.z)});
  return extent * 1e-5f;
}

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
  THit best;
  std::int32_t bestGeom = -1;
  for (std::size_t g = 0; g < Geoms.size(); ++g) {
    TVzSGGeom& geom = *Geoms[g];
    if (!geom.Collide()) continue;
    THit hit;
    if (!geom.IntersectRay(Ray, &hit.FaceID, &hit.U, &hit.V, &hit.Dist)) continue;
    if (best.Found && !(hit.Dist < best.Dist)) continue;
    best = hit;
    best.Found = true;
    bestGeom = static_cast<std::int32_t>(g);
  }
  if (!best.Found) return false;
  Put(GeomID, bestGeom);
  Put(FaceID, best.FaceID);
  Put(U, best.U);
  Put(V, best.V);
  Put(D, best.Dist);
  return true;
}

bool TVzSceneGraph::CollideRay(const TVzRay& Ray, PVzSGQuery Query, float Distance,
                               std::int32_t* GeomID, std::uint16_t* FaceID, float* U, float* V,
                               float* D) {
  TVzAABox box = {Ray.Origin, Ray.Origin};
  VzAABoxInclude(box, box, VzSGAdd(Ray.Origin, VzSGScale(Ray.Dir, Distance)));
  OcTreeGather(box);
  NextFetchID(*this, Query);
  THit best;
  TVzSGGeom* bestGeom = nullptr;
  for (TVzSGOcTreeNode* leaf : m_OcTreeNodeFetch) {
    for (TVzSGOcTreeItem* item : leaf->Items) {
      // Without a usable query a geometry met twice is tested twice; the first hit stays.
      if (TVzSGQueryItemLink* link = ItemLink(*item, Query)) {
        if (link->FetchID >= Query->FetchID) continue;
        link->FetchID = Query->FetchID;
      }
      auto* geom = dynamic_cast<TVzSGGeom*>(item->Frame);
      if (geom == nullptr || !geom->Collide()) continue;
      THit hit;
      if (!geom->IntersectRay(Ray, &hit.FaceID, &hit.U, &hit.V, &hit.Dist)) continue;
      if (best.Found && !(hit.Dist < best.Dist)) continue;
      best = hit;
      best.Found = true;
      bestGeom = geom;
    }
  }
  if (!best.Found) return false;
  const auto at = std::find(Geoms.begin(), Geoms.end(), bestGeom);
  Put(GeomID, static_cast<std::int32_t>(at - Geoms.begin()));
  Put(FaceID, best.FaceID);
  Put(U, best.U);
  Put(V, best.V);
  Put(D, best.Dist);
  return true;
}

// ---------------------------------------------------------------------------------------------
// A geometry and a ray

namespace {

// Face f of a geometry against the world-space ray: the collider's face (box first) when the
// geometry collides, else its object-space corners moved by the transform.
struct TFaceTester {
  const TVzSGGeom& Geom;
  const TVzRay& Ray;
  THit& Hit;

  void Test(std::size_t Face) const {
    float u, v, d;
    if (Geom.Collide()) {
      const TVzSGColliderFace& face = Geom.Collider.Faces[Face];
      if (!VzRayIntersectAABox(Ray, face.AABox)) return;
      if (VzRayIntersectTri(Ray, Geom.Collider.Vertices[face.Indices[0]],
                            Geom.Collider.Vertices[face.Indices[1]],
                            Geom.Collider.Vertices[face.Indices[2]], u, v, d))
        Hit.Offer(Face, u, v, d);
      return;
    }
    TVzVec3 corner[3];
    for (int i = 0; i < 3; ++i) {
      const std::uint16_t index = Geom.Faces[Face * 3 + i];
      if (index >= Geom.Vertices.size()) return;
      VzVec3TransformAffine(corner[i], Geom.Vertices[index].Position, Geom.Transform);
    }
    if (VzRayIntersectTri(Ray, corner[0], corner[1], corner[2], u, v, d)) Hit.Offer(Face, u, v, d);
  }
};

std::size_t FaceCount(const TVzSGGeom& Geom) {
  return Geom.Collide() ? Geom.Collider.Faces.size() : Geom.Faces.size() / 3;
}

}  // namespace

bool TVzSGGeom::IntersectRay(const TVzRay& Ray, std::uint16_t* FaceID, float* U, float* V,
                             float* Dist) {
  THit hit;
  const TFaceTester tester{*this, Ray, hit};
  const std::size_t faces = FaceCount(*this);
  if (m_OcTree && OcTreeNode != nullptr && m_FaceFetchID.size() >= faces) {
    std::lock_guard<std::mutex> lock(m_SceneGraph->CS);
    if (m_CurFaceFetchID >= kLastFaceFetchID) {
      m_CurFaceFetchID = 0;
      std::fill(m_FaceFetchID.begin(), m_FaceFetchID.end(), 0);
    }
    const std::uint64_t stamp = ++m_CurFaceFetchID;
    TVzRay local;
    VzRayTransformInverse(local, Ray, Transform);
    const float margin = CellMargin(OcTreeNode->AABox);
    const auto walk = [&](const auto& Self, const TVzSGGeomOcTreeNode& Cell) -> void {
      if (Cell.TotalFaces <= 0 || !RayMeetsCell(local, Cell.AABox, margin)) return;
      for (const auto& child : Cell.SubNodes) Self(Self, *child);
      for (const std::uint16_t face : Cell.Faces) {
        if (face >= faces || m_FaceFetchID[face] >= stamp) continue;
        m_FaceFetchID[face] = stamp;
        tester.Test(face);
      }
    };
    walk(walk, *OcTreeNode);
  } else {
    for (std::size_t f = 0; f < faces; ++f) tester.Test(f);
  }
  if (!hit.Found) return false;
  Put(FaceID, hit.FaceID);
  Put(U, hit.U);
  Put(V, hit.V);
  Put(Dist, hit.Dist);
  return true;
}
