// The records of a scene: the vertex of level geometry, materials and their ranges, world-space
// colliders, the octree's cells and items, visibility queries with their per-cell and per-frame
// links, and a geometry's face octree.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/VzColor.h"
#include "engine/data/VzLists.h"
#include "engine/math/VzBounds.h"
#include "platform/gpu/Query.h"

class TVzSceneGraph;
class TVzSGFrame;
class TVzSurfaceRT;
class TVzTexture2D;

// ---- Geometry data ---------------------------------------------------------------------------

// 68 bytes: the vertex of scene geometry.
struct TVzSGVertexGeom {
  TVzVec3 Position, Tangent, Binormal, Normal;
  TVzVec2 TexCoords[2];
  TVzColor Color;
};
static_assert(sizeof(TVzSGVertexGeom) == 68);

struct TVzSGMaterialChannel {
  std::string Name;
  bool TwoSided = false;
  // Textures of the scene's texture manager; never null after loading.
  TVzTexture2D* TexDiffuse = nullptr;
  TVzTexture2D* TexNormals = nullptr;
  TVzTexture2D* TexSpecular = nullptr;
  TVzTexture2D* TexLightMap = nullptr;
};

struct TVzSGMaterial {
  std::int32_t ChannelCount = 0;
  std::vector<TVzSGMaterialChannel> Channels;
};
using PVzSGMaterial = TVzSGMaterial*;

// One material range of a geometry, in the order of its attribute table.
struct TVzSGMaterialGroup {
  PVzSGMaterial Material = nullptr;
  std::int32_t VStart = 0, VCount = 0, FStart = 0, FCount = 0;
};

struct TVzSGColliderEdge {
  std::uint16_t Indices[2] = {0, 0};
  TVzVec3 Normal{};  // in the face's plane, perpendicular to the edge, away from the third vertex
};

struct TVzSGColliderFace {
  std::uint16_t Indices[3] = {0, 0, 0};
  TVzSGColliderEdge Edges[3];  // (a, b), (b, c), (c, a)
  TVzAABox AABox{};
  TVzPlane Plane{};             // through a, normal normalise((b - a) x (c - a))
  std::uint32_t CillideID = 0;  // the collision call that dealt with the face last
};

// A geometry in world space, for collision.
struct TVzSGCollider {
  std::vector<TVzVec3> Vertices;
  std::vector<TVzSGColliderFace> Faces;
};

enum TVzSGLightType : std::uint8_t { ltNone, ltPoint, ltSpot, ltDir };

// ---- Octree and queries ----------------------------------------------------------------------

struct TVzSGQuery;
using PVzSGQuery = TVzSGQuery*;

enum TVzSGOcclusionCull : std::uint8_t { ocOcTree = 1, ocObjects = 2 };
using TVzSGOcclusionCullSet = std::uint8_t;  // a set of TVzSGOcclusionCull bits

// What one query remembers of one frame.
struct TVzSGQueryItemLink {
  PVzSGQuery Query = nullptr;
  std::uint32_t FetchID = 0;  // the last fetch or collision call that visited the frame
  std::unique_ptr<gpu::Query> OcclusionQuery;
  std::uint32_t OcclusionQueryID = 0;  // FetchID at which the last query was issued
  bool OcclusionQueryEnabled = false;  // issued and not yet read
  bool OcclusionVisible = true;
  std::uint32_t OcclusionCheckTime = 0;  // milliseconds of the system tick count
};

// What one query remembers of one octree cell.
struct TVzSGQueryNodeLink : TVzSGQueryItemLink {
  TVzFrustumCheck FrustumTest = fcOutside;
};

struct TVzSGOcTreeNode;

// Embedded in every frame: the frame, its per-query links and the leaves it is filed in.
struct TVzSGOcTreeItem {
  TVzSGFrame* Frame = nullptr;
  std::vector<std::unique_ptr<TVzSGQueryItemLink>> QueryLinks;  // index = query ID
  std::vector<TVzSGOcTreeNode*> OcTreeNodes;
};

struct TVzSGOcTreeNode {
  TVzAABox AABox{};
  TVzSGOcTreeNode* Parent = nullptr;
  // [MaxX + 1][MaxY + 1][MaxZ + 1], x outermost; owned.
  std::vector<std::unique_ptr<TVzSGOcTreeNode>> SubNodes;
  bool DivX = false, DivY = false, DivZ = false, DivN = true;
  std::int32_t MinX = 0, MaxX = 0, MinY = 0, MaxY = 0, MinZ = 0, MaxZ = 0;
  std::int32_t TotalItemCount = 0;
  std::vector<TVzSGOcTreeItem*> Items;                          // leaves only
  std::vector<std::unique_ptr<TVzSGQueryNodeLink>> QueryLinks;  // index = query ID

