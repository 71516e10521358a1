// One loaded level: named nodes in a hierarchy, the frames among them filed in an octree that a
// regular grid indexes, visibility queries over it, the materials and textures of the level, a
// manager of character meshes, and the character and ray collision against the geometry.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/VzCore.h"
#include "engine/graphics/VzBuffers.h"
#include "engine/graphics/VzTextures.h"
#include "engine/mesh/VzMesh.h"
#include "engine/render/VzPrimitives3D.h"
#include "platform/gpu/VertexFormat.h"
#include "scene/VzSGNodes.h"
#include "scene/VzSGTypes.h"

class TVzMeshLoaderVzM;
class TVzPlugGraphics;
class TVzStream;

struct TVzSGDataFormats {
  std::vector<gpu::VertexElement> FVFGeom;  // the elements of TVzSGVertexGeom and the end
  std::unique_ptr<gpu::VertexDeclaration> DeclGeom;
  CVzSGGeomClass DefClassOfGeom = VzSGClass<TVzSGGeom>();
  CVzSGCharClass DefClassOfChar = VzSGClass<TVzSGChar>();
  CVzSGLightPointClass DefClassOfLightPoint = VzSGClass<TVzSGLightPoint>();
  CVzSGLightSpotClass DefClassOfLightSpot = VzSGClass<TVzSGLightSpot>();
  CVzSGLightDirClass DefClassOfLightDir = VzSGClass<TVzSGLightDir>();
};

// Grid cell ranges, per axis; an empty range on any axis covers nothing.
struct TVzSGGridRange {
  std::int32_t Min[3] = {0, 0, 0};
  std::int32_t Max[3] = {-1, -1, -1};
  bool operator==(const TVzSGGridRange&) const = default;
};

class TVzSceneGraph : public TVzClass {
 public:
  // Needs an initialised core with a graphics device.
  explicit TVzSceneGraph(TVzCore* VzCore);
  ~TVzSceneGraph() override;
  TVzSceneGraph(const TVzSceneGraph&) = delete;
  TVzSceneGraph& operator=(const TVzSceneGraph&) = delete;

  // ---- Model (nodes, materials, textures) ----
  void SearchPathAdd(std::string Dir);
  void SearchPathsClear() { SearchPaths.clear(); }
  TVzTexture2D* FindTexture(std::string_view Name, std::int32_t MipLevels, gpu::Format Format);
  // Never null: the default texture, with a "(W) Missing texture: " line when a named one is
  // not found.
  TVzTexture2D* FindTextureDiffuse(std::string_view Name);
  TVzTexture2D* FindTextureSpecular(std::string_view Name);
  TVzTexture2D* FindTextureNormals(std::string_view Name);
  TVzTexture2D* FindTextureLightMap(std::string_view Name);
  TVzSGNode* FindNode(std::string_view Name) const;
  PVzSGMaterial MaterialAdd();
  void MaterialsClear();
  // Frees every node.
  void Clear();
  const TVzAABox& AABox() const { return RootNode.AABox; }

  // ---- Octree and queries ----
  PVzSGQuery QueryCreate();
  void QueryDestroy(PVzSGQuery Query);
  void QueryFetch(const TVzFrustum& Frustum, PVzSGQuery Query);
  // After loading: builds the octree anew when the frames do not fit the current one (and files
  // every frame); true when it did.
  bool OcTreeRebuildCheck();
  void OcTreeBuild(const TVzAABox& Box, float MinSize);
  TVzSGGridRange GridRange(const TVzAABox& Box) const;
  void OcTreeInsert(TVzSGOcTreeItem& Item);
  void OcTreeRemove(TVzSGOcTreeItem& Item);
  // Leaves with at least one item over the box, into m_OcTreeNodeFetch.
  void OcTreeGather(const TVzAABox& Box);

