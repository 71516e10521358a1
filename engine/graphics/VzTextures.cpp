/*
 * Implements the engine's texture resources: plain, render-target and depth-stencil 2D textures,
 * cube and cube render-target textures, and the manager that creates them by name. Image loads go
 * through ReadImage, which releases the texture, picks a format and reads a file or bytes into a
 * managed texture; the 2D path then reads sizes from level 0, rebuilds the mip levels with a box
 * filter and wraps each level in a TVzTextureSurface. Each 2D texture keeps two sizes: the
 * requested Width/Height, and the power-of-two Real size the device holds, with DrawRect the
 * fraction of it in use. Default-pool textures are dropped on device loss and rebuilt from the
 * stored real size, format and level count on reset. When the graphics object defers the default
 * pool, the Make calls only record sizes and leave creation to the reset handler.
 */
#include "engine/graphics/VzTextures.h"

#include <cmath>
#include <span>

#include "engine/core/VzLog.h"
#include "engine/data/VzPack.h"
#include "engine/data/VzStream.h"
#include "engine/graphics/VzBitmap.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzGraphicsSpecs.h"
#include "engine/graphics/VzSurfaces.h"
#include "platform/gpu/Format.h"
#include "platform/gpu/Image.h"
#include "platform/gpu/Transfer.h"

// Where an image to load comes from: a file, or the bytes of one.
struct TVzImageSource {
  const std::string* FileName = nullptr;  // nil: the bytes
  // Read only when FileName is null; a null buffer reaches here as an empty span whatever size was
  // passed.
  std::span<const std::uint8_t> Bytes = {};
};

namespace {

// The source tag under which every log line of this file is written.
constexpr std::string_view kSource = "Textures";
// Cap for VzTexturePow2, so the doubling stops before it can pass the range of a 32-bit int.
constexpr int kMaxPow2 = 1 << 30;

void Log(const std::string& Text) { VzWriteLog(Text, kSource); }

// Names are UTF-16; log lines are UTF-8.
std::string WideToUtf8(std::u16string_view Text) {
  // One byte per UTF-16 unit is a lower bound; any non-ASCII unit grows the string past it.
  std::string out;
  out.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    std::uint32_t cp = Text[i];
    // A high surrogate followed by a low one becomes one code point; an unpaired surrogate falls
    // through and is encoded as a three-byte value of its own.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
        Text[i + 1] <= 0xDFFF) {
      // The ++i consumes the low unit. Example: 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (Text[++i] - 0xDC00);
    }
    // The encoded length follows the code point's range: one byte below 0x80, two below 0x800,
    // three below 0x10000, else four. Example: 0xE9 becomes 0xC3 0xA9.
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | cp >> 6));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | cp >> 12));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | cp >> 18));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Round half to even, as the engine's rounding does everywhere.
int RoundEven(double Value) { return static_cast<int>(std::nearbyint(Value)); }

// Loads land unscaled in the top-left corner; the engine builds the mip chain itself.
gpu::TextureLoadOptions LoadOptions(int MipLevels, gpu::Format Format) {
  gpu::TextureLoadOptions options;
  options.width = gpu::kImageDefault;
  options.height = gpu::kImageDefault;
  // A zero or negative MipLevels asks the loader for its default count; a positive one is passed
  // as is.
  options.mipLevels = MipLevels > 0 ? static_cast<std::uint32_t>(MipLevels) : gpu::kImageDefault;
  options.format = Format;
  options.filter = gpu::ImageFilter::None;
  options.mipFilter = gpu::ImageFilter::None;
  options.colorKey = 0;
  options.usage = 0;
  // Release resets m_Pool to Managed, which matches this pool, so TVzTexture2D::OnDeviceLost
  // leaves loaded textures in place.
  options.pool = gpu::Pool::Managed;
  return options;
}

std::span<const std::uint8_t> Bytes(const void* Buffer, std::uint32_t Size) {
  // A null buffer gives an empty span whatever Size is, so no span is ever built over a null
  // pointer.
  if (Buffer == nullptr) return {};
  return {static_cast<const std::uint8_t*>(Buffer), Size};
}

// Round(i / (n - 1) × (m - 1)): pixel i of n spread over m source pixels.
int SourceCoord(int I, int N, int M) {
  // A one-pixel side has N - 1 = 0, so it returns source pixel 0 instead of dividing by zero.
  // Example with N = 5, M = 3: I = 1 gives 0.5, which rounds to 0; I = 2 gives 1; I = 3 gives 1.5,
  // which rounds to 2.
  if (N <= 1) return 0;
  return RoundEven(double(I) / double(N - 1) * double(M - 1));
}

// The channel flags of the image calls: 1 red, 2 blue, 4 green; anything else takes alpha.
std::uint8_t ChannelOf(TVzColor Color, std::uint32_t Channel) {
  // Only a single flag is matched; a combination such as 3 falls through to alpha.
  switch (Channel) {
    case 1: return Color.r;
    case 2: return Color.b;
    case 4: return Color.g;
    default: return Color.a;
  }
}

// The default format and the fallback search of one kind of texture.
struct TFormatChoice {
  // Points at the graphics params field that holds this kind's default format.
  gpu::Format TVzGraphicsParamsBase::*Default;
  // Points at the specs method that maps a requested format to one the device accepts for this
  // kind.
  gpu::Format (TVzGraphicsSpecs::*Compatible)(gpu::Format) const;
};

// The manager's CreateTexture2DDS always passes Unknown, so a depth-stencil made through it always
// takes m_FormatTexture2DDS.
constexpr TFormatChoice kTexture2DFormats = {&TVzGraphicsParamsBase::m_FormatTexture2D,
                                             &TVzGraphicsSpecs::FindCompatiableTexture2DFormat};
constexpr TFormatChoice kTexture2DRTFormats = {&TVzGraphicsParamsBase::m_FormatTexture2DRT,
                                               &TVzGraphicsSpecs::FindCompatiableTexture2DRTFormat};
constexpr TFormatChoice kTexture2DDSFormats = {&TVzGraphicsParamsBase::m_FormatTexture2DDS,
                                               &TVzGraphicsSpecs::FindCompatiableTexture2DDSFormat};
constexpr TFormatChoice kTextureCubeFormats = {&TVzGraphicsParamsBase::m_FormatTextureCube,
                                               &TVzGraphicsSpecs::FindCompatiableTextureCubeFormat};
constexpr TFormatChoice kTextureCubeRTFormats = {
    &TVzGraphicsParamsBase::m_FormatTextureCubeRT,
    &TVzGraphicsSpecs::FindCompatiableTextureCubeRTFormat};

// Format 0 takes the kind's default; any other goes through the kind's fallback.
gpu::Format ChooseFormat(const TVzGraphics& Gfx, gpu::Format Format, const TFormatChoice& Kind) {
  // The default is returned as it stands; only an explicit format goes through the fallback
  // search.
  if (Format == gpu::Format::Unknown) return Gfx.InitParamsActual()->*Kind.Default;
  return (Gfx.Specs()->*Kind.Compatible)(Format);
}

