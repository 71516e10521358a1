// Reading and exporting a "VzM " file (welding, smoothed normals, tangent frames) against assimp
// importing the same surface as OBJ text from memory with joined vertices, smoothed normals and
// tangents (the peer). Prints the ratio after the runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "engine/data/VzStream.h"
#include "engine/mesh/VzMeshLoaderVzM.h"
#include "tools/meshwriter/VzMeshWriter.h"

#ifdef VZ_HAVE_ASSIMP
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>
#endif

namespace {

// n = 160 positions per side gives 160 × 160 = 25,600 positions, and two triangles per quad give 2
// × 159 × 159 = 50,562 faces.
constexpr int kSide = 159;  // quads per side: 50,562 faces on 25,600 positions

// A rolling surface, one smoothing group, one texture channel and one colour per position.
TVzMeshDataVzM Surface() {
  TVzGeomVzM g;
  TVzTexChannelVzM channel;
  const int n = kSide + 1;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      // The height 2·sin(0.2x)·cos(0.15y) stays within [-2, 2] and varies across the grid, so
      // neighbouring faces are not coplanar.
      g.Vertices.push_back({fx, fy, 2.0f * std::sin(fx * 0.2f) * std::cos(fy * 0.15f)});
      g.Colors.push_back(
          TVzColor::FromARGB(0xFF000000u | static_cast<std::uint32_t>(x * 0x10101 + y)));
      // Dividing by kSide puts coordinates in [0, 1]: the last column, x = 159, maps to exactly 1.
      channel.TexCoords.push_back({fx / kSide, fy / kSide});
    }
  channel.TVCount = static_cast<std::int32_t>(channel.TexCoords.size());
  g.TexChannels = {channel};
  // Position, colour and texture coordinate share one index, since each position has exactly one
  // of each.
  const auto face = [](int A, int B, int C) {
    TVzFaceVzM f;
    f.Vertices[0] = f.Colors[0] = A;
    f.Vertices[1] = f.Colors[1] = B;
    f.Vertices[2] = f.Colors[2] = C;
    f.TexChannels = {{A, B, C}};
    f.SmoothGroup = 1;
    return f;
  };
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // p is the quad's corner at (x, y); the two triangles share the diagonal from p to p + n + 1
      // and wind the same way. For x = y = 0 they are (0, 1, 161) and (0, 161, 160).
      const int p = y * n + x;
      g.Faces.push_back(face(p, p + 1, p + n + 1));
      g.Faces.push_back(face(p, p + n + 1, p + n));
    }
  g.VCount = static_cast<std::int32_t>(g.Vertices.size());
  g.CCount = static_cast<std::int32_t>(g.Colors.size());
  g.FCount = static_cast<std::int32_t>(g.Faces.size());
  g.TCount = 1;
  TVzMeshDataVzM d;
  // A single root node, parent -1, with the identity matrix.
  d.Nodes = {{-1, "Surface", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
  d.NodeCount = 1;
  d.Geoms = {g};
  d.GeomCount = 1;
  return d;
}

const TVzMeshDataVzM& Source() {
  static const TVzMeshDataVzM data = Surface();
  return data;
}

// Serialised once, on the first call; every later call returns the same bytes.
const std::vector<std::uint8_t>& VzMFile() {
  static const std::vector<std::uint8_t> bytes = [] {
    TVzMemoryStream s;
    VzWriteMeshVzM(Source(), s);
    return s.Bytes();
  }();
  return bytes;
}

void BM_VzMLoadExport(benchmark::State& State) {
  std::size_t vertices = 0;
  for (auto _ : State) {
    // A new stream and loader each pass, so every pass parses the whole file from the start.
    TVzMemoryStream stream(VzMFile());
    TVzMeshLoaderVzM loader;
    loader.LoadStream(stream);
    TVzMeshData out;
    loader.ExportMesh(nullptr, out);
    // Any count other than one geometry marks the run as failed.
    if (out.GeomCount != 1) State.SkipWithError("export failed");
    // The counter reports the vertex count that the export produced in the last pass.
    vertices = out.Geoms.empty() ? 0 : out.Geoms[0].Vertices.size();
    benchmark::DoNotOptimize(out.Geoms.data());
  }
  State.counters["vertices"] = static_cast<double>(vertices);
}

#ifdef VZ_HAVE_ASSIMP
// The same positions, coordinates and faces; OBJ has no vertex colours, so it is the lighter file.
const std::string& ObjFile() {
  static const std::string text = [] {
    const TVzGeomVzM& g = Source().Geoms[0];
    std::string obj;
    char line[96];
    for (const TVzVec3& v : g.Vertices) {
      // %.6g keeps six significant digits, so the OBJ positions can differ slightly from the float
      // values; each line fits the 96-byte buffer.
      std::snprintf(line, sizeof line, "v %.6g %.6g %.6g\n", v.x, v.y, v.z);
      obj += line;
    }
    for (const TVzVec2& t : g.TexChannels[0].TexCoords) {
      std::snprintf(line, sizeof line, "vt %.6g %.6g\n", t.x, t.y);
      obj += line;
    }
    for (const TVzFaceVzM& f : g.Faces) {
      // OBJ indices start at 1, hence the + 1; the position index is repeated as the texture
      // index, since the source faces share them.
      std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\n", f.Vertices[0] + 1,
                    f.Vertices[0] + 1, f.Vertices[1] + 1, f.Vertices[1] + 1, f.Vertices[2] + 1,
                    f.Vertices[2] + 1);
      obj += line;
    }
    return obj;
  }();
  return text;
}

