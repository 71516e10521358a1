// The CPU-side mesh object: creation, adjacency, in-place optimisation and tangent frames. No GL
// device is needed.
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/gpu/Mesh.h"

namespace gpu {
namespace {

using V3 = std::array<float, 3>;
using V2 = std::array<float, 2>;

// Builds an element in stream 0 with its fourth field left at 0; the usage index defaults to 0.
VertexElement Element(std::uint16_t offset, DeclType type, DeclUsage usage,
                      std::uint8_t index = 0) {
  return {0, offset, type, 0, usage, index};
}

// Position, tangent, binormal, normal, texture coordinate, colour: 60 bytes.
const std::vector<VertexElement> kLayout = {Element(0, DeclType::Float3, DeclUsage::Position),
                                            Element(12, DeclType::Float3, DeclUsage::Tangent),
                                            Element(24, DeclType::Float3, DeclUsage::Binormal),
                                            Element(36, DeclType::Float3, DeclUsage::Normal),
                                            Element(48, DeclType::Float2, DeclUsage::TexCoord),
                                            Element(56, DeclType::D3DColor, DeclUsage::Color),
                                            DeclEnd()};
// Byte offsets of kLayout's float channels within each 60-byte vertex; Build writes the colour at
// 56 directly.
constexpr std::size_t kPos = 0, kTangent = 12, kBinormal = 24, kNormal = 36, kTex = 48;

// Per-vertex positions with optional normals and texture coordinates, three indices per face and
// optional per-face attributes. Vertices beyond a shorter list keep the zeros that Create left.
struct MeshSource {
  std::vector<V3> positions, normals;
  std::vector<V2> uvs;
  std::vector<std::uint32_t> indices, attributes;
};

template <std::size_t N>
std::array<float, N> ReadAt(const Mesh& m, std::uint32_t v, std::size_t offset) {
  std::array<float, N> a;
  std::memcpy(a.data(), &m.Vertices()[std::size_t{v} * m.VertexStride() + offset], sizeof a);
  return a;
}
template <std::size_t N>
void WriteAt(Mesh& m, std::uint32_t v, std::size_t offset, const std::array<float, N>& a) {
  // Counterpart of ReadAt: writes N floats into vertex v at the given offset.
  std::memcpy(&m.Vertices()[std::size_t{v} * m.VertexStride() + offset], a.data(), sizeof a);
}

// Creates a mesh with one face per three indices and fills it from s. When Create refuses, the
// null pointer is returned unchanged, so callers must check it before use.
std::unique_ptr<Mesh> Build(const MeshSource& s, std::uint32_t options = meshflags::SystemMem) {
  auto m = Mesh::Create(static_cast<std::uint32_t>(s.indices.size() / 3),
                        static_cast<std::uint32_t>(s.positions.size()), options, kLayout);
  if (!m) return m;
  for (std::uint32_t v = 0; v < s.positions.size(); ++v) {
    WriteAt(*m, v, kPos, s.positions[v]);
    if (v < s.normals.size()) WriteAt(*m, v, kNormal, s.normals[v]);
    if (v < s.uvs.size()) WriteAt(*m, v, kTex, s.uvs[v]);
    const std::uint32_t colour = 0xFF000000u | v;  // tells vertices apart after reordering
    // Offset 56 is kLayout's colour. Keeping v in the low bits makes the tag unique for up to 2^24
    // vertices, and the remap tests compare those bytes.
    std::memcpy(&m->Vertices()[std::size_t{v} * m->VertexStride() + 56], &colour, 4);
  }
  for (std::size_t i = 0; i < s.indices.size(); ++i) {
    // Without meshflags::Index32 each index is cut to 16 bits, so sources for 16-bit meshes must
    // keep their indices below 65536.
    if (m->Index32())
      m->Indices32()[i] = s.indices[i];
    else
      m->Indices16()[i] = static_cast<std::uint16_t>(s.indices[i]);
  }
  // Faces beyond the attribute list keep attribute 0.
  for (std::size_t f = 0; f < s.attributes.size(); ++f) m->Attributes()[f] = s.attributes[f];
  return m;
}

// The products are summed in double, so the 1e-5 orthonormality checks see little float rounding.
double Dot(const V3& a, const V3& b) {
  return double{a[0]} * b[0] + double{a[1]} * b[1] + double{a[2]} * b[2];
}
// A right-handed cross product; the cube test uses it to build the second axis of each side.
V3 Cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// ---- Creation --------------------------------------------------------------------------------

struct CreateCase {
  std::string name;
  std::uint32_t faces, vertices, options;
  std::vector<VertexElement> declaration;
};

// Test listings show the case by name (its raw bytes include padding that is never set).
void PrintTo(const CreateCase& Case, std::ostream* Out) { *Out << Case.name; }

// Each parameter is a creation request that Mesh::Create must refuse with a null pointer.
class MeshCreateRefuses : public testing::TestWithParam<CreateCase> {};

TEST_P(MeshCreateRefuses, ReturnsNoMesh) {
  const CreateCase& c = GetParam();
  EXPECT_EQ(Mesh::Create(c.faces, c.vertices, c.options, c.declaration), nullptr);
}

// kLayout with one extra element placed before the terminator, so each case differs from the valid
// layout only by e.
std::vector<VertexElement> WithElement(VertexElement e) {
  std::vector<VertexElement> d(kLayout.begin(), kLayout.end() - 1);
  d.push_back(e);
  d.push_back(DeclEnd());
  return d;
}

// Among the refused requests: 65536 vertices cannot be indexed in 16 bits. The element cases add a
// second stream, an Unused or out-of-range type, an out-of-range usage, or TexCoord index 0 a
// second time. The last asks for 0x7FFFFFFF vertices of 60 bytes with 32-bit indices.
INSTANTIATE_TEST_SUITE_P(
    Mesh, MeshCreateRefuses,
    testing::Values(
        CreateCase{"ZeroFaces", 0, 3, 0, kLayout}, CreateCase{"ZeroVertices", 1, 0, 0, kLayout},
        CreateCase{"TooManyVerticesFor16BitIndices", 1, 65536, 0, kLayout},
        CreateCase{"EmptyDeclaration", 1, 3, 0, {DeclEnd()}},
        CreateCase{
            "NoPosition", 1, 3, 0, {Element(0, DeclType::Float3, DeclUsage::Normal), DeclEnd()}},
        CreateCase{"PositionNotFloat3",
                   1,
                   3,
                   0,
                   {Element(0, DeclType::Float2, DeclUsage::Position), DeclEnd()}},
        CreateCase{"NoTerminator", 1, 3, 0, {Element(0, DeclType::Float3, DeclUsage::Position)}},
        CreateCase{"SecondStream", 1, 3, 0,
                   WithElement({1, 0, DeclType::Float2, 0, DeclUsage::TexCoord, 1})},
        CreateCase{"UnusedType", 1, 3, 0,
                   WithElement(Element(60, DeclType::Unused, DeclUsage::TexCoord, 1))},
        CreateCase{"UnknownType", 1, 3, 0,
                   WithElement(Element(60, static_cast<DeclType>(40), DeclUsage::TexCoord, 1))},
        CreateCase{"UnknownUsage", 1, 3, 0,
                   WithElement(Element(60, DeclType::Float1, static_cast<DeclUsage>(14)))},
        CreateCase{"UsageGivenTwice", 1, 3, 0,
                   WithElement(Element(60, DeclType::Float2, DeclUsage::TexCoord, 0))},
        CreateCase{"BuffersBeyondTwoGiB", 1, 0x7FFFFFFF, meshflags::Index32, kLayout}),
    [](const testing::TestParamInfo<CreateCase>& info) { return info.param.name; });

TEST(Mesh, CreateLaysOutZeroedBuffersFromTheDeclaration) {
  // Listed out of offset order and followed by junk after the terminator, which is not part of it.
  const std::vector<VertexElement> decl = {Element(12, DeclType::Float2, DeclUsage::TexCoord),
                                           Element(0, DeclType::Float3, DeclUsage::Position),
                                           Element(20, DeclType::Short4, DeclUsage::BlendIndices),
                                           DeclEnd(),
                                           Element(200, DeclType::Float4, DeclUsage::Color)};
  // Both index widths with the managed flag; the declaration's order and the junk after its
  // terminator must not change the layout.
  for (const std::uint32_t options :
       {meshflags::Managed, meshflags::Managed | meshflags::Index32}) {
    SCOPED_TRACE(options);
    auto m = Mesh::Create(5, 7, options, decl);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->NumFaces(), 5u);
    EXPECT_EQ(m->NumVertices(), 7u);
    EXPECT_EQ(m->Options(), options);
    EXPECT_EQ(m->VertexStride(), 28u);  // furthest end: 20 + 8
    // Three elements plus the terminator: the element after DeclEnd is dropped.
    ASSERT_EQ(m->Declaration().size(), 4u);
    EXPECT_EQ(m->Declaration().back().Stream, 0xFF);
    EXPECT_EQ(m->Vertices().size(), 7u * 28);
    EXPECT_TRUE(std::all_of(m->Vertices().begin(), m->Vertices().end(),
                            [](std::uint8_t b) { return b == 0; }));
    const bool wide = (options & meshflags::Index32) != 0;
    EXPECT_EQ(m->Index32(), wide);
    // Five faces need 15 indices, held only in the array that matches the index width; the other
    // array stays empty.
    EXPECT_EQ(m->Indices32().size(), wide ? 15u : 0u);
    EXPECT_EQ(m->Indices16().size(), wide ? 0u : 15u);
    EXPECT_EQ(m->Attributes().size(), 5u);
    EXPECT_TRUE(std::all_of(m->Attributes().begin(), m->Attributes().end(),
                            [](std::uint32_t a) { return a == 0; }));
    // There is no attribute table until an optimisation builds one.
    EXPECT_TRUE(m->AttributeTable().empty());
  }
  // 65535 vertices is the most that 16-bit indices allow; 65536 needs Index32.
  EXPECT_NE(Mesh::Create(1, 65535, 0, kLayout), nullptr);
  EXPECT_NE(Mesh::Create(1, 65536, meshflags::Index32, kLayout), nullptr);
}

// ---- Adjacency -------------------------------------------------------------------------------

// Two triangles of the unit square sharing the diagonal, each with its own corners; the second
// face's diagonal corners are displaced by offset (as at a texture seam).
MeshSource SplitQuad(float offset) {
  // With offset 0, vertex 3 sits on vertex 2 and vertex 5 on vertex 0. A positive offset moves
  // both away in x, and moves vertex 5 in z as well.
  MeshSource s;
  s.positions = {{0, 0, 0},          {1, 0, 0}, {1, 1, 0},
                 {1 + offset, 1, 0}, {0, 1, 0}, {offset, 0, -offset}};
  s.indices = {0, 1, 2, 5, 3, 4};  // face 1's edge 5 -> 3 runs back along face 0's edge 2 -> 0
  return s;
}

TEST(Mesh, AdjacencyJoinsSplitCornersWithinEpsilonOnly) {
  // Offsets below eps join the faces, and 2 × eps keeps them apart.
  const float eps = 1e-3f;
  struct Case {
    float offset;
    bool joined;
  };
  for (const Case c :
       {Case{0, true}, Case{0.5f * eps, true}, Case{eps * 0.999f, true}, Case{2 * eps, false}}) {
    SCOPED_TRACE(c.offset);
    auto m = Build(SplitQuad(c.offset));
    std::vector<std::uint32_t> adj;
    // Adjacency holds three entries per face: entry c covers the edge from corner c to corner c +
    // 1 (wrapping) and names the neighbouring face or kNoNeighbour.
    ASSERT_EQ(m->GenerateAdjacency(eps, adj), Result::Ok);
    const std::uint32_t n = kNoNeighbour;
    if (c.joined)
      EXPECT_EQ(adj, (std::vector<std::uint32_t>{n, n, 1, 0, n,
                                                 n}));  // face 0 edge 2->0, face 1 edge 5->3
    else
      EXPECT_EQ(adj, (std::vector<std::uint32_t>(6, n)));
  }
}

TEST(Mesh, AdjacencyOfASplitGridIsSymmetricAndComplete) {
  // Every cell of an n x n grid has its own four corners; neighbours are found through positions.
  const int n = 40;
  MeshSource s;
  // Cell corners are computed as float(x + dx) × 0.1f, so a corner shared by neighbouring cells
  // has bitwise the same position in each copy.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const auto base = static_cast<std::uint32_t>(s.positions.size());
      for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}})
        s.positions.push_back({float(x + dx) * 0.1f, float(y + dy) * 0.1f, 0.f});
      s.indices.insert(s.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
  // 6400 vertices and 3200 faces, stored with 32-bit indices.
  auto m = Build(s, meshflags::Index32);
  std::vector<std::uint32_t> adj;
  ASSERT_EQ(m->GenerateAdjacency(1e-5f, adj), Result::Ok);
  ASSERT_EQ(adj.size(), s.indices.size());
  std::size_t linked = 0;
  for (std::uint32_t f = 0; f < m->NumFaces(); ++f)
    for (int c = 0; c < 3; ++c) {
      // g is f's neighbour across edge c, so f must appear exactly once among g's three entries.
      const std::uint32_t g = adj[f * 3 + c];
      if (g == kNoNeighbour) continue;
      ++linked;
      EXPECT_NE(g, f);
      EXPECT_EQ(std::count(adj.begin() + g * 3, adj.begin() + g * 3 + 3, f), 1) << f << " -> " << g;
    }
  // Interior edges: diagonals (n*n) plus grid edges 2*n*(n-1), each seen from both sides.
  EXPECT_EQ(linked, 2u * (n * n + 2 * n * (n - 1)));
}

