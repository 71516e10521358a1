// Optimized mesh files from untrusted bytes: the whole input is the file. Damage must end in the
// stream's read error; whatever was read, and every record handed out, keeps each count equal to
// its array's length and each skin's weight lists matched to its geometry.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/data/VzStream.h"
#include "engine/mesh/VzMeshLoaderVzMO.h"

namespace {

// Takes a 64-bit count so that every count type fits, and tests the sign before the cast, e.g. -1
// against an empty vector fails.
bool Fits(std::int64_t Count, std::size_t Length) {
  return Count >= 0 && static_cast<std::size_t>(Count) == Length;
}

// A ragdoll object is sound when its dependant count equals its list's length.
bool ObjectFits(const TVzRagdollObject& O) { return Fits(O.DependantCount, O.Dependants.size()); }

// The count must match the list's length, and so must each object's own dependant count.
bool ObjectsFit(std::int32_t Count, const std::vector<TVzRagdollObject>& Objects) {
  if (!Fits(Count, Objects.size())) return false;
  for (const TVzRagdollObject& o : Objects)
    if (!ObjectFits(o)) return false;
  return true;
}

// Checks only that counts match lengths, not that indices are in range, because it also runs on
// the partial data left after a failed load.
bool Consistent(const TVzMeshData& D) {
  if (!Fits(D.NodeCount, D.Nodes.size()) || !Fits(D.GeomCount, D.Geoms.size()) ||
      !Fits(D.SkinCount, D.Skins.size()) || !Fits(D.AnimCount, D.Anims.size()) ||
      !Fits(D.MaterialCount, D.Materials.size()) || !Fits(D.RagDollCount, D.RagDolls.size()))
    return false;
  for (const TVzMeshDataGeom& g : D.Geoms) {
    if (!Fits(g.VCount, g.Vertices.size()) || !Fits(g.FCount, g.Faces.size()) ||
        !Fits(g.MCount, g.Materials.size()))
      return false;
    for (const TVzMeshDataVertex& v : g.Vertices)
      if (!Fits(g.TCount, v.TexCoords.size())) return false;
  }
  // Weight lists are checked only for their own counts here; matching them to a geometry is left
  // to SkinsMatch, which runs only after a complete read.
  for (const TVzMeshDataSkin& s : D.Skins) {
    if (!Fits(s.BoneCount, s.Bones.size())) return false;
    for (const TVzMeshDataWeightList& list : s.Vertices)
      if (!Fits(list.WeightCount, list.Weights.size())) return false;
  }
  for (const TVzMeshDataAnim& a : D.Anims) {
    if (!Fits(a.NodeCount, a.Nodes.size())) return false;
    for (const TVzMeshDataAnimNode& n : a.Nodes)
      if (!Fits(a.FrameCount, n.Frames.size())) return false;
  }
  for (const TVzMeshDataMaterial& m : D.Materials)
    if (!Fits(m.ChannelCount, m.Channels.size())) return false;
  // Each ragdoll has three single objects (head, neck, pelvis) and five counted chains.
  for (const TVzMeshDataRagdoll& r : D.RagDolls)
    if (!ObjectFits(r.Head) || !ObjectFits(r.Neck) || !ObjectFits(r.Pelvis) ||
        !ObjectsFit(r.BodyNodeCount, r.BodyNodes) || !ObjectsFit(r.ArmRNodeCount, r.ArmRNodes) ||
        !ObjectsFit(r.ArmLNodeCount, r.ArmLNodes) || !ObjectsFit(r.LegRNodeCount, r.LegRNodes) ||
        !ObjectsFit(r.LegLNodeCount, r.LegLNodes))
      return false;
  return true;
}

// A complete read: every skin's weight lists follow its geometry.
bool SkinsMatch(const TVzMeshData& D) {
  // The range test short-circuits before Geoms is indexed.
  for (const TVzMeshDataSkin& s : D.Skins)
    if (s.GeomID < 0 || s.GeomID >= D.GeomCount ||
        !Fits(D.Geoms[static_cast<std::size_t>(s.GeomID)].VCount, s.Vertices.size()))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TVzMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
  // The probe must rewind, or the load below would begin past the header.
  const bool recognised = TVzMeshLoaderVzMO::CanLoadStream(stream);
  if (stream.Position() != 0) __builtin_trap();

  TVzMeshLoaderVzMO loader;
  try {
    loader.LoadStream(stream);
  } catch (const EVzReadError&) {
    // Even after a read error, whatever the loader kept must still have matching counts.
    if (!Consistent(*loader.MeshData())) __builtin_trap();
    return 0;
  }
  // A load that returns normally may never have moved the position past the last byte.
  if (stream.Position() > static_cast<std::int64_t>(size)) __builtin_trap();
  TVzMeshData exported;
  loader.ExportMesh(nullptr, exported);
  // An exported record must also have each skin's weight lists matched to its geometry's vertex
  // count.
  if (!Consistent(exported) || !SkinsMatch(exported)) __builtin_trap();
  // Consistent has already trapped on any negative count, so this sum is zero only when every
  // count is zero.
  if (!recognised && exported.NodeCount + exported.GeomCount + exported.SkinCount +
                             exported.AnimCount + exported.MaterialCount + exported.RagDollCount !=
                         0)
    __builtin_trap();
  return 0;
}
