// Placeholder: filled in by the mesh-file work.
#include "engine/mesh/VzMeshLoaderVzM.h"

bool TVzMeshLoaderVzM::CanLoadStream(TVzStream&) { return false; }
void TVzMeshLoaderVzM::LoadStream(TVzStream&) {}
void TVzMeshLoaderVzM::ExportMesh(gpu::Device*, TVzMeshData& MeshData) { VzEmptyMeshData(MeshData); }
