// The optimized mesh file ("VzMO"): the common mesh record serialised field by field, read
// without processing and handed out as a copy.
#pragma once

#include <string>

#include "engine/mesh/VzMeshLoader.h"

class TVzMeshLoaderVzMO : public TVzMeshLoader {
 public:
  static std::string GetDifinition() { return "Vorz Optimized Mesh Loader"; }
  static bool CanLoadStream(TVzStream& Stream);

  void LoadStream(TVzStream& Stream) override;
  void ExportMesh(gpu::Device* Device, TVzMeshData& MeshData) override;
  const TVzMeshData* MeshData() const { return &m_MeshData; }

 private:
  TVzStream* m_Stream = nullptr;
  TVzMeshData m_MeshData;
};
