// Writes starting inputs for fuzz_scene: a small level (floor, step, wall, steep ramp, a lamp
// geometry carrying a light, two materials), and copies with a loop of parents, a parent past the
// nodes, a face past its vertices and a coordinate that is not finite.
#include <cmath>
#include <limits>

#include "fuzz/seed_folder.h"
#include "tools/meshwriter/VzMeshWriter.h"

namespace {

TVzMat Translation(float X, float Y, float Z) {
  TVzMat m;
  VzMatTranslation(m, {X, Y, Z});
  return m;
}

// Appends a node and keeps NodeCount equal to the vector size. Returns the new node's index, which
// later nodes and geometries use as their owner or NodeID. An Owner of -1 marks the root.
std::int32_t AddNode(TVzMeshDataVzM& Level, const char* Name, std::int32_t Owner,
                     const TVzMat& Transform) {
  Level.Nodes.push_back({Owner, Name, Transform});
  Level.NodeCount = static_cast<std::int32_t>(Level.Nodes.size());
  return Level.NodeCount - 1;
}

// Two triangles through four corners, with texture coordinates and the geometry's one material.
void AddQuad(TVzMeshDataVzM& Level, std::int32_t NodeID, const TVzVec3 (&Corners)[4],
             std::int32_t Material) {
  // Corners 0 to 3 become the vertices. Texture coordinates go (0,0), (0,1), (1,1), (1,0) in the
  // same order. Counts are set by hand to match the vectors.
  TVzGeomVzM g;
  g.NodeID = NodeID;
  g.Vertices.assign(std::begin(Corners), std::end(Corners));
  g.VCount = 4;
  g.TexChannels = {{4, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}}};
  g.TCount = 1;
  g.Materials = {Material};
  g.MCount = 1;
  // The two triangles, (0,1,2) and (0,2,3), share the diagonal from corner 0 to corner 2. Each
  // face's texture indices repeat its vertex indices.
  for (const auto& corners : {std::array<std::int32_t, 3>{0, 1, 2}, {0, 2, 3}}) {
    TVzFaceVzM f;
    std::copy(corners.begin(), corners.end(), f.Vertices);
    f.TexChannels = {corners};
    g.Faces.push_back(f);
  }
  g.FCount = 2;
  Level.Geoms.push_back(g);
  Level.GeomCount = static_cast<std::int32_t>(Level.Geoms.size());
}

// Nodes end up in this order: Level 0, Floor 1, Step 2, Wall 3, Ramp 4, LampHolder 5, Lamp 6.
// Geometries are Floor 0, Step 1, Wall 2, Ramp 3 and the holder's quad 4. Material 0 is Ground and
// material 1 is Stone.
TVzMeshDataVzM Level() {
  TVzMeshDataVzM level;
  TVzMat identity;
  VzMatIdentity(identity);
  for (const char* name : {"Ground", "Stone"}) {
    TVzMaterialChannelVzM channel;
    channel.Name = name;
    channel.DiffuseMap = std::string(name) + ".png";
    level.Materials.push_back({1, {channel}});
  }
  level.MaterialCount = 2;
  const std::int32_t root = AddNode(level, "Level", -1, identity);
  AddQuad(level, AddNode(level, "Floor", root, identity),
          {{-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10}}, 0);
  AddQuad(level, AddNode(level, "Step", root, identity),
          {{2, 0.3f, 2}, {2, 0.3f, 4}, {4, 0.3f, 4}, {4, 0.3f, 2}}, 1);
  AddQuad(level, AddNode(level, "Wall", root, identity),
          {{-10, 0, 9}, {-10, 3, 9}, {10, 3, 9}, {10, 0, 9}}, 1);
  // The ramp rises 2 in y over 2 in z, a 45-degree slope.
  AddQuad(level, AddNode(level, "Ramp", root, identity),
          {{-6, 0, 0}, {-6, 2, 2}, {-4, 2, 2}, {-4, 0, 0}}, 1);
  // The holder sits at x = 5 under the root, and the lamp node is a further 2 up under the holder.
  // The light is attached to the lamp node.
  const std::int32_t holder = AddNode(level, "LampHolder", root, Translation(5, 0, 0));
  AddQuad(level, holder, {{-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}, {1, 0, -1}}, 0);
  TVzLightVzM light;
  light.NodeID = AddNode(level, "Lamp", holder, Translation(0, 2, 0));
  light.LightType = 1;
  light.Enabled = true;
  light.Color = 0xFFFFE0C0u;
  light.AttEnd = 6;
  light.SpotOutter = 1;
  level.Lights = {light};
  level.LightCount = 1;
  return level;
}

// Serialises through VzWriteMeshVzM into an in-memory stream and returns its bytes.
std::vector<std::uint8_t> Bytes(const TVzMeshDataVzM& Level) {
  TVzMemoryStream stream;
  VzWriteMeshVzM(Level, stream);
  return stream.Bytes();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = VzSeedFolder(argc, argv);
  if (dir.empty()) return 1;
  VzWriteSeed(dir, "level", Bytes(Level()));
  TVzMeshDataVzM loop = Level();
  // The root's owner becomes LampHolder (5), and LampHolder's owner is the root. This gives the
  // cycle 0 → 5 → 0.
  loop.Nodes[0].OwnerID = 5;
  VzWriteSeed(dir, "parent-loop", Bytes(loop));
  TVzMeshDataVzM far = Level();
  // Step (node 2) gets owner 40, while the level has only 7 nodes.
  far.Nodes[2].OwnerID = 40;
  VzWriteSeed(dir, "parent-past-nodes", Bytes(far));
  TVzMeshDataVzM face = Level();
  // Geometry 1 is the step's quad, which has only 4 vertices, so index 9 is out of range.
  face.Geoms[1].Faces[1].Vertices[2] = 9;
  VzWriteSeed(dir, "face-past-vertices", Bytes(face));
  TVzMeshDataVzM nan = Level();
  // Geometry 2 is the wall; its fourth corner's y becomes NaN.
  nan.Geoms[2].Vertices[3].y = std::numeric_limits<float>::quiet_NaN();
  VzWriteSeed(dir, "coordinate-nan", Bytes(nan));
  return 0;
}
