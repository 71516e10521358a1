// The nodes of a scene: named nodes in a hierarchy; frames, which the octree files by their world
// box; static geometry with its buffers, collider and face octree; animated characters; lights.
// Every node registers itself with its scene when made and unregisters when destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math/VzBounds.h"
#include "engine/mesh/VzMesh.h"
#include "engine/mesh/VzMeshInst.h"
#include "platform/gpu/Buffer.h"
#include "scene/VzSGTypes.h"

class TVzSGNode {
 public:
  explicit TVzSGNode(TVzSceneGraph* SceneGraph);
  virtual ~TVzSGNode();
  TVzSGNode(const TVzSGNode&) = delete;
  TVzSGNode& operator=(const TVzSGNode&) = delete;

  virtual void Update() {}

  void* UserData() const { return m_UserData; }
  void SetUserData(void* Value) { m_UserData = Value; }
  TVzSceneGraph* SceneGraph() const { return m_SceneGraph; }

  std::string Name;
  TVzSGNode* Parent = nullptr;
  std::vector<TVzSGNode*> Children;
  TVzMat Transform{};  // after loading: the world transform

 protected:
  void* m_UserData = nullptr;
  TVzSceneGraph* m_SceneGraph;
};

class TVzSGFrame : public TVzSGNode {
 public:
  explicit TVzSGFrame(TVzSceneGraph* SceneGraph);
  ~TVzSGFrame() override;

  // Recomputes the world box and refiles the frame when its grid range changed.
  void Update() override;
  bool Render() const { return m_Render; }
  virtual void SetRender(bool Value) { m_Render = Value; }
  virtual void ComputeAABox(TVzAABox& Out) const = 0;

  // The grid range the frame was last filed under.
  void GridRange(std::int32_t (&Min)[3], std::int32_t (&Max)[3]) const;

  std::int32_t QueryListID = -1;  // 0 geometry, 1 characters, 2 lights
  TVzSGOcTreeItem OcTreeItem;
  TVzAABox AABox{};

 protected:
  // The world box of an object-space box moved by Transform.
  TVzAABox MovedBox(const TVzBox& Box) const;

  std::int32_t m_MinGridX = 0, m_MinGridY = 0, m_MinGridZ = 0;
  std::int32_t m_MaxGridX = -1, m_MaxGridY = -1, m_MaxGridZ = -1;
  bool m_Render = false;
};

class TVzSGGeom : public TVzSGFrame {
 public:
  explicit TVzSGGeom(TVzSceneGraph* SceneGraph);
  ~TVzSGGeom() override;

  // The frame update, then the collider follows a changed transform.
  void Update() override;
  // Makes or drops the managed vertex and index buffers.
  void SetRender(bool Value) override;
  void ComputeAABox(TVzAABox& Out) const override;

  bool Collide() const { return m_Collide; }
  void SetCollide(bool Value);
  bool OcTree() const { return m_OcTree; }
  // On: builds the face octree (no vertices or faces: stays off). Off: only clears the flag.
  void SetOcTree(bool Value);
  // Collider vertices moved by Transform, then each face's box, plane and edge normals.
  void RefreshCollider();

  // Nearest hit of a world-space ray; null outputs are not written.
  bool IntersectRay(const TVzRay& Ray, std::uint16_t* FaceID, float* U, float* V, float* Dist);
  bool IntersectRay(const TVzRay& Ray) {
    return IntersectRay(Ray, nullptr, nullptr, nullptr, nullptr);
  }

  std::unique_ptr<TVzSGGeomOcTreeNode> OcTreeNode;  // root of the face octree
  std::int32_t VCount = 0, FCount = 0, GCount = 0;
  std::vector<TVzSGVertexGeom> Vertices;  // object space
  std::vector<std::uint16_t> Faces;       // three per face
  std::vector<TVzSGMaterialGroup> Groups;
  std::unique_ptr<gpu::VertexBuffer> VB;  // only while Render is on
  std::unique_ptr<gpu::IndexBuffer> IB;
  // New (scene-unique) whenever SetRender makes VB and IB: what was drawn from older buffers is
  // out of date, even if the new ones land at the same addresses.
  std::uint64_t BufferRevision = 0;
  TVzSGCollider Collider;
  TVzBox OOBox{};

