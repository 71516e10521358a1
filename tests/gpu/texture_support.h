// Fixture of the texture tests: a hidden window with a device on it. The device's header stays in
// texture_support.cpp, so test files reach it through the few calls below.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/gpu/Surface.h"
#include "platform/gpu/Types.h"

namespace gpu {
class Device;
}

namespace texture_test {

class TextureTest : public ::testing::Test {
 protected:
  TextureTest();
  ~TextureTest() override;
  void SetUp() override;     // ends the test when no GL 3.3 context can be made (gl_requirement.h)
  void TearDown() override;  // destroys the device, then the window

  gpu::Device& Dev();
  gpu::Result SetTarget(std::uint32_t index, gpu::Surface* target);
  // nullptr restores the automatic depth-stencil surface.
  gpu::Result SetDepth(gpu::Surface* depthStencil);
  gpu::Result ClearTargets(std::uint32_t argb);
  // Clears the pixels [left, right) × [top, bottom) of the bound targets.
  gpu::Result ClearArea(int left, int top, int right, int bottom, std::uint32_t argb);
  gpu::Surface* BackBuffer();
  std::size_t LiveDefaultPoolCount();

 private:
  struct State;
  std::unique_ptr<State> m_State;
};

}  // namespace texture_test
