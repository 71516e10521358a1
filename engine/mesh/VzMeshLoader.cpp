// Placeholder: filled in by the mesh-record work.
#include "engine/mesh/VzMeshLoader.h"

#include "engine/data/VzStream.h"

void VzEmptyMeshData(TVzMeshData& Data) { Data = TVzMeshData(); }
void VzCopyMeshData(const TVzMeshData& Source, TVzMeshData& Dest) { Dest = Source; }
void VzLimitMeshWeights(TVzMeshData&, std::int32_t) {}

bool TVzMeshLoader::CanLoadStream(TVzStream&) { return false; }
void TVzMeshLoader::LoadFile(const std::string& FileName) {
  TVzFileStream stream(FileName, TVzFileMode::fmOpenRead);
  LoadStream(stream);
}
void TVzMeshLoader::LoadStream(TVzStream&) {}
void TVzMeshLoader::ExportMesh(gpu::Device*, TVzMeshData& MeshData) { VzEmptyMeshData(MeshData); }
