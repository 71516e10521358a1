// Placeholder: filled in by the mesh-file work.
#include "tools/meshwriter/VzMeshWriter.h"

void VzWriteMeshVzM(const TVzMeshDataVzM&, TVzStream&) {}
