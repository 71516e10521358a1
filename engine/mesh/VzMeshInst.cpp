/*
 * Poses, bounds, draws and ray-picks an instance of a shared mesh. Posing writes each node's
 * current local transform, from one animation's keys, a single key or a weighted blend of several.
 * ComputeTransforms then walks the node order built by SetMesh, parents first, to form model-space
 * transforms, and from them each skinned geometry's bone palette. Render, the bounds and picking
 * all read those model-space transforms and palettes, so they reflect the pose as of the last
 * ComputeTransforms, which posing runs itself unless automatic computing is turned off.
 */
#include "engine/mesh/VzMeshInst.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzLights.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzTextures.h"
#include "engine/graphics/VzTransforms.h"
#include "platform/gpu/RenderState.h"

namespace {

// Blended nodes whose summed weight is at or below this keep their current transform instead of
// being divided by a near-zero total.
constexpr float kBlendWeightThreshold = 0.00001f;

// Scaling x rotation x translation, written out: the scale multiplies the rotation's rows.
void PoseMatrix(TVzMat& Out, const TVzVec3& Scale, const TVzQuat& Rotation,
                const TVzVec3& Translation) {
  // Matrices here follow the row-vector convention, with the translation in the fourth row, so
  // writing the three rows scaled and then row 3 gives scale, then rotate, then translate.
  VzMatRotationQuat(Out, Rotation);
  const float scale[3] = {Scale.x, Scale.y, Scale.z};
  float* e = &Out.e00;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) e[row * 4 + column] *= scale[row];
  Out.e30 = Translation.x;
  Out.e31 = Translation.y;
  Out.e32 = Translation.z;
}

TVzVec3 Lerp(const TVzVec3& A, const TVzVec3& B, float T) {
  return {A.x + (B.x - A.x) * T, A.y + (B.y - A.y) * T, A.z + (B.z - A.z) * T};
}

// Exact, unlike the table's estimate: blended poses are built from it.
TVzQuat NormalizedOr(const TVzQuat& Q, const TVzQuat& Fallback) {
  // Summed in double so a blend of many small weighted quaternions keeps its precision before the
  // division.
  const double length =
      std::sqrt(double{Q.x} * Q.x + double{Q.y} * Q.y + double{Q.z} * Q.z + double{Q.w} * Q.w);
  // The negated test also sends a NaN length to the fallback.
  if (!(length > 1e-12)) return Fallback;
  const auto s = static_cast<float>(1.0 / length);
  return {Q.x * s, Q.y * s, Q.z * s, Q.w * s};
}

TVzAABox BoxBounds(const TVzBox& Box, const TVzMat& M) {
  TVzBox moved;
  VzBoxTransform(moved, Box, M);
  TVzAABox out;
  VzBoxToAABox(out, moved);
  return out;
}

// Any tells whether Total holds a box yet: the first box is copied rather than united with the
// uninitialised or zero Total.
void Include(TVzAABox& Total, bool& Any, const TVzAABox& Box) {
  if (Any) {
    VzAABoxUnion(Total, Total, Box);
  } else {
    Total = Box;
    Any = true;
  }
}

// memcpy reads the float from a byte offset that need not be aligned, without casting the byte
// pointer.
float VertexFloat(const std::uint8_t* Vertex, std::uint32_t Offset) {
  float value;
  std::memcpy(&value, Vertex + Offset, sizeof value);
  return value;
}

