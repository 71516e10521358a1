// The dispatched matrix and vector operations: SSE path, scalar path and glm as the peer, each on
// arrays of inputs. After the runs, prints the ratios measured in this run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "bench/bench_main.h"
#include "engine/math/VzMath.h"

namespace {

// Each benchmark pass walks all 1024 inputs, and Finish reports iterations times 1024 as items, so
// the items-per-second figures of the SIMD, scalar and glm rows count the same work.
constexpr int kItems = 1024;

// Index i holds the same value in every vector: A, B and V feed the engine paths, and the Glm
// copies made from them feed glm, so both sides work on identical numbers.
struct TInputs {
  std::vector<TVzMat> A, B;
  std::vector<TVzVec3> V;
  std::vector<glm::mat4> GlmA, GlmB;
  std::vector<glm::vec3> GlmV;
};

// Affine matrices of the kind the engine multiplies and inverts per node and per bone, with a
// projective column on some so the divide by w is real.
TVzMat RandomMatrix(std::mt19937& Rng) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), scale(0.5f, 2.0f), angle(-3.0f, 3.0f);
  TVzQuat q;
  // The axis's z is unit plus 2, so it lies in [1, 3] and the axis is never the zero vector,
  // whatever the other two components draw.
  VzQuatRotationAxis(q, {unit(Rng), unit(Rng), unit(Rng) + 2.0f}, angle(Rng));
  TVzMat m;
  VzMatScaling(m, scale(Rng), scale(Rng), scale(Rng));
  VzMatRotateQuatInPlace(m, q);
  VzMatTranslateInPlace(m, {10 * unit(Rng), 10 * unit(Rng), 10 * unit(Rng)});
  m.e03 = 0.05f * unit(Rng);
  m.e13 = 0.05f * unit(Rng);
  return m;
}

// glm's operator[] selects a column, so engine element (r, c) lands in glm column r: each glm copy
// is, in glm's terms, the transpose of the engine matrix.
glm::mat4 ToGlm(const TVzMat& M) {
  glm::mat4 g;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) g[r][c] = VzMatGetElement(M, r, c);
  return g;
}

const TInputs& Inputs() {
  // Built once, on the first call, from the fixed seed 1234, so every benchmark and every run uses
  // the same inputs; each body calls this before its timed loop, so building them is not timed.
  static const TInputs inputs = [] {
    TInputs in;
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> coord(-50.0f, 50.0f);
    for (int i = 0; i < kItems; ++i) {
      in.A.push_back(RandomMatrix(rng));
      in.B.push_back(RandomMatrix(rng));
      in.V.push_back({coord(rng), coord(rng), coord(rng)});
      in.GlmA.push_back(ToGlm(in.A.back()));
      in.GlmB.push_back(ToGlm(in.B.back()));
      in.GlmV.push_back({in.V.back().x, in.V.back().y, in.V.back().z});
    }
    return in;
  }();
  return inputs;
}

// DoNotOptimize on the output pointer and ClobberMemory make the stores to the output count as
// observed, so the compiler cannot drop the loop that produced them.
void Finish(benchmark::State& State, void* Output) {
  benchmark::DoNotOptimize(Output);
  benchmark::ClobberMemory();
  State.SetItemsProcessed(State.iterations() * kItems);
}

// ---------------------------------------------------------------------------------------------
// Engine paths

void MatMultiply(benchmark::State& State, const TVzMathTable* Table) {
  const TInputs& in = Inputs();
  std::vector<TVzMat> out(kItems);
  for (auto _ : State) {
    // One body serves both engine rows: the table bound at registration decides whether the SIMD
    // or the scalar function runs.
    for (int i = 0; i < kItems; ++i) Table->MatMultiply(out[i], in.A[i], in.B[i]);
    // A barrier per pass makes every pass write its results to memory, rather than letting passes
    // over the unchanged inputs be merged.
    benchmark::ClobberMemory();
  }
  Finish(State, out.data());
}

void MatInverse(benchmark::State& State, const TVzMathTable* Table) {
  const TInputs& in = Inputs();
  std::vector<TVzMat> out(kItems);
  for (auto _ : State) {
    for (int i = 0; i < kItems; ++i) Table->MatInverse(out[i], in.A[i]);
    benchmark::ClobberMemory();
  }
  Finish(State, out.data());
}

void Vec3TransformCoord(benchmark::State& State, const TVzMathTable* Table) {
  const TInputs& in = Inputs();
  std::vector<TVzVec3> out(kItems);
  for (auto _ : State) {
    for (int i = 0; i < kItems; ++i) Table->Vec3TransformCoord(out[i], in.V[i], in.A[i]);
    benchmark::ClobberMemory();
  }
  Finish(State, out.data());
}