// Edge 0–1 is used by all three faces, and faces 1 and 2 both run it as 1 → 0.
TEST(Mesh, AdjacencyLinksTheFirstTwoFacesOfAnEdgeSharedByThree) {
  MeshSource s;
  s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
  s.indices = {0, 1, 2, 1, 0, 3, 1, 0, 4};
  auto m = Build(s);
  std::vector<std::uint32_t> adj;
  // Epsilon 0 joins only exactly equal positions; here the faces share vertex indices as well.
  ASSERT_EQ(m->GenerateAdjacency(0, adj), Result::Ok);
  // Faces 0 and 1, the first two on the edge, link to each other, while face 2's entry for the
  // edge stays kNoNeighbour.
  EXPECT_EQ(adj[0], 1u);
  EXPECT_EQ(adj[3], 0u);
  EXPECT_EQ(adj[6], kNoNeighbour);
}

TEST(Mesh, IndicesBeyondTheVerticesAreRefused) {
  MeshSource s = SplitQuad(0);
  auto m = Build(s);
  // The vertices are 0 to 5, so index 6, the second corner of face 1, is out of range.
  m->Indices16()[4] = 6;
  std::vector<std::uint32_t> adj, remap;
  EXPECT_EQ(m->GenerateAdjacency(0, adj), Result::InvalidCall);
  EXPECT_EQ(m->OptimizeInplace(meshopt::Compact | meshopt::AttrSort | meshopt::VertexCache, adj),
            Result::InvalidCall);
  std::unique_ptr<Mesh> out;
  // The tangent frame is refused as well, and out stays null.
  EXPECT_EQ(ComputeTangentFrame(*m, {}, {}, out, remap), Result::InvalidCall);
  EXPECT_EQ(out, nullptr);
}