void BM_AssimpObjPeer(benchmark::State& State) {
  const std::string& obj = ObjFile();
  std::size_t vertices = 0;
  for (auto _ : State) {
    // A new importer each pass; the scene belongs to the importer, so each pass's scene is
    // released with it.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFileFromMemory(
        obj.data(), obj.size(),
        aiProcess_JoinIdenticalVertices | aiProcess_CalcTangentSpace | aiProcess_GenSmoothNormals,
        "obj");
    // On failure the loop stops at once, as there is no scene to measure.
    if (!scene || scene->mNumMeshes != 1) {
      State.SkipWithError("assimp import failed");
      break;
    }
    vertices = scene->mMeshes[0]->mNumVertices;
    benchmark::DoNotOptimize(scene);
  }
  State.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_AssimpObjPeer)->Unit(benchmark::kMillisecond)->Repetitions(3);
#endif

BENCHMARK(BM_VzMLoadExport)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Best gives seconds, hence × 1e3 for milliseconds; a non-positive value means that benchmark gave
// no time, and its line is left out.
void PrintResults(const TVzBenchReporter& Reporter) {
  const double vzm = Reporter.Best("BM_VzMLoadExport");
  const double peer = Reporter.Best("BM_AssimpObjPeer");
  std::printf("\nMesh results (fastest repetition, CPU time)\n");
  // 2 × kSide × kSide gives the 50,562 faces; the file size is in whole kB, rounded down.
  std::printf("  %d faces, %zu kB VzM file\n", 2 * kSide * kSide, VzMFile().size() / 1024);
  if (vzm > 0) std::printf("    VzM load + export  %8.1f ms\n", vzm * 1e3);
#ifdef VZ_HAVE_ASSIMP
  if (peer > 0) std::printf("    assimp OBJ import  %8.1f ms  (peer)\n", peer * 1e3);
  // Below 1 the VzM path took less time than assimp: 40 ms against 80 ms prints 0.500.
  if (vzm > 0 && peer > 0) std::printf("    time ratio VzM/assimp = %.3f\n", vzm / peer);
#else
  (void)peer;
  std::printf("    assimp not installed: no peer ratio\n");
#endif
}

}  // namespace

int main(int argc, char** argv) { return VzBenchMain(argc, argv, PrintResults); }
