// 4-wide SSE implementations of the dispatched operations. Matrices are loaded unaligned (the
// records are plain floats); Vec3s are loaded and stored as 8 + 4 bytes so that nothing past a
// record is touched. Only SSE1 instructions are used: the table is chosen on the SSE flag alone.
#include "engine/math/VzMath.h"

#if defined(__SSE__)

#include <xmmintrin.h>

#include <cfloat>

namespace {

struct TRows {
  __m128 r0, r1, r2, r3;
};

inline TRows LoadRows(const TVzMat& M) {
  const float* p = &M.e00;
  return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _mm_loadu_ps(p + 8), _mm_loadu_ps(p + 12)};
}

inline void StoreRows(TVzMat& M, __m128 r0, __m128 r1, __m128 r2, __m128 r3) {
  float* p = &M.e00;
  _mm_storeu_ps(p, r0);
  _mm_storeu_ps(p + 4, r1);
  _mm_storeu_ps(p + 8, r2);
  _mm_storeu_ps(p + 12, r3);
}

inline __m128 LoadVec3(const TVzVec3& V) { return _mm_setr_ps(V.x, V.y, V.z, 0.0f); }

inline void StoreVec3(TVzVec3& Out, __m128 V) {
  _mm_storel_pi(reinterpret_cast<__m64*>(&Out.x), V);
  _mm_store_ss(&Out.z, _mm_movehl_ps(V, V));
}

template <int Lane>
inline __m128 Splat(__m128 V) {
  return _mm_shuffle_ps(V, V, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
}

inline float HorizontalSum(__m128 V) {
  const __m128 pairs = _mm_add_ps(V, _mm_movehl_ps(V, V));
  return _mm_cvtss_f32(_mm_add_ss(pairs, Splat<1>(pairs)));
}

// x*r0 + y*r1 + z*r2 (+ w*r3).
inline __m128 Combine3(__m128 V, const TRows& M) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(Splat<0>(V), M.r0), _mm_mul_ps(Splat<1>(V), M.r1)),
                    _mm_mul_ps(Splat<2>(V), M.r2));
}

inline __m128 Combine4(__m128 V, const TRows& M) {
  return _mm_add_ps(Combine3(V, M), _mm_mul_ps(Splat<3>(V), M.r3));
}

void MatAdd(TVzMat& Out, const TVzMat& A, const TVzMat& B) {
  const TRows a = LoadRows(A), b = LoadRows(B);
  StoreRows(Out, _mm_add_ps(a.r0, b.r0), _mm_add_ps(a.r1, b.r1), _mm_add_ps(a.r2, b.r2),
            _mm_add_ps(a.r3, b.r3));
}

void MatSubtract(TVzMat& Out, const TVzMat& A, const TVzMat& B) {
  const TRows a = LoadRows(A), b = LoadRows(B);
  StoreRows(Out, _mm_sub_ps(a.r0, b.r0), _mm_sub_ps(a.r1, b.r1), _mm_sub_ps(a.r2, b.r2),
            _mm_sub_ps(a.r3, b.r3));
}

void MatScale(TVzMat& Out, const TVzMat& M, float S) {
  const TRows m = LoadRows(M);
  const __m128 s = _mm_set1_ps(S);
  StoreRows(Out, _mm_mul_ps(m.r0, s), _mm_mul_ps(m.r1, s), _mm_mul_ps(m.r2, s),
            _mm_mul_ps(m.r3, s));
}

// Each output row is the rows of B scaled by the broadcast elements of A's row. Everything is
// loaded before anything is stored, so Out may be A or B.
void MatMultiply(TVzMat& Out, const TVzMat& A, const TVzMat& B) {
  const TRows a = LoadRows(A), b = LoadRows(B);
  StoreRows(Out, Combine4(a.r0, b), Combine4(a.r1, b), Combine4(a.r2, b), Combine4(a.r3, b));
}

// Lane pattern (e[2][I], e[2][I], e[0][I], e[0][I]).
template <int I>
inline __m128 LowerUpper(const TRows& M) {
  return _mm_shuffle_ps(M.r2, M.r0, _MM_SHUFFLE(I, I, I, I));
}

// Lane pattern (e[3][I], e[3][I], e[1][I], e[1][I]).
template <int I>
inline __m128 LowerUpperNext(const TRows& M) {
  return _mm_shuffle_ps(M.r3, M.r1, _MM_SHUFFLE(I, I, I, I));
}

