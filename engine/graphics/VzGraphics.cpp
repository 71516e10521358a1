#include "engine/graphics/VzGraphics.h"

TVzGraphics::TVzGraphics() { m_PlugClass = VzPlugClass<TVzPlugGraphics>(); }
