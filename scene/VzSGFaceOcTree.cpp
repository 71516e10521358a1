// The face octree of a large geometry: cells over its object-space box down to a few faces' size,
// leaves listing the faces that touch them, for ray walks.
#include "scene/VzSceneGraph.h"

void TVzSGGeom::BuildFaceOcTree() {}