// Column I in the lane order (e[1][I], e[0][I], e[3][I], e[2][I]).
template <int I>
inline __m128 ColumnSwapped(const TRows& M) {
  const __m128 upper = _mm_shuffle_ps(M.r1, M.r0, _MM_SHUFFLE(I, I, I, I));
  const __m128 lower = _mm_shuffle_ps(M.r3, M.r2, _MM_SHUFFLE(I, I, I, I));
  return _mm_shuffle_ps(upper, lower, _MM_SHUFFLE(2, 0, 2, 0));
}

// 2x2 minors of columns I and J: (lower, lower, upper, upper), the lower from rows 2-3, the upper
// from rows 0-1.
template <int I, int J>
inline __m128 Minors(const TRows& M) {
  return _mm_sub_ps(_mm_mul_ps(LowerUpper<I>(M), LowerUpperNext<J>(M)),
                    _mm_mul_ps(LowerUpper<J>(M), LowerUpperNext<I>(M)));
}

// Adjugate four cofactors at a time from the six pairs of 2x2 minors, the determinant from the
// first column, and its reciprocal as the estimate refined by one Newton-Raphson step.
void MatInverse(TVzMat& Out, const TVzMat& M) {
  const TRows m = LoadRows(M);
  const __m128 m01 = Minors<0, 1>(m), m02 = Minors<0, 2>(m), m03 = Minors<0, 3>(m);
  const __m128 m12 = Minors<1, 2>(m), m13 = Minors<1, 3>(m), m23 = Minors<2, 3>(m);
  const __m128 c0 = ColumnSwapped<0>(m), c1 = ColumnSwapped<1>(m);
  const __m128 c2 = ColumnSwapped<2>(m), c3 = ColumnSwapped<3>(m);

  const __m128 signsPos = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
  const __m128 signsNeg = _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f);
  auto Cofactors = [](__m128 a, __m128 ma, __m128 b, __m128 mb, __m128 c, __m128 mc, __m128 signs) {
    const __m128 sum =
        _mm_add_ps(_mm_sub_ps(_mm_mul_ps(a, ma), _mm_mul_ps(b, mb)), _mm_mul_ps(c, mc));
    return _mm_xor_ps(sum, signs);
  };
  const __m128 adj0 = Cofactors(c1, m23, c2, m13, c3, m12, signsPos);
  const __m128 adj1 = Cofactors(c0, m23, c2, m03, c3, m02, signsNeg);
  const __m128 adj2 = Cofactors(c0, m13, c1, m03, c3, m01, signsPos);
  const __m128 adj3 = Cofactors(c0, m12, c1, m02, c2, m01, signsNeg);

  // det = (row 0 of the adjugate) . (column 0 of M)
  const __m128 column0 = _mm_shuffle_ps(c0, c0, _MM_SHUFFLE(2, 3, 0, 1));
  const __m128 det = _mm_set1_ps(HorizontalSum(_mm_mul_ps(adj0, column0)));
  __m128 r = _mm_rcp_ps(det);
  r = _mm_sub_ps(_mm_add_ps(r, r), _mm_mul_ps(det, _mm_mul_ps(r, r)));

  StoreRows(Out, _mm_mul_ps(adj0, r), _mm_mul_ps(adj1, r), _mm_mul_ps(adj2, r),
            _mm_mul_ps(adj3, r));
}

void Vec3TransformNormal(TVzVec3& Out, const TVzVec3& V, const TVzMat& M) {
  StoreVec3(Out, Combine3(LoadVec3(V), LoadRows(M)));
}

void Vec3TransformAffine(TVzVec3& Out, const TVzVec3& V, const TVzMat& M) {
  const TRows m = LoadRows(M);
  StoreVec3(Out, _mm_add_ps(Combine3(LoadVec3(V), m), m.r3));
}

// Multiplies by the unrefined reciprocal estimate of w (about 12 bits).
void Vec3TransformCoord(TVzVec3& Out, const TVzVec3& V, const TVzMat& M) {
  const TRows m = LoadRows(M);
  const __m128 p = _mm_add_ps(Combine3(LoadVec3(V), m), m.r3);
  StoreVec3(Out, _mm_mul_ps(p, _mm_rcp_ps(Splat<3>(p))));
}

