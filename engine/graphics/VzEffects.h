// Effects: a thin wrapper of the device layer's effect. (Seam: the owner fills it in.)
#pragma once

#include "engine/graphics/VzResources.h"

class TVzEffect : public TVzRes {};