// ---- Optimisation ----------------------------------------------------------------------------

// An n x n grid of shared vertices, faces shuffled, attributes by row band, one unused vertex.
MeshSource ScrambledGrid(int n, std::uint32_t seed) {
  // (n + 1)² grid vertices with one unused vertex last, and two faces per cell.
  MeshSource s;
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x) s.positions.push_back({float(x), float(y), 0});
  s.positions.push_back({-5, -5, -5});              // referenced by no face
  std::vector<std::array<std::uint32_t, 4>> faces;  // three indices, attribute
  auto at = [&](int x, int y) { return static_cast<std::uint32_t>(y * (n + 1) + x); };
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Rows form bands by attribute. For n = 24, rows 0–7 get 3, rows 8–15 get 2 and rows 16–23
      // get 1; for n = 6 the bands are rows 0–1, 2–3 and 4–5.
      const std::uint32_t attr = static_cast<std::uint32_t>(3 - (y * 3) / n);  // 3, 2, 1 by band
      faces.push_back({at(x, y), at(x + 1, y), at(x + 1, y + 1), attr});
      faces.push_back({at(x, y), at(x + 1, y + 1), at(x, y + 1), attr});
    }
  // A fixed seed makes the shuffled face order the same on every run.
  std::mt19937 rng(seed);
  std::shuffle(faces.begin(), faces.end(), rng);
  for (const auto& f : faces) {
    s.indices.insert(s.indices.end(), {f[0], f[1], f[2]});
    s.attributes.push_back(f[3]);
  }
  return s;
}

