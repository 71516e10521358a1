// Writes starting inputs for fuzz_vzm: a skinned, animated, textured scene with every section,
// a smoothed cube, a file whose maps share items, and the bare magic.
#include <cstring>
#include <string>
#include <vector>

#include "engine/data/VzStream.h"
#include "fuzz/seed_folder.h"
#include "tools/meshwriter/VzMeshWriter.h"

namespace {

TVzMat Translation(float X, float Y, float Z) {
  TVzMat m;
  VzMatTranslation(m, {X, Y, Z});
  return m;
}

// The vertex and colour indices are the same triple. The triple is repeated once per texture
// channel, so Channels = 0 leaves TexChannels empty.
TVzFaceVzM Face(std::int32_t A, std::int32_t B, std::int32_t C, std::int32_t Group,
                std::int32_t Channels) {
  TVzFaceVzM f;
  f.Vertices[0] = f.Colors[0] = A;
  f.Vertices[1] = f.Colors[1] = B;
  f.Vertices[2] = f.Colors[2] = C;
  for (std::int32_t k = 0; k < Channels; ++k) f.TexChannels.push_back({A, B, C});
  f.SmoothGroup = Group;
  return f;
}

// Sets every count field from its vector's size. It must run after the last edit to the data,
// which is why main calls it again after duplicating a geometry.
void Recount(TVzMeshDataVzM& D) {
  for (TVzGeomVzM& g : D.Geoms) {
    g.VCount = static_cast<std::int32_t>(g.Vertices.size());
    g.CCount = static_cast<std::int32_t>(g.Colors.size());
    g.FCount = static_cast<std::int32_t>(g.Faces.size());
    g.MCount = static_cast<std::int32_t>(g.Materials.size());
    g.TCount = static_cast<std::int32_t>(g.TexChannels.size());
  }
  D.NodeCount = static_cast<std::int32_t>(D.Nodes.size());
  D.GeomCount = static_cast<std::int32_t>(D.Geoms.size());
  D.AnimCount = static_cast<std::int32_t>(D.Anims.size());
  D.SkinCount = static_cast<std::int32_t>(D.Skins.size());
  D.MaterialCount = static_cast<std::int32_t>(D.Materials.size());
  D.LightCount = static_cast<std::int32_t>(D.Lights.size());
  D.RagDollCount = static_cast<std::int32_t>(D.RagDolls.size());
}

// Bit 0 of i picks x, bit 1 picks y and bit 2 picks z, each as −1 or 1. For example, i = 6 is (−1,
// 1, 1). Colours are i × 0x203040 with full alpha. Texture coordinates use only bits 0 and 1.
TVzGeomVzM Cube(bool GroupPerSide, bool Textured) {
  TVzGeomVzM g;
  for (int i = 0; i < 8; ++i) {
    g.Vertices.push_back({(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f});
    g.Colors.push_back(TVzColor::FromARGB(0xFF000000u | static_cast<std::uint32_t>(i * 0x203040)));
  }
  if (Textured) {
    TVzTexChannelVzM channel;
    for (int i = 0; i < 8; ++i)
      channel.TexCoords.push_back({(i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f});
    channel.TVCount = 8;
    g.TexChannels.push_back(channel);
  }
  // Each side lists a quad's corners in order, and the quad is split into (q0,q1,q2) and
  // (q0,q2,q3).
  const int sides[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                           {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  const std::int32_t channels = Textured ? 1 : 0;
  for (int s = 0; s < 6; ++s) {
    const int* q = sides[s];
    // GroupPerSide gives the six sides groups 1 to 6; otherwise every face shares group 1.
    const std::int32_t group = GroupPerSide ? s + 1 : 1;
    g.Faces.push_back(Face(q[0], q[1], q[2], group, channels));
    g.Faces.push_back(Face(q[0], q[2], q[3], group, channels));
  }
  return g;
}

// A ±1 box raised by NodeID in y, with one dependant on the next node index raised by 1.
TVzRagdollObject Body(std::int32_t NodeID) {
  TVzRagdollObject o;
  o.NodeID = NodeID;
  o.MinV = {-1, -1, -1};
  o.MaxV = {1, 1, 1};
  o.Transform = Translation(0, static_cast<float>(NodeID), 0);
  o.Dependants = {{NodeID + 1, Translation(0, 1, 0)}};
  o.DependantCount = 1;
  return o;
}

TVzMeshDataVzM Scene() {
  TVzMeshDataVzM d;
  d.Nodes = {{-1, "Root", Translation(0, 0, 0)}, {0, "Bone", Translation(0, 1, 0)}};
  TVzGeomVzM cube = Cube(false, true);
  cube.Materials = {0};
  d.Geoms = {cube};
  TVzAnimVzM anim;
  anim.Name = "Walk";
  anim.FrameCount = 2;
  anim.FrameRate = 30;
  anim.AnimNodes = {{1, {Translation(0, 0, 0), Translation(0, 1, 0)}}};
  anim.AnimNodeCount = 1;
  d.Anims = {anim};
  TVzSkinVzM skin;
  skin.Bones = {{0, Translation(0, 0, 0)}, {1, Translation(0, -1, 0)}};
  skin.BoneCount = 2;
  // Vertex v gets v % 6 + 1 weights. Bones alternate 0, 1, 0, …, and the w-th weight is 1/(w+1).
  // For example, v = 7 gets (bone 0, 1.0) and (bone 1, 0.5).
  for (int v = 0; v < 8; ++v) {
    TVzMeshDataWeightList list;
    for (int w = 0; w <= v % 6; ++w)
      list.Weights.push_back({w % 2, 1.0f / static_cast<float>(w + 1)});
    list.WeightCount = static_cast<std::int32_t>(list.Weights.size());
    skin.Vertices.push_back(list);
  }
  d.Skins = {skin};
  TVzMaterialChannelVzM channel;
  channel.Name = "Skin";
  channel.DiffuseMapEnable = true;
  channel.DiffuseMap = "skin.png";
  channel.BumpMapEnable = true;
  channel.BumpMap = "bump.png";
  d.Materials = {{1, {channel}}};
  TVzLightVzM light;
  light.NodeID = 1;
  light.Color = 0xFFFFFFFF;
  d.Lights = {light};
  TVzMeshDataRagdoll ragdoll;
  ragdoll.Head = Body(1);
  ragdoll.Neck = Body(2);
  ragdoll.Pelvis = Body(3);
  ragdoll.ArmRNodes = {Body(4)};
  ragdoll.ArmRNodeCount = 1;
  d.RagDolls = {ragdoll};
  Recount(d);
  return d;
}

std::vector<std::uint8_t> Bytes(const TVzMeshDataVzM& D) {
  TVzMemoryStream s;
  VzWriteMeshVzM(D, s);
  return s.Bytes();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = VzSeedFolder(argc, argv);
  if (dir.empty()) return 1;
  VzWriteSeed(dir, "scene.vzm", Bytes(Scene()));

  TVzMeshDataVzM cube;
  cube.Nodes = {{-1, "Cube", Translation(0, 0, 0)}};
  cube.Geoms = {Cube(true, false)};
  Recount(cube);
  VzWriteSeed(dir, "cube.vzm", Bytes(cube));

  // Both geometry entries name the first item.
  cube.Geoms.push_back(cube.Geoms[0]);
  Recount(cube);
  std::vector<std::uint8_t> shared = Bytes(cube);
  // Walks the chunks that follow the 4-byte magic. Each chunk holds a 4-byte tag, a 4-byte size
  // read in host order, and then size bytes of body. The walk stops once fewer than 8 bytes
  // remain.
  for (std::size_t at = 4; at + 8 <= shared.size();) {
    std::int32_t size;
    std::memcpy(&size, &shared[at + 4], 4);
    if (std::memcmp(&shared[at], "GMAP", 4) == 0)
      std::memcpy(&shared[at + 16], &shared[at + 12], 4);
    at += 8 + static_cast<std::size_t>(size);
  }
  VzWriteSeed(dir, "shared.vzm", shared);

  // Only the four magic bytes, with no chunks after them.
  VzWriteSeed(dir, "magic.vzm", {'V', 'z', 'M', ' '});
  return 0;
}
