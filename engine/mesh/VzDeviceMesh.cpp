/*
 * Copies a 16-bit-indexed source mesh's declaration, vertices, indices, attributes and attribute
 * table into managed device buffers, then draws its subsets by attribute id. Create returns null
 * when the source is unsupported or any device step fails. A mesh it returns therefore has its
 * declaration and both buffers filled. DrawSubset rebinds those three objects for each matching
 * attribute range and issues an indexed triangle-list draw. Vertices and Indices read back through
 * the buffers' Data.
 */
#include "engine/mesh/VzDeviceMesh.h"

#include <cstring>

namespace {

// Returns false when the lock fails, yields a null pointer, or the unlock fails. Bytes must not
// exceed the buffer's size; Create sizes each buffer from the same span it copies.
template <class TBuffer>
bool Upload(TBuffer& Buffer, const void* Data, std::size_t Bytes) {
  void* locked = nullptr;
  if (gpu::Failed(Buffer.Lock(0, 0, &locked, 0)) || locked == nullptr) return false;
  std::memcpy(locked, Data, Bytes);
  return gpu::Succeeded(Buffer.Unlock());
}

}  // namespace

std::unique_ptr<TVzDeviceMesh> TVzDeviceMesh::Create(gpu::Device& Device, const gpu::Mesh& Source) {
  // Meshes with 32-bit indices are refused because the index buffer is created as Index16. Empty
  // meshes are refused too.
  if (Source.Index32() || Source.NumFaces() == 0 || Source.NumVertices() == 0) return nullptr;
  std::unique_ptr<TVzDeviceMesh> mesh(new TVzDeviceMesh());
  mesh->m_NumVertices = Source.NumVertices();
  mesh->m_NumFaces = Source.NumFaces();
  mesh->m_Stride = Source.VertexStride();
  const std::span<const std::uint8_t> vertices = Source.Vertices();
  const std::span<const std::uint16_t> indices = Source.Indices16();
  const auto vertexBytes = static_cast<std::uint32_t>(vertices.size());
  const auto indexBytes = static_cast<std::uint32_t>(indices.size_bytes());
  if (gpu::Failed(gpu::VertexDeclaration::Create(Device, Source.Declaration().data(),
                                                 mesh->m_Declaration)) ||
      gpu::Failed(gpu::VertexBuffer::Create(Device, vertexBytes, gpu::buffer_usage::WriteOnly, 0,
                                            gpu::Pool::Managed, mesh->m_VB)) ||
      gpu::Failed(gpu::IndexBuffer::Create(Device, indexBytes, gpu::buffer_usage::WriteOnly,
                                           gpu::Format::Index16, gpu::Pool::Managed, mesh->m_IB)) ||
      !Upload(*mesh->m_VB, vertices.data(), vertices.size()) ||
      !Upload(*mesh->m_IB, indices.data(), indices.size_bytes())) {
    // The unique_ptr destroys the partly built mesh on this path.
    return nullptr;
  }
  const std::span<const std::uint32_t> attributes = Source.Attributes();
  mesh->m_Attributes.assign(attributes.begin(), attributes.end());
  const std::span<const gpu::AttributeRange> table = Source.AttributeTable();
  mesh->m_Table.assign(table.begin(), table.end());
  return mesh;
}

std::span<const std::uint8_t> TVzDeviceMesh::Vertices() const {
  // The byte count is vertex count times stride: 100 vertices of stride 32 give 3200 bytes.
  return {m_VB->Data(), std::size_t{m_NumVertices} * m_Stride};
}

std::span<const std::uint16_t> TVzDeviceMesh::Indices() const {
  // There are three indices per face, so 12 faces give 36 indices.
  return {reinterpret_cast<const std::uint16_t*>(m_IB->Data()), std::size_t{m_NumFaces} * 3};
}

gpu::Result TVzDeviceMesh::DrawSubset(gpu::Device& Device, std::uint32_t AttribId) const {
  for (const gpu::AttributeRange& range : m_Table) {
    // Other attribute ids and empty ranges are skipped. Each range with the id draws separately,
    // and an id with no range returns Ok.
    if (range.AttribId != AttribId || range.FaceCount == 0) continue;
    if (gpu::Failed(Device.SetVertexDeclaration(m_Declaration.get())) ||
        gpu::Failed(Device.SetStreamSource(0, m_VB.get(), 0, m_Stride)) ||
        gpu::Failed(Device.SetIndices(m_IB.get()))) {
      return gpu::Result::Fail;
    }
    // The start index is FaceStart times 3: FaceStart 10 starts at index 30.
    const gpu::Result result =
        Device.DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList, 0, range.VertexStart,
                                    range.VertexCount, range.FaceStart * 3, range.FaceCount);
    if (gpu::Failed(result)) return result;
  }
  return gpu::Result::Ok;
}
