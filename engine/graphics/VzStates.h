// Caches of render, sampler and texture-stage states: every change goes through them, so the
// values can be sent again after a device reset. (Seam: the owner fills in the properties.)
#pragma once

#include <cstdint>

#include "engine/core/VzClass.h"

class TVzGraphics;

class TVzRenderStates : public TVzClass {
 public:
  explicit TVzRenderStates(TVzGraphics* Gfx) : m_Gfx(Gfx) {}
  void SetDefaults();
  void SetFromMemory();

 private:
  TVzGraphics* m_Gfx;
};

class TVzSamplerStates : public TVzClass {
 public:
  explicit TVzSamplerStates(TVzGraphics* Gfx) : m_Gfx(Gfx) {}
  void SetDefaults();
  void SetFromMemory();

 private:
  TVzGraphics* m_Gfx;
};

class TVzTextureStageStates : public TVzClass {
 public:
  explicit TVzTextureStageStates(TVzGraphics* Gfx) : m_Gfx(Gfx) {}
  void SetDefaults();
  void SetFromMemory();

 private:
  TVzGraphics* m_Gfx;
};
