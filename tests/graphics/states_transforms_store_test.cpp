// The transform store on its own: derived matrices against independent arithmetic, the stacks,
// and the frustum following the view and projection. No device is involved.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/graphics/VzTransforms.h"
#include "tests/common/estimate_bound.h"

namespace {

// Independent of the math table: the plain triple loop.
TVzMat NaiveProduct(const TVzMat& A, const TVzMat& B) {
  const float* a = &A.e00;
  const float* b = &B.e00;
  TVzMat Out;
  float* o = &Out.e00;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float Sum = 0.0f;
      for (int k = 0; k < 4; ++k) Sum += a[r * 4 + k] * b[k * 4 + c];
      o[r * 4 + c] = Sum;
    }
  }
  return Out;
}

TVzMat NaiveTranspose(const TVzMat& M) {
  TVzMat Out;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) (&Out.e00)[c * 4 + r] = (&M.e00)[r * 4 + c];
  }
  return Out;
}

void ExpectMatNear(const TVzMat& Expected, const TVzMat& Actual, float Tolerance = 1e-4f) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR((&Expected.e00)[i], (&Actual.e00)[i], Tolerance) << "element " << i;
  }
}

void ExpectIdentity(const TVzMat& M, float Tolerance = 1e-4f) {
  TVzMat I;
  VzMatIdentity(I);
  ExpectMatNear(I, M, Tolerance);
}

void ExpectVecNear(const TVzVec3& Expected, const TVzVec3& Actual, float Tolerance = 1e-4f) {
  EXPECT_NEAR(Expected.x, Actual.x, Tolerance);
  EXPECT_NEAR(Expected.y, Actual.y, Tolerance);
  EXPECT_NEAR(Expected.z, Actual.z, Tolerance);
}

TVzMat World() {
  TVzMat R, T;
  VzMatRotationY(R, 0.7f);
  VzMatTranslation(T, {3.0f, -2.0f, 5.0f});
  TVzMat S;
  VzMatScaling(S, 2.0f, 1.0f, 0.5f);
  return NaiveProduct(NaiveProduct(S, R), T);
}

constexpr TVzVec3 kEye = {4.0f, 3.0f, -6.0f};
constexpr TVzVec3 kTarget = {-1.0f, 0.5f, 2.0f};

TVzMat View() {
  TVzMat V;
  VzMatLookAtLH(V, kEye, kTarget, {0.0f, 1.0f, 0.0f});
  return V;
}

TVzMat Projection() {
  TVzMat P;
  VzMatPerspectiveFovLH(P, 0.9f, 4.0f / 3.0f, 0.5f, 100.0f);
  return P;
}

class TransformStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_T.SetW(World());
    m_T.SetV(View());
    m_T.SetP(Projection());
  }
  TVzTransforms m_T;
};

TEST_F(TransformStoreTest, ProductsFollowRowVectorOrder) {
  const TVzMat WV = NaiveProduct(World(), View());
  const TVzMat VP = NaiveProduct(View(), Projection());
  const TVzMat WVP = NaiveProduct(WV, Projection());
  ExpectMatNear(WV, m_T.WV());
  ExpectMatNear(VP, m_T.VP());
  ExpectMatNear(WVP, m_T.WVP());
  ExpectMatNear(NaiveTranspose(World()), m_T.Wt());
  ExpectMatNear(NaiveTranspose(View()), m_T.Vt());
  ExpectMatNear(NaiveTranspose(Projection()), m_T.Pt());
  ExpectMatNear(NaiveTranspose(WV), m_T.WVt());
  ExpectMatNear(NaiveTranspose(VP), m_T.VPt());
  ExpectMatNear(NaiveTranspose(WVP), m_T.WVPt());
}

TEST_F(TransformStoreTest, InversesUndoTheirMatrices) {
  const struct {
    const char* Name;
    TVzMat Inverse, Matrix;
  } Cases[] = {
      {"Wi", m_T.Wi(), World()},
      {"Vi", m_T.Vi(), View()},
      {"Pi", m_T.Pi(), Projection()},
      {"WVi", m_T.WVi(), NaiveProduct(World(), View())},
      {"VPi", m_T.VPi(), NaiveProduct(View(), Projection())},
      {"WVPi", m_T.WVPi(), NaiveProduct(NaiveProduct(World(), View()), Projection())},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ExpectIdentity(NaiveProduct(Case.Matrix, Case.Inverse), 1e-3f);
  }
}

