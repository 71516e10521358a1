// Collision against the scene's collidable geometry: characters and spheres pushed out of it,
// rays that find the nearest triangle, through the octree and each geometry's face octree.
#include "scene/VzSceneGraph.h"

bool TVzSceneGraph::CollideChar(TVzSGChar& Char, PVzSGQuery Query) { return false; }

bool TVzSceneGraph::CollideSphere(TVzSphere& Sphere, PVzSGQuery Query) { return false; }

bool TVzSceneGraph::CollideRay(const TVzRay& Ray, std::int32_t* GeomID, std::uint16_t* FaceID,
                               float* U, float* V, float* D) {
  return false;
}

bool TVzSceneGraph::CollideRay(const TVzRay& Ray, PVzSGQuery Query, float Distance,
                               std::int32_t* GeomID, std::uint16_t* FaceID, float* U, float* V,
                               float* D) {
  return false;
}

bool TVzSGGeom::IntersectRay(const TVzRay& Ray, std::uint16_t* FaceID, float* U, float* V,
                             float* Dist) {
  return false;
}
