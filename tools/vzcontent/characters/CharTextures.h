// Procedural maps of a character material: diffuse, tangent-space normal and specular, drawn from
// its pattern (skin, cloth weave, leather, metal, hair, symbiote, bone, strapped cloth) and, for a
// head, a painted face. Every pattern tiles, so pieces may repeat a map around and along them;
// a face sits where a head blob's front is (u = 0.5, v a little above the middle).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/vzcontent/characters/CharDescription.h"

namespace vzchar {

struct MaterialMaps {
  std::vector<std::uint8_t> Diffuse, Normal, Specular;  // PNG files
};

// Seed varies the noise between materials; the same inputs give the same bytes.
MaterialMaps DrawMaterialMaps(const Material& M, std::uint32_t Seed);

}  // namespace vzchar
