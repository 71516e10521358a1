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

// Bytes of one element of the type; 0 for Unused and unknown types.
std::uint32_t DeclTypeSize(DeclType type);
// The element with that usage and usage index before DeclEnd(), or nullptr.
const VertexElement* FindDeclElement(std::span<const VertexElement> declaration, DeclUsage usage,
                                     std::uint32_t usageIndex);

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
  // Malformed: no DeclEnd() in the span, a stream other than 0, an unknown type, usage or method,
  // or one usage and usage index given twice. The stride is the furthest element end. A buffer that
  // would exceed 2 GiB is refused too. Buffers start zeroed, attributes 0.
  static std::unique_ptr<Mesh> Create(std::uint32_t faces, std::uint32_t vertices,
                                      std::uint32_t options,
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
  // are within epsilon of each other (per component) count as the same point (transitively), so
  // faces split at texture seams still meet. Edges pair with an edge running the other way; an
  // edge shared by more than two faces links the first two found, in face order.
  // InvalidCall when an index names no vertex of the mesh.
  Result GenerateAdjacency(float epsilon, std::vector<std::uint32_t>& adjacency) const;

  // Compact drops unused vertices; AttrSort orders faces by attribute (stable) and fills the
  // attribute table; VertexCache reorders faces within each attribute range for the post-transform
  // cache and vertices into first-use order. The remaps say, for each new face / vertex, the old
  // one it came from. Adjacency is accepted for the call's shape and may be empty.
  // Without AttrSort, VertexCache reorders faces within runs of equal attributes, and a table from
  // an earlier sort is rebuilt. Without Compact, unused vertices stay, after the used ones.
  // InvalidCall (mesh unchanged) for other flag bits or an index that names no vertex.
  Result OptimizeInplace(std::uint32_t flags, std::span<const std::uint32_t> adjacency,
                         std::vector<std::uint32_t>* faceRemap = nullptr,
                         std::vector<std::uint32_t>* vertexRemap = nullptr);

 private:
  Mesh();
  struct Data;
  std::unique_ptr<Data> m_;
};

// Inputs and outputs of a tangent-frame computation, by declaration usage index. A channel index
// of kNoChannel leaves that output unwritten (no normal channel: the faces' normals are used).
//
// Thresholds (cosines and a ratio, all dimensionless):
// - partialEdgeThreshold: two faces at a vertex disagree on the mapping when their unit tangents,
//   or their unit binormals, have a cosine below it (0.01: more than about 89 degrees apart, as
//   across a mirrored seam, where one of them turns round).
// - normalEdgeThreshold: two faces at a vertex form a hard edge when their face normals have a
//   cosine below it.
// - singularPointThreshold: a face's mapping is singular when the part of one texture gradient
//   (of u or of v over the face) that is independent of the other is smaller than this fraction
//   of that gradient: its texture triangle is collapsed to a line or a point, or nearly so, and
//   gives no direction. Zero-area faces, and faces over which u or v varies only by rounding
//   noise, are singular too. The measure does not depend on the size of the face, the scale of
//   the texture coordinates or stretching along u or v.
// A vertex whose faces disagree (either rule) is split: its faces are grouped greedily, each
// joining the first group it agrees with (compared with the group's summed directions), and every
// further group gets a copy of the vertex. Singular faces never force a split: they join the
// group whose normal is closest, and contribute nothing to its tangent or binormal.
struct TangentFrameParams {
  static constexpr std::uint32_t kNoChannel = 0xFFFFFFFFu;
  std::uint32_t texCoordIndex = 0;  // float2 texture coordinate read
  std::uint32_t tangentIndex = 0;   // float3 outputs
  std::uint32_t binormalIndex = 0;
  std::uint32_t normalIndex = 0;  // normals are read from here and written back unit length
  std::uint32_t options = 0;      // no options are defined yet; must be 0
  float partialEdgeThreshold = 0.01f;
  float singularPointThreshold = 0.25f;
  float normalEdgeThreshold = 0.01f;
};

// Per-vertex tangent (along +u) and binormal (along +v) from the texture coordinates, made
// orthonormal to the vertex normal. A vertex whose faces disagree on the frame (mirrored or
// strongly diverging texture mapping, normals across a hard edge) is split: `out` is a new mesh
// with the same declaration, faces and attributes, and `vertexRemap` holds, for each of its
// vertices, the vertex of `in` it came from. Degenerate mappings still give an orthonormal frame.
// Per vertex group, the tangent and binormal are the sums of its faces' unit directions weighted
// by the corner angle; the tangent is made perpendicular to the vertex normal (a zero normal falls
// back to the group's face normals) and the binormal is the unit vector perpendicular to both on
// the side the summed binormal lies, so mirrored mappings stay mirrored. A vertex without a usable
// direction gets some unit tangent perpendicular to its normal. The first copy of each vertex
// keeps its index, further copies follow all input vertices (vertexRemap is the identity when
// nothing splits). An attribute table of `in` is rebuilt for `out`; the face order is unchanged.
// Fails (InvalidCall) when the declaration lacks one of the used channels (position, float2 to
// float4 texture coordinate, float3 outputs), options are not 0, adjacency is neither empty nor
// three entries per face, or an index names no vertex; Fail when the split vertices do not fit
// the index size.
Result ComputeTangentFrame(const Mesh& in, const TangentFrameParams& params,
                           std::span<const std::uint32_t> adjacency, std::unique_ptr<Mesh>& out,
                           std::vector<std::uint32_t>& vertexRemap);

}  // namespace gpu
