// Both implementations of the dispatch table, run on the same inputs: the scalar path against a
// double-precision reference, the SIMD path against the scalar one within its stated precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/math/VzMath.h"
#include "tests/common/estimate_bound.h"

namespace {

// The SIMD normalise and divide by w against the scalar ones: one estimate apart.
const double kEstimateRel = EstimateRel(1);
// Sums of a handful of float products, relative to the magnitude of the terms.
constexpr double kRoundingRel = 1e-6;

// The scalar table serves as the reference for the SIMD table throughout.
const TVzMathTable& Scalar() { return VzMathScalarTable(); }
const TVzMathTable& Simd() { return VzMathSimdTable(); }

// Elements are widened to double so the reference sums carry no float rounding of their own.
double Elem(const TVzMat& M, int r, int c) { return VzMatGetElement(M, r, c); }

// Scale, then rotation, then translation are applied in place in that order.
TVzMat Compose(const TVzVec3& Scale, const TVzVec3& Axis, float Angle, const TVzVec3& Move) {
  TVzQuat q;
  VzQuatRotationAxis(q, Axis, Angle);
  TVzMat m;
  VzMatScaling(m, Scale);
  VzMatRotateQuatInPlace(m, q);
  VzMatTranslateInPlace(m, Move);
  return m;
}

struct TNamedMat {
  std::string Name;
  TVzMat M;
};

// Invertible matrices of the kinds the engine builds.
std::vector<TNamedMat> InvertibleMatrices() {
  // The list spans identity, translation, composed transforms, a permutation with translation (2,
  // 3, 4) in the last row, a look-at, a perspective and a dense matrix with all sixteen entries
  // set.
  std::vector<TNamedMat> list;
  TVzMat m;
  VzMatIdentity(m);
  list.push_back({"identity", m});
  VzMatTranslation(m, {1.0f, 2.0f, 3.0f});
  list.push_back({"translation", m});
  list.push_back({"scale-rotate-translate",
                  Compose({2.0f, 3.0f, 0.5f}, {1.0f, 2.0f, 3.0f}, 0.7f, {5.0f, -6.0f, 7.0f})});
  list.push_back({"quarter turn",
                  Compose({1.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, 1.5707964f, {3.0f, 4.0f, 5.0f})});
  VzMatFromValues(m, {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 2, 3, 4, 1});
  list.push_back({"axis permutation", m});
  VzMatLookAtLH(m, {3.0f, 4.0f, -5.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  list.push_back({"look-at", m});
  VzMatPerspectiveFovLH(m, 0.9f, 4.0f / 3.0f, 0.5f, 200.0f);
  list.push_back({"perspective", m});
  VzMatFromValues(m, {4, -1, 2, 0.5f, 1, 5, -2, 1, 0.25f, 3, 6, -1, 2, -3, 1, 7});
  list.push_back({"dense", m});
  return list;
}

// The vectors include zero, signed zero, unit axes, tiny components (1e-20, whose squares are
// below float's normal range) and large ones (3e15, whose squares of about 9e30 still fit).
std::vector<TVzVec3> Vectors() {
  return {{0.0f, 0.0f, 0.0f},     {1.0f, 0.0f, 0.0f},   {0.0f, -1.0f, 0.0f},
          {1.0f, 2.0f, 3.0f},     {-4.5f, 0.25f, 7.0f}, {1e-20f, -2e-20f, 1e-20f},
          {3e15f, -1e15f, 2e15f}, {-0.0f, 0.0f, -0.0f}};
}

// |a - b| <= Rel * Scale + a tiny absolute floor for results that cancel to ~0.
void ExpectClose(double Actual, double Expected, double Rel, double Scale,
                 const std::string& What) {
  // The tolerance follows the size of the terms, not of the result, so cancellation is judged
  // against what cancelled. With Rel 0 it collapses to 1e-30, which in effect demands exact
  // equality.
  const double tolerance = Rel * std::fabs(Scale) + 1e-30;
  EXPECT_NEAR(Actual, Expected, tolerance) << What;
}

void ExpectMatClose(const TVzMat& Actual, const TVzMat& Expected, double Rel, double Scale,
                    const std::string& What) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      ExpectClose(Elem(Actual, r, c), Elem(Expected, r, c), Rel, Scale,
                  What + " e" + std::to_string(r) + std::to_string(c));
}

// The largest absolute element serves as the magnitude scale for tolerances.
double MaxAbs(const TVzMat& M) {
  double m = 0.0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m = std::fmax(m, std::fabs(Elem(M, r, c)));
  return m;
}

double MaxAbs(const TVzVec3& V) {
  return std::fmax(std::fabs(V.x), std::fmax(std::fabs(V.y), std::fabs(V.z)));
}

void ExpectVec3Close(const TVzVec3& Actual, const TVzVec3& Expected, double Rel, double Scale,
                     const std::string& What) {
  ExpectClose(Actual.x, Expected.x, Rel, Scale, What + " x");
  ExpectClose(Actual.y, Expected.y, Rel, Scale, What + " y");
  ExpectClose(Actual.z, Expected.z, Rel, Scale, What + " z");
}

// Tables compare byte for byte, so they match only when every stored entry is bitwise equal.
bool SameTable(const TVzMathTable& A, const TVzMathTable& B) {
  return std::memcmp(&A, &B, sizeof(TVzMathTable)) == 0;
}

// Only the exact string "1" counts. Empty, "0" and any other text do not.
bool ScalarForced() {
  const char* value = std::getenv("VZ_MATH_SCALAR");
  return value != nullptr && std::string(value) == "1";
}

// Sets or (with nullopt) removes VZ_MATH_SCALAR for the scope, then restores it.
class TScalarVariable {
 public:
  // The old value is copied into a string because the pointer getenv returns may not stay valid
  // after setenv. If the variable was unset, m_Saved stays nullopt and the destructor unsets it
  // again.
  explicit TScalarVariable(const std::optional<std::string>& Value) {
    if (const char* old = std::getenv("VZ_MATH_SCALAR")) m_Saved = old;
    Set(Value);
  }
  ~TScalarVariable() { Set(m_Saved); }

 private:
  static void Set(const std::optional<std::string>& Value) {
    if (Value)
      setenv("VZ_MATH_SCALAR", Value->c_str(), 1);
    else
      unsetenv("VZ_MATH_SCALAR");
  }
  std::optional<std::string> m_Saved;
};

// In these two flag sets only the second entry decides: clear it and the table is scalar even with
// the others set, set it alone and the table is SIMD.
TEST(MathDispatch, TableFollowsTheSseFlag) {
  const TVzCpuFlags& flags = VzCpuFlags();
#if defined(__x86_64__)
  // Architectural on x86-64, whatever table the run uses.
  EXPECT_TRUE(flags.Mmx);
  EXPECT_TRUE(flags.Sse);
  EXPECT_TRUE(flags.Sse2);
#endif
  EXPECT_TRUE(SameTable(VzMathSelectTable({true, false, true, true}), Scalar()));
  EXPECT_TRUE(SameTable(VzMathSelectTable({false, true, false, false}), Simd()));
  // Clearing the variable leaves StartUpTable to follow the CPU flags alone.
  TScalarVariable unset(std::nullopt);
  EXPECT_TRUE(SameTable(VzMathStartUpTable(), flags.Sse ? Simd() : Scalar()));
}

// StartUpTable reads the variable on each call, which is why each case can change the result
// within one run.
TEST(MathDispatch, OnlyTheValueOneForcesTheScalarTable) {
  const TVzMathTable& processors = VzMathSelectTable(VzCpuFlags());
  const struct {
    std::optional<std::string> Value;
    bool Forced;
  } cases[] = {{"1", true}, {"0", false}, {"", false}, {"yes", false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    TScalarVariable variable(c.Value);
    EXPECT_TRUE(SameTable(VzMathStartUpTable(), c.Forced ? Scalar() : processors))
        << (c.Value ? *c.Value : "unset");
  }
}

// The table is chosen once, before main: the run's environment decides it. The scalar-labelled
// runs set VZ_MATH_SCALAR=1, and then every dispatched operation divides exactly.
TEST(MathDispatch, ActiveTableIsTheOneTheRunAskedFor) {
  if (!ScalarForced()) {
    EXPECT_TRUE(SameTable(VzMathTable(), VzMathSelectTable(VzCpuFlags())));
    return;
  }
  EXPECT_TRUE(SameTable(VzMathTable(), Scalar()));
  // With e33 = 3, w is 3 for every input point. EXPECT_EQ then demands the correctly rounded
  // quotients 1/3, 2/3 and 5/3, and exactly 1 from normalising (0, 4, 0).
  TVzMat divideByThree;
  VzMatScaling(divideByThree, 1.0f);
  divideByThree.e33 = 3.0f;
  TVzVec3 p;
  VzVec3TransformCoord(p, {1.0f, 2.0f, 5.0f}, divideByThree);
  EXPECT_EQ(p.x, 1.0f / 3.0f);
  EXPECT_EQ(p.y, 2.0f / 3.0f);
  EXPECT_EQ(p.z, 5.0f / 3.0f);
  TVzVec3 unit;
  VzVec3Normalize(unit, {0.0f, 4.0f, 0.0f});
  EXPECT_EQ(unit.y, 1.0f);
}

// Add, subtract and scale must give identical matrices on both paths and match plain float
// arithmetic, spot-checked on one element each.
TEST(MathDispatch, ElementwiseOperationsAgreeAndAlias) {
  const auto mats = InvertibleMatrices();
  for (const auto& a : mats)
    for (const auto& b : mats) {
      const std::string what = a.Name + " , " + b.Name;
      TVzMat sum[2], diff[2], scaled[2];
      const TVzMathTable* tables[2] = {&Scalar(), &Simd()};
      for (int p = 0; p < 2; ++p) {
        tables[p]->MatAdd(sum[p], a.M, b.M);
        tables[p]->MatSubtract(diff[p], a.M, b.M);
        tables[p]->MatScale(scaled[p], a.M, -2.5f);
      }
      EXPECT_TRUE(VzMatEqual(sum[0], sum[1])) << what;
      EXPECT_TRUE(VzMatEqual(diff[0], diff[1])) << what;
      EXPECT_TRUE(VzMatEqual(scaled[0], scaled[1])) << what;
      EXPECT_FLOAT_EQ(sum[0].e21, a.M.e21 + b.M.e21) << what;
      EXPECT_FLOAT_EQ(diff[0].e13, a.M.e13 - b.M.e13) << what;
      EXPECT_FLOAT_EQ(scaled[0].e32, a.M.e32 * -2.5f) << what;

      // The output aliases the first input for add and the second for subtract, and the result
      // must still equal the separately computed one.
      for (const TVzMathTable* table : tables) {
        TVzMat out = a.M;
        table->MatAdd(out, out, b.M);
        EXPECT_TRUE(VzMatEqual(out, sum[0])) << what;
        out = b.M;
        table->MatSubtract(out, a.M, out);
        EXPECT_TRUE(VzMatEqual(out, diff[0])) << what;
      }
    }
}

// The reference is summed in double. The scale is the largest single product |a_ik · b_kj| over
// the pair, so the tolerance is 1e-6 of that.
TEST(MathDispatch, MultiplyAgreesWithReference) {
  const auto mats = InvertibleMatrices();
  for (const auto& a : mats)
    for (const auto& b : mats) {
      const std::string what = a.Name + " x " + b.Name;
      TVzMat expected;
      double scale = 0.0;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          double sum = 0.0;
          for (int k = 0; k < 4; ++k) {
            sum += Elem(a.M, i, k) * Elem(b.M, k, j);
            scale = std::fmax(scale, std::fabs(Elem(a.M, i, k) * Elem(b.M, k, j)));
          }
          VzMatSetElement(expected, i, j, static_cast<float>(sum));
        }
      TVzMat scalar, simd;
      Scalar().MatMultiply(scalar, a.M, b.M);
      Simd().MatMultiply(simd, a.M, b.M);
      ExpectMatClose(scalar, expected, kRoundingRel, scale, "scalar " + what);
      ExpectMatClose(simd, scalar, kRoundingRel, scale, "simd " + what);
    }
}

// Entry 2 is the scale-rotate-translate matrix. The output may alias both inputs at once and must
// still give identical bits, so no input may be overwritten before it has been fully read.
TEST(MathDispatch, MultiplyWritesIntoEitherInput) {
  const TVzMat m = InvertibleMatrices()[2].M;
  for (const TVzMathTable* table : {&Scalar(), &Simd()}) {
    TVzMat square;
    table->MatMultiply(square, m, m);
    TVzMat inPlace = m;
    table->MatMultiply(inPlace, inPlace, inPlace);
    EXPECT_TRUE(VzMatEqual(inPlace, square));

    TVzMat identity, left = m, right = m;
    VzMatIdentity(identity);
    table->MatMultiply(left, left, identity);
    table->MatMultiply(right, identity, right);
    EXPECT_TRUE(VzMatEqual(left, m));
    EXPECT_TRUE(VzMatEqual(right, m));
  }
}

// M · inverse is compared with identity, using a scale of MaxAbs(M) × MaxAbs(inverse).
TEST(MathDispatch, InverseTimesMatrixIsIdentity) {
  for (const auto& entry : InvertibleMatrices()) {
    TVzMat identity;
    VzMatIdentity(identity);
    TVzMat inverse[2];
    Scalar().MatInverse(inverse[0], entry.M);
    Simd().MatInverse(inverse[1], entry.M);
    for (int p = 0; p < 2; ++p) {
      const std::string what = std::string(p ? "simd " : "scalar ") + entry.Name;
      TVzMat product;
      Scalar().MatMultiply(product, entry.M, inverse[p]);
      // The SIMD inverse refines its reciprocal once (error about b^2 = 1.3e-7): the
      // elimination's roundings set this tolerance.
      ExpectMatClose(product, identity, 2e-5, MaxAbs(entry.M) * MaxAbs(inverse[p]), what);
      // In place gives the same.
      TVzMat inPlace = entry.M;
      (p ? Simd() : Scalar()).MatInverse(inPlace, inPlace);
      EXPECT_TRUE(VzMatEqual(inPlace, inverse[p])) << what;
    }
    // The two paths' inverses must agree to within 2e-5 of the largest scalar element.
    ExpectMatClose(inverse[1], inverse[0], 2e-5, MaxAbs(inverse[0]), "paths " + entry.Name);
  }
}

// Zero y scale makes the matrix singular. Neither path reports an error; at least one element must
// come out non-finite.
TEST(MathDispatch, InverseOfSingularMatrixIsNotFinite) {
  TVzMat singular;
  VzMatScaling(singular, 1.0f, 0.0f, 1.0f);
  for (const TVzMathTable* table : {&Scalar(), &Simd()}) {
    TVzMat inverse;
    table->MatInverse(inverse, singular);
    bool anyNonFinite = false;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) anyNonFinite |= !std::isfinite(Elem(inverse, r, c));
    EXPECT_TRUE(anyNonFinite);
  }
}

// The reference is the row vector [x y z 1] times M in double. The normal reference subtracts row
// 3, which drops the translation. The affine scale also takes MaxAbs(M) so that the added
// translation counts.
TEST(MathDispatch, Vec3TransformsAgree) {
  for (const auto& entry : InvertibleMatrices())
    for (const TVzVec3& v : Vectors()) {
      const std::string what = entry.Name + " (" + std::to_string(v.x) + ", " +
                               std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
      const double in[4] = {v.x, v.y, v.z, 1.0};
      double ref[4], scale[4] = {0, 0, 0, 0};
      for (int c = 0; c < 4; ++c) {
        ref[c] = 0.0;
        for (int r = 0; r < 4; ++r) {
          ref[c] += in[r] * Elem(entry.M, r, c);
          scale[c] = std::fmax(scale[c], std::fabs(in[r] * Elem(entry.M, r, c)));
        }
      }
      const double normal[3] = {ref[0] - Elem(entry.M, 3, 0), ref[1] - Elem(entry.M, 3, 1),
                                ref[2] - Elem(entry.M, 3, 2)};
      const double normalScale = std::fmax(scale[0], std::fmax(scale[1], scale[2]));
      const double affineScale = std::fmax(normalScale, MaxAbs(entry.M));

      TVzVec3 out[2];
      for (int p = 0; p < 2; ++p) {
        const TVzMathTable& t = p ? Simd() : Scalar();
        const std::string path = p ? "simd " : "scalar ";
        t.Vec3TransformNormal(out[p], v, entry.M);
        ExpectVec3Close(out[p], {float(normal[0]), float(normal[1]), float(normal[2])},
                        kRoundingRel, normalScale, path + "normal " + what);
        t.Vec3TransformAffine(out[p], v, entry.M);
        ExpectVec3Close(out[p], {float(ref[0]), float(ref[1]), float(ref[2])}, kRoundingRel,
                        affineScale, path + "affine " + what);
        TVzVec4 v4;
        t.Vec4Transform(v4, VzVec4(v, 1.0f), entry.M);
        ExpectClose(v4.w, ref[3], kRoundingRel, affineScale, path + "vec4 " + what);

        // The affine transform written over its own input must match the separate output byte for
        // byte.
        TVzVec3 aliased = v;
        t.Vec3TransformAffine(aliased, aliased, entry.M);
        EXPECT_EQ(std::memcmp(&aliased, &out[p], sizeof(TVzVec3)), 0) << path + what;
      }
      if (ref[3] == 0.0) continue;  // projective divide of a point on the eye plane
      Scalar().Vec3TransformCoord(out[0], v, entry.M);
      Simd().Vec3TransformCoord(out[1], v, entry.M);
      // Dividing by w magnifies the numerator's error by 1 / |w|. For example, w = 0.5 and an
      // affine scale of 10 give a scale of 20.
      const double w = std::fabs(ref[3]);
      const TVzVec3 expected = {float(ref[0] / ref[3]), float(ref[1] / ref[3]),
                                float(ref[2] / ref[3])};
      ExpectVec3Close(out[0], expected, kRoundingRel, affineScale / w, "scalar coord " + what);
      ExpectVec3Close(out[1], out[0], kEstimateRel, std::fmax(MaxAbs(out[0]), affineScale / w),
                      "simd coord " + what);
    }
}

// Lengths must match the double length to within 2e-7 relative. The fourth component -2 keeps len4
// = sqrt(len² + 4) at least 2; for (1, 2, 3) it is sqrt(18).
TEST(MathDispatch, LengthsAreExactAndNormalizeIsWithinEstimate) {
  for (const TVzVec3& v : Vectors()) {
    const std::string what =
        "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
    const double len = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    const TVzVec4 v4 = {v.x, v.y, v.z, -2.0f};
    const double len4 = std::sqrt(len * len + 4.0);
    TVzVec3 unit[2];
    TVzVec4 unit4[2];
    for (int p = 0; p < 2; ++p) {
      const TVzMathTable& t = p ? Simd() : Scalar();
      // Squares of tiny vectors round away in float: the exact-length check needs normal floats.
      if (len > 1e-18) {
        EXPECT_NEAR(t.Vec3Length(v), len, len * 2e-7) << what;
      }
      EXPECT_NEAR(t.Vec4Length(v4), len4, len4 * 2e-7) << what;
      unit[p] = v;
      t.Vec3Normalize(unit[p], unit[p]);
      t.Vec4Normalize(unit4[p], v4);
      for (float c : {unit[p].x, unit[p].y, unit[p].z}) EXPECT_TRUE(std::isfinite(c)) << what;
    }
    // A zero vector normalises to zero on both paths, not NaN.
    if (len == 0.0) {
      for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(unit[p].x, 0.0f);
        EXPECT_EQ(unit[p].y, 0.0f);
        EXPECT_EQ(unit[p].z, 0.0f);
      }
      continue;
    }
    const TVzVec3 expected = {float(v.x / len), float(v.y / len), float(v.z / len)};
    // Tiny vectors skip the scalar check against the exact quotient, but SIMD must still agree
    // with scalar within the estimate bound.
    if (len > 1e-18) {
      ExpectVec3Close(unit[0], expected, kRoundingRel, 1.0, "scalar " + what);
    }
    ExpectVec3Close(unit[1], unit[0], kEstimateRel, 1.0, "simd " + what);
    ExpectClose(unit4[1].w, unit4[0].w, kEstimateRel, 1.0, "vec4 " + what);
    ExpectClose(unit4[0].w, -2.0 / len4, kRoundingRel, 1.0, "vec4 " + what);
  }
  // A zero Vec4, aliased in place, must also normalise to zero.
  TVzVec4 zero4 = {0.0f, 0.0f, 0.0f, 0.0f};
  for (const TVzMathTable* t : {&Scalar(), &Simd()}) {
    t->Vec4Normalize(zero4, zero4);
    EXPECT_EQ(zero4.x, 0.0f);
    EXPECT_EQ(zero4.w, 0.0f);
  }
}

// The expected values are written out with the cross-product formula. Rel 0 demands exact results,
// and parallel or zero inputs give (0, 0, 0).
TEST(MathDispatch, CrossAgreesAndFollowsTheRightHandRule) {
  struct {
    TVzVec3 A, B, Expected;
  } cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {{1, 2, 3}, {-4, 0.5f, 6}, {2 * 6 - 3 * 0.5f, 3 * -4 - 1 * 6, 1 * 0.5f - 2 * -4}},
      {{2, 4, 6}, {1, 2, 3}, {0, 0, 0}},
      {{0, 0, 0}, {1, 2, 3}, {0, 0, 0}},
  };
  for (const auto& c : cases)
    for (const TVzMathTable* t : {&Scalar(), &Simd()}) {
      TVzVec3 out;
      t->Vec3Cross(out, c.A, c.B);
      ExpectVec3Close(out, c.Expected, 0.0, 1.0, "cross");
    }
}

