// Conversion of a model read by assimp into the engine's mesh file record ("VzM "). assimp is
// outside our control: every index, count, weight and name taken from its scene is checked and
// bounded here, and a scene that cannot become a mesh file is refused with a reason.
//
// The scene is read left-handed (the engine's convention: z mirrored, clockwise front faces,
// texture rows from the top), triangulated, with normals made where the file has none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/mesh/VzMeshLoaderVzM.h"

struct aiScene;
namespace Assimp {
class Importer;
}

namespace vzimport {

struct TImportOptions {
  std::int32_t Fps = 0;     // animation keys per second; 0: the file's rate when it is one, else 30
  float Scale = 1;          // multiplies every length (unit conversion)
  std::string Up = "y";     // the file's up axis (x, y, z, -x, -y, -z), turned to +y
  std::string RagdollText;  // a ragdoll map (VzImportRagdoll.h); empty for none
};

// A texture stored inside the model, to be written beside the mesh file under Name.
struct TImportTexture {
  std::string Name;
  std::vector<std::uint8_t> Bytes;
};

struct TImportResult {
  TVzMeshDataVzM Data;
  std::vector<TImportTexture> Textures;
  std::vector<std::string> Warnings;  // what was dropped or changed, and why
};

// Most keys one import may sample over all animations (each key is a 48-byte matrix).
constexpr std::int64_t kMaxAnimKeys = 4'000'000;
// The mesh effect's palette; larger skins are split by assimp.
constexpr unsigned kMaxSkinBones = 128;
// Positions per geometry, leaving room for the reader's tangent splits below 65,535 vertices.
constexpr unsigned kMaxGeomVertices = 32'000;

// Reads the model the way the importer converts it; nullptr with Error set (assimp's message).
const aiScene* ReadModel(Assimp::Importer& Importer, const std::string& FileName,
                         std::string& Error);

// The key rate used for an animation whose file gives TicksPerSecond (Options.Fps when set).
std::int32_t AnimFrameRate(double TicksPerSecond, const TImportOptions& Options);
// Keys sampled for a clip of Duration ticks: one at every 1/Fps second from 0 to the end.
std::int64_t AnimFrameCount(double Duration, double TicksPerSecond, std::int32_t Fps);
// assimp's ticks per second, 25 when the file gives none (assimp's own default).
double TicksPerSecond(double FileValue);

// The scene as a mesh file record. TextureStem prefixes the names of embedded textures
// ("<stem>_<n>.<ext>"). False with Error when the scene cannot become a mesh file.
bool ConvertScene(const aiScene& Scene, const TImportOptions& Options,
                  const std::string& TextureStem, TImportResult& Result, std::string& Error);

}  // namespace vzimport