// A face as positions rotated to a fixed start (keeping the winding) and its attribute.
using FaceKey = std::pair<std::array<V3, 3>, std::uint32_t>;
// Rotating the smallest position to the front keeps the cyclic order. The same triangle with the
// same winding thus gives the same key whichever corner its indices start at, while a flipped
// winding gives a different key.
FaceKey KeyOf(const Mesh& m, std::uint32_t f) {
  std::array<V3, 3> p;
  for (int c = 0; c < 3; ++c) p[c] = ReadAt<3>(m, m.Index(f, c), kPos);
  std::rotate(p.begin(), std::min_element(p.begin(), p.end()), p.end());
  return {p, m.Attributes()[f]};
}
// The sorted keys form the mesh's multiset of faces, independent of face order and vertex
// numbering.
std::vector<FaceKey> SortedFaces(const Mesh& m) {
  std::vector<FaceKey> keys;
  for (std::uint32_t f = 0; f < m.NumFaces(); ++f) keys.push_back(KeyOf(m, f));
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<std::uint32_t> Indices(const Mesh& m) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t f = 0; f < m.NumFaces(); ++f)
    for (int c = 0; c < 3; ++c) out.push_back(m.Index(f, c));
  return out;
}

// meshoptimizer's average cache miss ratio per triangle for a 16-entry FIFO cache; lower is
// better.
float Acmr(const Mesh& m) {
  const auto idx = Indices(m);
  return meshopt_analyzeVertexCache(idx.data(), idx.size(), m.NumVertices(), 16, 0, 0).acmr;
}

class MeshOptimize : public testing::TestWithParam<std::uint32_t> {};  // the index size

TEST_P(MeshOptimize, KeepsEveryFaceSortsByAttributeAndImprovesTheCache) {
  // Two identical meshes: m is optimised, and original stays as built so the remaps can be checked
  // against it.
  auto m = Build(ScrambledGrid(24, 7), GetParam());
  auto original = Build(ScrambledGrid(24, 7), GetParam());
  const auto facesBefore = SortedFaces(*m);
  const float acmrBefore = Acmr(*m);
  std::vector<std::uint32_t> adj, faceRemap, vertexRemap;
  ASSERT_EQ(m->GenerateAdjacency(1e-7f, adj), Result::Ok);
  ASSERT_EQ(m->OptimizeInplace(meshopt::Compact | meshopt::AttrSort | meshopt::VertexCache, adj,
                               &faceRemap, &vertexRemap),
            Result::Ok);

  // The same faces with the same windings and attributes, whatever their new order.
  EXPECT_EQ(SortedFaces(*m), facesBefore);
  EXPECT_EQ(m->NumVertices(), original->NumVertices() - 1);  // the unused vertex is gone
  // The shuffled order must lose at least 20 percent of its cache misses.
  EXPECT_LT(Acmr(*m), acmrBefore * 0.8f);

  // Remaps: every new face is its old face, every new vertex carries its old vertex's bytes.
  ASSERT_EQ(faceRemap.size(), m->NumFaces());
  ASSERT_EQ(vertexRemap.size(), m->NumVertices());
  for (std::uint32_t f = 0; f < m->NumFaces(); ++f) {
    // faceRemap maps each new face to the original face it came from, and vertexRemap maps each
    // new vertex to its original.
    EXPECT_EQ(KeyOf(*m, f), KeyOf(*original, faceRemap[f])) << f;
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(vertexRemap[m->Index(f, c)], original->Index(faceRemap[f], c));
  }
  for (std::uint32_t v = 0; v < m->NumVertices(); ++v)
    EXPECT_EQ(0,
              std::memcmp(&m->Vertices()[v * 60], &original->Vertices()[vertexRemap[v] * 60], 60))
        << v;

  // One range per attribute, ascending, covering the faces in order, with the vertex span its
  // faces use.
  const auto table = m->AttributeTable();
  // The source's attributes 3, 2 and 1 give three ranges, listed by ascending id.
  ASSERT_EQ(table.size(), 3u);
  std::uint32_t nextFace = 0;
  for (std::size_t r = 0; r < table.size(); ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(table[r].AttribId, r + 1);
    EXPECT_EQ(table[r].FaceStart, nextFace);
    nextFace += table[r].FaceCount;
    // lo starts at the largest value and hi at 0, so the first index seen sets both.
    std::uint32_t lo = ~0u, hi = 0;
    for (std::uint32_t f = table[r].FaceStart; f < nextFace; ++f) {
      EXPECT_EQ(m->Attributes()[f], table[r].AttribId);
      for (int c = 0; c < 3; ++c)
        lo = std::min(lo, m->Index(f, c)), hi = std::max(hi, m->Index(f, c));
    }
    EXPECT_EQ(table[r].VertexStart, lo);
    EXPECT_EQ(table[r].VertexCount, hi - lo + 1);
  }
  EXPECT_EQ(nextFace, m->NumFaces());
}

