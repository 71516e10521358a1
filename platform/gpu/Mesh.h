// Indexed triangle meshes in memory, shaped like D3DX's mesh object: vertices laid out by a
// declaration, 16- or 32-bit indices, one attribute (material id) per face and, after an attribute
// sort, an attribute table. Adjacency, in-place optimisation (meshoptimizer for the vertex cache
// and fetch order) and tangent frames that split vertices where the frame is discontinuous.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/gpu/Types.h"
#include "platform/gpu/VertexFormat.h"

namespace gpu {

// Creation options (D3DX mesh flags).
namespace meshflags {
constexpr std::uint32_t Index32 = 0x001;
constexpr std::uint32_t SystemMem = 0x110;
constexpr std::uint32_t Managed = 0x220;
}  // namespace meshflags

// In-place optimisation flags (D3DX mesh-optimisation flags).
namespace meshopt {
constexpr std::uint32_t Compact = 0x01000000;
constexpr std::uint32_t AttrSort = 0x02000000;
constexpr std::uint32_t VertexCache = 0x04000000;
}  // namespace meshopt

// Adjacency entry of an edge without a neighbour.
constexpr std::uint32_t kNoNeighbour = 0xFFFFFFFFu;

// Faces [FaceStart, FaceStart + FaceCount) use attribute AttribId and only vertices
// [VertexStart, VertexStart + VertexCount).
struct AttributeRange {
  std::uint32_t AttribId = 0;
  std::uint32_t FaceStart = 0, FaceCount = 0;
  std::uint32_t VertexStart = 0, VertexCount = 0;
};

class Mesh {
 public:
  // Empty pointer when the sizes are zero, beyond what the index size can address (16-bit: at most
  // 65,535 vertices), or the declaration is empty, malformed or has no float3 position.
  static std::unique_ptr<Mesh> Create(std::uint32_t faces, std::uint32_t vertices, std::uint32_t options,
                                      std::span<const VertexElement> declaration);
  ~Mesh();
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  std::uint32_t NumFaces() const;
  std::uint32_t NumVertices() const;
  std::uint32_t Options() const;
  std::uint32_t VertexStride() const;  // bytes per vertex, from the declaration
  bool Index32() const;
  // Terminated by DeclEnd(), as given at creation.
  const std::vector<VertexElement>& Declaration() const;

  // The buffers, writable in place (the lock of the D3DX mesh). Indices: three per face, in the
  // index size of the mesh; the other accessor returns an empty span.
  std::span<std::uint8_t> Vertices();
  std::span<const std::uint8_t> Vertices() const;
  std::span<std::uint16_t> Indices16();
  std::span<const std::uint16_t> Indices16() const;
  std::span<std::uint32_t> Indices32();
  std::span<const std::uint32_t> Indices32() const;
  std::uint32_t Index(std::uint32_t face, std::uint32_t corner) const;  // either index size
  std::span<std::uint32_t> Attributes();  // one per face, 0 after creation
  std::span<const std::uint32_t> Attributes() const;

  // Filled by an optimisation with AttrSort, in attribute order; empty before.
  std::span<const AttributeRange> AttributeTable() const;

  // Three entries per face: the face across edge (c, c+1), or kNoNeighbour. Corners whose positions
  // are within epsilon of each other (per component) count as the same point. An edge shared by
  // more than two faces links the first two found.
  Result GenerateAdjacency(float epsilon, std::vector<std::uint32_t>& adjacency) const;

  // Compact drops unused vertices; AttrSort orders faces by attribute (stable) and fills the
  // attribute table; VertexCache reorders faces within each attribute range for the post-transform
  // cache and vertices into first-use order. The remaps say, for each new face / vertex, the old
  // one it came from. Adjacency is accepted for the call's shape and may be empty.
  Result OptimizeInplace(std::uint32_t flags, std::span<const std::uint32_t> adjacency,
                         std::vector<std::uint32_t>* faceRemap = nullptr,
                         std::vector<std::uint32_t>* vertexRemap = nullptr);

 private:
  Mesh();
  struct Data;
  std::unique_ptr<Data> m_;
};

// Inputs and outputs of a tangent-frame computation, by declaration usage index. A channel index
// of kNoChannel leaves that output unwritten.
struct TangentFrameParams {
  static constexpr std::uint32_t kNoChannel = 0xFFFFFFFFu;
  std::uint32_t texCoordIndex = 0;  // float2 texture coordinate read
  std::uint32_t tangentIndex = 0;   // float3 outputs
  std::uint32_t binormalIndex = 0;
  std::uint32_t normalIndex = 0;    // normals are read from here and written back unit length
  std::uint32_t options = 0;        // no options are defined yet; must be 0
  float partialEdgeThreshold = 0.01f;
  float singularPointThreshold = 0.25f;
  float normalEdgeThreshold = 0.01f;
};

// Per-vertex tangent (along +u) and binormal (along +v) from the texture coordinates, made
// orthonormal to the vertex normal. A vertex whose faces disagree on the frame (mirrored or
// strongly diverging texture mapping, normals across a hard edge) is split: `out` is a new mesh
// with the same declaration, faces and attributes, and `vertexRemap` holds, for each of its
// vertices, the vertex of `in` it came from. Degenerate mappings still give an orthonormal frame.
// Fails when the declaration lacks one of the used channels.
Result ComputeTangentFrame(const Mesh& in, const TangentFrameParams& params, std::span<const std::uint32_t> adjacency,
                           std::unique_ptr<Mesh>& out, std::vector<std::uint32_t>& vertexRemap);

}  // namespace gpu
