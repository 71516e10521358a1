// Level files from outside loaded into a scene on a core without a device, as a headless tool
// would (nothing is drawn). Whatever the bytes, loading ends in a scene or the stream error, and
// the scene then updates, files, collides and answers rays without a fault.
#include <cstddef>
#include <cstdint>

#include "engine/core/VzCore.h"
#include "engine/data/VzStream.h"
#include "scene/VzSceneGraph.h"

namespace {

// The scene's creation takes plugs and managers from the core; never initialised, its graphics
// engine has no device, so buffers, textures and queries' hardware objects are simply absent.
TVzCore& DevicelessCore() {
  static TVzCore* core = new TVzCore();
  return *core;
}

void Exercise(TVzSceneGraph& Scene) {
  PVzSGQuery query = Scene.QueryCreate();
  for (TVzSGGeom* geom : Scene.Geoms) {
    geom->SetCollide(true);
    geom->SetRender(true);
  }
  auto* walker = new TVzSGChar(&Scene);
  walker->Transform.e31 = Scene.AABox().MaxV.y;
  walker->Vel = {0.1f, -0.5f, 0.05f};
  Scene.Update(query);
  Scene.Update(query);
  const TVzAABox& box = Scene.AABox();
  const TVzRay down = {
      {(box.MinV.x + box.MaxV.x) * 0.5f, box.MaxV.y + 1, (box.MinV.z + box.MaxV.z) * 0.5f},
      {0, -1, 0}};
  std::int32_t geomID = -1;
  std::uint16_t faceID = 0;
  float u = 0, v = 0, d = 0;
  Scene.CollideRay(down, &geomID, &faceID, &u, &v, &d);
  Scene.CollideRay(down, query, box.MaxV.y - box.MinV.y + 2, &geomID, &faceID, &u, &v, &d);
  TVzSphere sphere = {{box.MinV.x, box.MinV.y, box.MinV.z}, 1};
  Scene.CollideSphere(sphere, query);
  for (TVzSGGeom* geom : Scene.Geoms) geom->IntersectRay(down);
  Scene.QueryDestroy(query);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TVzSceneGraph scene(&DevicelessCore());
  try {
    scene.LoadVzM(data, static_cast<std::int32_t>(size));
  } catch (const EVzReadError&) {
    if (!scene.Nodes.empty() || !scene.Materials.empty()) __builtin_trap();
    return 0;
  }
  Exercise(scene);
  return 0;
}