 private:
  void BuildFaceOcTree();
  void RefreshRayFaces();

  TVzMat m_PrevTransform{};
  bool m_Collide = false;
  bool m_OcTree = false;
  std::vector<std::uint64_t> m_FaceFetchID;
  std::uint64_t m_CurFaceFetchID = 0;
  TVzSGRayWalk m_RayWalk;
};

class TVzSGChar : public TVzSGFrame {
 public:
  explicit TVzSGChar(TVzSceneGraph* SceneGraph);
  ~TVzSGChar() override;

  // Grounded characters lose a tenth of their velocity; then the velocity moves the character,
  // then the frame update.
  void Update() override;
  void ComputeAABox(TVzAABox& Out) const override;

  TVzMesh* Mesh() const { return m_Mesh; }
  // A new instance of the mesh, its materials' textures found through the scene.
  void SetMesh(TVzMesh* Value);
  TVzMeshInst* MeshInst() const { return m_MeshInst.get(); }
  bool Collide() const { return m_Collide; }
  void SetCollide(bool Value) { m_Collide = Value; }

  float Radius = 1.0f;
  TVzVec3 Step = {0, -2, 0};  // sphere centre to origin: "down", and the step height
  TVzVec3 Vel{};
  bool Grounded = false;
  float StepHardness = 0.9f;

 private:
  TVzMesh* m_Mesh = nullptr;
  std::unique_ptr<TVzMeshInst> m_MeshInst;
  bool m_Collide = true;
};

class TVzSGLight : public TVzSGFrame {
 public:
  explicit TVzSGLight(TVzSceneGraph* SceneGraph);
  ~TVzSGLight() override;

  TVzSGLightType LightType = ltNone;
  TVzColor Color;
  float AttStart = 0, AttEnd = 0;
};

class TVzSGLightPoint : public TVzSGLight {
 public:
  explicit TVzSGLightPoint(TVzSceneGraph* SceneGraph);
  void ComputeAABox(TVzAABox& Out) const override;
};

// Shines along its local -y axis; cone angles are full angles in radians.
class TVzSGLightSpot : public TVzSGLight {
 public:
  explicit TVzSGLightSpot(TVzSceneGraph* SceneGraph);
  void ComputeAABox(TVzAABox& Out) const override;

  float SpotInner = 0, SpotOutter = 0;
};

class TVzSGLightDir : public TVzSGLight {
 public:
  explicit TVzSGLightDir(TVzSceneGraph* SceneGraph);
  void ComputeAABox(TVzAABox& Out) const override;

  float WidthInner = 0, WidthOutter = 0, HeightInner = 0, HeightOutter = 0, Aspect = 0;
};

// Class references of the objects the loader makes: the game puts its own light classes here.
template <class TBase>
using CVzSGClass = TBase* (*)(TVzSceneGraph*);
using CVzSGGeomClass = CVzSGClass<TVzSGGeom>;
using CVzSGCharClass = CVzSGClass<TVzSGChar>;
using CVzSGLightPointClass = CVzSGClass<TVzSGLightPoint>;
using CVzSGLightSpotClass = CVzSGClass<TVzSGLightSpot>;
using CVzSGLightDirClass = CVzSGClass<TVzSGLightDir>;

template <class TBase, class T>
TBase* VzSGCreate(TVzSceneGraph* SceneGraph) {
  return new T(SceneGraph);
}
template <class T, class TBase = T>
constexpr CVzSGClass<TBase> VzSGClass() {
  return &VzSGCreate<TBase, T>;
}
