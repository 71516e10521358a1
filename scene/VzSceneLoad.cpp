// Levels from mesh files: geometry with optimised layouts and material ranges, lights of the
// configured classes and plain nodes, linked into the file's hierarchy and moved to world space.
#include "engine/data/VzStream.h"
#include "engine/mesh/VzMeshLoaderVzM.h"
#include "scene/VzSceneGraph.h"

void TVzSceneGraph::LoadVzM(TVzMeshLoaderVzM& Loader) {}
void TVzSceneGraph::LoadVzM(const std::string& f) {}
void TVzSceneGraph::LoadVzM(TVzStream& s) {}
void TVzSceneGraph::LoadVzM(const void* Buffer, std::int32_t Size) {}