// What the 2D and the cube image loads differ in: formats and the device's image reads.
template <class TMade>
struct TImageKind {
  // Both image reads share one signature, so ReadImage can choose between them at run time without
  // branching on the kind.
  TFormatChoice Formats;
  gpu::Result (*FromFile)(gpu::Device&, const std::string&, const gpu::TextureLoadOptions&,
                          std::unique_ptr<TMade>&, gpu::ImageInfo*);
  gpu::Result (*FromMemory)(gpu::Device&, std::span<const std::uint8_t>,
                            const gpu::TextureLoadOptions&, std::unique_ptr<TMade>&,
                            gpu::ImageInfo*);
};

const TImageKind<gpu::Texture> kTexture2DImages = {kTexture2DFormats, gpu::CreateTextureFromFile,
                                                   gpu::CreateTextureFromFileInMemory};
const TImageKind<gpu::CubeTexture> kTextureCubeImages = {
    kTextureCubeFormats, gpu::CreateCubeTextureFromFile, gpu::CreateCubeTextureFromFileInMemory};

// Releases Texture, then reads the image into a new managed texture of the kind's format; nil
// without a device or when the image does not read. Info receives the image's own size.
template <class TMade>
std::unique_ptr<TMade> ReadImage(TVzTextureBase& Texture, const TVzImageSource& Source,
                                 int MipLevels, gpu::Format Format, const TImageKind<TMade>& Kind,
                                 gpu::ImageInfo& Info) {
  // Releasing first means a failed read leaves the texture empty rather than still holding its
  // previous image.
  Texture.Release();
  TVzGraphics* gfx = Texture.Gfx();
  gpu::Device* device = gfx != nullptr ? gfx->Device() : nullptr;
  if (device == nullptr) return nullptr;
  const gpu::TextureLoadOptions options =
      LoadOptions(MipLevels, ChooseFormat(*gfx, Format, Kind.Formats));
  std::unique_ptr<TMade> made;
  // A non-null FileName selects the file read; otherwise the span is read as the bytes of an image
  // file.
  const gpu::Result read = Source.FileName != nullptr
                               ? Kind.FromFile(*device, *Source.FileName, options, made, &Info)
                               : Kind.FromMemory(*device, Source.Bytes, options, made, &Info);
  // On failure any object the read produced is dropped and nil is returned, so callers only have
  // to test for nil.
  return gpu::Succeeded(read) ? std::move(made) : nullptr;
}

// FileName from the folder of a linked pack, loaded as its bytes would be; a file that no pack
// holds releases the texture and fails.
template <class TTexture>
TVzResult LoadPackFile(TTexture& Texture, const TVzCore* Core, const std::string& FolderName,
                       const std::string& FileName, int MipLevels, gpu::Format Format) {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  // Without a core or a pack linker, data stays null and the load fails below.
  if (Core != nullptr && Core->PackLinker() != nullptr)
    Core->PackLinker()->GetFileData(FolderName, FileName, data, size);
  if (data == nullptr) {
    Texture.Release();
    return grFail;
  }
  // The pack's bytes take the buffer path, so pack images go through the same format and mip
  // handling as memory loads.
  return Texture.LoadFromBuffer(data, size, MipLevels, Format);
}

// Index f of the per-face arrays in MakeSurfaces and WrapFaces belongs to kFaces[f].
const gpu::CubeFace kFaces[6] = {gpu::CubeFace::PositiveX, gpu::CubeFace::NegativeX,
                                 gpu::CubeFace::PositiveY, gpu::CubeFace::NegativeY,
                                 gpu::CubeFace::PositiveZ, gpu::CubeFace::NegativeZ};

}  // namespace

// Counts the levels needed to halve the largest side down to 1, rounding up. Example: side 256
// gives 9 and side 300 gives 10; a side of 1 or less gives 1. The 64-bit reach cannot overflow
// while it doubles toward a large int.
int VzTextureFullLevels(int Width, int Height, int Depth) {
  const int side = std::max({Width, Height, Depth});
  int levels = 1;
  for (std::int64_t reach = 1; reach < side; reach *= 2) ++levels;
  return levels;
}

// A positive request is capped at the full chain, so 20 on 256x256 gives 9; zero or a negative
// request gives the full chain.
int VzTextureLevels(int MipLevels, int Width, int Height, int Depth) {
  const int full = VzTextureFullLevels(Width, Height, Depth);
  return MipLevels > 0 ? std::min(MipLevels, full) : full;
}

// Gives the smallest Min × 2^k that is at least Size, capped at kMaxPow2. Example: Size 100 with
// Min 4 gives 128. A Size at or below Min returns Min. Callers here pass 1 or 4.
int VzTexturePow2(int Size, int Min) {
  int p = Min;
  while (p < Size && p < kMaxPow2) p *= 2;
  return p;
}

std::string VzTextureFormatName(gpu::Format Format) {
  return gpu::FormatName(static_cast<std::uint32_t>(Format));
}

// ---------------------------------------------------------------------------------------------
// TVzTextureBase

TVzResult TVzTextureBase::Initialize(TVzCore* VzCore) {
  // The base initializes first; on failure the method returns before m_Gfx is set.
  const TVzResult result = TVzRes::Initialize(VzCore);
  if (VzResFail(result)) return result;
  // Cached here; Device() reads through it, and every method that creates a texture checks
  // Device() first.
  m_Gfx = m_Core->Graphics();
  Log("(+) Texture Initialized: (" + LogName() + ").");
  return result;
}

TVzResult TVzTextureBase::Finalize() {
  // The base finalizes first, and Release runs only when that succeeds.
  const TVzResult result = TVzRes::Finalize();
  if (VzResFail(result)) return result;
  // Each derived destructor calls its own Finalize while its class is still the dynamic type, so
  // this virtual call reaches that class's Release.
  Release();
  Log("(-) Texture Finalized: (" + LogName() + ").");
  return result;
}

gpu::Device* TVzTextureBase::Device() const { return m_Gfx != nullptr ? m_Gfx->Device() : nullptr; }

std::string TVzTextureBase::LogName() const { return WideToUtf8(Name()); }

void TVzTextureBase::LogReleased() const { Log("(<) Texture Released (" + LogName() + ")."); }

// ---------------------------------------------------------------------------------------------
// TVzTexture2DBase

bool TVzTexture2DBase::SetTexture(std::unique_ptr<gpu::BaseTexture> Value) {
  // A resource that is not a 2D texture is refused and the current one kept; a null value is
  // accepted and clears the texture. The size fields are not updated here.
  if (Value != nullptr && Value->GetType() != gpu::ResourceType::Texture) return false;
  m_Texture.reset(static_cast<gpu::Texture*>(Value.release()));
  return true;
}

void TVzTexture2DBase::Release() {
  // The release is logged only when a texture was actually held.
  if (m_Texture != nullptr) LogReleased();
  m_Texture.reset();
  // All sizes, the draw rect, the level count, the format and the description go back to zero, so
  // a later load starts from a clean state.
  m_Width = m_Height = m_RealWidth = m_RealHeight = 0;
  m_DrawRect = {};
  m_Levels = 0;
  m_Format = gpu::Format::Unknown;
  m_Desc = {};
}

