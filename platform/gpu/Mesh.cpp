// Placeholder implementation: storage and accessors only; the algorithms come next.
#include "platform/gpu/Mesh.h"

#include <algorithm>

namespace gpu {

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

std::unique_ptr<Mesh> Mesh::Create(std::uint32_t faces, std::uint32_t vertices, std::uint32_t options,
                                   std::span<const VertexElement> declaration) {
  std::uint32_t stride = 0;
  for (const VertexElement& e : declaration) {
    if (e.Stream == 0xFF) break;
    stride = std::max<std::uint32_t>(stride, e.Offset + 12);
  }
  if (faces == 0 || vertices == 0 || stride == 0) return nullptr;
  if (!(options & meshflags::Index32) && vertices > 65535) return nullptr;
  std::unique_ptr<Mesh> mesh(new Mesh());
  Data& d = *mesh->m_;
  d.faces = faces, d.vertices = vertices, d.options = options, d.stride = stride;
  d.declaration.assign(declaration.begin(), declaration.end());
  d.vertexBytes.assign(std::size_t{vertices} * stride, 0);
  if (options & meshflags::Index32)
    d.indices32.assign(std::size_t{faces} * 3, 0);
  else
    d.indices16.assign(std::size_t{faces} * 3, 0);
  d.attributes.assign(faces, 0);
  return mesh;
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
  return Index32() ? m_->indices32[i] : m_->indices16[i];
}
std::span<std::uint32_t> Mesh::Attributes() { return m_->attributes; }
std::span<const std::uint32_t> Mesh::Attributes() const { return m_->attributes; }
std::span<const AttributeRange> Mesh::AttributeTable() const { return m_->table; }

Result Mesh::GenerateAdjacency(float, std::vector<std::uint32_t>& adjacency) const {
  adjacency.assign(std::size_t{m_->faces} * 3, kNoNeighbour);
  return Result::Fail;
}

Result Mesh::OptimizeInplace(std::uint32_t, std::span<const std::uint32_t>, std::vector<std::uint32_t>*,
                             std::vector<std::uint32_t>*) {
  return Result::Fail;
}

Result ComputeTangentFrame(const Mesh&, const TangentFrameParams&, std::span<const std::uint32_t>,
                           std::unique_ptr<Mesh>&, std::vector<std::uint32_t>&) {
  return Result::Fail;
}

}  // namespace gpu