  TVzSGOcTreeNode* SubNode(std::int32_t X, std::int32_t Y, std::int32_t Z) const {
    return SubNodes[static_cast<std::size_t>((X * (MaxY + 1) + Y) * (MaxZ + 1) + Z)].get();
  }
};

struct TVzSGQueryStatistics {
  std::int32_t ObjectsCulled = 0;
  std::int32_t ObjectsRendered = 0;
};

struct TVzSGQuery {
  TVzSGOcclusionCullSet m_OcclusionCull = 0;
  std::uint32_t m_OcclusionCheckTimeBias = 1000;
  bool m_DistanceSortEnable = false;
  std::int32_t ID = 0;
  std::uint32_t FetchID = 0;
  TVzSceneGraph* SceneGraph = nullptr;
  TVzQuickSortList QueryLists[3];  // 0 geometry, 1 characters, 2 lights
  std::vector<TVzSGOcTreeNode*> QueryNodes;
  std::vector<TVzSGFrame*> QueryGeoms;
  TVzSurfaceRT* OcclusionRT = nullptr;  // owned
  TVzSGQueryStatistics Stats;

  std::int32_t FetchedGeomCount() const { return QueryLists[0].Count(); }
  std::int32_t FetchedCharCount() const { return QueryLists[1].Count(); }
  std::int32_t FetchedLightCount() const { return QueryLists[2].Count(); }
  TVzSGFrame* FetchedGeom(std::int32_t Index) const { return Fetched(0, Index); }
  TVzSGFrame* FetchedChar(std::int32_t Index) const { return Fetched(1, Index); }
  TVzSGFrame* FetchedLight(std::int32_t Index) const { return Fetched(2, Index); }

  // The occlusion pass, after the scene was drawn with the same frustum.
  void Occlude(const TVzFrustum& Frustum);

 private:
  TVzSGFrame* Fetched(int List, std::int32_t Index) const {
    return static_cast<TVzSGFrame*>(QueryLists[List].Items(Index));
  }
};

// ---- Face octree -----------------------------------------------------------------------------

struct TVzSGGeomOcTreeNode {
  TVzSGGeomOcTreeNode* Parent = nullptr;
  TVzAABox AABox{};  // object space
  std::int32_t CountX = 1, CountY = 1, CountZ = 1;
  bool NoDiv = true;
  std::vector<std::unique_ptr<TVzSGGeomOcTreeNode>> SubNodes;  // [CountX][CountY][CountZ]
  std::vector<std::uint16_t> Faces;                            // leaves only
  std::int32_t Depth = 0;
  std::int32_t TotalFaces = 0;
};

// The faces of a colliding geometry arranged for ray walks: a tree of four-wide nodes over groups
// of four faces, built from the faces' object-space boxes. A node's four child boxes are quantised
// to 16 bits over the box of all faces and rounded outwards, so that a node is one cache line and a
// ray never misses a box whose faces it meets; a group keeps its faces' world-space corners four
// by four, as the ray's triangle test and the faces' box check take them.
constexpr std::int32_t kVzSGRayNoChild = std::numeric_limits<std::int32_t>::min();

struct alignas(64) TVzSGRayNode {
  // Child i's box: x at [i], y at [4 + i], z at [8 + i]; a value q stands for Base + q * Scale.
  std::uint16_t Lo[12]{}, Hi[12]{};
  std::int32_t Child[4] = {kVzSGRayNoChild, kVzSGRayNoChild, kVzSGRayNoChild, kVzSGRayNoChild};
};
static_assert(sizeof(TVzSGRayNode) == 64);

// Four faces' corners a, b, c. A group of fewer faces repeats its last; testing a face twice finds
// the same hit.
struct alignas(16) TVzSGRayFaces {
  float Ax[4], Ay[4], Az[4], Bx[4], By[4], Bz[4], Cx[4], Cy[4], Cz[4];
};

struct TVzSGRayWalk {
  std::vector<TVzSGRayNode> Nodes;        // Nodes[0] is the root; a child is a node or ~(a group)
  std::vector<std::uint16_t> GroupFaces;  // four per group, fixed by the geometry's faces
  std::vector<TVzSGRayFaces> Groups;      // filled from the collider; empty without one
  float Base[3]{}, Scale[3]{};            // object space, of the quantised boxes
  TVzMat Inverse{};  // of the transform the collider was built for: world rays into node space
  bool Affine = false;
};
