// A small walled arena for the victory play-through, written with the mesh writer into a copy of
// the built pack in place of "Level01": the player in the middle, one enemy and the boss a few
// steps north, a lava pool in the south-east corner, two lamps. Metres; x east, y up, z north.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/data/VzPack.h"
#include "engine/data/VzStream.h"
#include "engine/mesh/VzMeshLoaderVzM.h"
#include "tools/meshwriter/VzMeshWriter.h"
#include "tools/vzpack/VzPackWriter.h"

namespace game_play_test {

struct TArena {
  static constexpr float kWest = -9, kEast = 9, kSouth = -6, kNorth = 12;
  static constexpr float kWallHeight = 4;
  static constexpr TVzVec3 kPlayer = {0, 0.5f, 0};
  static constexpr TVzVec3 kEnemy = {-3, 0.5f, 4};
  static constexpr TVzVec3 kBoss = {3, 0.5f, 7};
  // The lava pool: its box reaches below the floor, so a character standing in it is inside.
  static constexpr float kLavaWest = 4, kLavaEast = 8, kLavaSouth = -5, kLavaNorth = -2;
  static constexpr float kLavaBottom = -0.3f, kLavaTop = 0.05f;
};

namespace arena_detail {

inline TVzMat Translation(const TVzVec3& P) {
  TVzMat m;
  VzMatTranslation(m, P);
  return m;
}

inline std::int32_t AddNode(TVzMeshDataVzM& Mesh, const std::string& Name, const TVzVec3& At) {
  Mesh.Nodes.push_back({-1, Name, Translation(At)});
  Mesh.NodeCount = static_cast<std::int32_t>(Mesh.Nodes.size());
  return Mesh.NodeCount - 1;
}

// A material of the shipped level's textures, by their base name.
inline void AddMaterial(TVzMeshDataVzM& Mesh, const std::string& Name, const std::string& Texture) {
  TVzMaterialChannelVzM c;
  c.Name = Name;
  c.AmbientColor = c.DiffuseColor = c.SpecularColor = 0xFFFFFFFFu;
  c.SpecularColorAmount = 0.3f;
  c.SpecularPower = 16;
  c.DiffuseMapEnable = true, c.DiffuseMap = Texture + ".png", c.DiffuseMapAmount = 1;
  c.SpecularMapEnable = true, c.SpecularMap = Texture + "S.png", c.SpecularMapAmount = 1;
  c.BumpMapEnable = true, c.BumpMap = Texture + "N.png", c.BumpMapAmount = 1;
  Mesh.Materials.push_back({1, {c}});
  Mesh.MaterialCount = static_cast<std::int32_t>(Mesh.Materials.size());
}

// Quads of one material, each given by four corners in order; the texture repeats every 3 units
// along the quad's two widest world axes.
class TGeomBuilder {
 public:
  TGeomBuilder(std::int32_t Node, std::int32_t Material) {
    m_Geom.NodeID = Node;
    m_Geom.Materials = {Material};
    m_Geom.TCount = 1;
    m_Geom.TexChannels.resize(1);
  }

  void Quad(const std::array<TVzVec3, 4>& Corners) {
    const auto first = static_cast<std::int32_t>(m_Geom.Vertices.size());
    const bool vertical = Corners[0].y != Corners[1].y || Corners[0].y != Corners[2].y;
    for (const TVzVec3& c : Corners) {
      m_Geom.Vertices.push_back(c);
      const float u = vertical ? c.x + c.z : c.x;
      const float v = vertical ? c.y : c.z;
      m_Geom.TexChannels[0].TexCoords.push_back({u / 3, v / 3});
    }
    for (const std::array<std::int32_t, 3>& corners :
         {std::array<std::int32_t, 3>{0, 1, 2}, std::array<std::int32_t, 3>{0, 2, 3}}) {
      TVzFaceVzM f;
      for (int i = 0; i < 3; ++i) f.Vertices[i] = first + corners[static_cast<std::size_t>(i)];
      f.TexChannels = {{f.Vertices[0], f.Vertices[1], f.Vertices[2]}};
      f.SmoothGroup = 0;
      m_Geom.Faces.push_back(f);
    }
  }

  void AddTo(TVzMeshDataVzM& Mesh) {
    m_Geom.VCount = static_cast<std::int32_t>(m_Geom.Vertices.size());
    m_Geom.FCount = static_cast<std::int32_t>(m_Geom.Faces.size());
    m_Geom.MCount = 1;
    m_Geom.TexChannels[0].TVCount = static_cast<std::int32_t>(m_Geom.Vertices.size());
    Mesh.Geoms.push_back(m_Geom);
    Mesh.GeomCount = static_cast<std::int32_t>(Mesh.Geoms.size());
  }

