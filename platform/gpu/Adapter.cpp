/*
 * Answers an adapter's questions about display modes, formats, multisampling and capabilities from
 * data gathered once. Create makes a throwaway GL context and, while it is current, has ProbeGl
 * fill the capability record, a per-format support table and the video-memory figures. It then
 * restores the caller's context and has ReadDisplayModes build the mode list from SDL, or from a
 * fixed table. The Check* and Enum* methods read only that stored state, except that installed
 * test filters answer first and GetVideoMemoryFree asks a current context again. Every query
 * accepts only ordinal 0 and, where a type is asked, only the Hal device type.
 */
#include "platform/gpu/Adapter.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/gpu/detail/GlContext.h"
#include "platform/gpu/detail/GlFormat.h"
#include "platform/os/detail/Native.h"

namespace gpu {

namespace {

// Each format ProbeGl tests. A format that FindGlFormat has no mapping for gets no entry in the
// support table, so every later check on it answers NotAvailable.
constexpr Format kProbedFormats[] = {
    Format::R8G8B8,       Format::A8R8G8B8,     Format::X8R8G8B8,
    Format::R5G6B5,       Format::X1R5G5B5,     Format::A1R5G5B5,
    Format::A4R4G4B4,     Format::R3G3B2,       Format::A8,
    Format::A8R3G3B2,     Format::X4R4G4B4,     Format::A2B10G10R10,
    Format::A8B8G8R8,     Format::X8B8G8R8,     Format::G16R16,
    Format::A2R10G10B10,  Format::A16B16G16R16, Format::A8P8,
    Format::P8,           Format::L8,           Format::A8L8,
    Format::A4L4,         Format::V8U8,         Format::L6V5U5,
    Format::X8L8V8U8,     Format::Q8W8V8U8,     Format::V16U16,
    Format::A2W10V10U10,  Format::D16Lockable,  Format::D32,
    Format::D15S1,        Format::D24S8,        Format::D24X8,
    Format::D24X4S4,      Format::D16,          Format::L16,
    Format::D32FLockable, Format::D24FS8,       Format::Q16W16V16U16,
    Format::R16F,         Format::G16R16F,      Format::A16B16G16R16F,
    Format::R32F,         Format::G32R32F,      Format::A32B32G32R32F,
    Format::Dxt1,         Format::Dxt2,         Format::Dxt3,
    Format::Dxt4,         Format::Dxt5,
};

// Modes offered where no real display exists (offscreen/dummy drivers).
constexpr std::uint32_t kFixedModes[][2] = {{640, 480},   {800, 600},  {1024, 768}, {1280, 720},
                                            {1280, 1024}, {1600, 900}, {1920, 1080}};

// Formats accepted as the adapter (display) format by CheckDeviceType and CheckDeviceFormat; any
// other gives NotAvailable before the support table is consulted.
bool IsDisplayFormat(Format F) {
  return F == Format::X8R8G8B8 || F == Format::R5G6B5 || F == Format::X1R5G5B5 ||
         F == Format::A2R10G10B10;
}

// The wider set allowed for a back buffer, which adds alpha-bearing 32- and 16-bit formats to the
// display ones.
bool IsBackBufferFormat(Format F) {
  return F == Format::X8R8G8B8 || F == Format::A8R8G8B8 || F == Format::R5G6B5 ||
         F == Format::X1R5G5B5 || F == Format::A1R5G5B5 || F == Format::A2R10G10B10;
}

// Collapses SDL's pixel formats to two: 16 bits or fewer (a 15- or 16-bit mode) become R5G6B5, and
// anything deeper, such as 24 or 32 bits, becomes X8R8G8B8.
Format FromSdlFormat(Uint32 Pixel) {
  return SDL_BITSPERPIXEL(Pixel) <= 16 ? Format::R5G6B5 : Format::X8R8G8B8;
}

bool HeadlessDriver() {
  const char* Driver = SDL_GetCurrentVideoDriver();
  // No current driver, as when SDL video is not running, also counts as headless, so
  // ReadDisplayModes falls back to the fixed list.
  return !Driver || std::strcmp(Driver, "offscreen") == 0 || std::strcmp(Driver, "dummy") == 0;
}

// Sample counts GL offers for an internal format as a renderbuffer.
std::vector<std::uint32_t> ProbeSamples(GLenum InternalFormat, std::uint32_t MaxSamples) {
  std::vector<std::uint32_t> Result;
  // With the internal-format query GL reports the exact counts; counts outside 2 … 16 are dropped,
  // since the multisample types stop at 16 and 0 or 1 mean none.
  if (epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_internalformat_query")) {
    GLint Count = 0;
    glGetInternalformativ(GL_RENDERBUFFER, InternalFormat, GL_NUM_SAMPLE_COUNTS, 1, &Count);
    if (Count > 0) {
      std::vector<GLint> Counts(static_cast<std::size_t>(Count));
      glGetInternalformativ(GL_RENDERBUFFER, InternalFormat, GL_SAMPLES, Count, Counts.data());
      for (GLint C : Counts) {
        if (C >= 2 && C <= 16) Result.push_back(static_cast<std::uint32_t>(C));
      }
    }
  } else {
    // Without the query, powers of two up to GL_MAX_SAMPLES and 16 are assumed: a maximum of 8
    // gives {2, 4, 8}, and a maximum of 0 or 1 gives none.
    for (std::uint32_t S = 2; S <= MaxSamples && S <= 16; S *= 2) Result.push_back(S);
  }
  // Sorted so the list is ascending whichever path filled it.
  std::sort(Result.begin(), Result.end());
  return Result;
}

std::uint32_t KiBToBytes(GLint KiB) {
  // Negative readings count as 0, and the product is taken in 64 bits and then clamped: 8 GiB,
  // which is 8388608 KiB, is 8589934592 bytes and reports as 0xFFFFFFFF.
  const std::uint64_t Bytes = static_cast<std::uint64_t>(std::max(KiB, 0)) * 1024u;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(Bytes, 0xFFFFFFFFu));
}

// Total and free video memory of the current context, 0 where the driver does not tell.
void ReadVideoMemory(std::uint32_t* Total, std::uint32_t* Free) {
  // Either pointer may be null to skip that figure; GetVideoMemoryFree passes only Free.
  if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
    GLint Value = 0;
    if (Total) {
      glGetIntegerv(0x9048 /* total available memory, KiB */, &Value);
      *Total = KiBToBytes(Value);
    }
    if (Free) {
      glGetIntegerv(0x9049 /* current available memory, KiB */, &Value);
      *Free = KiBToBytes(Value);
    }
  } else if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
    // The query writes four values, so the array holds four even though only the first is used.
    GLint Values[4] = {};
    glGetIntegerv(0x87FC /* texture free memory, KiB */, Values);
    if (Free) *Free = KiBToBytes(Values[0]);
    if (Total) *Total = 0;  // the extension tells only what is free
  } else {
    if (Total) *Total = 0;
    if (Free) *Free = 0;
  }
}

}  // namespace

