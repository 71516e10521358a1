// Shared resources: the 2D renderer's one dynamic vertex buffer, and the module that hands out
// vertex buffers, index buffers and fonts by their properties. (Seam: the owner fills these in.)
#pragma once

#include <cstdint>

#include "engine/core/VzCore.h"

class TVzGraphics;

class TVzSharedVB2D : public TVzClass {
 public:
  TVzResult Initialize(TVzGraphics* VzGraphics);
  void Finalize();
  void OnDeviceLost();
  void OnDeviceReset();
};

class TVzShared : public TVzModule {
 public:
  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;
};
