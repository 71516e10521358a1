/*
 * Holds indexed triangle meshes described by a vertex declaration, and computes face adjacency and
 * in-place reorderings for them. Create checks the declaration and sizes, then owns zeroed vertex
 * bytes, 16- or 32-bit indices and per-face attributes in Mesh::Data, which callers fill through
 * the span accessors. GenerateAdjacency reads each vertex's float3 position 0 and merges positions
 * within epsilon into points, using sorted grid cells and disjoint sets. It then pairs opposite
 * half-edges between those points. OptimizeInplace builds a new face order (attribute sort, then
 * meshoptimizer's cache order within each attribute run), derives a vertex order from it, and
 * rewrites vertices, indices, attributes and the attribute table.
 */
#include "platform/gpu/Mesh.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <tuple>
#include <utility>

namespace gpu {

namespace {

// What a 32-bit device could address; larger requests are refused before anything is allocated.
constexpr std::uint64_t kMaxBufferBytes = 0x7FFFFFFFu;
// Highest Method value ParseDeclaration accepts; anything above it makes the declaration invalid.
constexpr std::uint8_t kLastDeclMethod = 6;

// The stride is the furthest byte any element reaches (Offset + type size), gaps included: a
// Float4 at offset 12 makes it at least 28.
struct ParsedDeclaration {
  std::size_t count = 0;  // elements before DeclEnd()
  std::uint32_t stride = 0;
};

// Stream 0xFF marks the terminator; neither the parser nor FindDeclElement reads past it.
bool IsDeclEnd(const VertexElement& e) { return e.Stream == 0xFF; }

// False for an empty or malformed declaration: no terminator, another stream than 0, unknown
// types, usages or methods, a usage slot given twice, or no float3 position 0.
bool ParseDeclaration(std::span<const VertexElement> declaration, ParsedDeclaration& out) {
  bool terminated = false, hasPosition = false;
  for (const VertexElement& e : declaration) {
    if (IsDeclEnd(e)) {
      terminated = true;
      break;
    }
    // DeclTypeSize gives 0 for an unknown type, which rejects it here.
    const std::uint32_t size = DeclTypeSize(e.Type);
    if (e.Stream != 0 || size == 0 || e.Usage > DeclUsage::Sample || e.Method > kLastDeclMethod)
      return false;
    // The first out.count entries are exactly the elements accepted before e, so a repeated
    // (Usage, UsageIndex) among them rejects the declaration.
    for (std::size_t i = 0; i < out.count; ++i)
      if (declaration[i].Usage == e.Usage && declaration[i].UsageIndex == e.UsageIndex)
        return false;
    if (e.Usage == DeclUsage::Position && e.UsageIndex == 0) {
      // ReadPositions reads three floats at this element's offset, so position 0 must be Float3.
      if (e.Type != DeclType::Float3) return false;
      hasPosition = true;
    }
    out.stride = std::max<std::uint32_t>(out.stride, e.Offset + size);
    ++out.count;
  }
  // A declaration with no terminator fails, and so does one that holds only the terminator.
  return terminated && out.count > 0 && hasPosition;
}

float ReadFloat(const std::uint8_t* p) {
  float f;
  std::memcpy(&f, p, sizeof f);
  return f;
}

using Position = std::array<float, 3>;

// Create only accepts declarations with a Float3 position 0, so e is found; the floats are copied
// out with memcpy because vertex bytes carry no float alignment.
std::vector<Position> ReadPositions(const Mesh& mesh) {
  const VertexElement* e = FindDeclElement(mesh.Declaration(), DeclUsage::Position, 0);
  const std::span<const std::uint8_t> bytes = mesh.Vertices();
  std::vector<Position> positions(mesh.NumVertices());
  for (std::size_t v = 0; v < positions.size(); ++v) {
    const std::uint8_t* p = bytes.data() + v * mesh.VertexStride() + e->Offset;
    positions[v] = {ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8)};
  }
  return positions;
}

// Indices as 32-bit values; false when one does not name a vertex of the mesh.
bool ReadIndices(const Mesh& mesh, std::vector<std::uint32_t>& indices) {
  // faces * 3 matches the index array Create allocated, whichever width the mesh uses.
  indices.resize(std::size_t{mesh.NumFaces()} * 3);
  if (mesh.Index32())
    std::copy(mesh.Indices32().begin(), mesh.Indices32().end(), indices.begin());
  else
    std::copy(mesh.Indices16().begin(), mesh.Indices16().end(), indices.begin());
  // Later steps use these values to index positions, point tables and remaps directly, so every
  // value must be below the vertex count.
  return std::all_of(indices.begin(), indices.end(),
                     [&](std::uint32_t i) { return i < mesh.NumVertices(); });
}

// Narrowing to 16 bits keeps every value: Create caps 16-bit meshes at 0xFFFF vertices, and
// OptimizeInplace never raises the vertex count.
void WriteIndices(Mesh& mesh, std::span<const std::uint32_t> indices) {
  if (mesh.Index32())
    std::copy(indices.begin(), indices.end(), mesh.Indices32().begin());
  else
    std::transform(indices.begin(), indices.end(), mesh.Indices16().begin(),
                   [](std::uint32_t i) { return static_cast<std::uint16_t>(i); });
}

// ---- Point representatives: positions within epsilon per component are one point -------------

class DisjointSets {
 public:
  explicit DisjointSets(std::size_t n) : parent_(n) {
    std::iota(parent_.begin(), parent_.end(), 0u);
  }
  // Path halving: each step points x at its grandparent, so the tree flattens as it is walked.
  std::uint32_t Find(std::uint32_t x) {
    while (parent_[x] != x) x = parent_[x] = parent_[parent_[x]];
    return x;
  }
  void Join(std::uint32_t a, std::uint32_t b) {
    a = Find(a), b = Find(b);
    // The smaller root always becomes the parent, so each set's root is its lowest element;
    // PointRepresentatives returns these roots as the lowest vertex of each point.
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<std::uint32_t> parent_;
};

using CellKey = std::array<std::int64_t, 3>;

bool IsFinite(const Position& p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

bool WithinEpsilon(const Position& a, const Position& b, float epsilon) {
  return std::fabs(a[0] - b[0]) <= epsilon && std::fabs(a[1] - b[1]) <= epsilon &&
         std::fabs(a[2] - b[2]) <= epsilon;
}

// Cell of one coordinate: epsilon-wide cells, so matching points lie in the same or a neighbouring
// cell and points of one cell all match. Where cell numbers would overflow (or epsilon is 0) the
// float is its own cell: there, adjacent floats are farther apart than epsilon. Those cells are
// numbered far from the others, so neither ever looks like a neighbour of the other.
std::int64_t CellOf(float x, float epsilon) {
  constexpr double kLimit = 0x1p62;
  // With epsilon 1, x = 2.5 falls in cell 2 and x = -0.5 in cell -1. With epsilon 0, q is set to
  // kLimit, which forces the per-float cells below.
  const double q = epsilon > 0 ? std::floor(double{x} / epsilon) : kLimit;
  if (std::fabs(q) < kLimit) return static_cast<std::int64_t>(q);
  std::int32_t bits;
  if (x == 0) x = 0;  // -0 and +0 are one point
  std::memcpy(&bits, &x, sizeof bits);
  // Turns the float's sign-magnitude bits into a signed integer that orders like the floats: a
  // negative value becomes minus its magnitude bits.
  const std::int64_t ordered = bits < 0 ? -std::int64_t{bits & 0x7FFFFFFF} : std::int64_t{bits};
  // The offset puts these cells above 2^62 + 2^31, well clear of every quotient cell, whose
  // magnitude stays below 2^62.
  return (std::int64_t{1} << 62) + (std::int64_t{1} << 32) + ordered;
}

struct Cell {
  CellKey key;
  std::size_t first, last;  // its vertices in the sorted entries
  Position lo, hi;          // bounds of their positions
};

// A quick rejection before comparing vertex pairs: when the two cells' boxes lie more than epsilon
// apart on any axis, no pair between them can match.
bool BoundsWithinEpsilon(const Cell& a, const Cell& b, float epsilon) {
  for (int i = 0; i < 3; ++i)
    if (b.lo[i] - a.hi[i] > epsilon || a.lo[i] - b.hi[i] > epsilon) return false;
  return true;
}

// For each vertex the lowest vertex of its point (matches are joined transitively). Sorted grid
// cells keep this near O(n log n); non-finite positions match nothing.
std::vector<std::uint32_t> PointRepresentatives(std::span<const Position> positions,
                                                float epsilon) {
  // Negative and NaN epsilons both become 0, so only equal coordinates share a cell, through
  // CellOf's fallback.
  if (!(epsilon > 0)) epsilon = 0;
  struct Entry {
    CellKey key;
    std::uint32_t vertex;
  };
  std::vector<Entry> entries;
  entries.reserve(positions.size());
  for (std::uint32_t v = 0; v < positions.size(); ++v) {
    const Position& p = positions[v];
    // A vertex with a non-finite coordinate gets no entry, so it stays alone in its set and is its
    // own representative.
    if (IsFinite(p))
      entries.push_back({{CellOf(p[0], epsilon), CellOf(p[1], epsilon), CellOf(p[2], epsilon)}, v});
  }
  // Sorting by key and then by vertex groups each cell's vertices, lowest first, and lays the
  // cells out in key order, which findCell's binary search relies on.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.key != b.key ? a.key < b.key : a.vertex < b.vertex;
  });

