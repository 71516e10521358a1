// The eight fixed-function light slots, re-sent after a reset and collected for the mesh effect.
// (Seam: the owner fills in the slots and SetToEffect.)
#pragma once

#include "engine/core/VzCore.h"

class TVzEffect;

class TVzLights : public TVzHighClass {
 public:
  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;
  void OnDeviceLost();
  void OnDeviceReset();
  void SetToEffect(TVzEffect* Effect);
};