std::unique_ptr<Adapter> Adapter::Create(std::string* Error) {
  std::unique_ptr<Adapter> Result(new Adapter());
  // The caller's current window and context are saved because making the probe context current
  // replaces them.
  SDL_Window* PrevWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext PrevContext = SDL_GL_GetCurrentContext();
  {
    std::string Failure;
    // Probe lives only in this block, so its context is gone before the caller's is restored.
    std::unique_ptr<GlContext> Probe = GlContext::Create(nullptr, Failure);
    if (!Probe) {
      if (Error) *Error = Failure;
      return nullptr;
    }
    // ProbeGl must run inside the block, since every call it makes needs the probe context to be
    // current.
    Result->ProbeGl();
  }
  // When no context was current before, none is made current again.
  if (PrevContext) SDL_GL_MakeCurrent(PrevWindow, PrevContext);
  // Display modes come from SDL rather than GL, so they are read after the probe context is gone.
  Result->ReadDisplayModes();
  return Result;
}

Adapter::~Adapter() = default;

void Adapter::ProbeGl() {
  GLint Value = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &Value);
  // One texture size limit stands for width, height and aspect ratio alike.
  m_Caps.MaxTextureWidth = m_Caps.MaxTextureHeight = static_cast<std::uint32_t>(Value);
  m_Caps.MaxTextureAspectRatio = static_cast<std::uint32_t>(Value);
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &Value);
  m_Caps.MaxTextureBlendStages = kMaxTextureStages;
  // Capped at the device's stage count, whatever number of image units the driver reports.
  m_Caps.MaxSimultaneousTextures = std::min<std::uint32_t>(kMaxTextureStages, Value);
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &Value);
  m_Caps.NumSimultaneousRTs = std::min<std::uint32_t>(kMaxRenderTargets, Value);
  glGetIntegerv(GL_MAX_SAMPLES, &Value);
  // A negative reading is stored as 0, which leaves ProbeSamples' fallback path with no counts.
  m_MaxSamples = static_cast<std::uint32_t>(std::max(Value, 0));
  if (epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
      epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic")) {
    GLfloat Aniso = 1.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &Aniso);
    // Truncated to a whole number; without an anisotropic extension the Caps default of 1 stays.
    m_Caps.MaxAnisotropy = static_cast<std::uint32_t>(Aniso);
  }
  GLfloat PointRange[2] = {1.0f, 1.0f};
  glGetFloatv(GL_POINT_SIZE_RANGE, PointRange);
  m_Caps.MaxPointSize = PointRange[1];
  // The flags and limits from here on are fixed rather than probed, so every adapter reports the
  // same shader model 3.0 feature set.
  m_Caps.DevCaps = dev_caps::HwTransformAndLight | dev_caps::PureDevice | dev_caps::HwRasterization;
  m_Caps.VertexProcessingCaps =
      vertex_processing_caps::TexGen | vertex_processing_caps::MaterialSource7 |
      vertex_processing_caps::DirectionalLights | vertex_processing_caps::PositionalLights |
      vertex_processing_caps::LocalViewer | vertex_processing_caps::Tweening;
  m_Caps.MaxActiveLights = kMaxLights;
  m_Caps.MaxVertexBlendMatrices = 4;
  m_Caps.MaxVertexBlendMatrixIndex = 0;
  m_Caps.MaxPrimitiveCount = 0xFFFFFF;
  m_Caps.MaxVertexIndex = 0xFFFFFF;
  m_Caps.MaxStreams = kMaxStreams;
  m_Caps.MaxStreamStride = 255;
  m_Caps.VertexShaderVersion = VertexShaderVersion(3, 0);
  m_Caps.PixelShaderVersion = PixelShaderVersion(3, 0);
  m_Caps.MaxVertexShaderConst = 256;
  m_Caps.MaxUserClipPlanes = 6;

  for (Format F : kProbedFormats) {
    const GlFormat* Gl = FindGlFormat(F);
    if (!Gl) continue;
    // Fields in declaration order: format, texture, cube (set just below), render target,
    // depth-stencil, filterable, then no sample counts yet.
    FormatSupport S{F,
                    IsTextureFormatSupported(F),
                    false,
                    IsRenderTargetFormatSupported(F),
                    IsDepthStencilFormatSupported(F),
                    Gl->filterable,
                    {}};
    // Cube maps are offered wherever plain textures are.
    S.Cube = S.Texture;
    // Sample counts are probed only for formats that can be rendered to, the only ones
    // CheckDeviceMultiSampleType accepts.
    if (S.RenderTarget || S.DepthStencil)
      S.Samples = ProbeSamples(Gl->internalFormat, m_MaxSamples);
    m_Formats.push_back(std::move(S));
  }
  ReadVideoMemory(&m_VramTotal, &m_VramFree);
}