  DisjointSets sets(positions.size());
  std::vector<Cell> cells;
  for (std::size_t first = 0; first < entries.size();) {
    Cell cell{entries[first].key, first, first, positions[entries[first].vertex],
              positions[entries[first].vertex]};
    // Each vertex of the cell is joined with the cell's first entry, its lowest vertex.
    for (; cell.last < entries.size() && entries[cell.last].key == cell.key; ++cell.last) {
      const Position& p = positions[entries[cell.last].vertex];
      for (int i = 0; i < 3; ++i)
        cell.lo[i] = std::min(cell.lo[i], p[i]), cell.hi[i] = std::max(cell.hi[i], p[i]);
      sets.Join(entries[first].vertex, entries[cell.last].vertex);
    }
    cells.push_back(cell);
    // cell.last is one past the cell's last entry, so the next cell starts there.
    first = cell.last;
  }

  // Neighbouring cells, each pair once (the neighbour after the cell in key order); one matching
  // pair joins both cells.
  auto findCell = [&](const CellKey& key) {
    auto it = std::lower_bound(cells.begin(), cells.end(), key,
                               [](const Cell& c, const CellKey& k) { return c.key < k; });
    return it != cells.end() && it->key == key ? &*it : nullptr;
  };
  // Each cell is already one set, so a single matching pair merges both cells completely; the
  // search stops at the first match.
  auto joinFirstMatch = [&](const Cell& a, const Cell& b) {
    for (std::size_t i = a.first; i < a.last; ++i)
      for (std::size_t j = b.first; j < b.last; ++j)
        if (WithinEpsilon(positions[entries[i].vertex], positions[entries[j].vertex], epsilon)) {
          sets.Join(entries[i].vertex, entries[j].vertex);
          return;
        }
  };
  for (const Cell& cell : cells)
    for (std::int64_t dx = -1; dx <= 1; ++dx)
      for (std::int64_t dy = -1; dy <= 1; ++dy)
        for (std::int64_t dz = -1; dz <= 1; ++dz) {
          const CellKey key{cell.key[0] + dx, cell.key[1] + dy, cell.key[2] + dz};
          // Of the 26 neighbours, only those with a larger key (std::array's lexicographic order)
          // are visited, so each pair of cells is examined once.
          if (!(cell.key < key)) continue;
          const Cell* other = findCell(key);
          // Skips pairs already in one set, for example joined earlier through a third cell.
          if (other &&
              sets.Find(entries[cell.first].vertex) != sets.Find(entries[other->first].vertex) &&
              BoundsWithinEpsilon(cell, *other, epsilon))
            joinFirstMatch(cell, *other);
        }
  std::vector<std::uint32_t> reps(positions.size());
  for (std::uint32_t v = 0; v < reps.size(); ++v) reps[v] = sets.Find(v);
  return reps;
}

// ---- Optimisation steps ---------------------------------------------------------------------

// Runs [begin, end) of equal attributes along the face order.
template <typename Visit>
void ForEachAttributeRun(std::span<const std::uint32_t> order,
                         std::span<const std::uint32_t> attributes, Visit visit) {
  // Only consecutive faces in order form a run: attributes 1, 1, 2, 1 along the order give three
  // runs, [0,2), [2,3) and [3,4).
  for (std::size_t begin = 0; begin < order.size();) {
    std::size_t end = begin + 1;
    while (end < order.size() && attributes[order[end]] == attributes[order[begin]]) ++end;
    visit(begin, end);
    begin = end;
  }
}

// A triangle's indices rotated to start at the smallest, keeping the winding.
std::array<std::uint32_t, 3> CanonicalTriangle(const std::uint32_t* t) {
  // {5,2,7} starts at index 1 and becomes {2,7,5}; on ties the earliest smallest wins, so {3,3,1}
  // becomes {1,3,3}. Rotating rather than sorting keeps the winding, so mirrored triangles stay
  // distinct.
  const int first = t[0] <= t[1] && t[0] <= t[2] ? 0 : (t[1] <= t[2] ? 1 : 2);
  return {t[first], t[(first + 1) % 3], t[(first + 2) % 3]};
}

// Reorders faces order[begin, end) for the post-transform cache. meshoptimizer returns triangles,
// not faces; they are matched back to the faces by their rotated indices (equal triangles of one
// run are interchangeable).
class VertexCacheOrderer {
 public:
  // localOf_ starts all kNone and returns to that state after each Reorder, so one orderer serves
  // every run.
  VertexCacheOrderer(std::span<const std::uint32_t> indices, std::uint32_t vertexCount)
      : indices_(indices), localOf_(vertexCount, kNone) {}