// Maps x and y from [-1, 1] to [0, 1], flipping y, and adds half a texel to the translation row.
// Example: RealWidth 256 gives e30 = 0.5 / 256 + 0.5 ≈ 0.502.
TVzMat TVzTexture2DBase::ProjMatrix() const {
  TVzMat m{};
  m.e00 = 0.5f;
  m.e11 = -0.5f;
  m.e22 = 1.0f;
  m.e30 = 0.5f / static_cast<float>(m_RealWidth) + 0.5f;
  m.e31 = 0.5f / static_cast<float>(m_RealHeight) + 0.5f;
  m.e33 = 1.0f;
  return m;
}

TVzVec2 TVzTexture2DBase::TexelSize() const {
  // Example: a 256x128 real size gives (1/256, 1/128).
  return {1.0f / static_cast<float>(m_RealWidth), 1.0f / static_cast<float>(m_RealHeight)};
}

TVzResult TVzTexture2DBase::SaveToFile(const std::string& FileName) {
  gpu::Surface* level0 = m_Texture != nullptr ? m_Texture->GetSurfaceLevel(0) : nullptr;
  if (level0 == nullptr || Device() == nullptr) return grFail;
  // The image file type is taken from FileName's extension.
  const gpu::ImageFileFormat fileFormat = gpu::ImageFileFormatFromPath(FileName);
  // Saves only the used part: DrawRect scaled back to real pixels. Example: Width 100 in a
  // RealWidth of 128 gives Right = 0.78125, which scales back to 100.
  const gpu::Rect rect{RoundEven(double(m_RealWidth) * m_DrawRect.Left),
                       RoundEven(double(m_RealHeight) * m_DrawRect.Top),
                       RoundEven(double(m_RealWidth) * m_DrawRect.Right),
                       RoundEven(double(m_RealHeight) * m_DrawRect.Bottom)};
  gpu::Result saved;
  // A render target's level 0 is not saved directly; it is first copied into a system-memory plain
  // surface of the same size and format, and that copy is saved.
  if (m_Texture->IsRenderTarget()) {
    std::unique_ptr<gpu::Surface> copy;
    if (gpu::Failed(gpu::Surface::CreateOffscreenPlain(*Device(), level0->GetWidth(),
                                                       level0->GetHeight(), level0->GetFormat(),
                                                       gpu::Pool::SystemMem, copy)) ||
        gpu::Failed(gpu::GetRenderTargetData(*Device(), *level0, *copy)))
      return grFail;
    saved = gpu::SaveSurfaceToFile(FileName, fileFormat, *copy, &rect);
  } else {
    saved = gpu::SaveSurfaceToFile(FileName, fileFormat, *level0, &rect);
  }
  return gpu::Succeeded(saved) ? grOk : grFail;
}

void TVzTexture2DBase::UpdateDrawRect() {
  // The fraction of the real texture that holds the requested image. Example: 100x60 inside 128x64
  // gives Right 0.78125 and Bottom 0.9375. A zero real size gives 0 instead of dividing by zero.
  m_DrawRect.Left = 0.0f;
  m_DrawRect.Top = 0.0f;
  m_DrawRect.Right = m_RealWidth > 0 ? static_cast<float>(m_Width) / m_RealWidth : 0.0f;
  m_DrawRect.Bottom = m_RealHeight > 0 ? static_cast<float>(m_Height) / m_RealHeight : 0.0f;
}

void TVzTexture2DBase::ReadDesc() {
  // Without a texture the description stays zeroed, so both real sizes become 0.
  m_Desc = {};
  if (m_Texture != nullptr) m_Texture->GetLevelDesc(0, m_Desc);
  m_RealWidth = static_cast<int>(m_Desc.Width);
  m_RealHeight = static_cast<int>(m_Desc.Height);
}

bool TVzTexture2DBase::CreateTargetTexture(int RealWidth, int RealHeight, std::uint32_t Usage,
                                           gpu::Format Format) {
  // Creates a single-level default-pool texture directly into m_Texture; on failure it returns
  // false.
  return Device() != nullptr &&
         gpu::Succeeded(gpu::Texture::Create(*Device(), static_cast<std::uint32_t>(RealWidth),
                                             static_cast<std::uint32_t>(RealHeight), 1, Usage,
                                             Format, gpu::Pool::Default, m_Texture));
}

bool TVzTexture2DBase::MakeTargetTexture(int Width, int Height, std::uint32_t Usage,
                                         gpu::Format Format) {
  // Targets round up with Min 1, unlike MakeTexture's Min 4. Example: 300x200 gives 512x256.
  const int realWidth = VzTexturePow2(Width, 1), realHeight = VzTexturePow2(Height, 1);
  // On the deferred path no device object exists, m_Texture stays null, and the format kept is the
  // requested one rather than one the device reports.
  if (m_Gfx->DefersDefaultPool()) {
    // Sized as it will be; the reset handler makes it.
    m_RealWidth = realWidth;
    m_RealHeight = realHeight;
    m_Format = Format;
  } else {
    if (!CreateTargetTexture(realWidth, realHeight, Usage, Format)) return false;
    ReadDesc();
    // On the immediate path the format is whatever the device reports for level 0.
    m_Format = m_Desc.Format;
  }
  m_Width = Width;
  m_Height = Height;
  // Targets always have exactly one level.
  m_Levels = 1;
  UpdateDrawRect();
  return true;
}

std::string TVzTexture2DBase::LogTail() const {
  // Example: "512x256 <format name> 1Mip".
  return std::to_string(m_RealWidth) + "x" + std::to_string(m_RealHeight) + " " +
         VzTextureFormatName(m_Format) + " " + std::to_string(m_Levels) + "Mip";
}

// ---------------------------------------------------------------------------------------------
// TVzTexture2D

TVzTexture2D::~TVzTexture2D() { TVzTexture2D::Finalize(); }

TVzResult TVzTexture2D::Finalize() { return TVzTexture2DBase::Finalize(); }

void TVzTexture2D::Release() {
  // Clearing the surfaces first means every locked level is unlocked while its texture still
  // exists.
  m_Surfaces.clear();  // unlocks before the texture goes
  TVzTexture2DBase::Release();
  // Usage and pool go back to the load defaults, so a later image load counts as managed in
  // OnDeviceLost.
  m_Usage = 0;
  m_Pool = gpu::Pool::Managed;
}

// The device refuses a reset while a default-pool object lives, so such a texture must go.
void TVzTexture2D::OnDeviceLost() {
  // Only default-pool textures are dropped. The real size, format, levels, usage and pool all
  // stay, because OnDeviceReset rebuilds from them.
  if (m_Texture == nullptr || m_Pool != gpu::Pool::Default) return;
  m_Surfaces.clear();
  m_Texture.reset();
}

void TVzTexture2D::OnDeviceReset() {
  // Rebuilds only a default-pool texture that is absent and has a recorded size, whether it was
  // lost or deferred by MakeTexture.
  if (m_Texture != nullptr || m_Pool != gpu::Pool::Default || m_RealWidth <= 0 ||
      Device() == nullptr)
    return;
  // On failure the texture stays null and is tried again on the next reset. The old contents are
  // not restored; only an empty texture is made.
  if (gpu::Failed(gpu::Texture::Create(*Device(), static_cast<std::uint32_t>(m_RealWidth),
                                       static_cast<std::uint32_t>(m_RealHeight),
                                       static_cast<std::uint32_t>(m_Levels), m_Usage, m_Format,
                                       m_Pool, m_Texture)))
    return;
  // The surfaces are new wrappers over the new texture; the ones cleared in OnDeviceLost referred
  // to the old texture.
  MakeSurfaces();
}

