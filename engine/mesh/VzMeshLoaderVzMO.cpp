// Placeholder: filled in by the mesh-record work.
#include "engine/mesh/VzMeshLoaderVzMO.h"

bool TVzMeshLoaderVzMO::CanLoadStream(TVzStream&) { return false; }
void TVzMeshLoaderVzMO::LoadStream(TVzStream&) {}
void TVzMeshLoaderVzMO::ExportMesh(gpu::Device*, TVzMeshData& MeshData) { VzCopyMeshData(m_MeshData, MeshData); }
