// Shared fixture of the gpu tests: an adapter for the whole run, and per test a window with a
// device on it (back buffer and automatic D24S8 depth-stencil), plus pixel readback through GL
// (programs that include this link vz_gpu_detail).
#pragma once

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/gpu/Adapter.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/Texture.h"
#include "platform/os/Message.h"
#include "platform/os/Thread.h"
#include "platform/os/Window.h"
#include "tests/common/gl_requirement.h"

namespace gpu_test {

using gl_test::SharedAdapter;

// Pixels of a colour surface as 0xAARRGGBB, row 0 (the top) first.
inline std::vector<std::uint32_t> ReadPixels(gpu::Device& Device, const gpu::Surface& Source) {
  const gpu::GlAttachment A = Source.GetGlAttachment();
  std::vector<std::uint32_t> Pixels(static_cast<std::size_t>(A.Width) * A.Height);
  GLuint Fbo = 0;
  glGenFramebuffers(1, &Fbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, Fbo);
  if (A.Renderbuffer) {
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              A.Renderbuffer);
  } else {
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, A.Target, A.Texture, A.Level);
  }
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, static_cast<GLsizei>(A.Width), static_cast<GLsizei>(A.Height), GL_BGRA,
               GL_UNSIGNED_INT_8_8_8_8_REV, Pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &Fbo);
  Device.InvalidateGlBindings();
  return Pixels;
}

// Vertex of pre-transformed, coloured, textured drawing (x, y, z, rhw, colour, u, v): 0x144.
struct ScreenVertex {
  float X, Y, Z, Rhw;
  std::uint32_t Color;
  float U, V;
};
constexpr std::uint32_t kScreenFvf = 0x144;

// Channel distance between two ARGB colours (largest of the four).
inline int ColorDistance(std::uint32_t A, std::uint32_t B) {
  int Worst = 0;
  for (int Shift = 0; Shift < 32; Shift += 8) {
    const int D = static_cast<int>((A >> Shift) & 0xFF) - static_cast<int>((B >> Shift) & 0xFF);
    Worst = std::max(Worst, D < 0 ? -D : D);
  }
  return Worst;
}

class GpuTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kWidth = 64;
  static constexpr std::uint32_t kHeight = 48;

  void SetUp() override {
    os::SetMainThread();
    VZ_REQUIRE_GL_CONTEXT();
    m_Adapter = SharedAdapter();
    m_Window = os::CreateWindow(0, "Static", "gpu test", os::style::Popup | os::style::Visible, 0,
                                0, static_cast<int>(kWidth), static_cast<int>(kHeight));
    ASSERT_NE(m_Window, os::kNoWindow);
    m_Params = DefaultParams();
    ASSERT_EQ(gpu::Device::Create(*m_Adapter, gpu::DeviceType::Hal, m_Window,
                                  gpu::create_flags::HardwareVertexProcessing, m_Params, m_Device),
              gpu::Result::Ok);
  }

  void TearDown() override {
    m_Device.reset();
    if (m_Window != os::kNoWindow) os::DestroyWindow(m_Window);
    os::Message M;
    while (os::PeekMessage(M, true)) {
    }
  }

  gpu::PresentParameters DefaultParams() const {
    gpu::PresentParameters P;
    P.BackBufferWidth = kWidth;
    P.BackBufferHeight = kHeight;
    P.BackBufferFormat = gpu::Format::X8R8G8B8;
    P.DeviceWindow = m_Window;
    P.Windowed = true;
    P.EnableAutoDepthStencil = true;
    P.AutoDepthStencilFormat = gpu::Format::D24S8;
    return P;
  }

  gpu::Device& D() { return *m_Device; }
  // Stage 0 alpha = texture alpha × vertex alpha (an unbound texture reads as opaque white).
  void UseVertexAlpha() {
    D().SetTextureStageState(0, gpu::TextureStageState::AlphaOp, gpu::texture_op::Modulate);
    D().SetTextureStageState(0, gpu::TextureStageState::AlphaArg2, gpu::texture_arg::Diffuse);
  }
  std::vector<std::uint32_t> BackBufferPixels() { return ReadPixels(D(), *D().GetBackBuffer()); }
  std::uint32_t Pixel(const std::vector<std::uint32_t>& P, std::uint32_t X, std::uint32_t Y) const {
    return P[static_cast<std::size_t>(Y) * kWidth + X];
  }

  // Screen-space quad from (L, T) to (R, B) in pixel-edge coordinates (the half-pixel shift is
  // applied here), coloured, texture coordinates 0…1.
  void DrawRect(float L, float T, float R, float B, std::uint32_t Color, float Z = 0.0f) {
    const ScreenVertex V[4] = {{L - 0.5f, T - 0.5f, Z, 1, Color, 0, 0},
                               {R - 0.5f, T - 0.5f, Z, 1, Color, 1, 0},
                               {L - 0.5f, B - 0.5f, Z, 1, Color, 0, 1},
                               {R - 0.5f, B - 0.5f, Z, 1, Color, 1, 1}};
    D().SetFVF(kScreenFvf);
    ASSERT_EQ(D().DrawPrimitiveUP(gpu::PrimitiveType::TriangleStrip, 2, V, sizeof(ScreenVertex)),
              gpu::Result::Ok);
  }

  gpu::Adapter* m_Adapter = nullptr;
  os::WindowHandle m_Window = os::kNoWindow;
  gpu::PresentParameters m_Params;
  std::unique_ptr<gpu::Device> m_Device;
};

// A managed 1 × 1 A8R8G8B8 texture of one colour.
inline std::unique_ptr<gpu::Texture> SolidTexture(gpu::Device& D, std::uint32_t Argb) {
  std::unique_ptr<gpu::Texture> Tex;
  EXPECT_EQ(gpu::Texture::Create(D, 1, 1, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed, Tex),
            gpu::Result::Ok);
  gpu::LockedRect Lock;
  EXPECT_EQ(Tex->LockRect(0, Lock, nullptr, 0), gpu::Result::Ok);
  std::memcpy(Lock.Bits, &Argb, 4);
  Tex->UnlockRect(0);
  return Tex;
}

}  // namespace gpu_test
