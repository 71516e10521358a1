// The characters of the game: each description in content/characters/ (listed by
// "characters.txt") becomes a "VzM " mesh in folder "Meshes" — skeleton, lofted skinned body,
// materials, ragdoll and animations — and its maps in folder "Textures", named
// Char<Character><Material>D / N / S (diffuse, normal, specular).
#pragma once

#include <filesystem>

#include "tools/vzcontent/VzContent.h"

// One character description into Pack. A malformed description is a TVzContentError naming the
// file and line.
void VzBuildCharacter(const std::filesystem::path& File, TVzContentPack& Pack);
