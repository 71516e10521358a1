// One geometry on the device: managed vertex and 16-bit index buffers, the vertex declaration, the
// subset of every face and the attribute table that makes each subset one contiguous run. The
// buffers keep the CPU copy that picking and extraction read, and survive device resets.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Mesh.h"
#include "platform/gpu/VertexFormat.h"

class TVzDeviceMesh {
 public:
  // Uploads an attribute-sorted mesh with 16-bit indices; null when the device refuses a buffer
  // or the declaration, or the mesh has 32-bit indices.
  static std::unique_ptr<TVzDeviceMesh> Create(gpu::Device& Device, const gpu::Mesh& Source);

  std::uint32_t NumVertices() const { return m_NumVertices; }
  std::uint32_t NumFaces() const { return m_NumFaces; }
  std::uint32_t VertexStride() const { return m_Stride; }
  std::span<const std::uint8_t> Vertices() const;
  std::span<const std::uint16_t> Indices() const;  // three per face
  std::span<const std::uint32_t> Attributes() const { return m_Attributes; }
  std::span<const gpu::AttributeRange> AttributeTable() const { return m_Table; }

  // Binds the declaration, the buffers and draws the faces of the subset (nothing for a subset
  // the mesh does not have).
  gpu::Result DrawSubset(gpu::Device& Device, std::uint32_t AttribId) const;

 private:
  TVzDeviceMesh() = default;

  std::unique_ptr<gpu::VertexBuffer> m_VB;
  std::unique_ptr<gpu::IndexBuffer> m_IB;
  std::unique_ptr<gpu::VertexDeclaration> m_Declaration;
  std::vector<std::uint32_t> m_Attributes;
  std::vector<gpu::AttributeRange> m_Table;
  std::uint32_t m_NumVertices = 0, m_NumFaces = 0, m_Stride = 0;
};
