/*
 * Turns two descriptions of vertex data, packed FVF bit masks and element arrays ended by a Stream
 * of 0xFF, into a VertexLayout. The layout lists GL attributes (location, stream offset, component
 * count, GL type, normalized/BGRA/integer flags) plus summary flags for pretransformed position,
 * normal, colours and texture-coordinate sets. LayoutFromFvf walks the FVF fields in a fixed
 * order, adding each field's size to a running offset that becomes the stride; FvfVertexSize is
 * that stride or 0. VertexDeclaration::Create keeps every element, uses DescribeType for its GL
 * type and size and LocationOf for its attribute slot, and rejects unknown types, bad streams and
 * two elements on one slot. A declaration's destructor tells its owning device to forget it.
 */
#include "platform/gpu/VertexFormat.h"

#include <epoxy/gl.h>

#include "platform/gpu/AttributeLocations.h"
#include "platform/gpu/Device.h"

namespace gpu {

namespace {

// Two format bits per set, starting at bit 16, so set 1 reads bits 18–19. Code 0 gives 2 floats, 1
// gives 3, 2 gives 4 and 3 gives 1.
std::uint32_t TexCoordComponents(std::uint32_t Fvf, std::uint32_t Set) {
  switch ((Fvf >> (Set * 2 + 16)) & 3u) {
    case 1: return 3;
    case 2: return 4;
    case 3: return 1;
    default: return 2;
  }
}

// The location is narrowed to 8 bits and the offset to 16 bits. The other fields keep their
// VertexAttribute defaults.
VertexAttribute FloatAttribute(int Location, std::uint32_t Offset, std::uint32_t Components) {
  VertexAttribute A;
  A.Location = static_cast<std::uint8_t>(Location);
  A.Offset = static_cast<std::uint16_t>(Offset);
  A.Components = static_cast<std::uint8_t>(Components);
  A.GlType = GL_FLOAT;
  return A;
}

// A packed colour: four normalized unsigned bytes with the Bgra flag, the same description
// DescribeType gives D3DColor.
VertexAttribute ColorAttribute(int Location, std::uint32_t Offset) {
  VertexAttribute A;
  A.Location = static_cast<std::uint8_t>(Location);
  A.Offset = static_cast<std::uint16_t>(Offset);
  A.Components = 4;
  A.GlType = GL_UNSIGNED_BYTE;
  A.Normalized = true;
  A.Bgra = true;
  return A;
}

// GL description of a declaration type; false for types not drawn here.
bool DescribeType(DeclType Type, VertexAttribute& A, std::uint32_t& Size) {
  // Cleared first so only the matching case sets these flags. `Size` is the element's byte size;
  // for example, Short4 is 4 × 2 = 8.
  A.Normalized = false;
  A.Bgra = false;
  // clang-format off
  switch (Type) {
    case DeclType::Float1: A.Components = 1; A.GlType = GL_FLOAT; Size = 4; return true;
    case DeclType::Float2: A.Components = 2; A.GlType = GL_FLOAT; Size = 8; return true;
    case DeclType::Float3: A.Components = 3; A.GlType = GL_FLOAT; Size = 12; return true;
    case DeclType::Float4: A.Components = 4; A.GlType = GL_FLOAT; Size = 16; return true;
    case DeclType::D3DColor:
      A.Components = 4; A.GlType = GL_UNSIGNED_BYTE; A.Normalized = true; A.Bgra = true;
      Size = 4; return true;
    case DeclType::UByte4: A.Components = 4; A.GlType = GL_UNSIGNED_BYTE; Size = 4; return true;
    case DeclType::UByte4N:
      A.Components = 4; A.GlType = GL_UNSIGNED_BYTE; A.Normalized = true; Size = 4; return true;
    case DeclType::Short2: A.Components = 2; A.GlType = GL_SHORT; Size = 4; return true;
    case DeclType::Short4: A.Components = 4; A.GlType = GL_SHORT; Size = 8; return true;
    case DeclType::Short2N:
      A.Components = 2; A.GlType = GL_SHORT; A.Normalized = true; Size = 4; return true;
    case DeclType::Short4N:
      A.Components = 4; A.GlType = GL_SHORT; A.Normalized = true; Size = 8; return true;
    case DeclType::UShort2N:
      A.Components = 2; A.GlType = GL_UNSIGNED_SHORT; A.Normalized = true; Size = 4; return true;
    case DeclType::UShort4N:
      A.Components = 4; A.GlType = GL_UNSIGNED_SHORT; A.Normalized = true; Size = 8; return true;
    case DeclType::Float16x2: A.Components = 2; A.GlType = GL_HALF_FLOAT; Size = 4; return true;
    case DeclType::Float16x4: A.Components = 4; A.GlType = GL_HALF_FLOAT; Size = 8; return true;
    default: return false;
  }
  // clang-format on
}

// Position, normal, tangent, binormal and blend slots exist only for index 0. Colours take indices
// 0–1 and texture coordinates 0–7; for example, TexCoord 3 maps to TexCoord0 + 3. Everything else
// gives -1.
int LocationOf(DeclUsage Usage, std::uint32_t Index) {
  switch (Usage) {
    case DeclUsage::Position:
    case DeclUsage::PositionT: return Index == 0 ? attrib::Position : -1;
    case DeclUsage::Normal: return Index == 0 ? attrib::Normal : -1;
    case DeclUsage::Color: return Index < 2 ? attrib::Color0 + static_cast<int>(Index) : -1;
    case DeclUsage::TexCoord: return Index < 8 ? attrib::TexCoord0 + static_cast<int>(Index) : -1;
    case DeclUsage::Tangent: return Index == 0 ? attrib::Tangent : -1;
    case DeclUsage::Binormal: return Index == 0 ? attrib::Binormal : -1;
    case DeclUsage::BlendWeight: return Index == 0 ? attrib::BlendWeight : -1;
    case DeclUsage::BlendIndices: return Index == 0 ? attrib::BlendIndices : -1;
    default: return -1;  // point size, fog, … have no place in this layer
  }
}

}  // namespace

bool LayoutFromFvf(std::uint32_t Fvf, VertexLayout& Out) {
  // Reset first, but a false return can still leave the attributes pushed before the failing
  // check.
  Out = VertexLayout();
  std::uint32_t Offset = 0;
  const std::uint32_t Position = Fvf & fvf::PositionMask;
  std::uint32_t Weights = 0;
  switch (Position) {
    case 0: break;
    case fvf::Xyz:
      Out.Attributes.push_back(FloatAttribute(attrib::Position, 0, 3));
      Offset = 12;
      break;
    case fvf::XyzW:
      Out.Attributes.push_back(FloatAttribute(attrib::Position, 0, 4));
      Offset = 16;
      break;
    case fvf::XyzRhw:
      Out.Attributes.push_back(FloatAttribute(attrib::Position, 0, 4));
      Out.PreTransformed = true;
      Offset = 16;
      break;
    case fvf::XyzB1:
    case fvf::XyzB2:
    case fvf::XyzB3:
    case fvf::XyzB4:
    case fvf::XyzB5:
      Out.Attributes.push_back(FloatAttribute(attrib::Position, 0, 3));
      Offset = 12;
      Weights = (Position - fvf::Xyz) / 2;
      break;
    default: return false;
  }
  if (Weights > 0) {
    // When a last-beta flag is set, the final blend value is four integer bytes of indices, not a
    // float weight. For example, 3 values with indices give 2 float weights at offset 12 and
    // indices at 20, with the offset ending at 24.
    const bool LastIsIndices = (Fvf & (fvf::LastBetaUByte4 | fvf::LastBetaD3DColor)) != 0;
    const std::uint32_t Floats = LastIsIndices ? Weights - 1 : Weights;
    // A float weight attribute can carry at most 4 components.
    if (Floats > 4) return false;
    if (Floats > 0) Out.Attributes.push_back(FloatAttribute(attrib::BlendWeight, Offset, Floats));
    Offset += Floats * 4;
    if (LastIsIndices) {
      VertexAttribute A;
      A.Location = attrib::BlendIndices;
      A.Offset = static_cast<std::uint16_t>(Offset);
      A.Components = 4;
      A.GlType = GL_UNSIGNED_BYTE;
      A.Integer = true;
      Out.Attributes.push_back(A);
      Offset += 4;
    }
  }
  if (Fvf & fvf::Normal) {
    Out.Attributes.push_back(FloatAttribute(attrib::Normal, Offset, 3));
    Out.HasNormal = true;
    Offset += 12;
  }
  // Point size occupies 4 bytes of each vertex but gets no attribute, matching LocationOf's lack
  // of a slot for it.
  if (Fvf & fvf::PSize) Offset += 4;
  if (Fvf & fvf::Diffuse) {
    Out.Attributes.push_back(ColorAttribute(attrib::Color0, Offset));
    Out.HasDiffuse = true;
    Offset += 4;
  }
  if (Fvf & fvf::Specular) {
    Out.Attributes.push_back(ColorAttribute(attrib::Color1, Offset));
    Out.HasSpecular = true;
    Offset += 4;
  }
  const std::uint32_t Sets = (Fvf & fvf::TexCountMask) >> fvf::TexCountShift;
  // More than 8 sets are rejected, matching the 8 texture-coordinate slots LocationOf allows.
  if (Sets > 8) return false;
  for (std::uint32_t Set = 0; Set < Sets; ++Set) {
    const std::uint32_t N = TexCoordComponents(Fvf, Set);
    Out.Attributes.push_back(FloatAttribute(attrib::TexCoord0 + static_cast<int>(Set), Offset, N));
    Out.TexCoordSize[Set] = static_cast<std::uint8_t>(N);
    Offset += N * 4;
  }
  Out.TexCoordCount = static_cast<std::uint8_t>(Sets);
  // The stride is the running offset. For example, Xyz, Normal, Diffuse and one 2-float set give
  // 12 + 12 + 4 + 8 = 36.
  Out.Stride = Offset;
  return true;
}

std::uint32_t FvfVertexSize(std::uint32_t Fvf) {
  VertexLayout Layout;
  // 0 for masks LayoutFromFvf rejects and also for a mask with no fields at all.
  return LayoutFromFvf(Fvf, Layout) ? Layout.Stride : 0;
}

Result VertexDeclaration::Create(Device& Owner, const VertexElement* Elements,
                                 std::unique_ptr<VertexDeclaration>& Out) {
  Out.reset();
  if (!Elements) return Result::InvalidCall;
  std::unique_ptr<VertexDeclaration> Decl(new VertexDeclaration(Owner));
  std::uint32_t Used = 0;
  constexpr std::size_t kMaxElements = 64;
  // Reads until the 0xFF terminator. Reaching index 64 before it gives InvalidCall, so at most 64
  // elements are read.
  for (std::size_t I = 0; Elements[I].Stream != 0xFF; ++I) {
    if (I >= kMaxElements) return Result::InvalidCall;
    const VertexElement& E = Elements[I];
    if (E.Stream >= kMaxStreams) return Result::InvalidCall;
    // The element is kept even when it later gets no attribute. On any failure the partly built
    // declaration is destroyed with `Decl`.
    Decl->m_Elements.push_back(E);
    VertexAttribute A;
    std::uint32_t Size = 0;
    if (!DescribeType(E.Type, A, Size)) return Result::InvalidCall;
    const int Location = LocationOf(E.Usage, E.UsageIndex);
    // An element whose usage and index have no slot stays in the element list but is not described
    // to programs.
    if (Location < 0) continue;  // accepted, but not fed to programs
    // The bitmask catches two elements on the same slot, for example two Normal elements with
    // index 0.
    if (Used & (1u << Location)) return Result::InvalidCall;
    Used |= 1u << Location;
    A.Location = static_cast<std::uint8_t>(Location);
    A.Stream = static_cast<std::uint8_t>(E.Stream);
    A.Offset = E.Offset;
    // Only blend indices in unnormalized non-float types are fed as integers. For example, UByte4
    // is, but UByte4N or Float4 are not.
    A.Integer = E.Usage == DeclUsage::BlendIndices && !A.Normalized && A.GlType != GL_FLOAT;
    VertexLayout& L = Decl->m_Layout;
    L.Attributes.push_back(A);
    switch (E.Usage) {
      case DeclUsage::PositionT: L.PreTransformed = true; break;
      case DeclUsage::Normal: L.HasNormal = true; break;
      // LocationOf lets only indices 0 and 1 through, so index 0 marks diffuse and index 1
      // specular.
      case DeclUsage::Color: (E.UsageIndex == 0 ? L.HasDiffuse : L.HasSpecular) = true; break;
      case DeclUsage::TexCoord:
        L.TexCoordSize[E.UsageIndex] = A.Components;
        // The count becomes the highest index + 1, so gaps count. For example, a single TexCoord
        // with index 2 gives a count of 3.
        if (E.UsageIndex + 1u > L.TexCoordCount) L.TexCoordCount = E.UsageIndex + 1u;
        break;
      default: break;
    }
  }
  Out = std::move(Decl);
  return Result::Ok;
}

// Removes this declaration from the owning device's records when it is destroyed.
VertexDeclaration::~VertexDeclaration() { m_Device->ForgetDeclaration(this); }

}  // namespace gpu