void Adapter::ReadDisplayModes() {
  m_Modes.clear();
  const bool Real = os::IsVideoUp() && !HeadlessDriver();
  if (Real) {
    const int Count = SDL_GetNumDisplayModes(0);
    for (int I = 0; I < Count; ++I) {
      SDL_DisplayMode M;
      // Failed or zero-sized modes are skipped rather than ending the loop.
      if (SDL_GetDisplayMode(0, I, &M) != 0 || M.w <= 0 || M.h <= 0) continue;
      const DisplayMode Mode{static_cast<std::uint32_t>(M.w), static_cast<std::uint32_t>(M.h),
                             static_cast<std::uint32_t>(std::max(M.refresh_rate, 0)),
                             FromSdlFormat(M.format)};
      m_Modes.push_back(Mode);
      // Every display that shows 32-bit modes also drives them at 16 bits.
      if (Mode.ModeFormat == Format::X8R8G8B8) {
        // The 16-bit twin goes right after its 32-bit mode, so three 32-bit SDL modes give six
        // entries, three per format.
        m_Modes.push_back({Mode.Width, Mode.Height, Mode.RefreshRate, Format::R5G6B5});
      }
    }
    SDL_DisplayMode Desktop;
    // When this fails, m_Desktop keeps its zero width, which triggers the fallback below.
    if (SDL_GetDesktopDisplayMode(0, &Desktop) == 0) {
      m_Desktop = {static_cast<std::uint32_t>(Desktop.w), static_cast<std::uint32_t>(Desktop.h),
                   static_cast<std::uint32_t>(std::max(Desktop.refresh_rate, 0)),
                   FromSdlFormat(Desktop.format)};
    }
  }
  // Reached when headless or when SDL listed nothing usable: seven sizes at 60 Hz in each of two
  // formats give fourteen modes, with the 32-bit ones first.
  if (m_Modes.empty()) {
    for (Format F : {Format::X8R8G8B8, Format::R5G6B5}) {
      for (const auto& Size : kFixedModes) m_Modes.push_back({Size[0], Size[1], 60, F});
    }
  }
  // Width 0 means no desktop mode was read; the screen size the os layer reports is used instead,
  // at 60 Hz and 32-bit.
  if (m_Desktop.Width == 0) {
    m_Desktop = {static_cast<std::uint32_t>(os::ScreenWidth()),
                 static_cast<std::uint32_t>(os::ScreenHeight()), 60, Format::X8R8G8B8};
  }
}