  void Reorder(std::span<std::uint32_t> faces) {
    local_.clear();
    touched_.clear();
    for (std::uint32_t f : faces)
      for (int c = 0; c < 3; ++c) local_.push_back(LocalVertex(indices_[std::size_t{f} * 3 + c]));
    optimized_.resize(local_.size());
    // The output goes to its own array because local_ must keep the run's original triangles for
    // MatchFaces.
    meshopt_optimizeVertexCache(optimized_.data(), local_.data(), local_.size(), touched_.size());
    MatchFaces(faces);
    // Only the entries this run set are reset, so the cost grows with the run rather than with the
    // vertex count.
    for (std::uint32_t v : touched_) localOf_[v] = kNone;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  using Keyed = std::pair<std::array<std::uint32_t, 3>, std::uint32_t>;

  std::uint32_t LocalVertex(std::uint32_t v) {
    if (localOf_[v] == kNone) {
      localOf_[v] = static_cast<std::uint32_t>(touched_.size());
      touched_.push_back(v);
    }
    return localOf_[v];
  }

  void MatchFaces(std::span<std::uint32_t> faces) {
    const std::size_t n = faces.size();
    before_.resize(n), after_.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      // before_ keys each original face by its rotated triangle; after_ keys each output slot the
      // same way.
      before_[i] = {CanonicalTriangle(&local_[std::size_t{i} * 3]), faces[i]};
      after_[i] = {CanonicalTriangle(&optimized_[std::size_t{i} * 3]), i};
    }
    std::sort(before_.begin(), before_.end());
    std::sort(after_.begin(), after_.end());
    for (std::size_t i = 0; i < n; ++i)
      if (before_[i].first != after_[i].first) return;  // not a permutation: keep the order
    // After both sorts equal keys line up, so slot after_[i].second receives the face whose
    // triangle matches it; identical triangles pair off in sort order.
    for (std::size_t i = 0; i < n; ++i) faces[after_[i].second] = before_[i].second;
  }

