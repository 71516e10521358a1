/*
 * Keeps the scene graph's registries in step with the lifetimes of its nodes, and keeps each
 * node's derived state current. Constructors add the node to the graph's lists and destructors
 * remove it. Frames refile in the octree only when their grid range changes. Geoms keep GPU
 * buffers, a world-space collider and ray groups, each rebuilt when its switch or the transform
 * changes, and characters and lights supply their own boxes for the frame's update.
 */
#include "scene/VzSGNodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scene/VzSGMath.h"
#include "scene/VzSceneGraph.h"

namespace {

// Removes only the first match and does nothing when Item is absent, so a second removal is
// harmless.
template <class T>
void Unlist(std::vector<T*>& List, const void* Item) {
  const auto found = std::find(List.begin(), List.end(), Item);
  if (found != List.end()) List.erase(found);
}

// normalise(q - o), q the projection of the opposite vertex o on the edge's line (a, b).
TVzVec3 EdgeNormal(const TVzVec3& A, const TVzVec3& B, const TVzVec3& Opposite) {
  // The result is zero when Opposite lies on the edge, since VzSGNormalize keeps the zero vector.
  TVzVec3 q;
  bool within;
  VzClosestPointOnSegment(A, B, Opposite, q, within);
  return VzSGNormalize(VzSGSub(q, Opposite));
}

void Bounds(TVzAABox& Out, const TVzVec3& A, const TVzVec3& B, const TVzVec3& C) {
  Out.MinV = {std::min({A.x, B.x, C.x}), std::min({A.y, B.y, C.y}), std::min({A.z, B.z, C.z})};
  Out.MaxV = {std::max({A.x, B.x, C.x}), std::max({A.y, B.y, C.y}), std::max({A.z, B.z, C.z})};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TVzSGNode

TVzSGNode::TVzSGNode(TVzSceneGraph* SceneGraph) : m_SceneGraph(SceneGraph) {
  m_SceneGraph->Nodes.push_back(this);
}

TVzSGNode::~TVzSGNode() {
  // Relatives freed later must not reach this node.
  if (Parent != nullptr) Unlist(Parent->Children, this);
  for (TVzSGNode* child : Children) child->Parent = nullptr;
  Unlist(m_SceneGraph->Nodes, this);
}

// ---------------------------------------------------------------------------------------------
// TVzSGFrame

TVzSGFrame::TVzSGFrame(TVzSceneGraph* SceneGraph) : TVzSGNode(SceneGraph) {
  m_SceneGraph->Frames.push_back(this);
  OcTreeItem.Frame = this;
  // One link per query that already exists, so a frame made after a query still takes part in it.
  for (PVzSGQuery query : m_SceneGraph->Queries)
    OcTreeItem.QueryLinks.push_back(m_SceneGraph->NewItemLink(query));
  VzMatIdentity(Transform);
}

TVzSGFrame::~TVzSGFrame() {
  // Links go first, before the item leaves the octree and the frame leaves the graph's list.
  OcTreeItem.QueryLinks.clear();
  m_SceneGraph->OcTreeRemove(OcTreeItem);
  Unlist(m_SceneGraph->Frames, this);
}

void TVzSGFrame::Update() {
  ComputeAABox(AABox);
  const TVzSGGridRange range = m_SceneGraph->GridRange(AABox);
  const TVzSGGridRange filed = {{m_MinGridX, m_MinGridY, m_MinGridZ},
                                {m_MaxGridX, m_MaxGridY, m_MaxGridZ}};
  // An unchanged range skips the remove and insert, so a frame moving inside its cells costs no
  // refiling.
  if (range == filed) return;
  m_MinGridX = range.Min[0];
  m_MinGridY = range.Min[1];
  m_MinGridZ = range.Min[2];
  m_MaxGridX = range.Max[0];
  m_MaxGridY = range.Max[1];
  m_MaxGridZ = range.Max[2];
  m_SceneGraph->OcTreeRemove(OcTreeItem);
  m_SceneGraph->OcTreeInsert(OcTreeItem);
}

void TVzSGFrame::GridRange(std::int32_t (&Min)[3], std::int32_t (&Max)[3]) const {
  Min[0] = m_MinGridX;
  Min[1] = m_MinGridY;
  Min[2] = m_MinGridZ;
  Max[0] = m_MaxGridX;
  Max[1] = m_MaxGridY;
  Max[2] = m_MaxGridZ;
}

// The oriented box goes through Transform first, and its axis-aligned bound is taken afterwards.
TVzAABox TVzSGFrame::MovedBox(const TVzBox& Box) const {
  TVzBox moved;
  VzBoxTransform(moved, Box, Transform);
  TVzAABox out;
  VzBoxToAABox(out, moved);
  return out;
}

// ---------------------------------------------------------------------------------------------
// TVzSGGeom

TVzSGGeom::TVzSGGeom(TVzSceneGraph* SceneGraph) : TVzSGFrame(SceneGraph) {
  m_SceneGraph->Geoms.push_back(this);
  QueryListID = 0;
}

TVzSGGeom::~TVzSGGeom() {
  VB.reset();
  IB.reset();
  Unlist(m_SceneGraph->Geoms, this);
}

void TVzSGGeom::ComputeAABox(TVzAABox& Out) const { Out = MovedBox(OOBox); }

void TVzSGGeom::Update() {
  TVzSGFrame::Update();
  // memcmp compares bits, so any bitwise change of the matrix rebuilds the collider, including a
  // sign flip of a zero element.
  if (m_Collide && std::memcmp(&Transform, &m_PrevTransform, sizeof Transform) != 0) {
    m_PrevTransform = Transform;
    RefreshCollider();
  }
}

void TVzSGGeom::SetRender(bool Value) {
  if (Value == m_Render) return;
  m_Render = Value;
  // Turning rendering off frees both buffers. Turning it on sets the flag even when there is no
  // device or no data, and then no buffers are made.
  if (!Value) {
    VB.reset();
    IB.reset();
    return;
  }
  gpu::Device* device = m_SceneGraph->Device();
  if (device == nullptr || Vertices.empty() || Faces.empty()) return;
  // Every time buffers are made they get a new revision, even when only one of the two is created.
  BufferRevision = m_SceneGraph->NewBufferRevision();
  void* data = nullptr;
  const auto vertexBytes = static_cast<std::uint32_t>(Vertices.size() * sizeof(TVzSGVertexGeom));
  if (gpu::Succeeded(gpu::VertexBuffer::Create(*device, vertexBytes, gpu::buffer_usage::WriteOnly,
                                               0, gpu::Pool::Managed, VB)) &&
      gpu::Succeeded(VB->Lock(0, 0, &data, 0))) {
    std::memcpy(data, Vertices.data(), vertexBytes);
    VB->Unlock();
  }
  const auto indexBytes = static_cast<std::uint32_t>(Faces.size() * sizeof(std::uint16_t));
  if (gpu::Succeeded(gpu::IndexBuffer::Create(*device, indexBytes, gpu::buffer_usage::WriteOnly,
                                              gpu::Format::Index16, gpu::Pool::Managed, IB)) &&
      gpu::Succeeded(IB->Lock(0, 0, &data, 0))) {
    std::memcpy(data, Faces.data(), indexBytes);
    IB->Unlock();
  }
}

void TVzSGGeom::SetCollide(bool Value) {
  if (Value == m_Collide) return;
  m_Collide = Value;
  // Leaving collision clears the collider, and with m_Collide false RefreshRayFaces clears the ray
  // groups too.
  if (!Value) {
    Collider = {};
    RefreshRayFaces();
    return;
  }
  Collider.Vertices.resize(Vertices.size());
  // A trailing index count that is not a multiple of three is dropped by the division.
  Collider.Faces.assign(Faces.size() / 3, {});
  for (std::size_t f = 0; f < Collider.Faces.size(); ++f) {
    TVzSGColliderFace& face = Collider.Faces[f];
    std::copy_n(Faces.begin() + f * 3, 3, face.Indices);
    // Edge e runs from corner e to corner e+1, so edges 0, 1 and 2 are ab, bc and ca, the order
    // RefreshCollider's EdgeNormal calls assume.
    for (int e = 0; e < 3; ++e) {
      face.Edges[e].Indices[0] = face.Indices[e];
      face.Edges[e].Indices[1] = face.Indices[(e + 1) % 3];
    }
  }
  RefreshCollider();
}

void TVzSGGeom::RefreshCollider() {
  for (std::size_t v = 0; v < Collider.Vertices.size(); ++v)
    Collider.Vertices[v] = VzSGTransformCoord(Vertices[v].Position, Transform);
  for (TVzSGColliderFace& face : Collider.Faces) {
    const TVzVec3& a = Collider.Vertices[face.Indices[0]];
    const TVzVec3& b = Collider.Vertices[face.Indices[1]];
    const TVzVec3& c = Collider.Vertices[face.Indices[2]];
    Bounds(face.AABox, a, b, c);
    // The normal follows the winding a, b, c, and d = -n·a puts every point p of the plane at n·p
    // + d = 0. A degenerate face gets a zero normal.
    const TVzVec3 normal = VzSGNormalize(VzSGCross(VzSGSub(b, a), VzSGSub(c, a)));
    face.Plane = {normal, -VzSGDot(normal, a)};
    face.Edges[0].Normal = EdgeNormal(a, b, c);
    face.Edges[1].Normal = EdgeNormal(b, c, a);
    face.Edges[2].Normal = EdgeNormal(c, a, b);
  }
  // The ray groups copy world corners, so they must follow every collider rebuild.
  RefreshRayFaces();
}

void TVzSGGeom::SetOcTree(bool Value) {
  // Switching off keeps the built tree, and switching on again while already on does not rebuild
  // it.
  if (!Value) {
    m_OcTree = false;
    return;
  }
  if (m_OcTree || Vertices.empty() || Faces.empty()) return;
  BuildFaceOcTree();
  // The flag is set even when BuildFaceOcTree made no cells, for example on too many faces.
  m_OcTree = true;
}

// ---------------------------------------------------------------------------------------------
// TVzSGChar

TVzSGChar::TVzSGChar(TVzSceneGraph* SceneGraph) : TVzSGFrame(SceneGraph) {
  m_SceneGraph->Chars.push_back(this);
  m_Render = true;
  QueryListID = 1;
}

TVzSGChar::~TVzSGChar() {
  m_MeshInst.reset();
  Unlist(m_SceneGraph->Chars, this);
}

void TVzSGChar::Update() {
  // Grounded damping keeps 90% of the speed per update, so 1.0 becomes 0.9 and then 0.81.
  if (Grounded) Vel = {Vel.x * 0.9f, Vel.y * 0.9f, Vel.z * 0.9f};
  // Velocity moves the translation row before the frame update, so the box is taken at the new
  // position.
  Transform.e30 += Vel.x;
  Transform.e31 += Vel.y;
  Transform.e32 += Vel.z;
  TVzSGFrame::Update();
}

void TVzSGChar::ComputeAABox(TVzAABox& Out) const {
  if (m_MeshInst == nullptr) {
    // Min above max makes an empty box for a character without a mesh.
    Out = {{0, 0, 0}, {-1, -1, -1}};
    return;
  }
  Out = MovedBox(m_MeshInst->BBox());
}

void TVzSGChar::SetMesh(TVzMesh* Value) {
  if (Value == m_Mesh) return;
  m_MeshInst.reset();
  m_Mesh = Value;
  if (Value == nullptr) return;
  m_MeshInst = Value->InstanceCreate();
  // Instance materials are matched to mesh materials by index.
  for (std::size_t m = 0; m < Value->Materials.size(); ++m) {
    const TVzMeshMaterial& material = Value->Materials[m];
    TVzMeshInstMaterial& slot = m_MeshInst->Materials[m];
    slot.MapDiffuse = m_SceneGraph->FindTextureDiffuse(material.DiffuseMap);
    slot.MapSpecular = m_SceneGraph->FindTextureSpecular(material.SpecularMap);
    slot.MapNormals = m_SceneGraph->FindTextureNormals(material.NormalMap);
  }
}

// ---------------------------------------------------------------------------------------------
// Lights

TVzSGLight::TVzSGLight(TVzSceneGraph* SceneGraph) : TVzSGFrame(SceneGraph) {
  m_SceneGraph->Lights.push_back(this);
  QueryListID = 2;
}

TVzSGLight::~TVzSGLight() { Unlist(m_SceneGraph->Lights, this); }

TVzSGLightPoint::TVzSGLightPoint(TVzSceneGraph* SceneGraph) : TVzSGLight(SceneGraph) {
  LightType = ltPoint;
}

void TVzSGLightPoint::ComputeAABox(TVzAABox& Out) const {
  const TVzVec3 p = {Transform.e30, Transform.e31, Transform.e32};
  // A cube of half side AttEnd around the light's position.
  Out = {{p.x - AttEnd, p.y - AttEnd, p.z - AttEnd}, {p.x + AttEnd, p.y + AttEnd, p.z + AttEnd}};
}

TVzSGLightSpot::TVzSGLightSpot(TVzSceneGraph* SceneGraph) : TVzSGLight(SceneGraph) {
  LightType = ltSpot;
}

void TVzSGLightSpot::ComputeAABox(TVzAABox& Out) const {
  // b is the cone's radius at distance AttEnd. For example, an outer angle of π/2 and AttEnd of 10
  // give tan(π/4)·10 = 10.
  const float b = std::tan(SpotOutter * 0.5f) * AttEnd;
  Out = MovedBox({{0, -AttEnd * 0.5f, 0}, {b, 0, 0}, {0, AttEnd * 0.5f, 0}, {0, 0, b}});
}

TVzSGLightDir::TVzSGLightDir(TVzSceneGraph* SceneGraph) : TVzSGLight(SceneGraph) {
  LightType = ltDir;
}

void TVzSGLightDir::ComputeAABox(TVzAABox& Out) const {
  Out = MovedBox({{0, -AttEnd * 0.5f, 0},
                  {WidthOutter * 0.5f, 0, 0},
                  {0, AttEnd * 0.5f, 0},
                  {0, 0, HeightOutter * 0.5f}});
}