// Parameter 0 means 16-bit indices.
INSTANTIATE_TEST_SUITE_P(Mesh, MeshOptimize, testing::Values(0u, meshflags::Index32),
                         [](const testing::TestParamInfo<std::uint32_t>& info) {
                           return std::string(info.param ? "Index32" : "Index16");
                         });

TEST(Mesh, OptimizeFlagsActAlone) {
  // A 6 × 6 grid: 49 vertices plus the unused one, and 72 faces.
  const MeshSource s = ScrambledGrid(6, 3);
  {
    SCOPED_TRACE("compact keeps the face order and the order of the used vertices");
    auto m = Build(s);
    std::vector<std::uint32_t> faceRemap, vertexRemap;
    ASSERT_EQ(m->OptimizeInplace(meshopt::Compact, {}, &faceRemap, &vertexRemap), Result::Ok);
    EXPECT_EQ(Indices(*m), s.indices);  // the unused vertex was the last one
    EXPECT_EQ(m->NumVertices(), s.positions.size() - 1);
    std::vector<std::uint32_t> identity(m->NumFaces());
    std::iota(identity.begin(), identity.end(), 0u);
    // Compact alone leaves the faces in place, so the face remap is the identity.
    EXPECT_EQ(faceRemap, identity);
    EXPECT_TRUE(m->AttributeTable().empty());
  }
  {
    SCOPED_TRACE("attribute sort is stable and keeps the vertices");
    auto m = Build(s);
    std::vector<std::uint32_t> faceRemap;
    // Only faceRemap is requested; the vertex remap may be omitted.
    ASSERT_EQ(m->OptimizeInplace(meshopt::AttrSort, {}, &faceRemap), Result::Ok);
    std::vector<std::uint32_t> expected(s.attributes.size());
    std::iota(expected.begin(), expected.end(), 0u);
    // The expected order is a stable sort of face numbers by attribute, so faces with equal
    // attributes keep their original order, and faceRemap must match it exactly.
    std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
      return s.attributes[a] < s.attributes[b];
    });
    EXPECT_EQ(faceRemap, expected);
    EXPECT_EQ(m->NumVertices(), s.positions.size());
    // Attribute sort builds the table: one range for each of attributes 1, 2 and 3.
    EXPECT_EQ(m->AttributeTable().size(), 3u);
  }
  {
    SCOPED_TRACE("vertex cache alone keeps unused vertices and each face's attribute run");
    auto m = Build(s);
    std::vector<std::uint32_t> vertexRemap;
    // faceRemap is passed as nullptr, which the call accepts.
    ASSERT_EQ(m->OptimizeInplace(meshopt::VertexCache, {}, nullptr, &vertexRemap), Result::Ok);
    EXPECT_EQ(m->NumVertices(), s.positions.size());
    // The last new vertex comes from old index 49, the unused one.
    EXPECT_EQ(vertexRemap.back(), s.positions.size() - 1);  // the unused vertex goes last
    std::vector<std::uint32_t> attributesBefore(s.attributes),
        attributesAfter(m->Attributes().begin(), m->Attributes().end());
    EXPECT_EQ(attributesAfter, attributesBefore);  // faces moved only within runs of one attribute
  }
  auto m = Build(s);
  // A flag bit outside the known meshopt flags is refused.
  EXPECT_EQ(m->OptimizeInplace(0x08000000, {}), Result::InvalidCall);
}

// ---- Tangent frames --------------------------------------------------------------------------

void ExpectNear(const V3& actual, const V3& expected, float tolerance = 1e-5f) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// Tangent, binormal and normal must each have unit length and be perpendicular to the other two,
// within 1e-5.
void ExpectOrthonormal(const Mesh& m, std::uint32_t v) {
  SCOPED_TRACE(v);
  const V3 t = ReadAt<3>(m, v, kTangent), b = ReadAt<3>(m, v, kBinormal),
           n = ReadAt<3>(m, v, kNormal);
  EXPECT_NEAR(Dot(t, t), 1, 1e-5);
  EXPECT_NEAR(Dot(b, b), 1, 1e-5);
  EXPECT_NEAR(Dot(n, n), 1, 1e-5);
  EXPECT_NEAR(Dot(t, n), 0, 1e-5);
  EXPECT_NEAR(Dot(b, n), 0, 1e-5);
  EXPECT_NEAR(Dot(t, b), 0, 1e-5);
}

