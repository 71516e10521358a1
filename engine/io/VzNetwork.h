// The network engine and its plug.
#pragma once

#include "engine/core/VzCore.h"

class TVzPlugNetwork : public TVzPlug {};

class TVzNetwork : public TVzEngine {
 public:
  TVzNetwork();
};
