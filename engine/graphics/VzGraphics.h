// The graphics engine and its plug.
#pragma once

#include <cstdint>

#include "engine/core/VzCore.h"

class TVzPlugGraphics : public TVzPlug {
 public:
  TVzProcObj m_OnDeviceLost;
  TVzProcObj m_OnDeviceReset;
  TVzProcObj m_OnParamsChange;
};

class TVzGraphics : public TVzEngine {
 public:
  TVzGraphics();

  // Current back-buffer size; 0 until a device exists.
  std::uint16_t Width() const { return m_Width; }
  std::uint16_t Height() const { return m_Height; }

 private:
  std::uint16_t m_Width = 0;
  std::uint16_t m_Height = 0;
};