// Everything ComputeTangentFrame hands back, so a test can check the result before touching out.
struct TangentResult {
  Result result;
  std::unique_ptr<Mesh> out;
  std::vector<std::uint32_t> remap;
};
// Adjacency is built first and passed in. EXPECT rather than ASSERT lets ComputeTangentFrame still
// run if adjacency failed, and its result is what callers check.
TangentResult Tangents(const Mesh& in, const TangentFrameParams& params = {}) {
  TangentResult r;
  std::vector<std::uint32_t> adj;
  EXPECT_EQ(in.GenerateAdjacency(1e-7f, adj), Result::Ok);
  r.result = ComputeTangentFrame(in, params, adj, r.out, r.remap);
  return r;
}

// 0, 1, … n − 1: the remap when no vertex moves or splits.
std::vector<std::uint32_t> Identity(std::uint32_t n) {
  std::vector<std::uint32_t> v(n);
  std::iota(v.begin(), v.end(), 0u);
  return v;
}

TEST(MeshTangentFrame, FlatQuadHasTangentAlongUAndBinormalAlongV) {
  MeshSource s;
  // The quad is 2 × 1 in positions but 1 × 1 in texture space, and the given normals have length
  // 2, so everything in the output frame has to be normalised.
  s.positions = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
  s.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  s.normals = {{0, 0, 2}, {0, 0, 2}, {0, 0, 2}, {0, 0, 2}};  // not unit yet
  s.indices = {0, 2, 1, 0, 3, 2};
  auto in = Build(s);
  auto r = Tangents(*in);
  ASSERT_EQ(r.result, Result::Ok);
  ASSERT_EQ(r.out->NumVertices(), 4u);
  // An identity remap means no vertex was split.
  EXPECT_EQ(r.remap, Identity(4));
  EXPECT_EQ(Indices(*r.out), s.indices);
  for (std::uint32_t v = 0; v < 4; ++v) {
    ExpectNear(ReadAt<3>(*r.out, v, kTangent), {1, 0, 0});
    ExpectNear(ReadAt<3>(*r.out, v, kBinormal), {0, 1, 0});
    ExpectNear(ReadAt<3>(*r.out, v, kNormal), {0, 0, 1});
    EXPECT_EQ(ReadAt<2>(*r.out, v, kTex), s.uvs[v]);
    // Bytes 56 to 59 are the colour tag, carried into the output unchanged.
    EXPECT_EQ(0, std::memcmp(&r.out->Vertices()[v * 60 + 56], &in->Vertices()[v * 60 + 56], 4));
  }
}

TEST(MeshTangentFrame, FrameIsOrthonormalToATiltedNormal) {
  // Tangent and binormal of the faces are not perpendicular to the given (tilted) normal.
  MeshSource s;
  s.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  s.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Every vertex gets the same tilted normal (0.3, 0.2, 1), which is not unit length.
  s.normals.assign(4, {0.3f, 0.2f, 1});
  s.indices = {0, 2, 1, 0, 3, 2};
  auto r = Tangents(*Build(s));
  ASSERT_EQ(r.result, Result::Ok);
  for (std::uint32_t v = 0; v < r.out->NumVertices(); ++v) {
    ExpectOrthonormal(*r.out, v);
    // Tangent and binormal stay close to +x and +y after being bent perpendicular to the normal.
    EXPECT_GT(ReadAt<3>(*r.out, v, kTangent)[0], 0.9f);
    EXPECT_GT(ReadAt<3>(*r.out, v, kBinormal)[1], 0.9f);
  }
}

TEST(MeshTangentFrame, MirroredSeamSplitsTheSharedVertices) {
  // Two quads side by side sharing the edge x = 1 (vertices 1 and 4); the right one's texture is
  // mirrored in u, so its tangent points along -x.
  MeshSource s;
  s.positions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
  // u rises from x = 0 to x = 1 and falls back to 0 at x = 2, so the right quad's u runs along −x.
  s.uvs = {{0, 0}, {1, 0}, {0, 0}, {0, 1}, {1, 1}, {0, 1}};
  s.normals.assign(6, {0, 0, 1});
  // Faces 0 and 1 form the left quad and faces 2 and 3 the right one; both quads use vertices 1
  // and 4.
  s.indices = {0, 4, 1, 0, 3, 4, 1, 5, 2, 1, 4, 5};
  auto in = Build(s);
  auto r = Tangents(*in);
  ASSERT_EQ(r.result, Result::Ok);
  ASSERT_EQ(r.out->NumVertices(), 8u);
  // New vertices 6 and 7 are copies of 1 and 4, appended after the originals.
  EXPECT_EQ(r.remap, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 1, 4}));
  // Left faces keep vertices 1 and 4, the right faces use their copies.
  EXPECT_EQ(Indices(*r.out), (std::vector<std::uint32_t>{0, 4, 1, 0, 3, 4, 6, 5, 2, 6, 7, 5}));
  for (std::uint32_t v = 0; v < 8; ++v) {
    SCOPED_TRACE(v);
    ExpectOrthonormal(*r.out, v);
    const bool right = v == 2 || v == 5 || v >= 6;
    ExpectNear(ReadAt<3>(*r.out, v, kTangent), {right ? -1.f : 1.f, 0, 0});
    ExpectNear(ReadAt<3>(*r.out, v, kBinormal), {0, 1, 0});  // the mirrored side keeps +v
    // Each output vertex's position and texture coordinate come from the original that remap
    // names.
    EXPECT_EQ(ReadAt<3>(*r.out, v, kPos), s.positions[r.remap[v]]);
    EXPECT_EQ(ReadAt<2>(*r.out, v, kTex), s.uvs[r.remap[v]]);
  }
}