TVzTextureSurface* TVzTexture2D::Surfaces(int Level) const {
  // A level out of range gives nil instead of indexing past the vector.
  if (Level < 0 || Level >= SurfaceCount()) return nullptr;
  return m_Surfaces[static_cast<std::size_t>(Level)].get();
}

TVzResult TVzTexture2D::LoadFromFile(const std::string& FileName, int MipLevels,
                                     gpu::Format Format) {
  // The source holds a pointer to the caller's string, which is only read during this call.
  return LoadImage({.FileName = &FileName}, MipLevels, Format);
}

TVzResult TVzTexture2D::LoadFromStream(const TVzMemoryStream& Stream, int MipLevels,
                                       gpu::Format Format) {
  const std::vector<std::uint8_t>& bytes = Stream.Bytes();
  // The stream's bytes are borrowed for the duration of the load.
  return LoadFromBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()), MipLevels, Format);
}

TVzResult TVzTexture2D::LoadFromBuffer(const void* Buffer, std::uint32_t Size, int MipLevels,
                                       gpu::Format Format) {
  return LoadImage({.Bytes = Bytes(Buffer, Size)}, MipLevels, Format);
}

TVzResult TVzTexture2D::LoadImage(const TVzImageSource& Source, int MipLevels, gpu::Format Format) {
  gpu::ImageInfo info;
  // ReadImage has already called Release, so on failure the texture is empty and every size field
  // is zero.
  m_Texture = ReadImage(*this, Source, MipLevels, Format, kTexture2DImages, info);
  if (m_Texture == nullptr) return grFail;
  // Width and height are the image's own size, while ReadDesc gives level 0's real size;
  // UpdateDrawRect records how they relate when the texture is larger than the image.
  m_Width = static_cast<int>(info.width);
  m_Height = static_cast<int>(info.height);
  ReadDesc();
  m_Format = m_Desc.Format;
  // The count the caller asked for, or the full chain over the image size, capped at the levels
  // the texture actually has. Example: MipLevels 0 on a 256x256 image with 9 levels gives 9.
  m_Levels = std::min(VzTextureLevels(MipLevels, m_Width, m_Height),
                      static_cast<int>(m_Texture->GetLevelCount()));
  // Levels below 0 are rebuilt from level 0, so they do not depend on the mips stored in the file.
  GenerateMipMaps();
  UpdateDrawRect();
  MakeSurfaces();
  LogLoaded();
  return grOk;
}

TVzResult TVzTexture2D::LoadFromGraphic(const TVzBitmap& Graphic, int MipLevels,
                                        gpu::Format Format) {
  // The bitmap is encoded as BMP bytes in memory and loaded like any buffer. The vector outlives
  // the call that reads it.
  const std::vector<std::uint8_t> bmp = Graphic.SaveToBmp();
  return LoadFromBuffer(bmp.data(), static_cast<std::uint32_t>(bmp.size()), MipLevels, Format);
}

TVzResult TVzTexture2D::LoadFromPack(const std::string& FolderName, const std::string& FileName,
                                     int MipLevels, gpu::Format Format) {
  return LoadPackFile(*this, m_Core, FolderName, FileName, MipLevels, Format);
}

TVzResult TVzTexture2D::LoadFromTexture2D(const TVzTexture2DBase& Source, int MipLevels,
                                          gpu::Format Format) {
  // Releasing first means a failure, including a source without level 0, leaves this texture
  // empty.
  Release();
  gpu::Surface* from =
      Source.Texture2D() != nullptr ? Source.Texture2D()->GetSurfaceLevel(0) : nullptr;
  if (from == nullptr) return grFail;
  return FillLikeSource(Source, MipLevels, Format, [&] {
    // Null rects copy the whole of level 0 into the whole of the new level 0, and the triangle
    // filter handles any change of format.
    return gpu::LoadSurfaceFromSurface(*m_Texture->GetSurfaceLevel(0), nullptr, *from, nullptr,
                                       gpu::ImageFilter::Triangle);
  });
}

TVzResult TVzTexture2D::LoadNormalMap(const TVzTexture2DBase& Source, int MipLevels,
                                      float Amplitude, std::uint32_t Channel, gpu::Format Format) {
  Release();
  if (Source.Texture2D() == nullptr) return grFail;
  return FillLikeSource(Source, MipLevels, Format, [&] {
    // Builds the normal map from the source's level-0 surface; Channel is passed through as the
    // gpu::ImageChannel of the height values.
    return gpu::ComputeNormalMap(*m_Texture, *Source.Texture2D(), 0,
                                 static_cast<gpu::ImageChannel>(Channel), Amplitude);
  });
}

template <class TFill>
TVzResult TVzTexture2D::FillLikeSource(const TVzTexture2DBase& Source, int MipLevels,
                                       gpu::Format Format, TFill&& Fill) {
  // Device() is checked first because MakeLikeSource dereferences it without checking.
  if (Device() == nullptr || VzResFail(MakeLikeSource(Source, MipLevels, Format))) return grFail;
  if (gpu::Failed(Fill())) {
    // A failed fill releases the newly made texture, so an unfilled texture is never reported as
    // loaded.
    Release();
    return grFail;
  }
  // Mips are made from the filled level 0, then wrapped, so each surface sees the final data.
  GenerateMipMaps();
  MakeSurfaces();
  LogLoaded();
  return grOk;
}

TVzResult TVzTexture2D::MakeLikeSource(const TVzTexture2DBase& Source, int MipLevels,
                                       gpu::Format Format) {
  const gpu::Format format = ChooseFormat(*m_Gfx, Format, kTexture2DFormats);
  // The level count comes from the source's used size, while the texture itself takes the source's
  // real size.
  const int levels = VzTextureLevels(MipLevels, Source.Width(), Source.Height());
  std::unique_ptr<gpu::Texture> made;
  // A source without a real size fails before anything is created.
  if (Source.RealWidth() <= 0 || Source.RealHeight() <= 0 ||
      gpu::Failed(gpu::Texture::Create(*Device(), static_cast<std::uint32_t>(Source.RealWidth()),
                                       static_cast<std::uint32_t>(Source.RealHeight()),
                                       static_cast<std::uint32_t>(levels), 0, format,
                                       gpu::Pool::Managed, made)))
    return grFail;
  // m_Texture is replaced only after Create succeeds.
  m_Texture = std::move(made);
  m_Width = Source.Width();
  m_Height = Source.Height();
  ReadDesc();
  m_Format = m_Desc.Format;
  m_Levels = levels;
  UpdateDrawRect();
  return grOk;
}

