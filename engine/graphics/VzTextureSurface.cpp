/*
 * Implements the per-format pixel converters and the texture-level lock that uses them.
 * VzPixelProcs picks a getter and setter pair for a format. Lock binds that pair after locking the
 * level and reading its size, and GetPixel and SetPixel hand it a row pointer derived from the
 * locked pitch plus the pixel index. UnLock puts the do-nothing pair back, so any access while
 * unlocked reads an empty colour and writes nothing.
 */
#include "engine/graphics/VzTextureSurface.h"

#include <cstring>

#include "engine/graphics/VzTextures.h"
#include "platform/gpu/Texture.h"

namespace {

// Converters keep only the top bits of each 8-bit channel; a colour channel of n bits is the
// top n bits of the byte, the lower bits read as zero.
std::uint8_t Top(std::uint32_t Field, int Bits) {
  // Example: a 5-bit field of 0x1F becomes 0x1F << 3 = 0xF8; the mask drops any bits shifted above
  // the byte.
  return static_cast<std::uint8_t>((Field << (8 - Bits)) & 0xFF);
}
// Inverse of Top: Field(0xF8, 5) = 0x1F, and the byte's low three bits are lost.
std::uint32_t Field(std::uint8_t Channel, int Bits) { return Channel >> (8 - Bits); }

// memcpy reads and writes pixels that may be unaligned, in host byte order, without breaking
// aliasing rules.
template <class T>
T Load(const std::uint8_t* P) {
  T v;
  std::memcpy(&v, P, sizeof v);
  return v;
}
template <class T>
void Store(std::uint8_t* P, T v) {
  std::memcpy(P, &v, sizeof v);
}

// This pair is bound while unlocked and for formats that have no converter.
TVzColor GetNone(const std::uint8_t*, int) { return {}; }
void SetNone(std::uint8_t*, int, TVzColor) {}

TVzColor GetA8R8G8B8(const std::uint8_t* Row, int X) {
  return TVzColor::FromARGB(Load<std::uint32_t>(Row + X * 4));
}
void SetA8R8G8B8(std::uint8_t* Row, int X, TVzColor C) { Store(Row + X * 4, C.ARGB()); }

TVzColor GetR8G8B8(const std::uint8_t* Row, int X) {
  const std::uint8_t* p = Row + X * 3;
  return {p[0], p[1], p[2], 255};
}
// The bytes are written in the order the getter reads them back, so a round trip keeps each
// channel.
void SetR8G8B8(std::uint8_t* Row, int X, TVzColor C) {
  std::uint8_t* p = Row + X * 3;
  p[0] = C.b;
  p[1] = C.g;
  p[2] = C.r;
}

// Bits 0-4, 5-10 and 11-15 are expanded in the order the setter packs blue, green and red. For
// example, 0xFFFF reads as 0xF8, 0xFC and 0xF8, with alpha 255.
TVzColor GetR5G6B5(const std::uint8_t* Row, int X) {
  const std::uint32_t v = Load<std::uint16_t>(Row + X * 2);
  return {Top(v & 0x1F, 5), Top((v >> 5) & 0x3F, 6), Top(v >> 11, 5), 255};
}
void SetR5G6B5(std::uint8_t* Row, int X, TVzColor C) {
  Store(Row + X * 2,
        static_cast<std::uint16_t>(Field(C.r, 5) << 11 | Field(C.g, 6) << 5 | Field(C.b, 5)));
}

TVzColor GetA1R5G5B5(const std::uint8_t* Row, int X) {
  const std::uint32_t v = Load<std::uint16_t>(Row + X * 2);
  // The single alpha bit reads as 0x80 or 0; writing keeps only alpha's top bit, so any alpha
  // below 128 stores 0.
  return {Top(v & 0x1F, 5), Top((v >> 5) & 0x1F, 5), Top((v >> 10) & 0x1F, 5), Top(v >> 15, 1)};
}
void SetA1R5G5B5(std::uint8_t* Row, int X, TVzColor C) {
  Store(Row + X * 2, static_cast<std::uint16_t>(Field(C.a, 1) << 15 | Field(C.r, 5) << 10 |
                                                Field(C.g, 5) << 5 | Field(C.b, 5)));
}

// Four bits per channel, so a field of 0xF reads back as 0xF0.
TVzColor GetA4R4G4B4(const std::uint8_t* Row, int X) {
  const std::uint32_t v = Load<std::uint16_t>(Row + X * 2);
  return {Top(v & 0xF, 4), Top((v >> 4) & 0xF, 4), Top((v >> 8) & 0xF, 4), Top(v >> 12, 4)};
}
void SetA4R4G4B4(std::uint8_t* Row, int X, TVzColor C) {
  Store(Row + X * 2, static_cast<std::uint16_t>(Field(C.a, 4) << 12 | Field(C.r, 4) << 8 |
                                                Field(C.g, 4) << 4 | Field(C.b, 4)));
}

// Used by both the 8-bit and 16-bit forms: red sits in bits 5-7, green in 2-4 and blue in 0-1, and
// alpha comes from the caller.
TVzColor R3G3B2(std::uint32_t v, std::uint8_t Alpha) {
  return {Top(v & 0x3, 2), Top((v >> 2) & 0x7, 3), Top((v >> 5) & 0x7, 3), Alpha};
}
std::uint32_t R3G3B2Bits(TVzColor C) {
  return Field(C.r, 3) << 5 | Field(C.g, 3) << 2 | Field(C.b, 2);
}

TVzColor GetR3G3B2(const std::uint8_t* Row, int X) { return R3G3B2(Row[X], 255); }
void SetR3G3B2(std::uint8_t* Row, int X, TVzColor C) {
  Row[X] = static_cast<std::uint8_t>(R3G3B2Bits(C));
}

TVzColor GetA8R3G3B2(const std::uint8_t* Row, int X) {
  const std::uint32_t v = Load<std::uint16_t>(Row + X * 2);
  // The low byte holds the R3G3B2 colour and the high byte a full 8-bit alpha.
  return R3G3B2(v & 0xFF, static_cast<std::uint8_t>(v >> 8));
}
void SetA8R3G3B2(std::uint8_t* Row, int X, TVzColor C) {
  Store(Row + X * 2, static_cast<std::uint16_t>(std::uint32_t{C.a} << 8 | R3G3B2Bits(C)));
}

// The colour channels read as 255, so only alpha carries data; writing ignores the colour.
TVzColor GetA8(const std::uint8_t* Row, int X) { return {255, 255, 255, Row[X]}; }
void SetA8(std::uint8_t* Row, int X, TVzColor C) { Row[X] = C.a; }

// Ten-bit channels: the colour takes their top eight bits, alpha the two-bit field's.
TVzColor GetA2B10G10R10(const std::uint8_t* Row, int X) {
  // Example: an alpha field of 3 reads as Top(3, 2) = 0xC0, and a 10-bit field of 0x3FF reads as
  // 0xFF with its two low bits dropped.
  const std::uint32_t v = Load<std::uint32_t>(Row + X * 4);
  return {Top((v >> 22) & 0xFF, 8), Top((v >> 12) & 0xFF, 8), Top((v >> 2) & 0xFF, 8),
          Top(v >> 30, 2)};
}
void SetA2B10G10R10(std::uint8_t* Row, int X, TVzColor C) {
  // Each colour byte goes to the top eight bits of its ten-bit field, so the two low bits are
  // written as zero.
  Store(Row + X * 4, Field(C.a, 2) << 30 | std::uint32_t{C.b} << 22 | std::uint32_t{C.g} << 12 |
                         std::uint32_t{C.r} << 2);
}

TVzColor GetA2R10G10B10(const std::uint8_t* Row, int X) {
  const std::uint32_t v = Load<std::uint32_t>(Row + X * 4);
  return {Top((v >> 2) & 0xFF, 8), Top((v >> 12) & 0xFF, 8), Top((v >> 22) & 0xFF, 8),
          Top(v >> 30, 2)};
}
void SetA2R10G10B10(std::uint8_t* Row, int X, TVzColor C) {
  Store(Row + X * 4, Field(C.a, 2) << 30 | std::uint32_t{C.r} << 22 | std::uint32_t{C.g} << 12 |
                         std::uint32_t{C.b} << 2);
}

// Red lives in the low 16 bits, green in the high; the colour's channels come out crossed.
TVzColor GetG16R16(const std::uint8_t* Row, int X) {
  const std::uint32_t v = Load<std::uint32_t>(Row + X * 4);
  return {255, static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 24), 255};
}
// Writing r = 0xAB and g = 0xCD stores 0xAB00CD00; reading takes bits 8-15 and 24-31, which gives
// 0xCD and 0xAB back.
void SetG16R16(std::uint8_t* Row, int X, TVzColor C) {
  Store(Row + X * 4, std::uint32_t{C.r} << 24 | std::uint32_t{C.g} << 8);
}

