// The transform store against the device: what is sent when, what is read back, and what a
// reset sends again.
#include <bit>

#include "engine/graphics/VzTransforms.h"
#include "tests/graphics/graphics_support.h"

namespace {

using graphics_test::GraphicsTest;

TVzMat Translation(float X, float Y, float Z) {
  TVzMat M;
  VzMatTranslation(M, {X, Y, Z});
  return M;
}

TVzMat Scaling(float S) {
  TVzMat M;
  VzMatScaling(M, S);
  return M;
}

// bit_cast needs the two matrix types to be the same size. The elements are carried over in the
// same order, so the comparisons work element by element.
gpu::Matrix ToDevice(const TVzMat& M) { return std::bit_cast<gpu::Matrix>(M); }
TVzMat FromDevice(const gpu::Matrix& M) { return std::bit_cast<TVzMat>(M); }

::testing::AssertionResult SameMat(const TVzMat& A, const TVzMat& B) {
  // VzMatEqual decides the outcome; the failure only adds a message.
  if (VzMatEqual(A, B)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "matrices differ";
}

// DeviceMatrix reads a transform back from the device, so the tests can compare what was sent
// against what the store holds.
class TransformDeviceTest : public GraphicsTest {
 protected:
  TVzTransforms& T() const { return *Gfx()->Transforms(); }
  TVzMat DeviceMatrix(gpu::TransformType Type) const {
    return FromDevice(Device().GetTransform(Type));
  }
};

// Set and Pop change only the store, while Apply sends. Trace: A is applied, then B is set and
// applied, then Pop brings the store back to A while the device keeps B until the third Apply.
TEST_F(TransformDeviceTest, PopRestoresTheStoreButDoesNotSend) {
  const TVzMat A = Translation(1, 2, 3), B = Scaling(2);
  T().SetW(A);
  T().ApplyW();
  T().PushW();
  T().SetW(B);
  EXPECT_TRUE(SameMat(A, DeviceMatrix(gpu::WorldMatrix(0)))) << "a write alone sends nothing";
  T().ApplyW();
  T().PopW();
  EXPECT_TRUE(SameMat(A, T().W()));
  EXPECT_TRUE(SameMat(B, DeviceMatrix(gpu::WorldMatrix(0))));
  T().ApplyW();
  EXPECT_TRUE(SameMat(A, DeviceMatrix(gpu::WorldMatrix(0))));
}

// SetV updates the frustum at once, with no Apply. The device keeps LookZ until ApplyV.
TEST_F(TransformDeviceTest, ViewWriteMovesTheFrustumAtOnceAndTheDeviceOnApply) {
  TVzMat Proj;
  VzMatPerspectiveFovLH(Proj, 1.0f, 4.0f / 3.0f, 1.0f, 50.0f);
  T().SetP(Proj);
  // The box spans z 9 to 11, inside the projection's near 1 and far 50. It lies ahead when looking
  // down +z and behind when looking down −z.
  const TVzAABox AheadOnZ = {{-1, -1, 9}, {1, 1, 11}};
  TVzMat LookZ, LookBack;
  VzMatLookAtLH(LookZ, {0, 0, 0}, {0, 0, 1}, {0, 1, 0});
  VzMatLookAtLH(LookBack, {0, 0, 0}, {0, 0, -1}, {0, 1, 0});
  T().SetV(LookZ);
  T().ApplyV();
  ASSERT_TRUE(T().Frustum().BoxVisible(AheadOnZ));

  T().SetV(LookBack);
  EXPECT_FALSE(T().Frustum().BoxVisible(AheadOnZ));
  EXPECT_TRUE(SameMat(LookZ, DeviceMatrix(gpu::TransformType::View)));
  T().ApplyV();
  EXPECT_TRUE(SameMat(LookBack, DeviceMatrix(gpu::TransformType::View)));
}

// UpdateW, UpdateV, UpdateP and UpdateT copy the device's matrices into the store, the opposite
// direction to Apply.
TEST_F(TransformDeviceTest, UpdatesReadTheDevicesMatrices) {
  const TVzMat W3 = Translation(4, 5, 6), V = Translation(0, 0, 5), P = Scaling(0.5f),
               T1 = Scaling(3);
  Device().SetTransform(gpu::WorldMatrix(3), ToDevice(W3));
  Device().SetTransform(gpu::TransformType::View, ToDevice(V));
  Device().SetTransform(gpu::TransformType::Projection, ToDevice(P));
  Device().SetTransform(gpu::TextureMatrix(1), ToDevice(T1));

  T().UpdateW(3);
  T().UpdateV();
  T().UpdateP();
  T().UpdateT(1);
  EXPECT_TRUE(SameMat(W3, T().W(3)));
  EXPECT_TRUE(SameMat(V, T().V()));
  EXPECT_TRUE(SameMat(P, T().P()));
  EXPECT_TRUE(SameMat(T1, T().T(1)));
  // The frustum follows a read view as it follows a written one.
  TVzFrustum Expected;
  // A reference frustum is built from copies of V and P through the m_RefV and m_RefP pointers,
  // and only the planes' D terms are compared with the store's frustum.
  TVzMat RefV = V, RefP = P;
  Expected.m_RefV = &RefV;
  Expected.m_RefP = &RefP;
  Expected.Update();
  for (unsigned I = 0; I < 6; ++I) {
    EXPECT_FLOAT_EQ(Expected.Plane(I).D, T().Frustum().Plane(I).D) << "plane " << I;
  }
}

TEST_F(TransformDeviceTest, ResetSendsTheStoredMatricesAgain) {
  // The highest world and texture indices the caps allow are used, so the reset must resend the
  // whole range, not only slot 0.
  const std::uint32_t WorldCount = Gfx()->Caps().MaxVertexBlendMatrices;
  const std::uint32_t TextureCount = Gfx()->Caps().MaxTextureBlendStages;
  ASSERT_GT(WorldCount, 1u);
  ASSERT_GT(TextureCount, 1u);
  const TVzMat WLast = Translation(1, 1, 1), V = Translation(0, 0, 7), P = Scaling(0.25f),
               TLast = Scaling(5);
  T().SetW(static_cast<std::uint8_t>(WorldCount - 1), WLast);
  T().ApplyW(static_cast<std::uint8_t>(WorldCount - 1));
  T().SetV(V);
  T().ApplyV();
  T().SetP(P);
  T().ApplyP();
  T().SetT(TextureCount - 1, TLast);
  T().ApplyT(TextureCount - 1);

  ASSERT_TRUE(LoseAndReset());

  EXPECT_TRUE(SameMat(WLast, DeviceMatrix(gpu::WorldMatrix(WorldCount - 1))));
  EXPECT_TRUE(SameMat(V, DeviceMatrix(gpu::TransformType::View)));
  EXPECT_TRUE(SameMat(P, DeviceMatrix(gpu::TransformType::Projection)));
  EXPECT_TRUE(SameMat(TLast, DeviceMatrix(gpu::TextureMatrix(TextureCount - 1))));
}

}  // namespace
