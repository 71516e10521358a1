// The input engine and its plug.
#pragma once

#include "engine/core/VzCore.h"

class TVzInput;

class TVzPlugInput : public TVzPlug {
 public:
  TVzResult Initialize(TVzCore* VzCore) override;

  TVzInput* Input() const { return m_Input; }

  TVzInputKeyDown m_OnKeyDown;
  TVzInputKeyUp m_OnKeyUp;
  TVzInputKeyPress m_OnKeyPress;
  TVzInputMouseDown m_OnMouseDown;
  TVzInputMouseUp m_OnMouseUp;
  TVzInputMouseMove m_OnMouseMove;
  TVzInputWheelMove m_OnWheelMove;

 private:
  TVzInput* m_Input = nullptr;
};

class TVzInput : public TVzEngine {
 public:
  TVzInput();
};
