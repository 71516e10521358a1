// The device-independent half of building a mesh: checking a record before anything is built,
// the mesh effect's vertex layouts, one geometry laid out, bounded and optimised in memory, and
// the way back from a laid-out geometry to the record.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/mesh/VzMesh.h"
#include "platform/gpu/Mesh.h"

// What the record names without having it (or counts that disagree with their arrays), as one
// line for the log; empty when the record can be built.
std::string VzMeshDataProblem(const TVzMeshData& Data);

// Bytes per vertex of the mesh effect's layout: 56 static (MaxWeights 0), 60 with one weight, and
// 56 + 8 x MaxWeights from two.
std::uint16_t VzMeshVertexStride(std::uint16_t MaxWeights);
// The declaration of that layout, ending with DeclEnd().
std::vector<gpu::VertexElement> VzMeshDeclaration(std::uint16_t MaxWeights);

// One geometry of a checked record, laid out in memory.
struct TVzMeshGeomBuild {
  std::unique_ptr<gpu::Mesh> Mesh;  // optimised; null when the geometry cannot be held
  TVzBox BBox{};
  std::uint16_t MaxWeights = 0;
  std::vector<TVzMeshGeomBone> Bones;
};
TVzMeshGeomBuild VzBuildMeshGeom(const TVzMeshData& Data, std::int32_t GeomID);

// A laid-out geometry back as the record's geometry and, when skinned, its skin.
struct TVzMeshGeomLayout {
  std::span<const std::uint8_t> Vertices;
  std::span<const std::uint16_t> Indices;
  std::span<const std::uint32_t> Attributes;
  std::uint32_t Stride = 0;
  std::uint16_t MaxWeights = 0;
  bool Skinned = false;
};
void VzExtractMeshGeom(const TVzMeshGeomLayout& Layout, TVzMeshDataGeom& Geom,
                       TVzMeshDataSkin* Skin);

// The record as a built mesh would give it back: every geometry in the effect's layout,
// optimised for the vertex cache, with one texture channel. No device is needed. False, with
// Problem set, when the record is refused.
bool VzOptimizeMeshData(const TVzMeshData& Source, TVzMeshData& Dest, std::string& Problem);
