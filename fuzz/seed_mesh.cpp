// Writes starting inputs for fuzz_mesh: the skinned, animated bar of the mesh tests with one and
// two weights, and copies with one index pointing past what it names.
#include "fuzz/seed_folder.h"
#include "tests/mesh/mesh_support.h"

int main(int argc, char** argv) {
  const std::string dir = VzSeedFolder(argc, argv);
  if (dir.empty()) return 1;
  VzWriteSeed(dir, "bar1", mesh_test::VzMOBytes(mesh_test::BarMesh(1, 4)));
  VzWriteSeed(dir, "bar2", mesh_test::VzMOBytes(mesh_test::BarMesh(2, 8)));
  TVzMeshData face = mesh_test::BarMesh(2, 2);
  face.Geoms[0].Faces[1].Indices[2] = 40;
  VzWriteSeed(dir, "face-past-vertices", mesh_test::VzMOBytes(face));
  TVzMeshData bone = mesh_test::BarMesh(2, 2);
  bone.Skins[0].Bones[1].NodeID = 9;
  VzWriteSeed(dir, "bone-past-nodes", mesh_test::VzMOBytes(bone));
  return 0;
}
