// Textures: named device resources held by TVzTextureMgr. A 2D texture remembers the size of its
// image (Width, Height) apart from the allocated power-of-two size (RealWidth, RealHeight) and
// shows the image's part as DrawRect in texture coordinates. Managed textures survive a device
// reset on their own; render-target, depth and cube render-target textures drop their
// default-pool objects on loss and make them again on reset.
//
// Concrete texture classes call their own Finalize from their destructor: Release is virtual and
// must run while the whole object still exists.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/VzColor.h"
#include "engine/graphics/VzResources.h"
#include "engine/graphics/VzTextureSurface.h"
#include "engine/math/VzMath.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/Types.h"

class TVzBitmap;
class TVzMemoryStream;
class TVzSurfaceDS;
class TVzSurfaceRT;
class TVzTexture2DVideo;
struct TVzImageSource;

struct TVzRect {
  float Left = 0.0f;
  float Top = 0.0f;
  float Right = 0.0f;
  float Bottom = 0.0f;
};

// 1 + the doublings from 1 to reach the largest side: 1 → 1, 2 → 2, 3 or 4 → 3, 1024 → 11.
int VzTextureFullLevels(int Width, int Height, int Depth = 1);
// MipLevels 0: the full count; otherwise at most the full count.
int VzTextureLevels(int MipLevels, int Width, int Height, int Depth = 1);
// Smallest power of two not below Size, starting from Min.
int VzTexturePow2(int Size, int Min);
// The format's name as log lines show it ("A8R8G8B8", "DXT3", "MULTI2_ARGB8"), else "Unknown".
std::string VzTextureFormatName(gpu::Format Format);

class TVzTextureBase : public TVzRes {
 public:
  // Logs the initialisation and binds the graphics engine.
  TVzResult Initialize(TVzCore* VzCore) override;
  // Releases, then logs the finalisation.
  TVzResult Finalize() override;

  virtual gpu::BaseTexture* GetTexture() const = 0;
  // Adopts a device texture; false (and nothing adopted) when it is of the wrong kind.
  virtual bool SetTexture(std::unique_ptr<gpu::BaseTexture> Value) = 0;
  virtual void OnDeviceLost() {}
  virtual void OnDeviceReset() {}
  virtual void Release() = 0;

  gpu::BaseTexture* Texture() const { return GetTexture(); }
  TVzGraphics* Gfx() const { return m_Gfx; }
  int Levels() const { return m_Levels; }
  gpu::Format Format() const { return m_Format; }

 protected:
  gpu::Device* Device() const;
  // The name as log text.
  std::string LogName() const;
  void LogReleased() const;

  TVzGraphics* m_Gfx = nullptr;
  int m_Levels = 0;
  gpu::Format m_Format = gpu::Format::Unknown;
};

class TVzTexture2DBase : public TVzTextureBase {
 public:
  gpu::BaseTexture* GetTexture() const override { return m_Texture.get(); }
  bool SetTexture(std::unique_ptr<gpu::BaseTexture> Value) override;
  gpu::Texture* Texture2D() const { return m_Texture.get(); }

  // Drops the device texture (logged when one was held) and zeroes sizes, rectangle, levels,
  // format and description.
  void Release() override;

  int Width() const { return m_Width; }
  int Height() const { return m_Height; }
  void SetWidth(int Value) { m_Width = Value; }
  void SetHeight(int Value) { m_Height = Value; }
  int RealWidth() const { return m_RealWidth; }
  int RealHeight() const { return m_RealHeight; }
  // Writable: owners narrow it to the part of the texture that holds their picture.
  TVzRect* DrawRect() { return &m_DrawRect; }
  const TVzRect* DrawRect() const { return &m_DrawRect; }
  const gpu::SurfaceDesc& Desc() const { return m_Desc; }

  // Clip space to texture space with the half-texel offset.
  TVzMat ProjMatrix() const;
  TVzVec2 TexelSize() const;