// The look-at matrix's axes are normalised through one estimate each, so they are unit only
// within its bound; the camera position goes through each axis twice (p = -t x R^T with
// t = -eye x R), and so is off by up to twice the bound times the eye's distance from the origin.
TEST_F(TransformStoreTest, CameraPositionDirectionAndBillboard) {
  const float EyeDistance = std::sqrt(kEye.x * kEye.x + kEye.y * kEye.y + kEye.z * kEye.z);
  ExpectVecNear(kEye, m_T.Vpos(), EstimateTol(EyeDistance, 2));
  TVzVec3 Dir = {kTarget.x - kEye.x, kTarget.y - kEye.y, kTarget.z - kEye.z};
  const float Len = std::sqrt(Dir.x * Dir.x + Dir.y * Dir.y + Dir.z * Dir.z);
  ExpectVecNear({Dir.x / Len, Dir.y / Len, Dir.z / Len}, m_T.Vdir(), EstimateTol(1.0));

  // The billboard turns view-space axes back into world axes and carries no translation. It is
  // the rotation's inverse however long the axes came out, so only rounding is left.
  const TVzMat Vb = m_T.Vb();
  EXPECT_EQ(0.0f, Vb.e30);
  EXPECT_EQ(0.0f, Vb.e31);
  EXPECT_EQ(0.0f, Vb.e32);
  TVzMat ViewRotation = View();
  ViewRotation.e30 = ViewRotation.e31 = ViewRotation.e32 = 0.0f;
  ExpectIdentity(NaiveProduct(Vb, ViewRotation));
}

TEST_F(TransformStoreTest, PopsRestoreInStackOrderAndIgnoreAnEmptyStack) {
  TVzMat A = World(), B, C;
  VzMatTranslation(B, {1.0f, 2.0f, 3.0f});
  VzMatScaling(C, 3.0f);

  m_T.PushW();
  m_T.SetW(B);
  m_T.PushW();
  m_T.SetW(C);
  m_T.PopW();
  ExpectMatNear(B, m_T.W());
  m_T.PopW();
  ExpectMatNear(A, m_T.W());
  m_T.PopW();  // unbalanced: the store stays as it is
  ExpectMatNear(A, m_T.W());

  // Texture stack works on texture matrix 0 and leaves the others alone.
  m_T.SetT(1, C);
  m_T.PushT();
  m_T.SetT(0, B);
  m_T.PopT();
  ExpectIdentity(m_T.T(0));
  ExpectMatNear(C, m_T.T(1));
}

// A box straight ahead of the camera and the same box behind it.
TEST_F(TransformStoreTest, FrustumFollowsViewAndProjectionWritesAndPops) {
  TVzVec3 Ahead = {kEye.x + (kTarget.x - kEye.x) * 2.0f, kEye.y + (kTarget.y - kEye.y) * 2.0f,
                   kEye.z + (kTarget.z - kEye.z) * 2.0f};
  const TVzAABox Box = {{Ahead.x - 0.5f, Ahead.y - 0.5f, Ahead.z - 0.5f},
                        {Ahead.x + 0.5f, Ahead.y + 0.5f, Ahead.z + 0.5f}};
  EXPECT_TRUE(m_T.Frustum().BoxVisible(Box));

  m_T.PushV();
  TVzMat Away;
  VzMatLookAtLH(Away, kEye,
                {2 * kEye.x - kTarget.x, 2 * kEye.y - kTarget.y, 2 * kEye.z - kTarget.z},
                {0.0f, 1.0f, 0.0f});
  m_T.SetV(Away);
  EXPECT_FALSE(m_T.Frustum().BoxVisible(Box));
  m_T.PopV();
  EXPECT_TRUE(m_T.Frustum().BoxVisible(Box));

  // A far plane nearer than the box hides it.
  m_T.PushP();
  TVzMat Short;
  VzMatPerspectiveFovLH(Short, 0.9f, 4.0f / 3.0f, 0.5f, 2.0f);
  m_T.SetP(Short);
  EXPECT_FALSE(m_T.Frustum().BoxVisible(Box));
  m_T.PopP();
  EXPECT_TRUE(m_T.Frustum().BoxVisible(Box));
}

}  // namespace