  std::span<const std::uint32_t> indices_;
  std::vector<std::uint32_t> localOf_, touched_, local_, optimized_;
  std::vector<Keyed> before_, after_;
};

// Marks a vertex that no index references; OptimizeInplace copies no bytes for such vertices.
constexpr std::uint32_t kUnused = 0xFFFFFFFFu;

// New index of each old vertex (kUnused for dropped ones) and the new vertex count.
std::uint32_t VertexOrder(std::uint32_t flags, std::span<const std::uint32_t> indices,
                          std::uint32_t vertexCount, std::vector<std::uint32_t>& newOf) {
  newOf.assign(vertexCount, kUnused);
  std::uint32_t next = 0;
  if (flags & meshopt::VertexCache) {
    next = static_cast<std::uint32_t>(meshopt_optimizeVertexFetchRemap(
        newOf.data(), indices.data(), indices.size(), vertexCount));
  } else if (flags & meshopt::Compact) {
    // Four vertices with indices using only 0 and 2 give newOf = {0, kUnused, 1, kUnused} and a
    // count of 2; kept vertices keep their relative order.
    for (std::uint32_t i : indices) newOf[i] = 0;
    for (std::uint32_t& n : newOf)
      if (n == 0) n = next++;
    return next;
  } else {
    // With neither flag each vertex keeps its index, unreferenced ones included.
    std::iota(newOf.begin(), newOf.end(), 0u);
    return vertexCount;
  }
  if (!(flags & meshopt::Compact))
    for (std::uint32_t& n : newOf)
      if (n == kUnused) n = next++;  // unreferenced vertices stay, after the used ones
  return next;
}

// Expects indices and attributes already in their final face order. Each run of one attribute
// becomes a range with its first face, face count, lowest vertex and vertex span, so an attribute
// whose faces are not adjacent gets one range per run.
std::vector<AttributeRange> BuildAttributeTable(std::span<const std::uint32_t> indices,
                                                std::span<const std::uint32_t> attributes) {
  std::vector<std::uint32_t> order(attributes.size());
  std::iota(order.begin(), order.end(), 0u);
  std::vector<AttributeRange> table;
  ForEachAttributeRun(order, attributes, [&](std::size_t begin, std::size_t end) {
    const auto [lo, hi] =
        std::minmax_element(indices.begin() + begin * 3, indices.begin() + end * 3);
    table.push_back({attributes[begin], static_cast<std::uint32_t>(begin),
                     static_cast<std::uint32_t>(end - begin), *lo, *hi - *lo + 1});
  });
  return table;
}

}  // namespace

