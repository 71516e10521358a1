// World, view, projection and texture matrices with push stacks, derived products and the view
// frustum. (Seam: the owner fills in the matrices and derived values.)
#pragma once

#include "engine/core/VzCore.h"

class TVzTransforms : public TVzHighClass {
 public:
  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;
  void OnDeviceLost();
  // Sends world, view, projection and texture matrices again.
  void OnDeviceReset();
};
