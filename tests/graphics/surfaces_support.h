// Fixture of the surface, buffer and recording tests: the graphics fixture plus 2D quads drawn
// through the shared 2D buffer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/graphics/VzShared.h"
#include "tests/graphics/graphics_support.h"

namespace surfaces_test {

// Largest channel difference of two ARGB colours, alpha ignored (X8 targets read it as they like).
inline int RgbDistance(std::uint32_t A, std::uint32_t B) {
  return graphics_test::ColorDistance(A | 0xFF000000u, B | 0xFF000000u);
}

class SurfacesTest : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    m_Gfx = Core() != nullptr ? Gfx() : nullptr;
  }

  // Managers requested here go before the core finalises the graphics engine, so their
  // resources die while the device still lives.
  void TearDown() override {
    for (TVzModule*& module : m_Modules)
      if (Core() != nullptr) Core()->ReleaseMod(module);
    m_Modules.clear();
    GraphicsTest::TearDown();
  }

  template <class TMod>
  TMod* RequestModule() {
    TMod* module = nullptr;
    EXPECT_EQ(Core()->RequestMod(module), grOk);
    if (module != nullptr) m_Modules.push_back(module);
    return module;
  }

  // Colour and depth of the bound targets.
  void ClearAll(std::uint32_t Color) const {
    Device().Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, Color, 1.0f,
                   0);
  }

  // A solid quad over the pixels [L, R) × [T, B), drawn from the shared 2D buffer.
  void DrawQuad(float L, float T, float R, float B, std::uint32_t Color) {
    struct TVertex {
      float X, Y, Z, Rhw;
      std::uint32_t Color;
      float U, V;
    };
    static_assert(sizeof(TVertex) == TVzSharedVB2D::kStride);
    const TVertex quad[4] = {{L - 0.5f, T - 0.5f, 0, 1, Color, 0, 0},
                             {R - 0.5f, T - 0.5f, 0, 1, Color, 1, 0},
                             {L - 0.5f, B - 0.5f, 0, 1, Color, 0, 1},
                             {R - 0.5f, B - 0.5f, 0, 1, Color, 1, 1}};
    gpu::VertexBuffer* vb = m_Gfx->SharedVB2D()->VB();
    ASSERT_NE(vb, nullptr);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, sizeof(quad), &data, gpu::buffer_lock::Discard), gpu::Result::Ok);
    std::memcpy(data, quad, sizeof(quad));
    ASSERT_EQ(vb->Unlock(), gpu::Result::Ok);
    m_Gfx->SharedVB2D()->SetToDevice();
    Device().SetTexture(0, nullptr);
    ASSERT_EQ(Device().DrawPrimitive(gpu::PrimitiveType::TriangleStrip, 0, 2), gpu::Result::Ok);
  }

  TVzGraphics* m_Gfx = nullptr;
  std::vector<TVzModule*> m_Modules;
};

}  // namespace surfaces_test