  // Writes the draw rectangle in the format of the extension; render targets are read back first.
  TVzResult SaveToFile(const std::string& FileName);

 protected:
  // (0, 0, Width / RealWidth, Height / RealHeight).
  void UpdateDrawRect();
  // Level 0's description and allocated size.
  void ReadDesc();
  // RealWidth + "x" + RealHeight + " " + format + " " + Levels + "Mip".
  std::string LogTail() const;
  // One-level default-pool texture of render-target or depth usage into m_Texture.
  bool CreateTargetTexture(int RealWidth, int RealHeight, std::uint32_t Usage, gpu::Format Format);
  // The image size Width × Height in a target texture of the next powers of two, one level.
  bool MakeTargetTexture(int Width, int Height, std::uint32_t Usage, gpu::Format Format);

  std::unique_ptr<gpu::Texture> m_Texture;
  int m_Width = 0;
  int m_Height = 0;
  int m_RealWidth = 0;
  int m_RealHeight = 0;
  TVzRect m_DrawRect;
  gpu::SurfaceDesc m_Desc;
};

class TVzTexture2D : public TVzTexture2DBase {
 public:
  ~TVzTexture2D() override;
  TVzResult Finalize() override;

  // MipLevels 0: a full chain. Format 0: the default 2D format; otherwise through the fallback.
  TVzResult LoadFromFile(const std::string& FileName, int MipLevels, gpu::Format Format);
  // The stream's whole buffer.
  TVzResult LoadFromStream(const TVzMemoryStream& Stream, int MipLevels, gpu::Format Format);
  TVzResult LoadFromBuffer(const void* Buffer, std::uint32_t Size, int MipLevels,
                           gpu::Format Format);
  TVzResult LoadFromGraphic(const TVzBitmap& Graphic, int MipLevels, gpu::Format Format);
  TVzResult LoadFromPack(const std::string& FolderName, const std::string& FileName, int MipLevels,
                         gpu::Format Format);
  TVzResult LoadFromTexture2D(const TVzTexture2DBase& Source, int MipLevels, gpu::Format Format);
  // Channel takes the image channel numbers (1 red, 2 blue, 4 green, 8 alpha, 16 luminance).
  TVzResult LoadNormalMap(const TVzTexture2DBase& Source, int MipLevels, float Amplitude,
                          std::uint32_t Channel, gpu::Format Format);
  // Real sizes are powers of two from 4.
  TVzResult MakeTexture(int Width, int Height, int MipLevels, std::uint32_t Usage,
                        gpu::Format Format, gpu::Pool Pool);

  // One channel of Tex becomes this texture's alpha: 1 red, 2 blue, 4 green, otherwise alpha.
  TVzResult LoadAlpha(TVzTexture2D& Tex, std::uint32_t Channel);
  TVzResult ChangeFormat(gpu::Format Format);
  // Every level, each over its own size.
  TVzResult ChangeColor(TVzColor OldColor, TVzColor NewColor);
  void GenerateMipMaps();

  void Release() override;
  // A made default-pool texture is dropped on loss and made again, empty, on reset; managed
  // textures need nothing.
  void OnDeviceLost() override;
  void OnDeviceReset() override;

  int SurfaceCount() const { return static_cast<int>(m_Surfaces.size()); }
  TVzTextureSurface* Surfaces(int Level) const;

 private:
  // Reads the image unscaled into the top-left corner, then sizes, levels, mip maps, draw
  // rectangle, surfaces and the log line.
  TVzResult LoadImage(const TVzImageSource& Source, int MipLevels, gpu::Format Format);
  // An empty managed texture with the source's sizes, for copies and normal maps.
  TVzResult MakeLikeSource(const TVzTexture2DBase& Source, int MipLevels, gpu::Format Format);
  // MakeLikeSource, then Fill() (a device call) writes level 0 and the mip maps follow; a failed
  // fill releases the texture.
  template <class TFill>
  TVzResult FillLikeSource(const TVzTexture2DBase& Source, int MipLevels, gpu::Format Format,
                           TFill&& Fill);
  void MakeSurfaces();
  void LogLoaded() const;

