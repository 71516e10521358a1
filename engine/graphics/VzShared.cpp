#include "engine/graphics/VzShared.h"

TVzResult TVzSharedVB2D::Initialize(TVzGraphics*) { return grOk; }
void TVzSharedVB2D::Finalize() {}
void TVzSharedVB2D::OnDeviceLost() {}
void TVzSharedVB2D::OnDeviceReset() {}
TVzResult TVzShared::Initialize(TVzCore* VzCore) { return TVzModule::Initialize(VzCore); }
TVzResult TVzShared::Finalize() { return TVzModule::Finalize(); }