 private:
  TVzGeomVzM m_Geom;
};

// A horizontal rectangle facing up (clockwise seen from above, as the level's floors are).
inline std::array<TVzVec3, 4> Flat(float X0, float Z0, float X1, float Z1, float Y) {
  return {{{X0, Y, Z0}, {X0, Y, Z1}, {X1, Y, Z1}, {X1, Y, Z0}}};
}

// A wall from (X0, Z0) to (X1, Z1), from the floor to Height.
inline std::array<TVzVec3, 4> Upright(float X0, float Z0, float X1, float Z1, float Height) {
  return {{{X0, 0, Z0}, {X0, Height, Z0}, {X1, Height, Z1}, {X1, 0, Z1}}};
}

inline void AddLight(TVzMeshDataVzM& Mesh, const std::string& Name, const TVzVec3& At,
                     std::uint32_t Color) {
  TVzLightVzM light;
  light.NodeID = AddNode(Mesh, Name, At);
  light.LightType = 0;
  light.Enabled = true;
  light.Color = Color;
  light.AttStart = 2;
  light.AttEnd = 14;
  Mesh.Lights.push_back(light);
  Mesh.LightCount = static_cast<std::int32_t>(Mesh.Lights.size());
}

}  // namespace arena_detail

// The arena as a level file, its names carrying the markers the game reads.
inline std::vector<std::uint8_t> ArenaLevel() {
  using namespace arena_detail;
  using A = TArena;
  TVzMeshDataVzM mesh;
  AddMaterial(mesh, "Floor", "LvlFloor");
  AddMaterial(mesh, "Wall", "LvlWall");
  AddMaterial(mesh, "Lava", "LvlLava");

  TGeomBuilder floor(AddNode(mesh, "Floor_[r]_[c]_", {}), 0);
  floor.Quad(Flat(A::kWest, A::kSouth, A::kEast, A::kNorth, 0));
  floor.AddTo(mesh);

  // Both faces of every wall, so that the walls stop characters and rays from either side.
  TGeomBuilder walls(AddNode(mesh, "Walls_[r]_[c]_", {}), 1);
  const float corners[5][2] = {{A::kWest, A::kSouth},
                               {A::kWest, A::kNorth},
                               {A::kEast, A::kNorth},
                               {A::kEast, A::kSouth},
                               {A::kWest, A::kSouth}};
  for (int i = 0; i < 4; ++i) {
    const float* a = corners[i];
    const float* b = corners[i + 1];
    walls.Quad(Upright(a[0], a[1], b[0], b[1], A::kWallHeight));
    walls.Quad(Upright(b[0], b[1], a[0], a[1], A::kWallHeight));
  }
  walls.AddTo(mesh);

  TGeomBuilder lava(AddNode(mesh, "Lava_Trap_[r]_", {}), 2);
  lava.Quad(Flat(A::kLavaWest, A::kLavaSouth, A::kLavaEast, A::kLavaNorth, A::kLavaTop));
  lava.Quad(Flat(A::kLavaEast, A::kLavaSouth, A::kLavaWest, A::kLavaNorth, A::kLavaBottom));
  lava.AddTo(mesh);

  AddLight(mesh, "Light_North", {0, 3.5f, 8}, 0xFFFFC890u);
  AddLight(mesh, "Light_South", {2, 3, -3}, 0xFFFF8040u);
  AddNode(mesh, "Player_01", A::kPlayer);
  AddNode(mesh, "Enemy_01", A::kEnemy);
  AddNode(mesh, "Boss_", A::kBoss);

  TVzMemoryStream stream;
  VzWriteMeshVzM(mesh, stream);
  return stream.Bytes();
}

// Writes the pack Source (read with Key) to Target, every entry as it was stored but "Level01"
// of "Meshes", whose content becomes Level.
inline void WritePackWithLevel(const std::string& Source, const std::string& Target,
                               const std::string& Key, const std::vector<std::uint8_t>& Level) {
  TVzPack pack;
  pack.SetKey(Key);
  pack.OpenPack(Source);
  if (!pack.IsOpen()) throw std::runtime_error("cannot open " + Source);
  std::vector<vzpack::TFolder> folders;
  for (int f = 0; f < pack.FolderCount(); ++f) {
    const PVzPackFolder folder = pack.Folders(f);
    vzpack::TFolder& out = folders.emplace_back();
    out.Name = folder->Name;
    for (const auto& file : folder->Files) {
      std::vector<std::uint8_t> content;
      if (folder->Name == "Meshes" && file->Name == "Level01") {
        content = Level;
      } else {
        const std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
        pack.GetFileData(file.get(), data, size);
        if (data == nullptr) throw std::runtime_error("cannot read " + file->Name);
        content.assign(data, data + size);
      }
      out.Entries.push_back(
          vzpack::MakeEntry(file->Name, content, file->Compressed, file->Encrypted, Key));
      pack.UnLoadFile(file.get());
    }
  }
  vzpack::WritePackFile(Target, folders);
}

}  // namespace game_play_test