  std::vector<std::unique_ptr<TVzTextureSurface>> m_Surfaces;
  // How MakeTexture made the texture; loads are always managed.
  std::uint32_t m_Usage = 0;
  gpu::Pool m_Pool = gpu::Pool::Managed;
};

class TVzTexture2DRT : public TVzTexture2DBase {
 public:
  ~TVzTexture2DRT() override;
  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  // One level, default pool; real sizes are powers of two from 1. Format 0: the default.
  TVzResult MakeRenderTarget(int Width, int Height, gpu::Format Format);
  TVzSurfaceRT* SurfaceRT() const { return m_SurfaceRT.get(); }

  void Release() override;
  void OnDeviceLost() override;
  void OnDeviceReset() override;

 private:
  std::unique_ptr<TVzSurfaceRT> m_SurfaceRT;
};

class TVzTexture2DDS : public TVzTexture2DBase {
 public:
  TVzTexture2DDS();
  ~TVzTexture2DDS() override;
  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  // One level, default pool; real sizes are powers of two from 1. Format 0: the default.
  TVzResult MakeDepthStencil(int Width, int Height, gpu::Format Format);
  TVzSurfaceDS* DepthStencil() const { return m_DepthStencil.get(); }

  void Release() override;
  void OnDeviceLost() override;
  void OnDeviceReset() override;

 private:
  std::unique_ptr<TVzSurfaceDS> m_DepthStencil;
};

class TVzTextureCubeBase : public TVzTextureBase {
 public:
  gpu::BaseTexture* GetTexture() const override { return m_Texture.get(); }
  bool SetTexture(std::unique_ptr<gpu::BaseTexture> Value) override;
  gpu::CubeTexture* TextureCube() const { return m_Texture.get(); }

  void Release() override;

  int Width() const { return m_Width; }
  int Height() const { return m_Height; }
  int Depth() const { return m_Depth; }

  // Always DDS, every face and level.
  TVzResult SaveToFile(const std::string& FileName);

 protected:
  // W + "x" + H + "x" + D + " " + format + " " + Levels + "Mip".
  std::string LogTail() const;

  std::unique_ptr<gpu::CubeTexture> m_Texture;
  int m_Width = 0;
  int m_Height = 0;
  int m_Depth = 0;
};

class TVzTextureCube : public TVzTextureCubeBase {
 public:
  ~TVzTextureCube() override;
  TVzResult Finalize() override;

  TVzResult LoadFromFile(const std::string& FileName, int MipLevels, gpu::Format Format);
  TVzResult LoadFromBuffer(const void* Buffer, std::uint32_t Size, int MipLevels,
                           gpu::Format Format);
  TVzResult LoadFromPack(const std::string& FolderName, const std::string& FileName, int MipLevels,
                         gpu::Format Format);
  // The edge is a power of two from 4.
  TVzResult MakeTexture(int Size, int MipLevels, std::uint32_t Usage, gpu::Format Format,
                        gpu::Pool Pool);

  void Release() override;

  TVzTextureSurface* Surfaces(gpu::CubeFace Face, int Level) const;

 private:
  TVzResult LoadImage(const TVzImageSource& Source, int MipLevels, gpu::Format Format);
  void MakeSurfaces();

  std::array<std::vector<std::unique_ptr<TVzTextureSurface>>, 6> m_Surfaces;
};

class TVzTextureCubeRT : public TVzTextureCubeBase {
 public:
  ~TVzTextureCubeRT() override;
  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  // One level, default pool; the edge is a power of two from 4. Format 0: the default.
  TVzResult MakeRenderTarget(int Size, gpu::Format Format);
  TVzSurfaceRT* SurfacesRT(gpu::CubeFace Face) const;