// Byte size of each declaration type; 0 marks a type that ParseDeclaration rejects.
std::uint32_t DeclTypeSize(DeclType type) {
  switch (type) {
    case DeclType::Float1: return 4;
    case DeclType::Float2: return 8;
    case DeclType::Float3: return 12;
    case DeclType::Float4: return 16;
    case DeclType::D3DColor:
    case DeclType::UByte4:
    case DeclType::Short2:
    case DeclType::UByte4N:
    case DeclType::Short2N:
    case DeclType::UShort2N:
    case DeclType::UDec3:
    case DeclType::Dec3N:
    case DeclType::Float16x2: return 4;
    case DeclType::Short4:
    case DeclType::Short4N:
    case DeclType::UShort4N:
    case DeclType::Float16x4: return 8;
    default: return 0;
  }
}

// Returns null when the usage slot is absent; elements after the terminator are never returned.
const VertexElement* FindDeclElement(std::span<const VertexElement> declaration, DeclUsage usage,
                                     std::uint32_t usageIndex) {
  for (const VertexElement& e : declaration) {
    if (IsDeclEnd(e)) break;
    if (e.Usage == usage && e.UsageIndex == usageIndex) return &e;
  }
  return nullptr;
}

// attributes holds one value per face; only the index array chosen by the Index32 option is
// filled.
struct Mesh::Data {
  std::uint32_t faces = 0, vertices = 0, options = 0, stride = 0;
  std::vector<VertexElement> declaration;
  std::vector<std::uint8_t> vertexBytes;
  std::vector<std::uint16_t> indices16;
  std::vector<std::uint32_t> indices32;
  std::vector<std::uint32_t> attributes;
  std::vector<AttributeRange> table;
};

