// The sky box: its buffers, the cube face seen in each direction from anywhere, the transforms
// it leaves behind, and a device loss.
#include <cstring>

#include "engine/graphics/VzBuffers.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzTextureSurface.h"
#include "engine/graphics/VzTextures.h"
#include "engine/render/VzSkyBox.h"
#include "tests/render/render3d_support.h"

namespace {

using render3d_test::Render3DTest;

// One cube face with the colour it is filled with, plus a view direction and an up vector that
// look straight at it; the ±y cases use z as up because y cannot serve as up when looking along y.
struct TFaceCase {
  const char* Name;
  gpu::CubeFace Face;
  std::uint32_t Color;
  TVzVec3 Direction;
  TVzVec3 Up;
};

// Each face gets its own opaque colour, so the colour of a drawn pixel tells which face the sky
// box put there.
const TFaceCase kFaces[] = {
    {"+x", gpu::CubeFace::PositiveX, 0xFFFF0000, {1, 0, 0}, {0, 1, 0}},
    {"-x", gpu::CubeFace::NegativeX, 0xFF00FF00, {-1, 0, 0}, {0, 1, 0}},
    {"+y", gpu::CubeFace::PositiveY, 0xFF0000FF, {0, 1, 0}, {0, 0, 1}},
    {"-y", gpu::CubeFace::NegativeY, 0xFFFFFF00, {0, -1, 0}, {0, 0, 1}},
    {"+z", gpu::CubeFace::PositiveZ, 0xFF00FFFF, {0, 0, 1}, {0, 1, 0}},
    {"-z", gpu::CubeFace::NegativeZ, 0xFFFF00FF, {0, 0, -1}, {0, 1, 0}},
};

// Bit-for-bit comparison: the transforms must come back exactly, not merely close.
bool SameMatrix(const TVzMat& A, const TVzMat& B) { return std::memcmp(&A, &B, sizeof A) == 0; }

class SkyBoxTest : public Render3DTest {
 protected:
  // Fills level 0 of every 4x4 face with its colour, then clears to black so that an undrawn
  // centre reads 0xFF000000.
  void SetUp() override {
    Render3DTest::SetUp();
    // If the base set-up skipped or failed, nothing below may touch the device.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(Core()->RequestMod(m_Textures), grOk);
    m_Sky = std::make_unique<TVzSkyBox>(Core());
    ASSERT_TRUE(m_Sky->Created());
    m_Cube =
        m_Textures->CreateTextureCube("SkyBox", 4, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed);
    ASSERT_NE(m_Cube, nullptr);
    for (const TFaceCase& c : kFaces) {
      TVzTextureSurface& level = *m_Cube->Surfaces(c.Face, 0);
      ASSERT_EQ(level.Lock(0), grOk);
      for (int y = 0; y < level.Height(); ++y)
        for (int x = 0; x < level.Width(); ++x) level.SetPixel(x, y, TVzColor::FromARGB(c.Color));
      ASSERT_EQ(level.UnLock(), grOk);
    }
    ClearTarget(0xFF000000);
  }
  // Unbinds stage 0, then releases in the reverse order of SetUp; the manager is released only if
  // SetUp got as far as requesting it.
  void TearDown() override {
    Device().SetTexture(0, nullptr);
    m_Sky.reset();
    if (m_Textures != nullptr) Core()->ReleaseMod(m_Textures);
    Render3DTest::TearDown();
  }

  // Only the far plane changes: 45 degree field of view, the target's aspect ratio, near plane at
  // 0.1.
  void SetFar(float Far) {
    TVzMat proj;
    VzMatPerspectiveFovLH(proj, std::numbers::pi_v<float> / 4.0f,
                          static_cast<float>(kWidth) / kHeight, 0.1f, Far);
    Transforms().SetP(proj);
    Transforms().ApplyP();
  }
  // The centre pixel lies on the view ray, which meets the face being looked at in its middle.
  std::uint32_t Centre() const { return PixelAt(kWidth / 2, kHeight / 2); }