TEST(MeshTangentFrame, SplitBeyondWhat16BitIndicesAddressFails) {
  // The mirrored seam of two quads in a mesh that already has 65,535 vertices (the rest unused).
  MeshSource s;
  s.positions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
  s.uvs = {{0, 0}, {1, 0}, {0, 0}, {0, 1}, {1, 1}, {0, 1}};
  s.indices = {0, 4, 1, 0, 3, 4, 1, 5, 2, 1, 4, 5};
  // Vertices 6 to 65534 repeat (9, 9, 9) and are used by no face; the two copies the seam needs
  // would make 65537.
  s.positions.resize(65535, {9, 9, 9});
  s.normals.assign(65535, {0, 0, 1});
  auto in = Build(s);
  std::unique_ptr<Mesh> out;
  std::vector<std::uint32_t> remap;
  // An empty adjacency is accepted here. On failure, out stays null and remap empty.
  EXPECT_EQ(ComputeTangentFrame(*in, {}, {}, out, remap), Result::Fail);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(remap.empty());
  auto wide = Build(s, meshflags::Index32);
  ASSERT_EQ(ComputeTangentFrame(*wide, {}, {}, out, remap), Result::Ok);
  // The same mesh with 32-bit indices splits as before, giving 65535 + 2 vertices.
  EXPECT_EQ(out->NumVertices(), 65537u);
}

TEST(MeshTangentFrame, CubeWithOwnVerticesPerSideDoesNotSplit) {
  MeshSource s;
  // One outward normal per side. u is an axis lying in that side, and w = n × u completes the
  // pair.
  const V3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (std::uint32_t side = 0; side < 6; ++side) {
    const V3 n = normals[side];
    const V3 u = side < 2 ? V3{0, 1, 0} : V3{1, 0, 0};
    // For side 0, n = (1, 0, 0) and u = (0, 1, 0) give w = (0, 0, 1).
    const V3 w = Cross(n, u);
    const auto base = static_cast<std::uint32_t>(s.positions.size());
    // Four corners per side at ±1 along u and w, with texture coordinates from 0 to 1 along the
    // same axes.
    for (const auto& [a, b] : {std::pair{-1.f, -1.f}, {1.f, -1.f}, {1.f, 1.f}, {-1.f, 1.f}}) {
      s.positions.push_back(
          {n[0] + a * u[0] + b * w[0], n[1] + a * u[1] + b * w[1], n[2] + a * u[2] + b * w[2]});
      s.uvs.push_back({(a + 1) / 2, (b + 1) / 2});
      s.normals.push_back(n);
    }
    s.indices.insert(s.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    // Both faces of a side carry the side's number as their attribute.
    s.attributes.insert(s.attributes.end(), {side, side});
  }
  auto in = Build(s);
  // Attribute sort builds a table of six ranges, which the tangent output must carry over.
  ASSERT_EQ(in->OptimizeInplace(meshopt::AttrSort, {}), Result::Ok);
  auto r = Tangents(*in);
  ASSERT_EQ(r.result, Result::Ok);
  EXPECT_EQ(r.out->NumVertices(), 24u);
  // No vertex is shared between sides, so nothing splits and the remap is the identity.
  EXPECT_EQ(r.remap, Identity(24));
  EXPECT_EQ(Indices(*r.out), Indices(*in));
  EXPECT_TRUE(
      std::equal(in->Attributes().begin(), in->Attributes().end(), r.out->Attributes().begin()));
  EXPECT_EQ(r.out->AttributeTable().size(), 6u);
  for (std::uint32_t v = 0; v < 24; ++v) {
    ExpectOrthonormal(*r.out, v);
    ExpectNear(ReadAt<3>(*r.out, v, kNormal), s.normals[v]);
  }
}

TEST(MeshTangentFrame, DegenerateMappingsStillGetAnOrthonormalFrame) {
  struct Case {
    const char* name;
    std::vector<V2> uvs;
  };
  // Three degenerate texture triangles: a point, a line along u and a diagonal line.
  const Case cases[] = {{"all corners on one texel", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}},
                        {"corners on a line in u", {{0, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}}},
                        {"corners on a diagonal", {{0, 0}, {1, 1}, {0.5f, 0.5f}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshSource s;
    // A triangle in the xz plane, with normal −y.
    s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    s.uvs = c.uvs;
    s.normals.assign(3, {0, -1, 0});
    s.indices = {0, 1, 2};
    auto r = Tangents(*Build(s));
    ASSERT_EQ(r.result, Result::Ok);
    EXPECT_EQ(r.out->NumVertices(), 3u);
    for (std::uint32_t v = 0; v < 3; ++v) {
      ExpectOrthonormal(*r.out, v);
      ExpectNear(ReadAt<3>(*r.out, v, kNormal), {0, -1, 0});
    }
  }
}

TEST(MeshTangentFrame, SingularFaceNeitherSplitsNorBendsItsNeighbours) {
  // Vertex 0 joins a well-mapped quad and a face folded away from it (face normals over 90 degrees
  // apart) whose texture triangle collapses; that face must not split vertex 0 nor turn its frame.
  struct Case {
    const char* name;
    V2 uv4, uv5;
  };
  // Each case collapses face 2's texture triangle (0, 0), uv4, uv5 in a different way. The cases
  // are a point, a line along v, a line off by only 1e-7 in u, and a diagonal bent by 0.02 in v.
  const Case cases[] = {{"a point", {0, 0}, {0, 0}},
                        {"a line along v", {0, 1}, {0, 0.5f}},
                        {"u equal up to rounding", {1e-7f, 1}, {0, 0.5f}},
                        {"nearly a diagonal line", {1, 1}, {0.5f, 0.52f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshSource s;
    s.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, -1, 0.5f}, {-1, 0, 0.2f}};
    s.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, c.uv4, c.uv5};
    s.normals.assign(6, {0, 0, 1});
    // Faces 0 and 1 form the unit quad, while face 2 shares only vertex 0 and rises out of the
    // plane through vertices 4 and 5.
    s.indices = {0, 1, 2, 0, 2, 3, 0, 4, 5};
    auto r = Tangents(*Build(s));
    ASSERT_EQ(r.result, Result::Ok);
    // Six vertices come out, so vertex 0 was not split.
    EXPECT_EQ(r.out->NumVertices(), 6u);
    for (std::uint32_t v = 0; v < 4; ++v) {
      SCOPED_TRACE(v);
      ExpectNear(ReadAt<3>(*r.out, v, kTangent), {1, 0, 0});
      ExpectNear(ReadAt<3>(*r.out, v, kBinormal), {0, 1, 0});
    }
    // Vertices 4 and 5 belong only to the singular face, and they are checked only for an
    // orthonormal frame.
    for (std::uint32_t v = 4; v < 6; ++v) ExpectOrthonormal(*r.out, v);
  }
}

TEST(MeshTangentFrame, CreaseSharperThanTheNormalThresholdSplits) {
  // A roof: two slopes at 30 degrees meet at the ridge (vertices 1 and 2, one shared normal). The
  // texture runs on across the ridge, so only the face normals (60 degrees apart) can split it.
  const float h = std::tan(std::numbers::pi_v<float> / 6);
  MeshSource s;
  s.positions = {{-1, 0, 0}, {0, h, 0}, {0, h, 1}, {-1, 0, 1}, {1, 0, 0}, {1, 0, 1}};
  // u follows z (0 at z = 0, 1 at z = 1) on both slopes, and v climbs 0, 1, 2 across the ridge, so
  // the mapping never folds.
  s.uvs = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 2}, {1, 2}};
  // All vertices share the normal +y, so the given normals give no reason to split either.
  s.normals.assign(6, {0, 1, 0});
  s.indices = {0, 2, 1, 0, 3, 2, 1, 2, 5, 1, 5, 4};
  auto in = Build(s);
  struct Case {
    float normalEdgeThreshold;
    std::vector<std::uint32_t> copies;
  };
  // A threshold of 0.01 keeps the ridge whole, while 0.9 splits ridge vertices 1 and 2.
  for (const Case& c : {Case{0.01f, {}}, Case{0.9f, {1, 2}}}) {
    SCOPED_TRACE(c.normalEdgeThreshold);
    TangentFrameParams params;
    params.normalEdgeThreshold = c.normalEdgeThreshold;
    auto r = Tangents(*in, params);
    ASSERT_EQ(r.result, Result::Ok);
    ASSERT_EQ(r.out->NumVertices(), 6 + c.copies.size());
    // The copies come after the six originals, and the remap names the originals they came from.
    EXPECT_EQ(std::vector<std::uint32_t>(r.remap.begin() + 6, r.remap.end()), c.copies);
    for (std::uint32_t v = 0; v < r.out->NumVertices(); ++v) {
      ExpectOrthonormal(*r.out, v);
      // u runs along +z on both slopes, so every tangent, copies included, is (0, 0, 1).
      ExpectNear(ReadAt<3>(*r.out, v, kTangent), {0, 0, 1});
    }
  }
}

