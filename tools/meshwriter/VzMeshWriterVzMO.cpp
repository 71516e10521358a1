// Placeholder: filled in by the mesh-record work.
#include "tools/meshwriter/VzMeshWriter.h"

void VzWriteMeshVzMO(const TVzMeshData&, TVzStream&) {}
