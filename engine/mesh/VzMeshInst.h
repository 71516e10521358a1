// A posed, drawable copy of a mesh: per node the bind-pose, current and model-space transforms,
// per skinned geometry the bone palette, per geometry a visibility flag, per material the textures
// to draw with. Posing allocates nothing once the mesh is set. The instance has no world matrix of
// its own: drawing and picking use the world matrix of the transform state, set by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/VzBounds.h"
#include "engine/mesh/VzMesh.h"

class TVzTexture2DBase;

struct TVzMeshNodeTransform {
  TVzMat TransformDef{};  // bind-pose local transform
  TVzMat TransformCur{};  // current local transform, relative to the parent
  TVzMat TransformRen{};  // in the mesh's model space, for drawing
};

struct TVzMeshGeomProperty {
  bool Visible = false;
};

struct TVzMeshInstMaterial {
  std::string Name;
  bool TwoSided = false;
  // Not owned; null until the owner assigns them.
  TVzTexture2DBase* MapDiffuse = nullptr;
  TVzTexture2DBase* MapSpecular = nullptr;
  TVzTexture2DBase* MapNormals = nullptr;
};

class TVzMeshInst {
 public:
  TVzMeshInst() = default;
  TVzMeshInst(const TVzMeshInst&) = delete;
  TVzMeshInst& operator=(const TVzMeshInst&) = delete;

  TVzMesh* Mesh() const { return m_Mesh; }
  // Sizes every per-node, per-bone and per-material array, takes the bind pose and computes the
  // transforms. Setting the current mesh again changes nothing.
  void SetMesh(TVzMesh* Value);
  TVzEffect* Effect() const { return m_Effect; }

  bool AutoFrustumCull() const { return m_AutoFrustumCull; }
  void SetAutoFrustumCull(bool Value) { m_AutoFrustumCull = Value; }
  bool AutoComputeTransforms() const { return m_AutoComputeTransforms; }
  void SetAutoComputeTransforms(bool Value) { m_AutoComputeTransforms = Value; }

  // Frame positions loop over the animation's frames; a negative one counts back from the end.
  // An animation the mesh lacks, or one without frames, changes nothing. Only the current local
  // transforms of the animated nodes are written.
  void FrameSet(std::string_view AnimName, float Frame);
  void FrameSet(std::string_view AnimName, float Frame, const TVzMeshBoneGroup& BoneGroup);
  void FrameSetFast(std::string_view AnimName, std::int32_t Frame);
  // Weighted average of several animations per node. Rotations are brought to the hemisphere of
  // the node's first contribution and the average is normalised, so near-equal rotations stored
  // with opposite signs do not cancel.
  void FrameBlend(TVzMeshAnimBlend& AnimBlend);

  void ComputeTransforms();
  // The whole hierarchy is computed, but only the group's nodes take the result.
  void ComputeTransforms(const TVzMeshBoneGroup& BoneGroup);
  void ComputeSkinTransforms();

  // Model-space bounds of every built geometry (visible or not); all zero without any.
  TVzBox BBox() const;
  // The palette of a skinned geometry (its first matrix), null for a static one.
  const TVzMat* SkinTransforms(std::int32_t GeomID) const;

  // Draws the visible geometries with the mesh effect in the current transforms and lights.
  void Render();
  // Nearest hit of a world-space ray with the triangles; null outputs are not written. Visibility
  // is not consulted.
  bool Pick(const TVzRay& Ray, float* OutD, std::int32_t* OutGeomID, std::uint16_t* OutFaceID,
            float* OutU, float* OutV);
  bool PickGeom(std::int32_t GeomID, const TVzRay& Ray, float* OutD, std::uint16_t* OutFaceID,
                float* OutU, float* OutV);

  std::vector<TVzMeshNodeTransform> NodeTransforms;
  std::vector<TVzMeshGeomProperty> GeomProperties;
  std::vector<TVzMeshInstMaterial> Materials;

 private:
  // Two neighbouring keys and the fraction between them.
  struct TKeyPair {
    std::int32_t K0 = 0, K1 = 0;
    float T = 0;
  };
  static bool KeyPairAt(float Frame, std::int32_t FrameCount, TKeyPair& Out);

  const TVzMeshAnim* Anim(std::string_view AnimName) const;
  void PoseInterpolated(const TVzMeshAnimNode& Node, const TKeyPair& Keys);
  void AddToBlend(const TVzMeshAnimNode& Node, const TKeyPair& Keys, float Weight,
                  TVzMeshAnimBlend& AnimBlend);
  // Depth-first from the roots in child order, parents before their children: m_Order.
  void OrderNodes();
  template <class TVisit>
  void Traverse(TVisit&& Visit);
  bool GeomBounds(std::int32_t GeomID, TVzAABox& Out) const;
  void TransformVertices(const TVzMeshGeom& Geom, const TVzMat& World);
  void DrawGeom(const TVzMeshGeom& Geom, const TVzMat& WV, const TVzMat& P);

  TVzMesh* m_Mesh = nullptr;
  TVzEffect* m_Effect = nullptr;
  std::vector<std::int32_t> m_RootNodes;
  std::vector<std::vector<TVzMat>> m_SkinTransforms;
  bool m_AutoFrustumCull = true;
  bool m_AutoComputeTransforms = true;
  std::vector<TVzMat> m_TempMat;
  std::vector<TVzVec3> m_TempVec;
  std::vector<std::int32_t> m_Order;  // the nodes the transforms visit, in order
  // Scratch sized by SetMesh: each node's first blended rotation, and the bone matrices of the
  // geometry being picked.
  std::vector<TVzQuat> m_BlendReference;
  std::vector<TVzMat> m_PickBones;
};