TVzResult TVzTexture2D::MakeTexture(int Width, int Height, int MipLevels, std::uint32_t Usage,
                                    gpu::Format Format, gpu::Pool Pool) {
  Release();
  // Sizes below 1 fail, but only after Release has already emptied the texture.
  if (Device() == nullptr || Width < 1 || Height < 1) return grFail;
  const gpu::Format format = ChooseFormat(*m_Gfx, Format, kTexture2DFormats);
  const int levels = VzTextureLevels(MipLevels, Width, Height);
  // Sizes round up to a power of two of at least 4, while levels come from the requested size.
  // Example: 100x30 gives 128x32.
  const int realWidth = VzTexturePow2(Width, 4), realHeight = VzTexturePow2(Height, 4);
  // Only default-pool textures are deferred; m_Texture stays null, and OnDeviceReset makes it
  // because m_Pool is Default and m_RealWidth is above zero.
  if (Pool == gpu::Pool::Default && m_Gfx->DefersDefaultPool()) {
    // Sized as it will be; the reset handler makes it and its surfaces.
    m_RealWidth = realWidth;
    m_RealHeight = realHeight;
    m_Format = format;
  } else {
    std::unique_ptr<gpu::Texture> made;
    if (gpu::Failed(gpu::Texture::Create(*Device(), static_cast<std::uint32_t>(realWidth),
                                         static_cast<std::uint32_t>(realHeight),
                                         static_cast<std::uint32_t>(levels), Usage, format, Pool,
                                         made)))
      return grFail;
    m_Texture = std::move(made);
    ReadDesc();
    m_Format = m_Desc.Format;
  }
  // Usage and pool are kept for OnDeviceReset's rebuild.
  m_Usage = Usage;
  m_Pool = Pool;
  m_Width = Width;
  m_Height = Height;
  m_Levels = levels;
  // On the deferred path there is nothing to wrap yet; OnDeviceReset calls MakeSurfaces after it
  // creates the texture.
  if (m_Texture != nullptr) MakeSurfaces();
  UpdateDrawRect();
  Log("(>) Texture Created (" + LogName() + "): Texture2D " + LogTail());
  return grOk;
}

void TVzTexture2D::GenerateMipMaps() {
  // A single level has no lower levels to fill.
  if (m_Texture != nullptr && m_Levels > 1)
    gpu::FilterTexture(*m_Texture, 0, gpu::ImageFilter::Box);
}

void TVzTexture2D::MakeSurfaces() {
  // Old wrappers go first, so a rebuild never keeps surfaces from a replaced texture.
  m_Surfaces.clear();
  for (int level = 0; level < m_Levels; ++level)
    m_Surfaces.push_back(std::make_unique<TVzTextureSurface>(this, level));
}

void TVzTexture2D::LogLoaded() const {
  Log("(>) Texture Loaded (" + LogName() + "): Texture2D " + LogTail());
}

TVzResult TVzTexture2D::ChangeFormat(gpu::Format Format) {
  // Makes a managed texture of the same real size and level count in the new format and converts
  // level 0 into it. On any failure the old texture, surfaces and format stay as they were.
  if (m_Texture == nullptr || Device() == nullptr) return grFail;
  const gpu::Format format = ChooseFormat(*m_Gfx, Format, kTexture2DFormats);
  std::unique_ptr<gpu::Texture> made;
  if (gpu::Failed(gpu::Texture::Create(*Device(), static_cast<std::uint32_t>(m_RealWidth),
                                       static_cast<std::uint32_t>(m_RealHeight),
                                       static_cast<std::uint32_t>(m_Levels), 0, format,
                                       gpu::Pool::Managed, made)) ||
      gpu::Failed(gpu::LoadSurfaceFromSurface(*made->GetSurfaceLevel(0), nullptr,
                                              *m_Texture->GetSurfaceLevel(0), nullptr,
                                              gpu::ImageFilter::Triangle)))
    return grFail;
  m_Surfaces.clear();  // a locked level must not outlive the texture it locked
  m_Texture = std::move(made);
  m_Format = format;
  // The real sizes are not re-read, because the new texture has the same size.
  m_Desc = {};
  m_Texture->GetLevelDesc(0, m_Desc);
  MakeSurfaces();
  // Only level 0 was converted, so the levels below it are rebuilt from it.
  GenerateMipMaps();
  return grOk;
}

TVzResult TVzTexture2D::LoadAlpha(TVzTexture2D& Tex, std::uint32_t Channel) {
  // Writes the chosen channel of Tex into this texture's alpha, sampling Tex at scaled
  // coordinates. Compressed formats are converted to A8R8G8B8 for the pixel work and converted
  // back afterwards.
  if (m_Texture == nullptr || Tex.m_Texture == nullptr) return grFail;
  const gpu::Format ownFormat = m_Format;
  const gpu::Format texFormat = Tex.m_Format;
  const bool convertOwn = gpu::IsCompressed(ownFormat);
  // When Tex is this texture it is converted only once, through convertOwn.
  const bool convertTex = &Tex != this && gpu::IsCompressed(texFormat);
  if (convertOwn && VzResFail(ChangeFormat(gpu::Format::A8R8G8B8))) return grFail;
  if (convertTex && VzResFail(Tex.ChangeFormat(gpu::Format::A8R8G8B8))) {
    // If Tex cannot be converted, this texture is put back in its own format before failing.
    if (convertOwn) ChangeFormat(ownFormat);
    return grFail;
  }

  TVzTextureSurface* dst = Surfaces(0);
  TVzTextureSurface* src = Tex.Surfaces(0);
  TVzResult result = grFail;
  if (dst != nullptr && src != nullptr && VzResOk(dst->Lock(0)) && VzResOk(src->Lock(0))) {
    // A one-pixel side maps onto the source's first pixel instead of dividing by zero.
    for (int y = 0; y < m_Height; ++y) {
      // Example: a height of 4 over a Tex height of 2 maps y 0, 1, 2 and 3 to rows 0, 0, 1 and 1.
      const int ty = SourceCoord(y, m_Height, Tex.m_Height);
      for (int x = 0; x < m_Width; ++x) {
        const TVzColor from = src->GetPixel(SourceCoord(x, m_Width, Tex.m_Width), ty);
        TVzColor to = dst->GetPixel(x, y);
        // Only alpha is replaced; red, green and blue keep their values.
        to.a = ChannelOf(from, Channel);
        dst->SetPixel(x, y, to);
      }
    }
    result = grOk;
  }
  if (src != nullptr) src->UnLock();
  if (dst != nullptr) dst->UnLock();

  // Tex is put back in its format whether or not the copy succeeded; a failure there does not
  // change the result.
  if (convertTex) Tex.ChangeFormat(texFormat);
  if (convertOwn) {
    // Converting back goes through ChangeFormat, which also rebuilds the mips; otherwise they are
    // rebuilt here from the edited level 0.
    if (VzResFail(ChangeFormat(ownFormat))) result = grFail;
  } else {
    GenerateMipMaps();
  }
  return result;
}