  // ---- Collision ----
  bool CollideChar(TVzSGChar& Char, PVzSGQuery Query);
  bool CollideSphere(TVzSphere& Sphere, PVzSGQuery Query);
  // Outputs are written only on a hit; null ones are not written.
  bool CollideRay(const TVzRay& Ray, std::int32_t* GeomID, std::uint16_t* FaceID, float* U,
                  float* V, float* D);
  bool CollideRay(const TVzRay& Ray, PVzSGQuery Query, float Distance, std::int32_t* GeomID,
                  std::uint16_t* FaceID, float* U, float* V, float* D);

  // ---- Loading ----
  void LoadVzM(TVzMeshLoaderVzM& Loader);
  void LoadVzM(const std::string& f);
  void LoadVzM(TVzStream& s);
  void LoadVzM(const void* Buffer, std::int32_t Size);

  // ---- Per frame ----
  void Update(PVzSGQuery Query);
  void Render(PVzSGQuery Query);

  // ---- State (shared by the scene's parts) ----
  std::vector<TVzSGOcTreeNode*> m_OcTreeGrid;  // [nx][ny][nz], x outermost
  std::int32_t m_GridCount[3] = {0, 0, 0};
  std::vector<TVzSGOcTreeNode*> m_OcTreeNodeFetch;
  std::vector<TVzSGGeom*> m_GeomCollideList;
  std::unique_ptr<TVzPrimitives3D> m_Prim3D;
  std::uint32_t m_CurCollideID = 0;
  TVzPlugGraphics* m_PlugGraphics = nullptr;
  TVzSGOcTreeNode RootNode;
  bool OcTreeBuilt = false;
  std::unique_ptr<TVzVB> VB;  // the unit cube of occlusion boxes
  std::unique_ptr<TVzIB> IB;
  std::mutex CS;  // the face stamps of ray walks
  TVzSGDataFormats DataFormats;
  TVzCore* Core;
  std::vector<PVzSGQuery> Queries;  // a query's ID is its index
  std::vector<PVzSGMaterial> Materials;
  std::vector<std::string> SearchPaths;
  std::unique_ptr<TVzTextureMgr> MgrTextures;
  std::unique_ptr<TVzMeshMgr> MgrCharMeshes;
  std::vector<TVzSGNode*> Nodes;
  std::vector<TVzSGFrame*> Frames;
  std::vector<TVzSGGeom*> Geoms;
  std::vector<TVzSGChar*> Chars;
  std::vector<TVzSGLight*> Lights;
  std::int32_t Depth = 0;

  // Every cell of the octree, parents before children.
  template <class TVisit>
  void ForEachOcTreeCell(TVisit&& Visit) {
    VisitCell(RootNode, Visit);
  }

  // New link records of a frame or cell, as every query's links start.
  std::unique_ptr<TVzSGQueryItemLink> NewItemLink(PVzSGQuery Query);
  std::unique_ptr<TVzSGQueryNodeLink> NewNodeLink(PVzSGQuery Query);
  gpu::Device* Device() const;
  // Milliseconds of the system tick count.
  static std::uint32_t TickCount();
  // Numbers unique within the scene, one for each time a geometry makes its buffers.
  std::uint64_t NewBufferRevision() { return ++m_BufferRevisions; }

 private:
  template <class TVisit>
  static void VisitCell(TVzSGOcTreeNode& Cell, TVisit& Visit) {
    Visit(Cell);
    for (const auto& child : Cell.SubNodes) VisitCell(*child, Visit);
  }
  void CreateDataFormats();
  void CreateUnitCube();
  void CreateDefaultTextures();
  void OcTreeDestroy();
  struct TVzSGGridSpan {
    std::int32_t Origin[3];
    std::int32_t Span[3];
  };
  void OcTreeSubdivide(TVzSGOcTreeNode& Cell, float CellSize, const TVzSGGridSpan& At);
  void EnterLeaf(TVzSGOcTreeNode& Leaf, const TVzSGGridSpan& At);
  void OnDeviceLost();
  void OnDeviceReset();
  TVzTexture2D* FindTextureOrDefault(std::string_view Name, const char* Default,
                                     std::int32_t MipLevels, gpu::Format Format);

  std::uint64_t m_BufferRevisions = 0;
};
