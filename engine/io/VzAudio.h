// The audio engine and its plug.
#pragma once

#include "engine/core/VzCore.h"

class TVzPlugAudio : public TVzPlug {};

class TVzAudio : public TVzEngine {
 public:
  TVzAudio();
};
