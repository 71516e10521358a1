// The optimized mesh file ("VzMO"): the common mesh record serialised field by field, read
// without processing and handed out as a copy.
// LoadStream raises EVzReadError for a short read, a negative count, a count whose items cannot
// fit in the bytes left (checked before anything is allocated) and a skin whose GeomID names no
// geometry of the file; the record then keeps what was read, every count equal to its array's
// length. Other indices (face corners, materials, bones, nodes) are handed out as stored.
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
