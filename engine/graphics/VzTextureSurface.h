// Per-pixel access to one level (or face level) of a texture. While locked, pixels are read and
// written as TVzColor through a converter bound to the level's format: each channel lands in the
// top bits of its 8-bit colour channel, lower bits zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/VzClass.h"
#include "engine/core/VzTypes.h"
#include "engine/data/VzColor.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/Types.h"

class TVzTextureBase;

// Pixel converters of one format; Row points at the locked row, X is the pixel in it.
using TVzGetPixelProc = TVzColor (*)(const std::uint8_t* Row, int X);
using TVzSetPixelProc = void (*)(std::uint8_t* Row, int X, TVzColor Color);

struct TVzPixelProcs {
  TVzGetPixelProc Get;
  TVzSetPixelProc Set;
};

// The converters of a format; formats without a converter read 0 and write nothing.
TVzPixelProcs VzPixelProcs(gpu::Format Format);

class TVzTextureSurface : public TVzClass {
 public:
  TVzTextureSurface(TVzTextureBase* Texture, int Level,
                    gpu::CubeFace Face = gpu::CubeFace::PositiveX);
  // A locked surface is unlocked first.
  ~TVzTextureSurface() override;
  TVzTextureSurface(const TVzTextureSurface&) = delete;
  TVzTextureSurface& operator=(const TVzTextureSurface&) = delete;

  // Locks the whole level with Flags; does nothing when already locked.
  TVzResult Lock(std::uint32_t Flags = 0);
  TVzResult UnLock();

  bool Locked() const { return m_Locked; }
  const gpu::SurfaceDesc& SurfaceDesc() const { return m_Desc; }
  const gpu::LockedRect& LockedRect() const { return m_Lock; }
  int Width() const { return m_Width; }
  int Height() const { return m_Height; }
  int Level() const { return m_Level; }
  gpu::CubeFace Face() const { return m_Face; }

  // Only while locked; outside the level reads 0 and writes nothing.
  TVzColor GetPixel(int X, int Y) const;
  void SetPixel(int X, int Y, TVzColor Color);

 private:
  bool Inside(int X, int Y) const { return X >= 0 && Y >= 0 && X < m_Width && Y < m_Height; }
  std::uint8_t* Row(int Y) const {
    return static_cast<std::uint8_t*>(m_Lock.Bits) + static_cast<std::ptrdiff_t>(Y) * m_Lock.Pitch;
  }

  TVzTextureBase* m_Texture;
  int m_Level;
  gpu::CubeFace m_Face;
  bool m_Locked = false;
  gpu::SurfaceDesc m_Desc;
  gpu::LockedRect m_Lock;
  int m_Width = 0;
  int m_Height = 0;
  TVzSetPixelProc m_ProcSetPixel;
  TVzGetPixelProc m_ProcGetPixel;
};
