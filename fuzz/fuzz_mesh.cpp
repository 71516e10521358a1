// Mesh records from untrusted optimized mesh files, built and posed the way a mesh resource and
// its instances use them (no device: the layouts, bounds and checks are what is exercised). A
// record the check lets through must build, pose, bound and pick without a fault; a refused one
// must be refused by the mesh too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/VzStream.h"
#include "engine/mesh/VzMesh.h"
#include "engine/mesh/VzMeshBuild.h"
#include "engine/mesh/VzMeshInst.h"
#include "engine/mesh/VzMeshLoaderVzMO.h"

namespace {

void Pose(TVzMesh& Mesh) {
  std::unique_ptr<TVzMeshInst> inst = Mesh.InstanceCreate();
  TVzMeshBoneGroup group = Mesh.BoneGroupCreate();
  for (std::int32_t n = 0; n < Mesh.NodeCount; n += 2) group.Nodes.push_back(n);
  group.Nodes.push_back(-1);
  group.Nodes.push_back(Mesh.NodeCount);
  TVzMeshAnimBlend blend = Mesh.AnimBlendCreate();
  for (const TVzMeshAnim& anim : Mesh.Anims) {
    inst->FrameSet(anim.Name, 2.5f);
    inst->FrameSet(anim.Name, -7.25f, group);
    inst->FrameSetFast(anim.Name, -3);
    blend.Anims.push_back({Mesh.AnimIndex(anim.Name), 0.5f, std::vector<bool>(4, true), 1.5f});
  }
  inst->FrameBlend(blend);
  (void)inst->BBox();
  for (std::int32_t g = 0; g < Mesh.GeomCount; ++g) (void)inst->SkinTransforms(g);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TVzMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
  TVzMeshLoaderVzMO loader;
  TVzMeshData record;
  try {
    loader.LoadStream(stream);
    loader.ExportMesh(nullptr, record);
  } catch (const EVzReadError&) {
    return 0;
  }
  TVzMeshData optimized;
  std::string problem;
  const bool built = VzOptimizeMeshData(record, optimized, problem);
  if (built != problem.empty()) __builtin_trap();
  if (built && !VzMeshDataProblem(optimized).empty()) __builtin_trap();

  TVzMesh mesh;
  if ((mesh.LoadData(record) == grOk) != built) __builtin_trap();
  if (built) Pose(mesh);
  return 0;
}
