// The built-in shader and effect binaries, turned into device objects on request.
// (Seam: the owner fills in the library.)
#pragma once

#include "engine/graphics/VzResources.h"

class TVzShaderLib : public TVzResMgr {};