// Linear search over at most one entry per probed format.
const Adapter::FormatSupport* Adapter::FindSupport(Format Which) const {
  for (const FormatSupport& S : m_Formats) {
    if (S.Which == Which) return &S;
  }
  return nullptr;
}

Result Adapter::GetAdapterDisplayMode(std::uint32_t Ordinal, DisplayMode& Out) const {
  if (Ordinal != 0) return Result::InvalidCall;
  Out = m_Desktop;
  return Result::Ok;
}

// Counts only modes of the asked format, matching the indices EnumAdapterModes accepts.
std::uint32_t Adapter::GetAdapterModeCount(std::uint32_t Ordinal, Format ModeFormat) const {
  if (Ordinal != 0) return 0;
  return static_cast<std::uint32_t>(
      std::count_if(m_Modes.begin(), m_Modes.end(),
                    [&](const DisplayMode& M) { return M.ModeFormat == ModeFormat; }));
}

Result Adapter::EnumAdapterModes(std::uint32_t Ordinal, Format ModeFormat, std::uint32_t Mode,
                                 DisplayMode& Out) const {
  if (Ordinal != 0) return Result::InvalidCall;
  for (const DisplayMode& M : m_Modes) {
    if (M.ModeFormat != ModeFormat) continue;
    // Mode counts down once per matching entry, so Mode 2 returns the third mode of that format;
    // an index past the last one gives InvalidCall.
    if (Mode-- == 0) {
      Out = M;
      return Result::Ok;
    }
  }
  return Result::InvalidCall;
}

Result Adapter::CheckDeviceType(std::uint32_t Ordinal, DeviceType Type, Format AdapterFormat,
                                Format BackBufferFormat, bool Windowed) const {
  if (Ordinal != 0 || Type != DeviceType::Hal) return Result::InvalidCall;
  // The format checks come before the test filter, so a filter never sees a format that is not a
  // display or back-buffer format.
  if (!IsDisplayFormat(AdapterFormat)) return Result::NotAvailable;
  if (!IsBackBufferFormat(BackBufferFormat)) return Result::NotAvailable;
  // A filter answer returns before the windowed 10-bit rule below, so it overrides that rule too.
  if (m_TestFormatFilter) {
    if (auto Answer = m_TestFormatFilter(format_usage::RenderTarget, ResourceType::Surface,
                                         BackBufferFormat)) {
      return *Answer ? Result::Ok : Result::NotAvailable;
    }
  }
  // A 10-bit back buffer is a full-screen mode only.
  if (Windowed && BackBufferFormat == Format::A2R10G10B10) return Result::NotAvailable;
  const FormatSupport* S = FindSupport(BackBufferFormat);
  return S && S->RenderTarget ? Result::Ok : Result::NotAvailable;
}