Mesh::Mesh() : m_(std::make_unique<Data>()) {}
Mesh::~Mesh() = default;

std::unique_ptr<Mesh> Mesh::Create(std::uint32_t faces, std::uint32_t vertices,
                                   std::uint32_t options,
                                   std::span<const VertexElement> declaration) {
  ParsedDeclaration decl;
  if (faces == 0 || vertices == 0 || !ParseDeclaration(declaration, decl)) return nullptr;
  const bool index32 = (options & meshflags::Index32) != 0;
  // 16-bit indices must be able to name every vertex.
  if (!index32 && vertices > 0xFFFFu) return nullptr;
  const std::uint64_t indexBytes = std::uint64_t{faces} * 3 * (index32 ? 4 : 2);
  // Products are taken in 64 bits so nothing wraps before the comparison: 0x10000000 vertices of
  // stride 12 come to more than kMaxBufferBytes and are refused.
  if (std::uint64_t{vertices} * decl.stride > kMaxBufferBytes || indexBytes > kMaxBufferBytes)
    return nullptr;
  // A std::bad_alloc from any allocation becomes a null result, and the unique_ptr releases the
  // partly built mesh.
  try {
    std::unique_ptr<Mesh> mesh(new Mesh());
    Data& d = *mesh->m_;
    d.faces = faces, d.vertices = vertices, d.options = options, d.stride = decl.stride;
    // Only the elements before the terminator are kept, and a fresh terminator is appended, so the
    // stored declaration always ends in one.
    d.declaration.assign(declaration.begin(), declaration.begin() + decl.count);
    d.declaration.push_back(DeclEnd());
    d.vertexBytes.assign(std::size_t{vertices} * decl.stride, 0);
    if (index32)
      d.indices32.assign(std::size_t{faces} * 3, 0);
    else
      d.indices16.assign(std::size_t{faces} * 3, 0);
    d.attributes.assign(faces, 0);
    return mesh;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::uint32_t Mesh::NumFaces() const { return m_->faces; }
std::uint32_t Mesh::NumVertices() const { return m_->vertices; }
std::uint32_t Mesh::Options() const { return m_->options; }
std::uint32_t Mesh::VertexStride() const { return m_->stride; }
bool Mesh::Index32() const { return (m_->options & meshflags::Index32) != 0; }
const std::vector<VertexElement>& Mesh::Declaration() const { return m_->declaration; }
std::span<std::uint8_t> Mesh::Vertices() { return m_->vertexBytes; }
std::span<const std::uint8_t> Mesh::Vertices() const { return m_->vertexBytes; }
std::span<std::uint16_t> Mesh::Indices16() { return m_->indices16; }
std::span<const std::uint16_t> Mesh::Indices16() const { return m_->indices16; }
std::span<std::uint32_t> Mesh::Indices32() { return m_->indices32; }
std::span<const std::uint32_t> Mesh::Indices32() const { return m_->indices32; }
std::uint32_t Mesh::Index(std::uint32_t face, std::uint32_t corner) const {
  const std::size_t i = std::size_t{face} * 3 + corner;
  // The index comes from whichever array the Index32 option selects.
  return Index32() ? m_->indices32[i] : m_->indices16[i];
}
std::span<std::uint32_t> Mesh::Attributes() { return m_->attributes; }
std::span<const std::uint32_t> Mesh::Attributes() const { return m_->attributes; }
std::span<const AttributeRange> Mesh::AttributeTable() const { return m_->table; }

Result Mesh::GenerateAdjacency(float epsilon, std::vector<std::uint32_t>& adjacency) const {
  std::vector<std::uint32_t> indices;
  if (!ReadIndices(*this, indices)) return Result::InvalidCall;
  // Edges are compared by points rather than vertex indices, so faces still meet across seams
  // where vertices are duplicated.
  const std::vector<std::uint32_t> points = PointRepresentatives(ReadPositions(*this), epsilon);

  // Half-edges grouped by their two points; within a group, in face order, each one links to the
  // earliest unlinked half-edge running the other way.
  struct HalfEdge {
    std::uint32_t lo, hi, edge;  // edge = face * 3 + corner
    bool forward;
  };
  std::vector<HalfEdge> edges;
  edges.reserve(indices.size());
  for (std::uint32_t e = 0; e < indices.size(); ++e) {
    // The half-edge runs from corner e to the next corner of the same face, wrapping: for e = 5
    // (face 1, corner 2), 5 - 2 + 0 = 3. Edges whose two ends are one point are dropped.
    const std::uint32_t a = points[indices[e]], b = points[indices[e - e % 3 + (e % 3 + 1) % 3]];
    if (a != b) edges.push_back({std::min(a, b), std::max(a, b), e, a < b});
  }
  // Including edge in the key keeps each group in face order, which decides which half-edges pair
  // up.
  std::sort(edges.begin(), edges.end(), [](const HalfEdge& x, const HalfEdge& y) {
    return std::tie(x.lo, x.hi, x.edge) < std::tie(y.lo, y.hi, y.edge);
  });

  // Each entry gives the face across that corner's edge, or kNoNeighbour.
  adjacency.assign(indices.size(), kNoNeighbour);
  // pending[1] queues unmatched forward half-edges and pending[0] backward ones; pendingFront
  // holds each queue's head.
  std::vector<std::uint32_t> pending[2];
  std::size_t pendingFront[2];
  for (std::size_t begin = 0; begin < edges.size();) {
    std::size_t end = begin;
    while (end < edges.size() && edges[end].lo == edges[begin].lo &&
           edges[end].hi == edges[begin].hi)
      ++end;
    for (int dir = 0; dir < 2; ++dir) pending[dir].clear(), pendingFront[dir] = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const HalfEdge& h = edges[i];
      std::vector<std::uint32_t>& opposite = pending[h.forward ? 0 : 1];
      std::size_t& front = pendingFront[h.forward ? 0 : 1];
      // Faces 0 (0,1,2) and 1 (2,1,3): in group (1,2), edge 1 runs forward and waits, then edge 3
      // runs backward and takes it, giving adjacency[3] = 0 and adjacency[1] = 1. A half-edge
      // whose own face is at the head is queued instead of paired.
      if (front < opposite.size() && opposite[front] / 3 != h.edge / 3) {
        const std::uint32_t other = opposite[front++];
        adjacency[h.edge] = other / 3;
        adjacency[other] = h.edge / 3;
      } else {
        pending[h.forward ? 1 : 0].push_back(h.edge);
      }
    }
    begin = end;
  }
  return Result::Ok;
}

Result Mesh::OptimizeInplace(std::uint32_t flags, std::span<const std::uint32_t>,
                             std::vector<std::uint32_t>* faceRemap,
                             std::vector<std::uint32_t>* vertexRemap) {
  constexpr std::uint32_t kKnown = meshopt::Compact | meshopt::AttrSort | meshopt::VertexCache;
  // Unknown flag bits fail before anything is read.
  if (flags & ~kKnown) return Result::InvalidCall;
  Data& d = *m_;
  std::vector<std::uint32_t> indices;
  // Nothing in the mesh changes until all the new arrays are built.
  if (!ReadIndices(*this, indices)) return Result::InvalidCall;

  std::vector<std::uint32_t> faceOrder(d.faces);  // new face -> old face
  std::iota(faceOrder.begin(), faceOrder.end(), 0u);
  // stable_sort keeps faces with one attribute in their existing order.
  if (flags & meshopt::AttrSort)
    std::stable_sort(faceOrder.begin(), faceOrder.end(), [&](std::uint32_t a, std::uint32_t b) {
      return d.attributes[a] < d.attributes[b];
    });
  // Cache ordering stays inside each attribute run of faceOrder, so faces with different
  // attributes never mix. Without AttrSort these are runs of consecutive equal attributes.
  if (flags & meshopt::VertexCache) {
    // The orderer indexes the original indices, since faceOrder still holds old face numbers.
    VertexCacheOrderer orderer(indices, d.vertices);
    ForEachAttributeRun(faceOrder, d.attributes, [&](std::size_t begin, std::size_t end) {
      orderer.Reorder(std::span(faceOrder).subspan(begin, end - begin));
    });
  }

  std::vector<std::uint32_t> sortedIndices(indices.size()), sortedAttributes(d.faces);
  for (std::size_t f = 0; f < d.faces; ++f) {
    std::copy_n(indices.begin() + std::size_t{faceOrder[f]} * 3, 3, sortedIndices.begin() + f * 3);
    sortedAttributes[f] = d.attributes[faceOrder[f]];
  }

  std::vector<std::uint32_t> newOf;
  // The vertex order comes from the reordered indices, so vertex numbering follows the new face
  // order.
  const std::uint32_t vertexCount = VertexOrder(flags, sortedIndices, d.vertices, newOf);
  std::vector<std::uint32_t> vertexOrder(vertexCount);  // new vertex -> old vertex
  // Inverts newOf into new vertex -> old vertex, skipping dropped vertices.
  for (std::uint32_t v = 0; v < d.vertices; ++v)
    if (newOf[v] != kUnused) vertexOrder[newOf[v]] = v;
  std::vector<std::uint8_t> vertexBytes(std::size_t{vertexCount} * d.stride);
  for (std::size_t v = 0; v < vertexCount; ++v)
    std::memcpy(&vertexBytes[v * d.stride], &d.vertexBytes[std::size_t{vertexOrder[v]} * d.stride],
                d.stride);
  // Every value here is a referenced vertex, so each one maps to a new number rather than kUnused.
  for (std::uint32_t& i : sortedIndices) i = newOf[i];

  const bool hadTable = !d.table.empty();
  d.vertices = vertexCount;
  d.vertexBytes = std::move(vertexBytes);
  d.attributes = std::move(sortedAttributes);
  WriteIndices(*this, sortedIndices);
  // A table from an earlier sort is rebuilt rather than left naming stale vertex spans.
  if ((flags & meshopt::AttrSort) || hadTable)
    d.table = BuildAttributeTable(sortedIndices, d.attributes);
  // Both remaps go from new to old: faceRemap[newFace] = oldFace and vertexRemap[newVertex] =
  // oldVertex.
  if (faceRemap) *faceRemap = std::move(faceOrder);
  if (vertexRemap) *vertexRemap = std::move(vertexOrder);
  return Result::Ok;
}

}  // namespace gpu
