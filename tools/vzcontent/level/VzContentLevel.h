// The level generator: a description (content/level/Level01.txt) becomes the level mesh "Level01"
// in "Meshes" and its textures and light maps in "Textures".
#pragma once

#include "tools/vzcontent/VzContentText.h"
#include "tools/vzcontent/level/VzLevelModel.h"

// Every entry of the level described by Description; the level is also returned for checks.
TLvlLevel VzBuildLevelFrom(const TVzContentNode& Description, TVzContentPack& Pack);