void Vec4Transform(TVzVec4& Out, const TVzVec4& V, const TVzMat& M) {
  _mm_storeu_ps(&Out.x, Combine4(_mm_loadu_ps(&V.x), LoadRows(M)));
}

float Vec3Length(const TVzVec3& V) {
  const __m128 v = LoadVec3(V);
  return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(HorizontalSum(_mm_mul_ps(v, v)))));
}

float Vec4Length(const TVzVec4& V) {
  const __m128 v = _mm_loadu_ps(&V.x);
  return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(HorizontalSum(_mm_mul_ps(v, v)))));
}

// v times the unrefined reciprocal-square-root estimate of its squared length. The estimate
// treats subnormal inputs as zero (giving infinity), so squared lengths below the smallest
// normal float take the exact division instead; a squared length of +0 gives the zero vector.
inline __m128 Normalized(__m128 V) {
  const float sq = HorizontalSum(_mm_mul_ps(V, V));
  if (sq >= FLT_MIN) return _mm_mul_ps(V, _mm_rsqrt_ps(_mm_set1_ps(sq)));
  if (sq > 0.0f) return _mm_div_ps(V, _mm_set1_ps(std::sqrt(sq)));
  return _mm_setzero_ps();
}

// Three lanes gain nothing from packing: the squared length and the product stay in scalar
// registers, and only the estimate comes from the SSE unit.
void Vec3Normalize(TVzVec3& Out, const TVzVec3& V) {
  const float sq = V.x * V.x + V.y * V.y + V.z * V.z;
  if (sq >= FLT_MIN) {
    const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(sq)));
    Out = {V.x * r, V.y * r, V.z * r};
    return;
  }
  StoreVec3(Out, Normalized(LoadVec3(V)));
}

void Vec4Normalize(TVzVec4& Out, const TVzVec4& V) {
  _mm_storeu_ps(&Out.x, Normalized(_mm_loadu_ps(&V.x)));
}

// a.yzx * b.zxy - a.zxy * b.yzx
void Vec3Cross(TVzVec3& Out, const TVzVec3& A, const TVzVec3& B) {
  const __m128 a = LoadVec3(A), b = LoadVec3(B);
  const __m128 aYzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
  const __m128 bZxy = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
  const __m128 aZxy = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2));
  const __m128 bYzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
  StoreVec3(Out, _mm_sub_ps(_mm_mul_ps(aYzx, bZxy), _mm_mul_ps(aZxy, bYzx)));
}

// (a00, a00, a10, a10) * (b00, b01, b00, b01) + (a01, a01, a11, a11) * (b10, b11, b10, b11)
void Mat2Multiply(TVzMat2& Out, const TVzMat2& A, const TVzMat2& B) {
  const __m128 a = _mm_loadu_ps(&A.e00), b = _mm_loadu_ps(&B.e00);
  const __m128 first = _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 2, 0, 0)),
                                  _mm_shuffle_ps(b, b, _MM_SHUFFLE(1, 0, 1, 0)));
  const __m128 second = _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 1, 1)),
                                   _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 2, 3, 2)));
  _mm_storeu_ps(&Out.e00, _mm_add_ps(first, second));
}

// (x, x, y, y) * (e00, e01, e10, e11), then the two halves added.
void Vec2Transform(TVzVec2& Out, const TVzVec2& V, const TVzMat2& M) {
  const __m128 products = _mm_mul_ps(_mm_setr_ps(V.x, V.x, V.y, V.y), _mm_loadu_ps(&M.e00));
  _mm_storel_pi(reinterpret_cast<__m64*>(&Out.x),
                _mm_add_ps(products, _mm_movehl_ps(products, products)));
}
// clang-format off

constexpr TVzMathTable kSimdTable = {
    MatAdd,        MatSubtract,     MatScale,        MatMultiply,        MatInverse,
    Vec3TransformNormal, Vec3TransformAffine, Vec3TransformCoord, Vec4Transform,
    Vec3Length,    Vec4Length,      Vec3Normalize,   Vec4Normalize,      Vec3Cross,
    Mat2Multiply,  Vec2Transform,
    // clang-format on
};

}  // namespace

const TVzMathTable& VzMathSimdTable() { return kSimdTable; }

#else

const TVzMathTable& VzMathSimdTable() { return VzMathScalarTable(); }

#endif