// Each 16-bit channel keeps only its top byte, so a red field of 0x1234 reads as 0x12.
TVzColor GetA16B16G16R16(const std::uint8_t* Row, int X) {
  const std::uint64_t v = Load<std::uint64_t>(Row + X * 8);
  return {static_cast<std::uint8_t>(v >> 40), static_cast<std::uint8_t>(v >> 24),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 56)};
}
void SetA16B16G16R16(std::uint8_t* Row, int X, TVzColor C) {
  Store(Row + X * 8, std::uint64_t{C.a} << 56 | std::uint64_t{C.b} << 40 |
                         std::uint64_t{C.g} << 24 | std::uint64_t{C.r} << 8);
}

}  // namespace

// Formats with an unused top field share the converters of the matching alpha format, so those
// bits are read and written as alpha.
TVzPixelProcs VzPixelProcs(gpu::Format Format) {
  using F = gpu::Format;
  switch (Format) {
    case F::A8R8G8B8:
    case F::X8R8G8B8: return {GetA8R8G8B8, SetA8R8G8B8};
    case F::R8G8B8: return {GetR8G8B8, SetR8G8B8};
    case F::R5G6B5: return {GetR5G6B5, SetR5G6B5};
    case F::X1R5G5B5:
    case F::A1R5G5B5: return {GetA1R5G5B5, SetA1R5G5B5};
    case F::A4R4G4B4:
    case F::X4R4G4B4: return {GetA4R4G4B4, SetA4R4G4B4};
    case F::R3G3B2: return {GetR3G3B2, SetR3G3B2};
    case F::A8R3G3B2: return {GetA8R3G3B2, SetA8R3G3B2};
    case F::A8: return {GetA8, SetA8};
    case F::A2B10G10R10: return {GetA2B10G10R10, SetA2B10G10R10};
    case F::A2R10G10B10: return {GetA2R10G10B10, SetA2R10G10B10};
    case F::G16R16: return {GetG16R16, SetG16R16};
    case F::A16B16G16R16: return {GetA16B16G16R16, SetA16B16G16R16};
    default: return {GetNone, SetNone};
  }
}

