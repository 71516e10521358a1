// Writes starting inputs for fuzz_vzmo: an empty record, a record with something in every
// section, single sections, a cut-short file and one with a lying count.
#include <cstring>
#include <string>
#include <vector>

#include "engine/data/VzStream.h"
#include "fuzz/seed_folder.h"
#include "tools/meshwriter/VzMeshWriter.h"

namespace {

// An identity matrix with Shift placed in element e30.
TVzMat Affine(float Shift) {
  TVzMat m{};
  m.e00 = m.e11 = m.e22 = m.e33 = 1;
  m.e30 = Shift;
  return m;
}

// Builds VCount vertices at (i, 1, 2) with an upward normal and TCount texture coordinates of
// (0.5, i). Faces are (i, i+1, i+2), so 5 vertices give 3 faces, 3 give 1, and fewer than 3 give
// none. Indices are narrowed to 16 bits.
TVzMeshDataGeom Geom(std::int32_t VCount, std::int32_t TCount) {
  TVzMeshDataGeom g;
  g.NodeID = 1;
  g.TCount = TCount;
  g.VCount = VCount;
  for (std::int32_t i = 0; i < VCount; ++i) {
    TVzMeshDataVertex v;
    v.Position = {static_cast<float>(i), 1, 2};
    v.Normal = {0, 1, 0};
    v.TexCoords.assign(static_cast<std::size_t>(TCount), {0.5f, static_cast<float>(i)});
    v.Color = 0xFFFFFFFF;
    g.Vertices.push_back(v);
  }
  for (std::int32_t i = 0; i + 2 < VCount; ++i)
    g.Faces.push_back({{static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i + 1),
                        static_cast<std::uint16_t>(i + 2)},
                       0});
  g.FCount = static_cast<std::int32_t>(g.Faces.size());
  g.Materials = {0};
  g.MCount = 1;
  return g;
}

// The dependants are nodes NodeID+1 through NodeID+Dependants, each with Affine(1).
TVzRagdollObject Body(std::int32_t NodeID, std::int32_t Dependants) {
  TVzRagdollObject o;
  o.NodeID = NodeID;
  o.MinV = {-1, -1, -1};
  o.MaxV = {1, 1, 1};
  o.Transform = Affine(0);
  for (std::int32_t i = 0; i < Dependants; ++i) o.Dependants.push_back({NodeID + i + 1, Affine(1)});
  o.DependantCount = Dependants;
  return o;
}

// Nodes form the chain root → pelvis → head. The geometries have 4, 3 and 5 vertices with 1, 0 and
// 2 texture channels. Every count field is set by hand to match its vector.
TVzMeshData Full() {
  TVzMeshData d;
  d.Nodes = {{-1, "Root", Affine(0)}, {0, "Bip01 Pelvis", Affine(1)}, {1, "Bip01 Head", Affine(2)}};
  d.NodeCount = 3;
  d.Geoms = {Geom(4, 1), Geom(3, 0), Geom(5, 2)};
  d.GeomCount = 3;
  d.Geoms[0].SkinID = 0;
  TVzMeshDataSkin skin;
  skin.GeomID = 0;
  skin.MaxWeights = 2;
  skin.Bones = {{1, Affine(0)}, {2, Affine(1)}};
  skin.BoneCount = 2;
  // One weight list for each of geometry 0's four vertices. Each list puts 0.25 on bone entry 0
  // and 0.75 on bone entry 1, summing to 1.
  for (int v = 0; v < 4; ++v) skin.Vertices.push_back({2, {{0, 0.25f}, {1, 0.75f}}});
  d.Skins = {skin};
  d.SkinCount = 1;
  TVzMeshDataAnim anim;
  anim.Name = "Walk";
  anim.FrameRate = 30;
  anim.FrameCount = 2;
  // Two keyframes for node 1, identical except the last vector, which moves from (0,0,0) to
  // (1,0,0).
  anim.Nodes = {{1, {{{1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0}}, {{1, 1, 1}, {0, 0, 0, 1}, {1, 0, 0}}}}};
  anim.NodeCount = 1;
  d.Anims = {anim};
  d.AnimCount = 1;
  TVzMeshDataChannel channel;
  channel.Name = "Skin";
  channel.DiffuseMapEnable = true;
  channel.DiffuseMap = "skin.png";
  channel.DiffuseMapAmount = 1;
  d.Materials = {{1, {channel}}};
  d.MaterialCount = 1;
  TVzMeshDataRagdoll r;
  r.NodeID = 0;
  r.Head = Body(2, 1), r.Neck = Body(1, 0), r.Pelvis = Body(1, 2);
  r.BodyNodes = {Body(1, 0)};
  r.BodyNodeCount = 1;
  r.LegLNodes = {Body(2, 1), Body(1, 0)};
  r.LegLNodeCount = 2;
  d.RagDolls = {r};
  d.RagDollCount = 1;
  return d;
}

std::vector<std::uint8_t> Bytes(const TVzMeshData& Data) {
  TVzMemoryStream stream;
  VzWriteMeshVzMO(Data, stream);
  return stream.Bytes();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = VzSeedFolder(argc, argv);
  if (dir.empty()) return 1;
  const TVzMeshData full = Full();
  // Serialised once; the full, cut and lying seeds all derive from these same bytes.
  const std::vector<std::uint8_t> bytes = Bytes(full);
  VzWriteSeed(dir, "empty.vzmo", Bytes(TVzMeshData{}));
  VzWriteSeed(dir, "full.vzmo", bytes);
  // Keeps the first half, rounded down. For example, a 1001-byte file keeps 500 bytes.
  VzWriteSeed(dir, "cut.vzmo",
              std::vector<std::uint8_t>(
                  bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));

  // Holds only the geometries and skins. The geometries still name node 1, which this record has
  // no nodes to supply.
  TVzMeshData geoms;
  geoms.Geoms = full.Geoms;
  geoms.GeomCount = full.GeomCount;
  geoms.Skins = full.Skins;
  geoms.SkinCount = full.SkinCount;
  VzWriteSeed(dir, "skinned.vzmo", Bytes(geoms));
  TVzMeshData ragdolls;
  ragdolls.RagDolls = full.RagDolls;
  ragdolls.RagDollCount = full.RagDollCount;
  VzWriteSeed(dir, "ragdoll.vzmo", Bytes(ragdolls));

  std::vector<std::uint8_t> lying = bytes;
  const std::int32_t huge = 0x7FFFFFF0;
  // The value is written in host byte order. The rest of the file is untouched, so the count
  // claims about two billion entries where three follow.
  std::memcpy(lying.data() + 8, &huge, sizeof huge);  // GeomCount
  VzWriteSeed(dir, "lying.vzmo", lying);
  return 0;
}
