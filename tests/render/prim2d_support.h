// Fixture of the 2D primitive tests: the graphics fixture with the module requested through the
// core, the last shape read back from its buffers, and coverage counts on the back buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/render/VzPrimitives2D.h"
#include "tests/graphics/graphics_support.h"

namespace prim2d_test {

constexpr TVzColor kWhite{255, 255, 255, 255};
constexpr TVzColor kRed{0, 0, 255, 255};
constexpr TVzColor kGreen{0, 255, 0, 255};
constexpr TVzColor kBlue{255, 0, 0, 255};
constexpr std::uint32_t kRgb = 0x00FFFFFF;

using TVertex = TVzPrimitives2D::TVzVertex;

class Prim2DTest : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(Core()->RequestMod(m_Prims), grOk);
    ClearTarget(0xFF000000);
  }

  void TearDown() override {
    if (Core() != nullptr && m_Prims != nullptr) Core()->ReleaseMod(m_Prims);
    GraphicsTest::TearDown();
  }

  // The vertices and indices the last shape wrote.
  std::vector<TVertex> Vertices() const {
    std::vector<TVertex> out(m_Prims->CurV());
    if (!out.empty()) {
      std::memcpy(out.data(), m_Prims->VB().Buffer()->Data(), out.size() * sizeof(TVertex));
    }
    return out;
  }
  std::vector<std::uint16_t> Indices() const {
    std::vector<std::uint16_t> out(m_Prims->CurI());
    if (!out.empty()) {
      std::memcpy(out.data(), m_Prims->IB().Buffer()->Data(), out.size() * sizeof(std::uint16_t));
    }
    return out;
  }

  // The back buffer, read once per check.
  struct TFrame {
    std::vector<std::uint32_t> Pixels;
    std::uint32_t At(int X, int Y) const {
      return Pixels[static_cast<std::size_t>(Y) * kWidth + X] & kRgb;
    }
    bool Lit(int X, int Y) const { return At(X, Y) != 0; }
    // Lit pixels in [X0, X1) × [Y0, Y1).
    int LitIn(int X0, int Y0, int X1, int Y1) const {
      int lit = 0;
      for (int y = Y0; y < Y1; ++y)
        for (int x = X0; x < X1; ++x) lit += Lit(x, y) ? 1 : 0;
      return lit;
    }
    int LitTotal() const { return LitIn(0, 0, kWidth, kHeight); }
  };
  TFrame Frame() const { return {TargetPixels()}; }

  TVzPrimitives2D* m_Prims = nullptr;
};

}  // namespace prim2d_test
