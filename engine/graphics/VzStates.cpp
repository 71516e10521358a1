#include "engine/graphics/VzStates.h"

void TVzRenderStates::SetDefaults() {}
void TVzRenderStates::SetFromMemory() {}
void TVzSamplerStates::SetDefaults() {}
void TVzSamplerStates::SetFromMemory() {}
void TVzTextureStageStates::SetDefaults() {}
void TVzTextureStageStates::SetFromMemory() {}