TVzTextureSurface::TVzTextureSurface(TVzTextureBase* Texture, int Level, gpu::CubeFace Face)
    : m_Texture(Texture),
      m_Level(Level),
      m_Face(Face),
      m_ProcSetPixel(SetNone),
      m_ProcGetPixel(GetNone) {}

TVzTextureSurface::~TVzTextureSurface() { UnLock(); }

// When already locked this returns grOk without locking again, and the Flags of this call are
// ignored.
TVzResult TVzTextureSurface::Lock(std::uint32_t Flags) {
  if (m_Locked) return grOk;
  gpu::BaseTexture* texture = m_Texture != nullptr ? m_Texture->GetTexture() : nullptr;
  if (texture == nullptr || m_Level < 0) return grFail;
  const auto level = static_cast<std::uint32_t>(m_Level);
  // The level description is read before locking, so a failure here leaves nothing locked.
  if (gpu::Failed(texture->GetLevelDesc(level, m_Desc))) return grFail;
  if (gpu::Failed(
          texture->LockFace(static_cast<std::uint32_t>(m_Face), level, m_Lock, nullptr, Flags)))
    return grFail;
  // Size and converters are set only after a successful lock, so Inside rejects every pixel of a
  // surface that was never locked.
  m_Width = static_cast<int>(m_Desc.Width);
  m_Height = static_cast<int>(m_Desc.Height);
  const TVzPixelProcs procs = VzPixelProcs(m_Desc.Format);
  m_ProcGetPixel = procs.Get;
  m_ProcSetPixel = procs.Set;
  m_Locked = true;
  return grOk;
}

TVzResult TVzTextureSurface::UnLock() {
  if (!m_Locked) return grOk;
  // State is cleared before the unlock call, so even a failing unlock leaves the object unlocked
  // and reading zero.
  m_Locked = false;
  m_ProcGetPixel = GetNone;
  m_ProcSetPixel = SetNone;
  m_Lock = {};
  gpu::BaseTexture* texture = m_Texture != nullptr ? m_Texture->GetTexture() : nullptr;
  if (texture == nullptr) return grFail;
  return gpu::Succeeded(texture->UnlockFace(static_cast<std::uint32_t>(m_Face),
                                            static_cast<std::uint32_t>(m_Level)))
             ? grOk
             : grFail;
}

TVzColor TVzTextureSurface::GetPixel(int X, int Y) const {
  if (!m_Locked || !Inside(X, Y)) return {};
  // Row offsets by Y times the pitch, and the converter then steps to X by the format's pixel
  // size.
  return m_ProcGetPixel(Row(Y), X);
}

void TVzTextureSurface::SetPixel(int X, int Y, TVzColor Color) {
  if (!m_Locked || !Inside(X, Y)) return;
  m_ProcSetPixel(Row(Y), X, Color);
}
