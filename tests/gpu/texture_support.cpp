/*
 * Builds a fresh GPU device for each texture test. SetUp creates an adapter, checks it through
 * VZ_REQUIRE_GL with the failure text, then opens a 64x64 window and creates a HAL device on it
 * with an A8R8G8B8 back buffer and an automatic depth stencil. Every helper forwards to that
 * device through m_State, so helpers work only after SetUp has succeeded. TearDown releases in
 * reverse order of creation: device, window, then adapter.
 */
#include "tests/gpu/texture_support.h"

#include "platform/gpu/Adapter.h"
#include "platform/gpu/Device.h"
#include "platform/os/Window.h"
#include "tests/common/gl_requirement.h"

namespace texture_test {

struct TextureTest::State {
  std::unique_ptr<gpu::Adapter> adapter;
  os::WindowHandle window = os::kNoWindow;
  std::unique_ptr<gpu::Device> device;
};

TextureTest::TextureTest() : m_State(std::make_unique<State>()) {}
TextureTest::~TextureTest() = default;

void TextureTest::SetUp() {
  std::string failure;
  m_State->adapter = gpu::Adapter::Create(&failure);
  VZ_REQUIRE_GL(m_State->adapter != nullptr, failure);
  m_State->window = os::CreateWindow(0, "Static", "texture test", 0, 0, 0, 64, 64);
  ASSERT_NE(m_State->window, os::kNoWindow);
  gpu::PresentParameters params;
  params.BackBufferWidth = 64;
  params.BackBufferHeight = 64;
  params.BackBufferFormat = gpu::Format::A8R8G8B8;
  params.DeviceWindow = m_State->window;
  params.EnableAutoDepthStencil = true;
  ASSERT_EQ(
      gpu::Device::Create(*m_State->adapter, gpu::DeviceType::Hal, m_State->window,
                          gpu::create_flags::HardwareVertexProcessing, params, m_State->device),
      gpu::Result::Ok);
}

void TextureTest::TearDown() {
  m_State->device.reset();
  // The window is destroyed only if it was created, then reset so a repeated TearDown does
  // nothing.
  if (m_State->window != os::kNoWindow) os::DestroyWindow(m_State->window);
  m_State->window = os::kNoWindow;
  m_State->adapter.reset();
}

gpu::Device& TextureTest::Dev() { return *m_State->device; }

gpu::Result TextureTest::SetTarget(std::uint32_t index, gpu::Surface* target) {
  return m_State->device->SetRenderTarget(index, target);
}

gpu::Result TextureTest::SetDepth(gpu::Surface* depthStencil) {
  // Null selects the device's automatic depth stencil.
  return m_State->device->SetDepthStencilSurface(
      depthStencil ? depthStencil : m_State->device->GetAutoDepthStencil());
}

gpu::Result TextureTest::ClearTargets(std::uint32_t argb) {
  // A count of 0 with no rectangles clears the whole target. Depth 1.0 and stencil 0 are passed
  // but not used, because only Target is cleared.
  return m_State->device->Clear(0, nullptr, gpu::clear_flags::Target, argb, 1.0f, 0);
}

gpu::Result TextureTest::ClearArea(int left, int top, int right, int bottom, std::uint32_t argb) {
  const gpu::Rect area{left, top, right, bottom};
  return m_State->device->Clear(1, &area, gpu::clear_flags::Target, argb, 1.0f, 0);
}

gpu::Surface* TextureTest::BackBuffer() { return m_State->device->GetBackBuffer(); }

std::size_t TextureTest::LiveDefaultPoolCount() { return m_State->device->LiveDefaultPoolCount(); }

}  // namespace texture_test