TEST(MeshTangentFrame, RefusesMissingChannelsAndOptions) {
  MeshSource s = SplitQuad(0);
  auto in = Build(s);
  struct Case {
    const char* name;
    TangentFrameParams params;
  };
  TangentFrameParams noTex, noTangentSlot, options;
  // kLayout has only texture coordinate 0 and tangent 0, so indices 1 and 2 name channels the mesh
  // lacks; a non-zero options value is refused too.
  noTex.texCoordIndex = 1;
  noTangentSlot.tangentIndex = 2;
  options.options = 1;
  for (const Case& c : {Case{"no such texture coordinate", noTex},
                        Case{"no such tangent", noTangentSlot}, Case{"options", options}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Mesh> out;
    std::vector<std::uint32_t> remap;
    EXPECT_EQ(ComputeTangentFrame(*in, c.params, {}, out, remap), Result::InvalidCall);
    EXPECT_EQ(out, nullptr);
  }
  TangentFrameParams onlyTangent;
  // kNoChannel turns off the binormal and normal outputs, leaving only the tangent.
  onlyTangent.binormalIndex = onlyTangent.normalIndex = TangentFrameParams::kNoChannel;
  std::unique_ptr<Mesh> out;
  std::vector<std::uint32_t> remap;
  EXPECT_EQ(ComputeTangentFrame(*in, onlyTangent, {}, out, remap), Result::Ok);
  // SplitQuad supplies no normals, so this zero is the one Create wrote.
  EXPECT_EQ(ReadAt<3>(*out, 0, kNormal), (V3{0, 0, 0}));  // left unwritten
}

}  // namespace
}  // namespace gpu
