// Vertex layouts: fixed-function vertex formats (FVF bits) and vertex declarations, both reduced
// to one list of attributes at the shared locations of AttributeLocations.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/Types.h"

namespace gpu {

class Device;

namespace fvf {
constexpr std::uint32_t PositionMask = 0x400E;
constexpr std::uint32_t Xyz = 0x002, XyzRhw = 0x004, XyzB1 = 0x006, XyzB2 = 0x008, XyzB3 = 0x00A,
                        XyzB4 = 0x00C, XyzB5 = 0x00E, XyzW = 0x4002;
constexpr std::uint32_t Normal = 0x010, PSize = 0x020, Diffuse = 0x040, Specular = 0x080;
constexpr std::uint32_t TexCountMask = 0xF00, TexCountShift = 8;
constexpr std::uint32_t Tex0 = 0x000, Tex1 = 0x100, Tex2 = 0x200, Tex3 = 0x300, Tex4 = 0x400;
constexpr std::uint32_t LastBetaUByte4 = 0x1000, LastBetaD3DColor = 0x8000;
// Size of coordinate set Index: 2 floats unless these bits say otherwise.
constexpr std::uint32_t TexCoordSize1(std::uint32_t Index) { return 3u << (Index * 2 + 16); }
constexpr std::uint32_t TexCoordSize2(std::uint32_t /*Index*/) { return 0; }
constexpr std::uint32_t TexCoordSize3(std::uint32_t Index) { return 1u << (Index * 2 + 16); }
constexpr std::uint32_t TexCoordSize4(std::uint32_t Index) { return 2u << (Index * 2 + 16); }
}  // namespace fvf

enum class DeclType : std::uint8_t {
  Float1 = 0,
  Float2 = 1,
  Float3 = 2,
  Float4 = 3,
  D3DColor = 4,
  UByte4 = 5,
  Short2 = 6,
  Short4 = 7,
  UByte4N = 8,
  Short2N = 9,
  Short4N = 10,
  UShort2N = 11,
  UShort4N = 12,
  UDec3 = 13,
  Dec3N = 14,
  Float16x2 = 15,
  Float16x4 = 16,
  Unused = 17,
};

enum class DeclUsage : std::uint8_t {
  Position = 0,
  BlendWeight = 1,
  BlendIndices = 2,
  Normal = 3,
  PSize = 4,
  TexCoord = 5,
  Tangent = 6,
  Binormal = 7,
  TessFactor = 8,
  PositionT = 9,
  Color = 10,
  Fog = 11,
  Depth = 12,
  Sample = 13,
};

struct VertexElement {
  std::uint16_t Stream = 0;  // 0xFF ends a list
  std::uint16_t Offset = 0;
  DeclType Type = DeclType::Float3;
  std::uint8_t Method = 0;
  DeclUsage Usage = DeclUsage::Position;
  std::uint8_t UsageIndex = 0;
};
constexpr VertexElement DeclEnd() { return {0xFF, 0, DeclType::Unused, 0, DeclUsage::Position, 0}; }

// One vertex attribute as GL reads it.
struct VertexAttribute {
  std::uint8_t Location = 0;
  std::uint8_t Stream = 0;
  std::uint16_t Offset = 0;
  std::uint8_t Components = 0;
  std::uint32_t GlType = 0;
  bool Normalized = false;
  bool Integer = false;  // read as integers (blend indices)
  bool Bgra = false;     // D3DCOLOR: bytes B, G, R, A
};

// What the fixed-function pipeline needs to know of a layout.
struct VertexLayout {
  std::vector<VertexAttribute> Attributes;
  std::uint32_t Stride = 0;  // of stream 0 for FVF layouts (0 for declarations)
  bool PreTransformed = false;
  bool HasNormal = false, HasDiffuse = false, HasSpecular = false;
  std::uint8_t TexCoordCount = 0;
  std::uint8_t TexCoordSize[8] = {};  // components per coordinate set
};

// Layout of a fixed-function vertex format; false for bits this layer does not draw.
bool LayoutFromFvf(std::uint32_t Fvf, VertexLayout& Out);
// Size in bytes of one vertex of the format.
std::uint32_t FvfVertexSize(std::uint32_t Fvf);

class VertexDeclaration {
 public:
  // Elements end with DeclEnd(). InvalidCall for unknown types or usages, or duplicate slots.
  static Result Create(Device& Owner, const VertexElement* Elements,
                       std::unique_ptr<VertexDeclaration>& Out);
  ~VertexDeclaration();
  VertexDeclaration(const VertexDeclaration&) = delete;
  VertexDeclaration& operator=(const VertexDeclaration&) = delete;

  const std::vector<VertexElement>& Elements() const { return m_Elements; }
  const VertexLayout& Layout() const { return m_Layout; }

 private:
  VertexDeclaration(Device& Owner) : m_Device(&Owner) {}
  Device* m_Device;
  std::vector<VertexElement> m_Elements;
  VertexLayout m_Layout;
};

}  // namespace gpu