void Vec3Normalize(benchmark::State& State, const TVzMathTable* Table) {
  const TInputs& in = Inputs();
  std::vector<TVzVec3> out(kItems);
  for (auto _ : State) {
    for (int i = 0; i < kItems; ++i) Table->Vec3Normalize(out[i], in.V[i]);
    benchmark::ClobberMemory();
  }
  Finish(State, out.data());
}

// ---------------------------------------------------------------------------------------------
// glm

void GlmMatMultiply(benchmark::State& State) {
  const TInputs& in = Inputs();
  std::vector<glm::mat4> out(kItems);
  for (auto _ : State) {
    // The operands run B then A because the glm copies are transposed: the transpose of A·B is
    // Bᵀ·Aᵀ, so this is the glm form of the engine product of A then B.
    for (int i = 0; i < kItems; ++i) out[i] = in.GlmB[i] * in.GlmA[i];
    benchmark::ClobberMemory();
  }
  Finish(State, out.data());
}

void GlmMatInverse(benchmark::State& State) {
  const TInputs& in = Inputs();
  std::vector<glm::mat4> out(kItems);
  for (auto _ : State) {
    for (int i = 0; i < kItems; ++i) out[i] = glm::inverse(in.GlmA[i]);
    benchmark::ClobberMemory();
  }
  Finish(State, out.data());
}

void GlmVec3TransformCoord(benchmark::State& State) {
  const TInputs& in = Inputs();
  std::vector<glm::vec3> out(kItems);
  for (auto _ : State) {
    for (int i = 0; i < kItems; ++i) {
      // With the matrices transposed, matrix times column vector here corresponds to the engine's
      // row vector times matrix; the point gets w = 1 and is then divided by the w it comes out
      // with.
      const glm::vec4 p = in.GlmA[i] * glm::vec4(in.GlmV[i], 1.0f);
      out[i] = glm::vec3(p) / p.w;
    }
    benchmark::ClobberMemory();
  }
  Finish(State, out.data());
}

void GlmVec3Normalize(benchmark::State& State) {
  const TInputs& in = Inputs();
  std::vector<glm::vec3> out(kItems);
  for (auto _ : State) {
    for (int i = 0; i < kItems; ++i) out[i] = glm::normalize(in.GlmV[i]);
    benchmark::ClobberMemory();
  }
  Finish(State, out.data());
}

// ---------------------------------------------------------------------------------------------

struct TOperation {
  const char* Name;
  void (*Engine)(benchmark::State&, const TVzMathTable*);
  void (*Glm)(benchmark::State&);
};

// Each Name is the prefix of three benchmark names, with "/simd", "/scalar" and "/glm"; main
// registers them and PrintRatios looks them up, so both must build them the same way.
const TOperation kOperations[] = {
    {"matrix multiply", MatMultiply, GlmMatMultiply},
    {"matrix inverse", MatInverse, GlmMatInverse},
    {"vec3 transform coordinate", Vec3TransformCoord, GlmVec3TransformCoord},
    {"vec3 normalise", Vec3Normalize, GlmVec3Normalize},
};

// A time of zero or less from Best is taken as a row that gave no result; without the SIMD row,
// nothing is printed for that operation.
void PrintRatios(const TVzBenchReporter& Reporter) {
  std::printf("\nSpeed-up of the SSE path, measured in this run (higher is faster):\n");
  for (const TOperation& op : kOperations) {
    const std::string name = op.Name;
    const double simd = Reporter.Best(name + "/simd");
    const double scalar = Reporter.Best(name + "/scalar");
    const double glm = Reporter.Best(name + "/glm");
    if (simd <= 0.0) continue;
    std::printf("  %s: SIMD", op.Name);
    // Ratios are the other time over the SIMD time: scalar 6 ns against SIMD 2 ns prints 3.00x.
    if (scalar > 0.0) std::printf(" %.2fx scalar", scalar / simd);
    if (glm > 0.0) std::printf("%s %.2fx glm", scalar > 0.0 ? "," : "", glm / simd);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Printed before any benchmark is registered or run, so the note comes ahead of every result.
  if (!VzCpuFlags().Sse) std::printf("No SSE: the SIMD rows run the scalar path.\n");
  for (const TOperation& op : kOperations) {
    const std::string name = op.Name;
    // The table pointer is bound as an extra argument and becomes the Table parameter of the
    // engine body.
    benchmark::RegisterBenchmark((name + "/simd").c_str(), op.Engine, &VzMathSimdTable());
    benchmark::RegisterBenchmark((name + "/scalar").c_str(), op.Engine, &VzMathScalarTable());
    benchmark::RegisterBenchmark((name + "/glm").c_str(), op.Glm);
  }
  return VzBenchMain(argc, argv, PrintRatios);
}
