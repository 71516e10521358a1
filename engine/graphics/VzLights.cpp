#include "engine/graphics/VzLights.h"

TVzResult TVzLights::Initialize(TVzCore* VzCore) { return TVzHighClass::Initialize(VzCore); }
TVzResult TVzLights::Finalize() { return TVzHighClass::Finalize(); }
void TVzLights::OnDeviceLost() {}
void TVzLights::OnDeviceReset() {}
void TVzLights::SetToEffect(TVzEffect*) {}