TVzResult TVzTexture2D::ChangeColor(TVzColor OldColor, TVzColor NewColor) {
  // Each level is matched and changed on its own, so mips are not rebuilt from level 0. A level
  // that fails to lock makes the result grFail, but the remaining levels are still processed.
  if (m_Texture == nullptr) return grFail;
  TVzResult result = grOk;
  for (const auto& surface : m_Surfaces) {
    if (VzResFail(surface->Lock(0))) {
      result = grFail;
      continue;
    }
    for (int y = 0; y < surface->Height(); ++y)
      for (int x = 0; x < surface->Width(); ++x)
        if (surface->GetPixel(x, y) == OldColor) surface->SetPixel(x, y, NewColor);
    surface->UnLock();
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// TVzTexture2DRT

TVzTexture2DRT::~TVzTexture2DRT() { TVzTexture2DRT::Finalize(); }

TVzResult TVzTexture2DRT::Initialize(TVzCore* VzCore) {
  const TVzResult result = TVzTexture2DBase::Initialize(VzCore);
  if (VzResFail(result)) return result;
  // The wrapper is created only after the base initializes, and it is given the same core.
  m_SurfaceRT = std::make_unique<TVzSurfaceRT>();
  m_SurfaceRT->Initialize(m_Core);
  return result;
}

TVzResult TVzTexture2DRT::Finalize() {
  // The base Finalize calls Release, which releases the wrapper's surface before the wrapper
  // itself is finalized.
  const TVzResult result = TVzTexture2DBase::Finalize();
  if (VzResFail(result)) return result;
  if (m_SurfaceRT != nullptr) m_SurfaceRT->Finalize();
  m_SurfaceRT.reset();
  return result;
}

TVzResult TVzTexture2DRT::MakeRenderTarget(int Width, int Height, gpu::Format Format) {
  Release();
  if (Device() == nullptr || Width < 1 || Height < 1) return grFail;
  const gpu::Format format = ChooseFormat(*m_Gfx, Format, kTexture2DRTFormats);
  if (!MakeTargetTexture(Width, Height, gpu::TextureUsage::RenderTarget, format)) return grFail;
  // On the deferred path m_Texture is null, so the wrapper stays empty until OnDeviceReset gives
  // it level 0.
  if (m_SurfaceRT != nullptr && m_Texture != nullptr)
    m_SurfaceRT->SetSurface(m_Texture->GetSurfaceLevel(0));
  Log("(>) Texture RenderTarget (" + LogName() + "): Texture2DRT " + LogTail());
  return grOk;
}

void TVzTexture2DRT::Release() {
  // The wrapper drops its level-0 surface before the texture that owns it goes.
  if (m_SurfaceRT != nullptr) m_SurfaceRT->Release();
  TVzTexture2DBase::Release();
}

void TVzTexture2DRT::OnDeviceLost() {
  // Unlike TVzTexture2D this drops unconditionally, since CreateTargetTexture always uses the
  // default pool. The sizes and format stay for the reset.
  if (m_SurfaceRT != nullptr) m_SurfaceRT->Release();
  m_Texture.reset();
}

void TVzTexture2DRT::OnDeviceReset() {
  if (m_Texture != nullptr || m_RealWidth <= 0 || m_RealHeight <= 0) return;
  // Rebuilds from the kept real size and format, then points the wrapper at the new level 0.
  if (!CreateTargetTexture(m_RealWidth, m_RealHeight, gpu::TextureUsage::RenderTarget, m_Format))
    return;
  if (m_SurfaceRT != nullptr) m_SurfaceRT->SetSurface(m_Texture->GetSurfaceLevel(0));
}

// ---------------------------------------------------------------------------------------------
// TVzTexture2DDS

TVzTexture2DDS::TVzTexture2DDS() : m_DepthStencil(std::make_unique<TVzSurfaceDS>()) {}

// m_DepthStencil is made in the constructor, so none of these methods checks it for null.
TVzTexture2DDS::~TVzTexture2DDS() { TVzTexture2DDS::Finalize(); }

TVzResult TVzTexture2DDS::Initialize(TVzCore* VzCore) {
  const TVzResult result = TVzTexture2DBase::Initialize(VzCore);
  if (VzResFail(result)) return result;
  m_DepthStencil->Initialize(m_Core);
  return result;
}

TVzResult TVzTexture2DDS::Finalize() {
  const TVzResult result = TVzTexture2DBase::Finalize();
  if (VzResFail(result)) return result;
  m_DepthStencil->Finalize();
  return result;
}

// Through the manager Format is always Unknown, which selects the depth-stencil default.
TVzResult TVzTexture2DDS::MakeDepthStencil(int Width, int Height, gpu::Format Format) {
  Release();
  if (Device() == nullptr || Width < 1 || Height < 1) return grFail;
  const gpu::Format format = ChooseFormat(*m_Gfx, Format, kTexture2DDSFormats);
  if (!MakeTargetTexture(Width, Height, gpu::TextureUsage::DepthStencil, format)) return grFail;
  if (m_Texture != nullptr) m_DepthStencil->SetSurface(m_Texture->GetSurfaceLevel(0));
  Log("(>) Texture DepthStencil (" + LogName() + "): Texture2DDS " + LogTail());
  return grOk;
}

void TVzTexture2DDS::Release() {
  m_DepthStencil->Release();
  TVzTexture2DBase::Release();
}

// The same pattern as the render target: the wrapper is emptied, the texture dropped, and the
// sizes kept for OnDeviceReset.
void TVzTexture2DDS::OnDeviceLost() {
  m_DepthStencil->Release();
  m_Texture.reset();
}

void TVzTexture2DDS::OnDeviceReset() {
  if (m_Texture != nullptr || m_RealWidth <= 0 || m_RealHeight <= 0) return;
  if (!CreateTargetTexture(m_RealWidth, m_RealHeight, gpu::TextureUsage::DepthStencil, m_Format))
    return;
  m_DepthStencil->SetSurface(m_Texture->GetSurfaceLevel(0));
}

// ---------------------------------------------------------------------------------------------
// TVzTextureCubeBase

bool TVzTextureCubeBase::SetTexture(std::unique_ptr<gpu::BaseTexture> Value) {
  // A resource that is not a cube is refused; null is accepted and clears the texture.
  if (Value != nullptr && Value->GetType() != gpu::ResourceType::CubeTexture) return false;
  m_Texture.reset(static_cast<gpu::CubeTexture*>(Value.release()));
  return true;
}

void TVzTextureCubeBase::Release() {
  if (m_Texture != nullptr) LogReleased();
  m_Texture.reset();
  m_Width = m_Height = m_Depth = 0;
  m_Levels = 0;
  m_Format = gpu::Format::Unknown;
}

TVzResult TVzTextureCubeBase::SaveToFile(const std::string& FileName) {
  if (m_Texture == nullptr) return grFail;
  // Cubes are always saved as DDS, whatever extension FileName has.
  return gpu::Succeeded(gpu::SaveTextureToFile(FileName, gpu::ImageFileFormat::Dds, *m_Texture))
             ? grOk
             : grFail;
}

std::string TVzTextureCubeBase::LogTail() const {
  return std::to_string(m_Width) + "x" + std::to_string(m_Height) + "x" + std::to_string(m_Depth) +
         " " + VzTextureFormatName(m_Format) + " " + std::to_string(m_Levels) + "Mip";
}

// ---------------------------------------------------------------------------------------------
// TVzTextureCube

TVzTextureCube::~TVzTextureCube() { TVzTextureCube::Finalize(); }

TVzResult TVzTextureCube::Finalize() { return TVzTextureCubeBase::Finalize(); }

void TVzTextureCube::Release() {
  // The per-face surface lists are emptied before the texture goes.
  for (auto& face : m_Surfaces) face.clear();
  TVzTextureCubeBase::Release();
}

TVzTextureSurface* TVzTextureCube::Surfaces(gpu::CubeFace Face, int Level) const {
  // The face is reduced modulo 6, so every value selects one of the six lists; a level out of
  // range gives nil.
  const auto& face = m_Surfaces[static_cast<std::size_t>(Face) % 6];
  if (Level < 0 || Level >= static_cast<int>(face.size())) return nullptr;
  return face[static_cast<std::size_t>(Level)].get();
}

TVzResult TVzTextureCube::LoadFromFile(const std::string& FileName, int MipLevels,
                                       gpu::Format Format) {
  return LoadImage({.FileName = &FileName}, MipLevels, Format);
}

TVzResult TVzTextureCube::LoadFromBuffer(const void* Buffer, std::uint32_t Size, int MipLevels,
                                         gpu::Format Format) {
  return LoadImage({.Bytes = Bytes(Buffer, Size)}, MipLevels, Format);
}

TVzResult TVzTextureCube::LoadFromPack(const std::string& FolderName, const std::string& FileName,
                                       int MipLevels, gpu::Format Format) {
  return LoadPackFile(*this, m_Core, FolderName, FileName, MipLevels, Format);
}

TVzResult TVzTextureCube::LoadImage(const TVzImageSource& Source, int MipLevels,
                                    gpu::Format Format) {
  gpu::ImageInfo info;
  m_Texture = ReadImage(*this, Source, MipLevels, Format, kTextureCubeImages, info);
  if (m_Texture == nullptr) return grFail;
  // A cube's three extents are its edge.
  m_Width = m_Height = m_Depth = static_cast<int>(info.width);
  m_Format = m_Texture->GetFormat();
  // The level count is the one the texture was made with, not capped by the request as in the 2D
  // load.
  m_Levels = static_cast<int>(m_Texture->GetLevelCount());
  // Lower levels are rebuilt from level 0 with a box filter, as in the 2D load.
  if (m_Levels > 1) gpu::FilterTexture(*m_Texture, 0, gpu::ImageFilter::Box);
  MakeSurfaces();
  Log("(>) Texture Loaded (" + LogName() + "): TextureCube " + LogTail());
  return grOk;
}

TVzResult TVzTextureCube::MakeTexture(int Size, int MipLevels, std::uint32_t Usage,
                                      gpu::Format Format, gpu::Pool Pool) {
  Release();
  if (Device() == nullptr || Size < 1) return grFail;
  // Levels come from the rounded edge rather than from Size. Example: Size 100 gives edge 128 and,
  // with MipLevels 0, 8 levels.
  const int edge = VzTexturePow2(Size, 4);
  const int levels = VzTextureLevels(MipLevels, edge, edge, edge);
  const gpu::Format format = ChooseFormat(*m_Gfx, Format, kTextureCubeFormats);
  std::unique_ptr<gpu::CubeTexture> made;
  if (gpu::Failed(gpu::CubeTexture::Create(*Device(), static_cast<std::uint32_t>(edge),
                                           static_cast<std::uint32_t>(levels), Usage, format, Pool,
                                           made)))
    return grFail;
  m_Texture = std::move(made);
  m_Width = m_Height = m_Depth = edge;
  m_Format = m_Texture->GetFormat();
  m_Levels = levels;
  MakeSurfaces();
  Log("(>) Texture Created (" + LogName() + "): TextureCube " + LogTail());
  return grOk;
}

void TVzTextureCube::MakeSurfaces() {
  // Each face gets one wrapper per level, tagged with kFaces[f].
  for (std::size_t f = 0; f < 6; ++f) {
    m_Surfaces[f].clear();
    for (int level = 0; level < m_Levels; ++level)
      m_Surfaces[f].push_back(std::make_unique<TVzTextureSurface>(this, level, kFaces[f]));
  }
}

// ---------------------------------------------------------------------------------------------
// TVzTextureCubeRT

TVzTextureCubeRT::~TVzTextureCubeRT() { TVzTextureCubeRT::Finalize(); }

TVzResult TVzTextureCubeRT::Initialize(TVzCore* VzCore) {
  const TVzResult result = TVzTextureCubeBase::Initialize(VzCore);
  if (VzResFail(result)) return result;
  // Six wrappers, one per face, each given the core.
  for (auto& surface : m_SurfacesRT) {
    surface = std::make_unique<TVzSurfaceRT>();
    surface->Initialize(m_Core);
  }
  return result;
}

TVzResult TVzTextureCubeRT::Finalize() {
  const TVzResult result = TVzTextureCubeBase::Finalize();
  if (VzResFail(result)) return result;
  for (auto& surface : m_SurfacesRT) {
    if (surface != nullptr) surface->Finalize();
    surface.reset();
  }
  return result;
}

TVzSurfaceRT* TVzTextureCubeRT::SurfacesRT(gpu::CubeFace Face) const {
  return m_SurfacesRT[static_cast<std::size_t>(Face) % 6].get();
}

// The fields are set before creation because CreateDeviceTexture and OnDeviceReset read them; on
// failure Release clears them again.
TVzResult TVzTextureCubeRT::MakeRenderTarget(int Size, gpu::Format Format) {
  Release();
  if (Device() == nullptr || Size < 1) return grFail;
  const int edge = VzTexturePow2(Size, 4);
  m_Width = m_Height = m_Depth = edge;
  m_Levels = 1;
  m_Format = ChooseFormat(*m_Gfx, Format, kTextureCubeRTFormats);
  if (!CreateDeviceTexture()) {
    Release();
    return grFail;
  }
  Log("(>) Texture Created (" + LogName() + "): TextureCubeRT " + LogTail());
  return grOk;
}

bool TVzTextureCubeRT::CreateDeviceTexture() {
  // On the deferred path this returns true without a texture, so MakeRenderTarget succeeds and the
  // faces stay unwrapped until a reset.
  if (m_Gfx->DefersDefaultPool()) return true;  // the reset handler makes it
  if (gpu::Failed(gpu::CubeTexture::Create(
          *Device(), static_cast<std::uint32_t>(m_Width), static_cast<std::uint32_t>(m_Levels),
          gpu::TextureUsage::RenderTarget, m_Format, gpu::Pool::Default, m_Texture)))
    return false;
  // The format the device actually used replaces the chosen one.
  m_Format = m_Texture->GetFormat();
  WrapFaces();
  return true;
}

void TVzTextureCubeRT::WrapFaces() {
  for (std::size_t f = 0; f < 6; ++f)
    if (m_SurfacesRT[f] != nullptr)
      m_SurfacesRT[f]->SetSurface(m_Texture->GetCubeMapSurface(kFaces[f], 0));
}

void TVzTextureCubeRT::ForgetFaces() {
  for (auto& surface : m_SurfacesRT)
    if (surface != nullptr) surface->Release();
}

void TVzTextureCubeRT::Release() {
  ForgetFaces();
  TVzTextureCubeBase::Release();
}

void TVzTextureCubeRT::OnDeviceLost() {
  // The wrappers are emptied before the texture goes; the edge, level count and format stay for
  // the reset.
  ForgetFaces();
  m_Texture.reset();
}

void TVzTextureCubeRT::OnDeviceReset() {
  // A recorded edge of zero means no render target was ever made, so there is nothing to rebuild.
  if (m_Texture != nullptr || m_Width <= 0 || Device() == nullptr) return;
  CreateDeviceTexture();
}

// ---------------------------------------------------------------------------------------------
// TVzTextureMgr

bool TVzTextureMgr::AnyPackHolds(const std::string& FileName) const {
  // Without a core or a linker no pack holds anything; otherwise each linked pack is asked in
  // turn.
  const TVzPackLinker* linker = m_Core != nullptr ? m_Core->PackLinker() : nullptr;
  if (linker == nullptr) return false;
  for (int i = 0; i < linker->PackCount(); ++i)
    if (linker->Packs(i)->PackFileExists(FileName)) return true;
  return false;
}

TVzTexture2D* TVzTextureMgr::CreateTexture2D(std::string_view Name, int Width, int Height,
                                             int MipLevels, std::uint32_t Usage, gpu::Format Format,
                                             gpu::Pool Pool) {
  // Each creator passes a lambda that fills the new texture of the requested type.
  return CreateResource<TVzTexture2D>(Name, [&](TVzTexture2D& t) {
    return t.MakeTexture(Width, Height, MipLevels, Usage, Format, Pool);
  });
}

TVzTexture2D* TVzTextureMgr::CreateTexture2DFromFile(std::string_view Name,
                                                     const std::string& FileName, int MipLevels,
                                                     gpu::Format Format) {
  // A missing file is logged as a warning and returns nil before any resource is created.
  if (!VzFileExists(FileName)) {
    VzWriteLog("(W) Texture file missing: " + FileName, kSource);
    return nullptr;
  }
  return CreateResource<TVzTexture2D>(
      Name, [&](TVzTexture2D& t) { return t.LoadFromFile(FileName, MipLevels, Format); });
}

TVzTexture2D* TVzTextureMgr::CreateTexture2DFromStream(std::string_view Name,
                                                       const TVzMemoryStream& Stream, int MipLevels,
                                                       gpu::Format Format) {
  return CreateResource<TVzTexture2D>(
      Name, [&](TVzTexture2D& t) { return t.LoadFromStream(Stream, MipLevels, Format); });
}

TVzTexture2D* TVzTextureMgr::CreateTexture2DFromBuffer(std::string_view Name, const void* Buffer,
                                                       std::uint32_t Size, int MipLevels,
                                                       gpu::Format Format) {
  return CreateResource<TVzTexture2D>(
      Name, [&](TVzTexture2D& t) { return t.LoadFromBuffer(Buffer, Size, MipLevels, Format); });
}

TVzTexture2D* TVzTextureMgr::CreateTexture2DFromGraphic(std::string_view Name,
                                                        const TVzBitmap& Graphic, int MipLevels,
                                                        gpu::Format Format) {
  return CreateResource<TVzTexture2D>(
      Name, [&](TVzTexture2D& t) { return t.LoadFromGraphic(Graphic, MipLevels, Format); });
}

TVzTexture2D* TVzTextureMgr::CreateTexture2DFromPack(std::string_view Name,
                                                     const std::string& FolderName,
                                                     const std::string& FileName, int MipLevels,
                                                     gpu::Format Format) {
  // The pack check comes first; the cube version has none, and there LoadFromPack fails instead.
  if (!AnyPackHolds(FileName)) return nullptr;
  return CreateResource<TVzTexture2D>(Name, [&](TVzTexture2D& t) {
    return t.LoadFromPack(FolderName, FileName, MipLevels, Format);
  });
}

TVzTexture2D* TVzTextureMgr::CreateTexture2DFromTexture2D(std::string_view Name,
                                                          const TVzTexture2DBase& Source,
                                                          int MipLevels, gpu::Format Format) {
  return CreateResource<TVzTexture2D>(
      Name, [&](TVzTexture2D& t) { return t.LoadFromTexture2D(Source, MipLevels, Format); });
}

TVzTexture2D* TVzTextureMgr::CreateTexture2DNormalMap(std::string_view Name,
                                                      const TVzTexture2DBase& Source, int MipLevels,
                                                      float Amplitude, std::uint32_t Channel,
                                                      gpu::Format Format) {
  return CreateResource<TVzTexture2D>(Name, [&](TVzTexture2D& t) {
    return t.LoadNormalMap(Source, MipLevels, Amplitude, Channel, Format);
  });
}

TVzTexture2DRT* TVzTextureMgr::CreateTexture2DRT(std::string_view Name, int Width, int Height,
                                                 gpu::Format Format) {
  return CreateResource<TVzTexture2DRT>(
      Name, [&](TVzTexture2DRT& t) { return t.MakeRenderTarget(Width, Height, Format); });
}

TVzTexture2DDS* TVzTextureMgr::CreateTexture2DDS(std::string_view Name, int Width, int Height) {
  return CreateResource<TVzTexture2DDS>(Name, [&](TVzTexture2DDS& t) {
    // Always Unknown, so the depth-stencil default format applies.
    return t.MakeDepthStencil(Width, Height, gpu::Format::Unknown);
  });
}

TVzTextureCube* TVzTextureMgr::CreateTextureCube(std::string_view Name, int Size, int MipLevels,
                                                 std::uint32_t Usage, gpu::Format Format,
                                                 gpu::Pool Pool) {
  return CreateResource<TVzTextureCube>(
      Name, [&](TVzTextureCube& t) { return t.MakeTexture(Size, MipLevels, Usage, Format, Pool); });
}

TVzTextureCube* TVzTextureMgr::CreateTextureCubeFromFile(std::string_view Name,
                                                         const std::string& FileName, int MipLevels,
                                                         gpu::Format Format) {
  return CreateResource<TVzTextureCube>(
      Name, [&](TVzTextureCube& t) { return t.LoadFromFile(FileName, MipLevels, Format); });
}

TVzTextureCube* TVzTextureMgr::CreateTextureCubeFromBuffer(std::string_view Name,
                                                           const void* Buffer, std::uint32_t Size,
                                                           int MipLevels, gpu::Format Format) {
  return CreateResource<TVzTextureCube>(
      Name, [&](TVzTextureCube& t) { return t.LoadFromBuffer(Buffer, Size, MipLevels, Format); });
}

TVzTextureCube* TVzTextureMgr::CreateTextureCubeFromPack(std::string_view Name,
                                                         const std::string& FolderName,
                                                         const std::string& FileName, int MipLevels,
                                                         gpu::Format Format) {
  return CreateResource<TVzTextureCube>(Name, [&](TVzTextureCube& t) {
    return t.LoadFromPack(FolderName, FileName, MipLevels, Format);
  });
}

TVzTextureCubeRT* TVzTextureMgr::CreateTextureCubeRT(std::string_view Name, int Size,
                                                     gpu::Format Format) {
  return CreateResource<TVzTextureCubeRT>(
      Name, [&](TVzTextureCubeRT& t) { return t.MakeRenderTarget(Size, Format); });
}

TVzTextureBase* TVzTextureMgr::FindTexture(std::string_view Name) const {
  // The cast gives nil when the name belongs to a resource that is not a texture.
  return dynamic_cast<TVzTextureBase*>(FindResource(Name));
}

void TVzTextureMgr::ResourceLost(TVzRes& Res) {
  // Resources that are not textures are ignored; each texture class decides what a loss drops.
  if (auto* texture = dynamic_cast<TVzTextureBase*>(&Res)) texture->OnDeviceLost();
}

void TVzTextureMgr::ResourceReset(TVzRes& Res) {
  if (auto* texture = dynamic_cast<TVzTextureBase*>(&Res)) texture->OnDeviceReset();
}
