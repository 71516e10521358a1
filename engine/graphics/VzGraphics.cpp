// Seam: the owner of the graphics engine fills this in.
#include "engine/graphics/VzGraphics.h"

#include "engine/core/VzTimer.h"
#include "engine/graphics/VzGraphicsSpecs.h"
#include "engine/graphics/VzLights.h"
#include "engine/graphics/VzShaderLib.h"
#include "engine/graphics/VzShared.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzSurfaces.h"
#include "engine/graphics/VzTransforms.h"
#include "platform/avi/AviFile.h"
#include "platform/gpu/SwapChain.h"

TVzGraphics::TVzGraphics()
    : m_Params(std::make_unique<TVzGraphicsRunTimeParams>(this)),
      m_InitParams(std::make_unique<TVzGraphicsInitParams>(this)),
      m_InitParamsActual(std::make_unique<TVzGraphicsInitParams>(this)) {
  m_PlugClass = VzPlugClass<TVzPlugGraphics>();
}

TVzGraphics::~TVzGraphics() = default;

TVzGraphicsInitParams::TVzGraphicsInitParams(TVzGraphics* Gfx) { m_Gfx = Gfx; }

TVzResult TVzGraphics::Initialize(TVzCore* VzCore) { return TVzEngine::Initialize(VzCore); }
TVzResult TVzGraphics::Finalize() { return TVzEngine::Finalize(); }