  void Release() override;
  void OnDeviceLost() override;
  void OnDeviceReset() override;

 private:
  bool CreateDeviceTexture();
  void WrapFaces();
  void ForgetFaces();

  std::array<std::unique_ptr<TVzSurfaceRT>, 6> m_SurfacesRT;
};

class TVzTextureMgr : public TVzDeviceResMgr {
 public:
  // MipLevels 0 means a full chain and Format 0 the kind's default throughout; every operation
  // returns nil when making or loading fails.
  TVzTexture2D* CreateTexture2D(std::string_view Name, int Width, int Height, int MipLevels,
                                std::uint32_t Usage, gpu::Format Format, gpu::Pool Pool);
  // A missing file is logged.
  TVzTexture2D* CreateTexture2DFromFile(std::string_view Name, const std::string& FileName,
                                        int MipLevels, gpu::Format Format);
  TVzTexture2D* CreateTexture2DFromStream(std::string_view Name, const TVzMemoryStream& Stream,
                                          int MipLevels, gpu::Format Format);
  TVzTexture2D* CreateTexture2DFromBuffer(std::string_view Name, const void* Buffer,
                                          std::uint32_t Size, int MipLevels, gpu::Format Format);
  TVzTexture2D* CreateTexture2DFromGraphic(std::string_view Name, const TVzBitmap& Graphic,
                                           int MipLevels, gpu::Format Format);
  // Nil, silently, unless some linked pack holds FileName.
  TVzTexture2D* CreateTexture2DFromPack(std::string_view Name, const std::string& FolderName,
                                        const std::string& FileName, int MipLevels,
                                        gpu::Format Format);
  TVzTexture2D* CreateTexture2DFromTexture2D(std::string_view Name, const TVzTexture2DBase& Source,
                                             int MipLevels, gpu::Format Format);
  TVzTexture2D* CreateTexture2DNormalMap(std::string_view Name, const TVzTexture2DBase& Source,
                                         int MipLevels, float Amplitude, std::uint32_t Channel,
                                         gpu::Format Format);
  TVzTexture2DRT* CreateTexture2DRT(std::string_view Name, int Width, int Height,
                                    gpu::Format Format);
  TVzTexture2DDS* CreateTexture2DDS(std::string_view Name, int Width, int Height);
  // Defined with the video textures.
  TVzTexture2DVideo* CreateTexture2DVideo(std::string_view Name, const std::string& FileName);
  TVzTextureCube* CreateTextureCube(std::string_view Name, int Size, int MipLevels,
                                    std::uint32_t Usage, gpu::Format Format, gpu::Pool Pool);
  TVzTextureCube* CreateTextureCubeFromFile(std::string_view Name, const std::string& FileName,
                                            int MipLevels, gpu::Format Format);
  TVzTextureCube* CreateTextureCubeFromBuffer(std::string_view Name, const void* Buffer,
                                              std::uint32_t Size, int MipLevels,
                                              gpu::Format Format);
  TVzTextureCube* CreateTextureCubeFromPack(std::string_view Name, const std::string& FolderName,
                                            const std::string& FileName, int MipLevels,
                                            gpu::Format Format);
  TVzTextureCubeRT* CreateTextureCubeRT(std::string_view Name, int Size, gpu::Format Format);

  TVzTextureBase* FindTexture(std::string_view Name) const;
  void AddTexture(TVzTextureBase* Texture) { AddResource(Texture); }
  void DeleteTexture(std::int32_t Index) { DeleteResource(Index); }
  void RemoveTexture(TVzTextureBase* Texture) { RemoveResource(Texture); }
  void FreeTextures() { FreeResources(); }

 protected:
  void ResourceLost(TVzRes& Res) override;
  void ResourceReset(TVzRes& Res) override;

 private:
  bool AnyPackHolds(const std::string& FileName) const;
};
