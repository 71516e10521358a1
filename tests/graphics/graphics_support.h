// Shared fixture of the graphics tests: a core initialised with a windowed 320 × 240 device on
// its own window (headless), pixel readback of device surfaces, and a forced device loss run
// through the engine's device check.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/VzCore.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzSurfaces.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Surface.h"
#include "platform/os/Message.h"
#include "platform/os/Thread.h"
#include "tests/gpu/gpu_support.h"

namespace graphics_test {

using gpu_test::ColorDistance;

class GraphicsTest : public ::testing::Test {
 protected:
  static constexpr std::uint16_t kWidth = 320;
  static constexpr std::uint16_t kHeight = 240;

  void SetUp() override {
    os::SetMainThread();
    VZ_REQUIRE_GL_CONTEXT();
    m_Core = std::make_unique<TVzCore>();
    SetInitParams(*m_Core->Graphics()->InitParams());
    ASSERT_EQ(m_Core->Initialize(), grOk);
    ASSERT_NE(Gfx()->Device(), nullptr) << "the graphics engine made no device";
  }

  void TearDown() override {
    m_Core.reset();
    os::Message M;
    while (os::PeekMessage(M, true)) {
    }
  }

  // Windowed at the fixture's size; a test overrides it to ask for other parameters.
  virtual void SetInitParams(TVzGraphicsInitParams& Params) {
    Params.m_Width = kWidth;
    Params.m_Height = kHeight;
    Params.m_FullScreen = false;
  }

  TVzCore* Core() const { return m_Core.get(); }
  TVzGraphics* Gfx() const { return m_Core->Graphics(); }
  gpu::Device& Device() const { return *Gfx()->Device(); }

  // Loses the device as a full-screen focus loss would and runs the device check: the first
  // check sees the loss, the next ones reset. True when the engine renders again.
  bool LoseAndReset() {
    Device().ForceDeviceLost();
    Gfx()->CheckDevice();
    if (!Gfx()->DeviceLost()) return false;
    for (int Check = 0; Check < 3 && Gfx()->DeviceLost(); ++Check) Gfx()->CheckDevice();
    return Gfx()->CanRender();
  }

  // Pixels of a colour surface as 0xAARRGGBB, the top row first.
  std::vector<std::uint32_t> ReadPixels(const gpu::Surface& Source) const {
    return gpu_test::ReadPixels(Device(), Source);
  }
  // Pixels of render target 0.
  std::vector<std::uint32_t> TargetPixels() const {
    return ReadPixels(*Device().GetRenderTarget(0));
  }
  // Clears render target 0 (inside the current viewport) to an ARGB colour.
  void ClearTarget(std::uint32_t Color) const {
    Device().Clear(0, nullptr, gpu::clear_flags::Target, Color, 1.0f, 0);
  }

 private:
  std::unique_ptr<TVzCore> m_Core;
};

}  // namespace graphics_test