Result Adapter::CheckDeviceFormat(std::uint32_t Ordinal, DeviceType Type, Format AdapterFormat,
                                  std::uint32_t Usage, ResourceType Resource,
                                  Format CheckFormat) const {
  if (Ordinal != 0 || Type != DeviceType::Hal) return Result::InvalidCall;
  if (!IsDisplayFormat(AdapterFormat)) return Result::NotAvailable;
  // Buffers are settled before the filter: a vertex buffer takes only Format::Unknown, and an
  // index buffer only the two index formats.
  if (Resource == ResourceType::VertexBuffer) {
    return CheckFormat == Format::Unknown ? Result::Ok : Result::NotAvailable;
  }
  if (Resource == ResourceType::IndexBuffer) {
    return CheckFormat == Format::Index16 || CheckFormat == Format::Index32 ? Result::Ok
                                                                            : Result::NotAvailable;
  }
  if (m_TestFormatFilter) {
    if (auto Answer = m_TestFormatFilter(Usage, Resource, CheckFormat)) {
      return *Answer ? Result::Ok : Result::NotAvailable;
    }
  }
  const FormatSupport* S = FindSupport(CheckFormat);
  if (!S) return Result::NotAvailable;
  bool Ok = true;
  switch (Resource) {
    case ResourceType::Texture: Ok = S->Texture; break;
    case ResourceType::CubeTexture: Ok = S->Cube; break;
    // A plain surface is offered if the format works in any of the three roles.
    case ResourceType::Surface: Ok = S->Texture || S->RenderTarget || S->DepthStencil; break;
    default: Ok = false; break;  // volumes are not offered
  }
  // Each usage bit narrows the answer further; for example, AutoGenMipmap needs both render-target
  // and filtering support.
  if (Usage & format_usage::RenderTarget) Ok = Ok && S->RenderTarget;
  if (Usage & format_usage::DepthStencil) Ok = Ok && S->DepthStencil;
  if (Usage & format_usage::QueryFilter) Ok = Ok && S->Filter;
  if (Usage & format_usage::AutoGenMipmap) Ok = Ok && S->RenderTarget && S->Filter;
  if (Usage & format_usage::QueryPostPixelShaderBlending) Ok = Ok && S->RenderTarget;
  return Ok ? Result::Ok : Result::NotAvailable;
}

Result Adapter::CheckDeviceMultiSampleType(std::uint32_t Ordinal, DeviceType Type,
                                           Format SurfaceFormat, bool /*Windowed*/,
                                           std::uint32_t Samples,
                                           std::uint32_t* QualityLevels) const {
  if (Ordinal != 0 || Type != DeviceType::Hal) return Result::InvalidCall;
  // Cleared first so every failure path leaves 0 levels.
  if (QualityLevels) *QualityLevels = 0;
  if (Samples > 16) return Result::InvalidCall;
  if (m_TestMultiSampleFilter) {
    if (auto Answer = m_TestMultiSampleFilter(SurfaceFormat, Samples)) {
      if (*Answer && QualityLevels) *QualityLevels = 1;
      return *Answer ? Result::Ok : Result::NotAvailable;
    }
  }
  const FormatSupport* S = FindSupport(SurfaceFormat);
  if (!S || !(S->RenderTarget || S->DepthStencil)) return Result::NotAvailable;
  // Sample counts 0 and 1 mean no multisampling and pass for any renderable format; any other
  // count must be among the probed ones.
  const bool Ok =
      Samples <= 1 || std::find(S->Samples.begin(), S->Samples.end(), Samples) != S->Samples.end();
  if (Ok && QualityLevels) *QualityLevels = 1;
  return Ok ? Result::Ok : Result::NotAvailable;
}

Result Adapter::GetDeviceCaps(std::uint32_t Ordinal, DeviceType Type, Caps& Out) const {
  if (Ordinal != 0 || Type != DeviceType::Hal) return Result::InvalidCall;
  Out = m_Caps;
  return Result::Ok;
}

std::uint32_t Adapter::GetVideoMemoryTotal() const { return m_VramTotal; }

std::uint32_t Adapter::GetVideoMemoryFree() const {
  // Without a current context there is nothing to ask, so the figure read at creation is returned.
  if (!SDL_GL_GetCurrentContext()) return m_VramFree;
  std::uint32_t Free = 0;
  ReadVideoMemory(nullptr, &Free);
  return Free;
}

}  // namespace gpu
