#include "engine/io/VzInput.h"

TVzResult TVzPlugInput::Initialize(TVzCore* VzCore) {
  const TVzResult result = TVzPlug::Initialize(VzCore);
  if (VzResFail(result)) return result;
  m_Input = VzCore->Input();
  return result;
}

TVzInput::TVzInput() { m_PlugClass = VzPlugClass<TVzPlugInput>(); }