// The 2x2 operations use the row-vector convention, out.x = v.x·e00 + v.y·e10. The SIMD results,
// written over an aliased input, must equal the scalar ones bit for bit.
TEST(MathDispatch, Mat2OperationsAgree) {
  TVzMat2 rotation, scaling;
  VzMat2Rotation(rotation, 0.6f);
  VzMat2Scaling(scaling, 2.0f, -3.0f);
  const TVzMat2 general = {1.5f, -2.0f, 0.25f, 4.0f};
  const TVzMat2 mats[] = {rotation, scaling, general};
  const TVzVec2 vectors[] = {{0, 0}, {1, 0}, {0, 1}, {3, -7}};
  for (const TVzMat2& a : mats) {
    for (const TVzMat2& b : mats) {
      TVzMat2 out[2];
      Scalar().Mat2Multiply(out[0], a, b);
      TVzMat2 aliased = a;
      Simd().Mat2Multiply(aliased, aliased, b);
      out[1] = aliased;
      EXPECT_FLOAT_EQ(out[0].e00, a.e00 * b.e00 + a.e01 * b.e10);
      EXPECT_FLOAT_EQ(out[0].e01, a.e00 * b.e01 + a.e01 * b.e11);
      EXPECT_FLOAT_EQ(out[0].e10, a.e10 * b.e00 + a.e11 * b.e10);
      EXPECT_FLOAT_EQ(out[0].e11, a.e10 * b.e01 + a.e11 * b.e11);
      EXPECT_EQ(std::memcmp(&out[0], &out[1], sizeof(TVzMat2)), 0);
    }
    for (const TVzVec2& v : vectors) {
      TVzVec2 out[2];
      Scalar().Vec2Transform(out[0], v, a);
      out[1] = v;
      Simd().Vec2Transform(out[1], out[1], a);
      EXPECT_FLOAT_EQ(out[0].x, v.x * a.e00 + v.y * a.e10);
      EXPECT_FLOAT_EQ(out[0].y, v.x * a.e01 + v.y * a.e11);
      EXPECT_EQ(out[0].x, out[1].x);
      EXPECT_EQ(out[0].y, out[1].y);
    }
  }
}

}  // namespace