// Every layout of the mesh effect starts with the position as three floats at offset 0.
TVzVec3 VertexPosition(const std::uint8_t* Vertex) {
  return {VertexFloat(Vertex, 0), VertexFloat(Vertex, 4), VertexFloat(Vertex, 8)};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Mesh and scratch

void TVzMeshInst::SetMesh(TVzMesh* Value) {
  // A null mesh is ignored, so an instance never goes back to having no mesh once one is set.
  if (Value == m_Mesh || Value == nullptr) return;
  m_Mesh = Value;
  m_Effect = Value->Effect();
  Materials.resize(Value->Materials.size());
  for (std::size_t i = 0; i < Materials.size(); ++i) {
    Materials[i].Name = Value->Materials[i].Name;
    Materials[i].TwoSided = Value->Materials[i].TwoSided;
  }
  GeomProperties.resize(Value->Geoms.size());
  for (std::size_t i = 0; i < GeomProperties.size(); ++i)
    GeomProperties[i].Visible = Value->Geoms[i].Visible;

  // The order of the steps below matters: NodeTransforms and m_RootNodes must be filled before
  // OrderNodes, and every palette sized before the final ComputeTransforms reads them.
  const std::size_t nodeCount = Value->Nodes.size();
  NodeTransforms.resize(nodeCount);
  m_RootNodes.clear();
  for (std::size_t i = 0; i < nodeCount; ++i) {
    TVzMeshNodeTransform& transform = NodeTransforms[i];
    transform.TransformDef = transform.TransformCur = Value->Nodes[i].Transform;
    // Identity only until ComputeTransforms below overwrites it for every node reached from a
    // root.
    VzMatIdentity(transform.TransformRen);
    if (Value->Nodes[i].OwnerID == -1) m_RootNodes.push_back(static_cast<std::int32_t>(i));
  }
  m_TempMat.resize(nodeCount);
  OrderNodes();
  m_BlendReference.resize(nodeCount);
  std::size_t mostBones = 0;
  m_SkinTransforms.resize(Value->Geoms.size());
  for (std::size_t g = 0; g < Value->Geoms.size(); ++g) {
    const TVzMeshGeom& geom = Value->Geoms[g];
    // Static geometries get an empty palette, which ComputeSkinTransforms skips and SkinTransforms
    // reports as null.
    m_SkinTransforms[g].resize(geom.Skinned ? geom.Bones.size() : 0);
    mostBones = std::max(mostBones, m_SkinTransforms[g].size());
  }
  // Sized to the largest palette so picking any geometry can fill its bone matrices without
  // allocating.
  m_PickBones.resize(mostBones);
  ComputeTransforms();
}

const TVzMeshAnim* TVzMeshInst::Anim(std::string_view AnimName) const {
  if (m_Mesh == nullptr) return nullptr;
  const std::int32_t index = m_Mesh->AnimIndex(AnimName);
  if (index < 0) return nullptr;
  const TVzMeshAnim& anim = m_Mesh->Anims[index];
  // Refusing animations with zero frames here is what lets the callers take the frame count as a
  // divisor.
  return anim.FrameCount > 0 ? &anim : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Posing

bool TVzMeshInst::KeyPairAt(float Frame, std::int32_t FrameCount, TKeyPair& Out) {
  // Gives the two keys around a frame position and the fraction between them, wrapping past the
  // last key to the first. Examples with 4 frames: 5.5 gives keys 1 and 2 at 0.5; -1.25 gives f =
  // 4 - 1 - 0.25 = 2.75, so keys 2 and 3 at 0.75; -4 gives f = 4 and keys 0 and 1 at 0.
  if (FrameCount <= 0 || !std::isfinite(Frame)) return false;
  const double n = FrameCount;
  const double whole = std::trunc(double{Frame});
  const double fraction = double{Frame} - whole;  // keeps the sign of Frame
  // For negatives the whole part is wrapped into the frame count and the negative fraction steps
  // back from it, so the result lies in [0, n] and the fmod below folds n to key 0.
  const double f = Frame >= 0 ? double{Frame} : n - std::fmod(-whole, n) + fraction;
  const double k = std::trunc(f);
  Out.K0 = static_cast<std::int32_t>(std::fmod(k, n));
  Out.K1 = (Out.K0 + 1) % FrameCount;
  Out.T = static_cast<float>(f - k);
  return true;
}

void TVzMeshInst::PoseInterpolated(const TVzMeshAnimNode& Node, const TKeyPair& Keys) {
  // Frames is indexed directly by key, so each animated node needs at least FrameCount frames.
  const TVzMeshAnimFrame& a = Node.Frames[Keys.K0];
  const TVzMeshAnimFrame& b = Node.Frames[Keys.K1];
  TVzQuat rotation;
  VzQuatSlerp(rotation, a.Rotation, b.Rotation, Keys.T);
  PoseMatrix(NodeTransforms[Node.NodeID].TransformCur, Lerp(a.Scale, b.Scale, Keys.T), rotation,
             Lerp(a.Translation, b.Translation, Keys.T));
}

void TVzMeshInst::FrameSet(std::string_view AnimName, float Frame) {
  const TVzMeshAnim* anim = Anim(AnimName);
  TKeyPair keys;
  if (anim == nullptr || !KeyPairAt(Frame, anim->FrameCount, keys)) return;
  for (const TVzMeshAnimNode& node : anim->Nodes) PoseInterpolated(node, keys);
  if (m_AutoComputeTransforms) ComputeTransforms();
}

void TVzMeshInst::FrameSet(std::string_view AnimName, float Frame,
                           const TVzMeshBoneGroup& BoneGroup) {
  const TVzMeshAnim* anim = Anim(AnimName);
  TKeyPair keys;
  if (anim == nullptr || !KeyPairAt(Frame, anim->FrameCount, keys)) return;
  // Each group node is looked up by node ID among the animation's nodes; group nodes the animation
  // does not animate are left as they are.
  for (const std::int32_t nodeID : BoneGroup.Nodes) {
    const auto entry = std::find_if(anim->Nodes.begin(), anim->Nodes.end(),
                                    [&](const TVzMeshAnimNode& N) { return N.NodeID == nodeID; });
    if (entry != anim->Nodes.end()) PoseInterpolated(*entry, keys);
  }
  // Only the group's model-space transforms are replaced, though every node's current transform
  // feeds them.
  if (m_AutoComputeTransforms) ComputeTransforms(BoneGroup);
}

void TVzMeshInst::FrameSetFast(std::string_view AnimName, std::int32_t Frame) {
  const TVzMeshAnim* anim = Anim(AnimName);
  if (anim == nullptr) return;
  const std::int64_t n = anim->FrameCount;
  // Wrapped in 64 bits so adding n to the remainder cannot overflow; -5 with 4 frames gives (-1 +
  // 4) % 4 = 3. The key is used as stored, with no interpolation.
  const auto k = static_cast<std::size_t>((Frame % n + n) % n);
  for (const TVzMeshAnimNode& node : anim->Nodes) {
    const TVzMeshAnimFrame& key = node.Frames[k];
    PoseMatrix(NodeTransforms[node.NodeID].TransformCur, key.Scale, key.Rotation, key.Translation);
  }
  if (m_AutoComputeTransforms) ComputeTransforms();
}

void TVzMeshInst::AddToBlend(const TVzMeshAnimNode& Node, const TKeyPair& Keys, float Weight,
                             TVzMeshAnimBlend& AnimBlend) {
  const TVzMeshAnimFrame& a = Node.Frames[Keys.K0];
  const TVzMeshAnimFrame& b = Node.Frames[Keys.K1];
  TVzQuat rotation;
  VzQuatSlerp(rotation, a.Rotation, b.Rotation, Keys.T);
  TVzMeshBlendNode& work = AnimBlend.NodeTransforms[Node.NodeID];
  // q and -q are one rotation: summed with opposite signs they would cancel.
  TVzQuat& reference = m_BlendReference[Node.NodeID];
  // The first contribution to a node this blend, seen as a zero total weight, becomes the
  // hemisphere every later rotation of that node is flipped towards.
  if (work.TotalWeight == 0.0f) reference = rotation;
  if (VzQuatDot(reference, rotation) < 0.0f)
    rotation = {-rotation.x, -rotation.y, -rotation.z, -rotation.w};
  const TVzVec3 scale = Lerp(a.Scale, b.Scale, Keys.T);
  const TVzVec3 translation = Lerp(a.Translation, b.Translation, Keys.T);
  // Scale, translation and rotation are summed weighted here and divided by the total weight only
  // in FrameBlend, once every animation has been added.
  work.Scaling = {work.Scaling.x + scale.x * Weight, work.Scaling.y + scale.y * Weight,
                  work.Scaling.z + scale.z * Weight};
  work.Translation = {work.Translation.x + translation.x * Weight,
                      work.Translation.y + translation.y * Weight,
                      work.Translation.z + translation.z * Weight};
  work.Rotation = {work.Rotation.x + rotation.x * Weight, work.Rotation.y + rotation.y * Weight,
                   work.Rotation.z + rotation.z * Weight, work.Rotation.w + rotation.w * Weight};
  work.TotalWeight += Weight;
}

void TVzMeshInst::FrameBlend(TVzMeshAnimBlend& AnimBlend) {
  // The blend must be made for this mesh, with one work entry per node; otherwise nothing is
  // posed.
  if (m_Mesh == nullptr || AnimBlend.Mesh != m_Mesh ||
      AnimBlend.NodeTransforms.size() != NodeTransforms.size()) {
    return;
  }
  // Work entries are cleared on every call, so sums never carry over from an earlier blend.
  for (TVzMeshBlendNode& work : AnimBlend.NodeTransforms) work = {};
  for (const TVzMeshAnimBlendEntry& entry : AnimBlend.Anims) {
    // Animation IDs outside the mesh's animations, and frame positions KeyPairAt refuses, are
    // skipped without stopping the blend.
    if (entry.AnimID < 0 || entry.AnimID >= m_Mesh->AnimCount) continue;
    const TVzMeshAnim& anim = m_Mesh->Anims[entry.AnimID];
    TKeyPair keys;
    if (!KeyPairAt(entry.Frame, anim.FrameCount, keys)) continue;
    // Bones is a mask over the animation's node list, by its index k and not by node ID; entries
    // beyond either length are not used.
    const std::size_t count = std::min(entry.Bones.size(), anim.Nodes.size());
    for (std::size_t k = 0; k < count; ++k)
      if (entry.Bones[k]) AddToBlend(anim.Nodes[k], keys, entry.Weight, AnimBlend);
  }
  for (std::size_t n = 0; n < NodeTransforms.size(); ++n) {
    const TVzMeshBlendNode& work = AnimBlend.NodeTransforms[n];
    // Example: translations (0,0,0) at weight 0.25 and (4,0,0) at 0.75 sum to (3,0,0) with total
    // 1, giving (3,0,0). Nodes no entry contributed to keep their current transform.
    if (!(work.TotalWeight > kBlendWeightThreshold)) continue;
    const float inverse = 1.0f / work.TotalWeight;
    // Dividing the rotation sum by the weight is not needed: normalising gives the same direction,
    // and a sum that cancelled to zero falls back to the node's first rotation.
    const TVzQuat rotation = NormalizedOr(work.Rotation, m_BlendReference[n]);
    PoseMatrix(
        NodeTransforms[n].TransformCur,
        {work.Scaling.x * inverse, work.Scaling.y * inverse, work.Scaling.z * inverse}, rotation,
        {work.Translation.x * inverse, work.Translation.y * inverse, work.Translation.z * inverse});
  }
  if (m_AutoComputeTransforms) ComputeTransforms();
}

// ---------------------------------------------------------------------------------------------
// Transforms

void TVzMeshInst::OrderNodes() {
  const std::vector<TVzMeshNode>& nodes = m_Mesh->Nodes;
  m_Order.clear();
  m_Order.reserve(nodes.size());
  // Roots and children are pushed in reverse so the stack pops them in their stored order, giving
  // a depth-first order in which every parent precedes its children. Nodes not reachable from a
  // root are left out.
  std::vector<std::int32_t> stack(m_RootNodes.rbegin(), m_RootNodes.rend());
  while (!stack.empty()) {
    const std::int32_t node = stack.back();
    stack.pop_back();
    m_Order.push_back(node);
    const std::vector<std::int32_t>& children = nodes[node].SlaveID;
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
}

template <class TVisit>
void TVzMeshInst::Traverse(TVisit&& Visit) {
  for (const std::int32_t node : m_Order) Visit(node);
}

void TVzMeshInst::ComputeTransforms() {
  if (m_Mesh == nullptr) return;
  // The owner's model-space transform is already final here because m_Order visits parents first;
  // with row vectors the local transform goes first in the product.
  Traverse([&](std::int32_t Node) {
    TVzMeshNodeTransform& transform = NodeTransforms[Node];
    const std::int32_t owner = m_Mesh->Nodes[Node].OwnerID;
    if (owner < 0) {
      transform.TransformRen = transform.TransformCur;
    } else {
      VzMatMultiply(transform.TransformRen, transform.TransformCur,
                    NodeTransforms[owner].TransformRen);
    }
  });
  ComputeSkinTransforms();
}

void TVzMeshInst::ComputeTransforms(const TVzMeshBoneGroup& BoneGroup) {
  if (m_Mesh == nullptr) return;
  // Built in m_TempMat, not in place, so nodes outside the group keep their previous model-space
  // transforms while group nodes still get their full current chain.
  Traverse([&](std::int32_t Node) {
    const std::int32_t owner = m_Mesh->Nodes[Node].OwnerID;
    if (owner < 0) {
      m_TempMat[Node] = NodeTransforms[Node].TransformCur;
    } else {
      VzMatMultiply(m_TempMat[Node], NodeTransforms[Node].TransformCur, m_TempMat[owner]);
    }
  });
  for (const std::int32_t node : BoneGroup.Nodes) {
    // Group node IDs outside the node range are skipped.
    if (node >= 0 && static_cast<std::size_t>(node) < NodeTransforms.size())
      NodeTransforms[node].TransformRen = m_TempMat[node];
  }
  ComputeSkinTransforms();
}

void TVzMeshInst::ComputeSkinTransforms() {
  if (m_Mesh == nullptr) return;
  // Each palette entry maps the bind pose into the bone's current model space: the bone's bind
  // matrix, then its node's model-space transform.
  for (std::size_t g = 0; g < m_SkinTransforms.size(); ++g) {
    const std::vector<TVzMeshGeomBone>& bones = m_Mesh->Geoms[g].Bones;
    std::vector<TVzMat>& palette = m_SkinTransforms[g];
    for (std::size_t b = 0; b < palette.size(); ++b)
      VzMatMultiply(palette[b], bones[b].Bind, NodeTransforms[bones[b].NodeID].TransformRen);
  }
}

const TVzMat* TVzMeshInst::SkinTransforms(std::int32_t GeomID) const {
  if (GeomID < 0 || static_cast<std::size_t>(GeomID) >= m_SkinTransforms.size()) return nullptr;
  const std::vector<TVzMat>& palette = m_SkinTransforms[GeomID];
  return palette.empty() ? nullptr : palette.data();
}

// ---------------------------------------------------------------------------------------------
// Bounds

bool TVzMeshInst::GeomBounds(std::int32_t GeomID, TVzAABox& Out) const {
  // Expects a mesh and a valid GeomID; the callers check both. Out is left untouched when the
  // geometry was not built.
  const TVzMeshGeom& geom = m_Mesh->Geoms[GeomID];
  if (geom.Mesh == nullptr) return false;
  bool any = false;
  if (geom.Skinned) {
    const std::vector<TVzMat>& palette = m_SkinTransforms[GeomID];
    // Only bones with vertices count, each bone's box moved by its palette matrix; a skinned
    // geometry with none, or a static one, falls back to its own box moved by its node's
    // model-space transform.
    for (std::size_t b = 0; b < geom.Bones.size(); ++b)
      if (geom.Bones[b].VCount > 0) Include(Out, any, BoxBounds(geom.Bones[b].BBox, palette[b]));
  }
  if (!any) Include(Out, any, BoxBounds(geom.BBox, NodeTransforms[geom.NodeID].TransformRen));
  return true;
}

TVzBox TVzMeshInst::BBox() const {
  TVzAABox total{};
  bool any = false;
  if (m_Mesh != nullptr) {
    for (std::size_t g = 0; g < m_Mesh->Geoms.size(); ++g) {
      TVzAABox box;
      if (GeomBounds(static_cast<std::int32_t>(g), box)) Include(total, any, box);
    }
  }
  // With no built geometry the result is the default, all-zero box.
  if (!any) return {};
  TVzBox out;
  VzAABoxToBox(out, total);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void TVzMeshInst::DrawGeom(const TVzMeshGeom& Geom, const TVzMat& WV, const TVzMat& P) {
  TVzGraphics* gfx = m_Mesh->Core()->Graphics();
  gpu::Device& device = *gfx->Device();
  TVzRenderStates& states = *gfx->RenderStates();
  // The geometry's index comes from its address, so Geom must be an element of this mesh's Geoms.
  const std::int32_t geomID = static_cast<std::int32_t>(&Geom - m_Mesh->Geoms.data());
  TVzMat geometryMatrix;
  // A skinned geometry's palette already holds model-space bone transforms, so only world-view is
  // left; a static one is first moved by its node's model-space transform.
  if (Geom.Skinned) {
    // The effect receives one less than the geometry's weight count.
    m_Effect->SetInt("MaxBoneWeights", Geom.MaxWeights - 1);
    const std::vector<TVzMat>& palette = m_SkinTransforms[geomID];
    m_Effect->SetMatrixArray("SkinPallete", palette.data(),
                             static_cast<std::uint32_t>(palette.size()));
    geometryMatrix = WV;
  } else {
    VzMatMultiply(geometryMatrix, NodeTransforms[Geom.NodeID].TransformRen, WV);
  }
  TVzMat wvp;
  VzMatMultiply(wvp, geometryMatrix, P);
  m_Effect->SetMatrix("WV", geometryMatrix);
  m_Effect->SetMatrix("WVP", wvp);

  const auto texture = [](TVzTexture2DBase* Map) { return Map ? Map->Texture() : nullptr; };
  // A geometry without materials is drawn as one subset with no textures and back faces culled.
  if (Geom.MaterialCount < 1) {
    states.SetCullMode(gpu::cull::CCW);
    m_Effect->SetTexture("TexDiffuse", nullptr);
    m_Effect->SetTexture("TexSpecular", nullptr);
    m_Effect->SetTexture("TexNormals", nullptr);
    m_Effect->CommitChanges();
    Geom.Mesh->DrawSubset(device, 0);
    return;
  }
  // Subset i draws with the instance material the geometry's i-th material index names, so
  // textures assigned on the instance override nothing in the shared mesh.
  for (std::int32_t subset = 0; subset < Geom.MaterialCount; ++subset) {
    const TVzMeshInstMaterial& material = Materials[Geom.Materials[subset]];
    m_Effect->SetTexture("TexDiffuse", texture(material.MapDiffuse));
    m_Effect->SetTexture("TexSpecular", texture(material.MapSpecular));
    m_Effect->SetTexture("TexNormals", texture(material.MapNormals));
    // Committed before each draw so the effect's parameter changes reach that subset.
    m_Effect->CommitChanges();
    states.SetCullMode(material.TwoSided ? gpu::cull::None : gpu::cull::CCW);
    Geom.Mesh->DrawSubset(device, static_cast<std::uint32_t>(subset));
  }
}

void TVzMeshInst::Render() {
  if (m_Mesh == nullptr || m_Effect == nullptr || m_Mesh->Core() == nullptr) return;
  TVzGraphics* gfx = m_Mesh->Core()->Graphics();
  if (gfx == nullptr || gfx->Device() == nullptr) return;
  TVzRenderStates& states = *gfx->RenderStates();
  const TVzTransforms& transforms = *gfx->Transforms();
  // The caller's cull mode is saved because DrawGeom changes it per material; it is put back after
  // the last geometry.
  const std::uint32_t cullMode = states.CullMode();
  const TVzMat wv = transforms.WV();
  const TVzMat& p = transforms.P();
  gfx->Lights()->SetToEffect(m_Effect);

  const gpu::EffectHandle* active = nullptr;
  for (std::size_t g = 0; g < m_Mesh->Geoms.size(); ++g) {
    const TVzMeshGeom& geom = m_Mesh->Geoms[g];
    if (!GeomProperties[g].Visible || geom.Mesh == nullptr) continue;
    // Culled with the model-space bounds moved into world space by the transform state's world
    // matrix.
    if (m_AutoFrustumCull) {
      TVzAABox bounds;
      GeomBounds(static_cast<std::int32_t>(g), bounds);
      TVzAABox world;
      VzAABoxTransform(world, bounds, transforms.W());
      if (!transforms.Frustum().BoxVisible(world)) continue;
    }
    // Consecutive geometries with the same technique share one begin and one pass; a change of
    // technique ends the open one first. Only pass 0 is ever drawn.
    if (active == nullptr || !(*active == geom.Technique)) {
      if (active != nullptr) {
        m_Effect->EndPass();
        m_Effect->EndEffect();
      }
      m_Effect->SetTechnique(geom.Technique);
      std::uint32_t passes = 0;
      m_Effect->BeginEffect(passes, 0);
      m_Effect->BeginPass(0);
      active = &geom.Technique;
    }
    DrawGeom(geom, wv, p);
  }
  // Closes the last technique opened, if any geometry was drawn.
  if (active != nullptr) {
    m_Effect->EndPass();
    m_Effect->EndEffect();
  }
  states.SetCullMode(cullMode);
}

// ---------------------------------------------------------------------------------------------
// Picking

void TVzMeshInst::TransformVertices(const TVzMeshGeom& Geom, const TVzMat& World) {
  const TVzDeviceMesh& mesh = *Geom.Mesh;
  const std::uint32_t count = mesh.NumVertices();
  const std::uint32_t stride = mesh.VertexStride();
  const std::uint8_t* vertices = mesh.Vertices().data();
  // The scratch array only grows, so it can hold more entries than this geometry's vertices; only
  // the first count are written.
  if (m_TempVec.size() < count) m_TempVec.resize(count);
  if (!Geom.Skinned) {
    TVzMat m;
    VzMatMultiply(m, NodeTransforms[Geom.NodeID].TransformRen, World);
    for (std::uint32_t v = 0; v < count; ++v)
      VzVec3TransformAffine(m_TempVec[v], VertexPosition(vertices + v * stride), m);
    return;
  }
  const std::vector<TVzMat>& palette = m_SkinTransforms[&Geom - m_Mesh->Geoms.data()];
  for (std::size_t b = 0; b < palette.size(); ++b) VzMatMultiply(m_PickBones[b], palette[b], World);
  // Bone indices are stored as floats: rounded to the nearest integer and clamped into the
  // palette, so an out-of-range index uses the first or last bone.
  const auto bone = [&](float Index) -> const TVzMat& {
    const long nearest = std::lround(Index);
    const auto last = static_cast<long>(palette.size()) - 1;
    return m_PickBones[static_cast<std::size_t>(std::clamp(nearest, 0L, last))];
  };
  // Past the 56 bytes all layouts share come MaxWeights index floats, then MaxWeights weights.
  // With three weights: indices at 56, 60 and 64, weights at 68, 72 and 76, a stride of 80.
  const std::uint32_t weightOffset = 56 + 4u * Geom.MaxWeights;
  for (std::uint32_t v = 0; v < count; ++v) {
    const std::uint8_t* vertex = vertices + v * stride;
    const TVzVec3 position = VertexPosition(vertex);
    // A one-weight layout stores only the index, at offset 56, and the vertex follows that bone
    // fully.
    if (Geom.MaxWeights == 1) {
      VzVec3TransformAffine(m_TempVec[v], position, bone(VertexFloat(vertex, 56)));
      continue;
    }
    TVzVec3 sum{};
    for (std::uint32_t w = 0; w < Geom.MaxWeights; ++w) {
      TVzVec3 moved;
      VzVec3TransformAffine(moved, position, bone(VertexFloat(vertex, 56 + 4 * w)));
      const float weight = VertexFloat(vertex, weightOffset + 4 * w);
      sum = {sum.x + moved.x * weight, sum.y + moved.y * weight, sum.z + moved.z * weight};
    }
    m_TempVec[v] = sum;
  }
}

bool TVzMeshInst::PickGeom(std::int32_t GeomID, const TVzRay& Ray, float* OutD,
                           std::uint16_t* OutFaceID, float* OutU, float* OutV) {
  if (m_Mesh == nullptr || GeomID < 0 || GeomID >= static_cast<std::int32_t>(m_Mesh->Geoms.size()))
    return false;
  const TVzMeshGeom& geom = m_Mesh->Geoms[GeomID];
  TVzAABox bounds;
  // The ray is first tested against the geometry's world-space bounds, so triangles are only
  // transformed for geometries it can reach.
  if (!GeomBounds(GeomID, bounds) || m_Mesh->Core() == nullptr) return false;
  const TVzMat& world = m_Mesh->Core()->Graphics()->Transforms()->W();
  TVzAABox worldBounds;
  VzAABoxTransform(worldBounds, bounds, world);
  if (!VzRayIntersectAABox(Ray, worldBounds)) return false;

  TransformVertices(geom, world);
  const std::span<const std::uint16_t> indices = geom.Mesh->Indices();
  bool hit = false;
  float best = std::numeric_limits<float>::infinity(), bestU = 0, bestV = 0;
  std::uint32_t bestFace = 0;
  // The indices form a triangle list, three per face. A closer hit must be strictly nearer, so at
  // equal distances the earlier face is kept.
  for (std::uint32_t f = 0; f < geom.Mesh->NumFaces(); ++f) {
    float u, v, d;
    if (!VzRayIntersectTri(Ray, m_TempVec[indices[f * 3]], m_TempVec[indices[f * 3 + 1]],
                           m_TempVec[indices[f * 3 + 2]], u, v, d) ||
        (hit && !(d < best))) {
      continue;
    }
    hit = true;
    best = d;
    bestU = u;
    bestV = v;
    bestFace = f;
  }
  if (!hit) return false;
  if (OutD) *OutD = best;
  // The face number is narrowed to 16 bits.
  if (OutFaceID) *OutFaceID = static_cast<std::uint16_t>(bestFace);
  if (OutU) *OutU = bestU;
  if (OutV) *OutV = bestV;
  return true;
}

bool TVzMeshInst::Pick(const TVzRay& Ray, float* OutD, std::int32_t* OutGeomID,
                       std::uint16_t* OutFaceID, float* OutU, float* OutV) {
  if (m_Mesh == nullptr) return false;
  bool hit = false;
  float best = 0, bestU = 0, bestV = 0;
  std::uint16_t bestFace = 0;
  std::int32_t bestGeom = 0;
  for (std::int32_t g = 0; g < static_cast<std::int32_t>(m_Mesh->Geoms.size()); ++g) {
    float d, u, v;
    std::uint16_t face;
    // Same nearest-hit rule across geometries: at equal distances the lower geometry index wins.
    if (!PickGeom(g, Ray, &d, &face, &u, &v) || (hit && !(d < best))) continue;
    hit = true;
    best = d;
    bestU = u;
    bestV = v;
    bestFace = face;
    bestGeom = g;
  }
  if (!hit) return false;
  if (OutD) *OutD = best;
  if (OutGeomID) *OutGeomID = bestGeom;
  if (OutFaceID) *OutFaceID = bestFace;
  if (OutU) *OutU = bestU;
  if (OutV) *OutV = bestV;
  return true;
}
