// Scalar implementations of the dispatched operations: exact division and square roots.
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/math/VzMath.h"

namespace {

using TElems = float[4][4];

// Copies the 16 floats row after row, so e[i][j] is row i, column j. A plain memcpy is enough
// because TVzMat is trivially copyable, standard layout and exactly 64 bytes.
void Load(TElems& E, const TVzMat& M) { std::memcpy(E, &M, sizeof(TVzMat)); }
void Store(TVzMat& M, const TElems& E) { std::memcpy(&M, E, sizeof(TVzMat)); }

// Both inputs are loaded into locals before anything is stored, so Out may be A or B. The same
// holds for MatSubtract, MatScale and MatMultiply.
void MatAdd(TVzMat& Out, const TVzMat& A, const TVzMat& B) {
  TElems a, b;
  Load(a, A);
  Load(b, B);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) a[i][j] += b[i][j];
  Store(Out, a);
}

void MatSubtract(TVzMat& Out, const TVzMat& A, const TVzMat& B) {
  TElems a, b;
  Load(a, A);
  Load(b, B);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) a[i][j] -= b[i][j];
  Store(Out, a);
}

void MatScale(TVzMat& Out, const TVzMat& M, float S) {
  TElems a;
  Load(a, M);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) a[i][j] *= S;
  Store(Out, a);
}

// r[i][j] is row i of A dotted with column j of B, built in a separate array and stored last. With
// A the identity, each r row is the matching row of b.
void MatMultiply(TVzMat& Out, const TVzMat& A, const TVzMat& B) {
  TElems a, b, r;
  Load(a, A);
  Load(b, B);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
  Store(Out, r);
}

// Gauss-Jordan elimination in place: each pivot becomes its reciprocal r, its row is scaled by r,
// its column by -r, and the rest is updated from the new row and column values. The pivot of a
// column is its largest remaining element: taking the diagonal blindly loses every digit on
// ordinary matrices such as a quarter turn (zero or tiny diagonal). Rows swapped before the
// elimination swap the matching columns of the inverse afterwards.
void MatInverse(TVzMat& Out, const TVzMat& M) {
  TElems e;
  Load(e, M);
  int swapped[4];
  // Each pass k picks its pivot, swaps rows, and eliminates column k. For [[0,1],[1,0]] in the
  // top-left, column 0 picks row 1 because |1| > |0|.
  for (int k = 0; k < 4; ++k) {
    int pivotRow = k;
    for (int i = k + 1; i < 4; ++i)
      if (std::fabs(e[i][k]) > std::fabs(e[pivotRow][k])) pivotRow = i;
    // Records the row swapped into k, so the matching columns can be swapped back at the end.
    swapped[k] = pivotRow;
    if (pivotRow != k)
      for (int j = 0; j < 4; ++j) std::swap(e[k][j], e[pivotRow][j]);

    // The old pivot p is kept for the update below. There e[i][k] already holds -old/p, so times p
    // it is -old again. Times the scaled e[k][j] it gives -old_ik*old_kj/p, the usual elimination
    // term.
    const float p = e[k][k];
    // A zero pivot is not checked: r becomes infinite and the inverse non-finite.
    const float r = 1.0f / p;
    e[k][k] = r;
    for (int j = 0; j < 4; ++j)
      if (j != k) e[k][j] *= r;
    for (int i = 0; i < 4; ++i)
      if (i != k) e[i][k] *= -r;
    for (int i = 0; i < 4; ++i) {
      if (i == k) continue;
      for (int j = 0; j < 4; ++j)
        if (j != k) e[i][j] += e[i][k] * p * e[k][j];
    }
  }
  // Column swaps undo the row swaps in reverse order, last pass first.
  for (int k = 3; k >= 0; --k)
    if (swapped[k] != k)
      for (int i = 0; i < 4; ++i) std::swap(e[i][k], e[i][swapped[k]]);
  Store(Out, e);
}

// Each transform builds its result in a local before writing, so Out may be V.
void Vec3TransformNormal(TVzVec3& Out, const TVzVec3& V, const TVzMat& M) {
  const TVzVec3 r = {V.x * M.e00 + V.y * M.e10 + V.z * M.e20,
                     V.x * M.e01 + V.y * M.e11 + V.z * M.e21,
                     V.x * M.e02 + V.y * M.e12 + V.z * M.e22};
  Out = r;
}

