// Synthesis of the level's tileable textures: colour, tangent-space normals ((n + 1) / 2 with x
// along texture u, y along texture v and z out of the surface) and specular strength.
#pragma once

#include <vector>

#include "tools/vzcontent/level/VzLevelModel.h"

struct TLvlTextureSet {
  int Size = 0;
  std::vector<TLvlV3> Diffuse, Normals, Specular;  // rows from the top, values 0 .. 1
};

TLvlTextureSet VzLvlSynthesise(const TLvlTexture& Texture);
