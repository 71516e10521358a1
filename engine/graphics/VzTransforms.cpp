#include "engine/graphics/VzTransforms.h"

TVzResult TVzTransforms::Initialize(TVzCore* VzCore) { return TVzHighClass::Initialize(VzCore); }
TVzResult TVzTransforms::Finalize() { return TVzHighClass::Finalize(); }
void TVzTransforms::OnDeviceLost() {}
void TVzTransforms::OnDeviceReset() {}
