// Textures. (Seam: the owner fills in the class tree.)
#pragma once

#include "engine/graphics/VzResources.h"

class TVzSurfaceDS;
class TVzSurfaceRT;

class TVzTexture2DRT : public TVzRes {
 public:
  TVzSurfaceRT* SurfaceRT() const { return nullptr; }
};

class TVzTexture2DDS : public TVzRes {
 public:
  TVzSurfaceDS* DepthStencil() const { return nullptr; }
};