  TVzTextureMgr* m_Textures = nullptr;
  TVzTextureCube* m_Cube = nullptr;
  std::unique_ptr<TVzSkyBox> m_Sky;
};

// Vertex 7 sits at (0.5, -0.5, -0.5), length sqrt(0.75), so its u and v are x and y divided by
// that length: ±0.5 / sqrt(0.75) = ±1/sqrt(3).
TEST_F(SkyBoxTest, BuffersHoldTheUnitCubeWithItsFaces) {
  EXPECT_EQ(m_Sky->Scale(), 10.0f);
  EXPECT_EQ(m_Sky->Texture(), nullptr);
  EXPECT_EQ(m_Sky->VB()->Pool(), gpu::Pool::Managed);
  EXPECT_EQ(m_Sky->VB()->FVF(), 0x10102u);
  EXPECT_EQ(m_Sky->VB()->Stride(), 24u);
  const auto* v = reinterpret_cast<const TVzSkyBox::TVertex*>(m_Sky->VB()->VB()->Data());
  EXPECT_EQ(std::tuple(v[1].x, v[1].y, v[1].z), std::tuple(-0.5f, 0.5f, 0.5f));
  EXPECT_EQ(std::tuple(v[7].x, v[7].y, v[7].z), std::tuple(0.5f, -0.5f, -0.5f));
  const float c = 1.0f / std::sqrt(3.0f);
  EXPECT_NEAR(v[7].u, c, 1e-6f);
  EXPECT_NEAR(v[7].v, -c, 1e-6f);
  const auto* i = reinterpret_cast<const std::uint16_t*>(m_Sky->IB()->IB()->Data());
  EXPECT_EQ(std::vector<std::uint16_t>(i, i + 6), (std::vector<std::uint16_t>{4, 5, 6, 4, 6, 7}));
  EXPECT_EQ(std::vector<std::uint16_t>(i + 30, i + 36),
            (std::vector<std::uint16_t>{6, 2, 3, 6, 3, 7}));
}

// The eye at 120 checks that the box follows the eye: the same colours must appear there as at the
// origin.
TEST_F(SkyBoxTest, EachViewDirectionShowsItsCubeFaceFromAnyEye) {
  m_Sky->SetTexture(m_Cube);
  for (const TVzVec3& eye : {TVzVec3{0, 0, 0}, TVzVec3{120, -35, 7}}) {
    for (const TFaceCase& c : kFaces) {
      SCOPED_TRACE(std::string(c.Name) + " from " + std::to_string(eye.x));
      LookFrom(eye, {eye.x + c.Direction.x, eye.y + c.Direction.y, eye.z + c.Direction.z}, c.Up);
      ClearTarget(0xFF000000);
      m_Sky->Render();
      EXPECT_EQ(Centre(), c.Color);
      // Pixel (3, 3) lies near a corner of the view, so the face covers the whole picture.
      EXPECT_EQ(PixelAt(3, 3), c.Color) << "the face fills the view";
    }
  }
}

// At scale 10 the +z face lies 5 ahead: a far plane at 4.9 clips it, and one at 5.1 shows its
// cyan. At scale 20 the face lies 10 ahead, which a far plane at 9.9 clips.
TEST_F(SkyBoxTest, TheCubeLiesHalfItsScaleFromTheEye) {
  m_Sky->SetTexture(m_Cube);
  LookFrom({40, 40, 40}, {40, 40, 41});
  SetFar(4.9f);
  m_Sky->Render();
  EXPECT_EQ(Centre(), 0xFF000000u) << "beyond a far plane at 4.9";
  SetFar(5.1f);
  m_Sky->Render();
  EXPECT_EQ(Centre(), 0xFF00FFFFu);
  m_Sky->SetScale(20.0f);
  SetFar(9.9f);
  ClearTarget(0xFF000000);
  m_Sky->Render();
  EXPECT_EQ(Centre(), 0xFF000000u);
}

// After Render, world and view must match what they were before, both in the transform state and
// on the device.
TEST_F(SkyBoxTest, RenderLeavesWorldAndViewAsTheyWere) {
  LookFrom({3, 4, 5}, {0, 0, 0});
  TVzMat world;
  VzMatTranslation(world, {1, 2, 3});
  Transforms().SetW(world);
  Transforms().ApplyW();
  const TVzMat view = Transforms().V();

  m_Sky->Render();  // without a texture: nothing at all
  EXPECT_EQ(Centre(), 0xFF000000u);
  EXPECT_TRUE(SameMatrix(Transforms().W(), world));

  m_Sky->SetTexture(m_Cube);
  m_Sky->Render();
  EXPECT_NE(Centre(), 0xFF000000u);
  EXPECT_TRUE(SameMatrix(Transforms().W(), world));
  EXPECT_TRUE(SameMatrix(Transforms().V(), view));
  const gpu::Matrix deviceWorld = Device().GetTransform(gpu::WorldMatrix(0));
  const gpu::Matrix deviceView = Device().GetTransform(gpu::TransformType::View);
  EXPECT_EQ(std::memcmp(&deviceWorld, &world, sizeof world), 0);
  EXPECT_EQ(std::memcmp(&deviceView, &view, sizeof view), 0);
}

// The buffers are in the managed pool, so the same buffer objects must still be there after the
// reset, and they still draw: looking down -y with z up shows the yellow -y face.
TEST_F(SkyBoxTest, ManagedBuffersSurviveADeviceLoss) {
  const gpu::VertexBuffer* vb = m_Sky->VB()->VB();
  const gpu::IndexBuffer* ib = m_Sky->IB()->IB();
  ASSERT_TRUE(LoseAndReset());
  EXPECT_EQ(m_Sky->VB()->VB(), vb);
  EXPECT_EQ(m_Sky->IB()->IB(), ib);
  m_Sky->SetTexture(m_Cube);
  LookFrom({0, 0, 0}, {0, -1, 0}, {0, 0, 1});
  ClearTarget(0xFF000000);
  m_Sky->Render();
  EXPECT_EQ(Centre(), 0xFFFFFF00u);
}

}  // namespace