void Vec3TransformAffine(TVzVec3& Out, const TVzVec3& V, const TVzMat& M) {
  const TVzVec3 r = {V.x * M.e00 + V.y * M.e10 + V.z * M.e20 + M.e30,
                     V.x * M.e01 + V.y * M.e11 + V.z * M.e21 + M.e31,
                     V.x * M.e02 + V.y * M.e12 + V.z * M.e22 + M.e32};
  Out = r;
}

void Vec3TransformCoord(TVzVec3& Out, const TVzVec3& V, const TVzMat& M) {
  // The result is divided by w with no zero check, so w = 0 gives infinities or NaNs.
  const float w = V.x * M.e03 + V.y * M.e13 + V.z * M.e23 + M.e33;
  const TVzVec3 r = {(V.x * M.e00 + V.y * M.e10 + V.z * M.e20 + M.e30) / w,
                     (V.x * M.e01 + V.y * M.e11 + V.z * M.e21 + M.e31) / w,
                     (V.x * M.e02 + V.y * M.e12 + V.z * M.e22 + M.e32) / w};
  Out = r;
}

void Vec4Transform(TVzVec4& Out, const TVzVec4& V, const TVzMat& M) {
  const TVzVec4 r = {V.x * M.e00 + V.y * M.e10 + V.z * M.e20 + V.w * M.e30,
                     V.x * M.e01 + V.y * M.e11 + V.z * M.e21 + V.w * M.e31,
                     V.x * M.e02 + V.y * M.e12 + V.z * M.e22 + V.w * M.e32,
                     V.x * M.e03 + V.y * M.e13 + V.z * M.e23 + V.w * M.e33};
  Out = r;
}

float Vec3Length(const TVzVec3& V) { return std::sqrt(V.x * V.x + V.y * V.y + V.z * V.z); }

float Vec4Length(const TVzVec4& V) {
  return std::sqrt(V.x * V.x + V.y * V.y + V.z * V.z + V.w * V.w);
}

void Vec3Normalize(TVzVec3& Out, const TVzVec3& V) {
  const float len = Vec3Length(V);
  // Written as !(len > 0) so that a NaN length also gives the zero vector, not NaNs.
  if (!(len > 0.0f)) {
    Out = {0.0f, 0.0f, 0.0f};
    return;
  }
  const float inv = 1.0f / len;
  Out = {V.x * inv, V.y * inv, V.z * inv};
}

void Vec4Normalize(TVzVec4& Out, const TVzVec4& V) {
  const float len = Vec4Length(V);
  if (!(len > 0.0f)) {
    Out = {0.0f, 0.0f, 0.0f, 0.0f};
    return;
  }
  const float inv = 1.0f / len;
  Out = {V.x * inv, V.y * inv, V.z * inv, V.w * inv};
}

// The product goes through a local r, so passing Out as A or B still gives the right result.
void Vec3Cross(TVzVec3& Out, const TVzVec3& A, const TVzVec3& B) {
  const TVzVec3 r = {A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x};
  Out = r;
}

void Mat2Multiply(TVzMat2& Out, const TVzMat2& A, const TVzMat2& B) {
  const TVzMat2 r = {A.e00 * B.e00 + A.e01 * B.e10, A.e00 * B.e01 + A.e01 * B.e11,
                     A.e10 * B.e00 + A.e11 * B.e10, A.e10 * B.e01 + A.e11 * B.e11};
  Out = r;
}

void Vec2Transform(TVzVec2& Out, const TVzVec2& V, const TVzMat2& M) {
  const TVzVec2 r = {V.x * M.e00 + V.y * M.e10, V.x * M.e01 + V.y * M.e11};
  Out = r;
}
// clang-format off

constexpr TVzMathTable kScalarTable = {
    MatAdd,        MatSubtract,     MatScale,        MatMultiply,        MatInverse,
    Vec3TransformNormal, Vec3TransformAffine, Vec3TransformCoord, Vec4Transform,
    Vec3Length,    Vec4Length,      Vec3Normalize,   Vec4Normalize,      Vec3Cross,
    Mat2Multiply,  Vec2Transform,
    // clang-format on
};

}  // namespace

// The table is a namespace-scope constexpr, so the reference stays valid for the whole program.
// Its initialiser is positional and must follow the field order of TVzMathTable.
const TVzMathTable& VzMathScalarTable() { return kScalarTable; }
