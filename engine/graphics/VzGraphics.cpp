/*
 * Runs the graphics device's life cycle. Initialize verifies a copy of the requested parameters,
 * creates the device from present parameters built from that copy, wraps its default targets and
 * sets default states, then hooks a timer plug whose ticks call CheckDevice. CheckDevice sends a
 * lost device through HandleLoss, which releases default-pool objects and tells plugs, and a
 * resettable one through Reset, which verifies again, resets the device and restores targets,
 * states and swap chains. Finalize undoes initialisation but keeps the device until ReleaseDevice
 * or destruction. Gamma ramps, viewports, material and screen-to-world picking work on the same
 * device.
 */
#include "engine/graphics/VzGraphics.h"

#include <algorithm>
#include <cmath>

#include "engine/core/VzLog.h"
#include "engine/core/VzTimer.h"
#include "engine/graphics/VzGraphicsSpecs.h"
#include "engine/graphics/VzLights.h"
#include "engine/graphics/VzShaderLib.h"
#include "engine/graphics/VzShared.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzSurfaces.h"
#include "engine/graphics/VzTextures.h"
#include "engine/graphics/VzTransforms.h"
#include "platform/avi/AviFile.h"
#include "platform/gpu/SwapChain.h"
#include "platform/os/Window.h"

namespace {

constexpr const char* kLogSource = "Graphics";

// Every log line written here is tagged with the source name above.
void Log(std::string_view Text) { VzWriteLog(Text, kLogSource); }

// Maps 8-bit channels to the 0..1 floats the device takes: 255 gives 1.0 and 128 gives about
// 0.502.
gpu::ColorValue ToColorValue(TVzColor Color) {
  return {Color.r / 255.0f, Color.g / 255.0f, Color.b / 255.0f, Color.a / 255.0f};
}

// Vertex processing picks one base flag, and the multithread and pure-device flags are ORed on
// top. A value outside the three cases leaves the base at 0.
std::uint32_t BehaviorFlags(const TVzGraphicsInitParams& Params) {
  std::uint32_t Flags = 0;
  switch (Params.m_VertexProcessing) {
    case vpSoftware: Flags = gpu::create_flags::SoftwareVertexProcessing; break;
    case vpHardware: Flags = gpu::create_flags::HardwareVertexProcessing; break;
    case vpMixed: Flags = gpu::create_flags::MixedVertexProcessing; break;
  }
  if (Params.m_MultiThreaded) Flags |= gpu::create_flags::Multithreaded;
  if (Params.m_PureDevice) Flags |= gpu::create_flags::PureDevice;
  return Flags;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

TVzGraphics::TVzGraphics()
    : m_Params(std::make_unique<TVzGraphicsRunTimeParams>(this)),
      m_RenderStates(std::make_unique<TVzRenderStates>(this)),
      m_SamplerStates(std::make_unique<TVzSamplerStates>(this)),
      m_TextureStageStates(std::make_unique<TVzTextureStageStates>(this)),
      m_Transforms(std::make_unique<TVzTransforms>()),
      m_Lights(std::make_unique<TVzLights>()),
      m_SharedVB2D(std::make_unique<TVzSharedVB2D>()),
      m_Shared(std::make_unique<TVzShared>()),
      m_DefaultRenderTarget(std::make_unique<TVzSurfaceRT>()),
      m_DefaultDepthStencil(std::make_unique<TVzSurfaceDS>()),
      m_InitParams(std::make_unique<TVzGraphicsInitParams>(this)),
      m_InitParamsActual(std::make_unique<TVzGraphicsInitParams>(this)) {
  // Sets the plug type this engine works with to TVzPlugGraphics, whose handlers Broadcast calls
  // on loss and reset.
  m_PlugClass = VzPlugClass<TVzPlugGraphics>();
}

TVzGraphics::~TVzGraphics() {
  // The qualified call runs this class's Finalize, which only forwards to the engine base when
  // already finalised. The chains and default targets are freed before the device they were made
  // on.
  TVzGraphics::Finalize();
  // Device objects go before the device that made them.
  m_SwapChains.FreeItems();
  m_DefaultRenderTarget.reset();
  m_DefaultDepthStencil.reset();
  m_Device.reset();
}

// Creates the adapter lazily on first call. If creation fails it returns nullptr, and the next
// call tries again. Caps are first read for adapter 0 with the hardware type; InitializeDevice
// reads them again for the chosen adapter.
gpu::Adapter* TVzGraphics::D3D9() const {
  if (!m_D3D9) {
    m_D3D9 = gpu::Adapter::Create();
    if (!m_D3D9) return nullptr;
    m_D3D9->GetDeviceCaps(0, gpu::DeviceType::Hal, m_Caps);
    m_Specs = std::make_unique<TVzGraphicsSpecs>(const_cast<TVzGraphics*>(this));
  }
  return m_D3D9.get();
}

TVzGraphicsSpecs* TVzGraphics::Specs() const {
  // Called only for its side effect of building the adapter and specs, so Specs stays nullptr when
  // no adapter can be made.
  D3D9();
  return m_Specs.get();
}

// ---------------------------------------------------------------------------------------------
// Initialisation and finalisation

TVzResult TVzGraphics::Initialize(TVzCore* VzCore) {
  // Base initialisation runs first. The requested parameters are then cloned, so Verify adjusts
  // only the actual copy and leaves what the application asked for untouched.
  TVzResult Result = TVzEngine::Initialize(VzCore);
  if (VzResFail(Result)) return Result;
  Log("Initialization Started.");
  m_InitParams->Clone(*m_InitParamsActual);
  Result = m_InitParamsActual->Verify();
  if (VzResFail(Result)) {
    Log("(E) Initialization Failed: Unacceptable InitParams.");
    m_Initialized = false;
    return Result;
  }
  Result = InitializeDevice();
  if (VzResFail(Result)) {
    Log("Initialization Failed.");
    m_Initialized = false;
    return Result;
  }
  // The starting ramp is kept so Finalize can put it back, but only once SetGamma has set
  // m_RestoreGamma. A value of -1 means it could not be read, and that disables the restore.
  m_InitGamma = ReadGamma();
  m_RestoreGamma = false;
  // Without a timer plug, no tick calls CheckDevice, yet initialisation still succeeds.
  if (VzResOk(m_Core->RequestPlug(m_PlugTimer))) {
    m_PlugTimer->m_OnTimer = [this] { CheckDevice(); };
  }
  Log("Initialization Finished.");
  return Result;
}

// Present parameters come only from the verified copy: one back buffer and the discard effect. The
// window is used unless full screen, and there is no auto depth-stencil because the engine makes
// its own. Vsync chooses interval One over Immediate.
gpu::PresentParameters TVzGraphics::BuildPresentParams() const {
  const TVzGraphicsInitParams& A = *m_InitParamsActual;
  gpu::PresentParameters P;
  P.BackBufferWidth = A.m_Width;
  P.BackBufferHeight = A.m_Height;
  P.BackBufferFormat = A.m_FormatBackBuffer;
  P.BackBufferCount = 1;
  // A sample count of 0 means no multisampling, so with antialiasing off the stored sample count
  // is ignored.
  P.MultiSampleType = A.m_Antialiasing ? A.m_AntialiasingSampleCount : 0;
  P.MultiSampleQuality = 0;
  P.Effect = gpu::SwapEffect::Discard;
  P.DeviceWindow = m_Core->Handle();
  P.Windowed = !A.m_FullScreen;
  P.EnableAutoDepthStencil = false;
  P.Flags = 0;
  P.PresentationInterval =
      A.m_VSync ? gpu::present_interval::One : gpu::present_interval::Immediate;
  return P;
}

TVzResult TVzGraphics::InitializeDevice() {
  // Frees a device kept by an earlier Finalize before a new one is created.
  ReleaseDevice();  // one kept from an earlier finalisation
  m_PresentParams = BuildPresentParams();
  gpu::Adapter* Adapter = D3D9();
  // A failure to create either the adapter or the device gives grFail, with nothing else set up.
  if (Adapter == nullptr || gpu::Failed(gpu::Device::Create(
                                *Adapter, m_InitParamsActual->m_DeviceType, m_Core->Handle(),
                                BehaviorFlags(*m_InitParamsActual), m_PresentParams, m_Device))) {
    Log("(E) InitializeDevice Failed");
    return grFail;
  }
  // The run-time params mirror the actual ones from here. m_Specs exists because D3D9 returned an
  // adapter above.
  m_Params->CopyFieldsFrom(*m_InitParamsActual);
  m_Specs->Initialize();
  Adapter->GetDeviceCaps(m_InitParamsActual->m_Adapter, m_InitParamsActual->m_DeviceType, m_Caps);
  // The device's first viewport becomes the default one, and m_CurDefViewPort points at it for
  // SetViewPortDefault and SetViewPort.
  m_DefaultViewPort = m_Device->GetViewport();
  m_CurDefViewPort = &m_DefaultViewPort;

  m_DefaultRenderTarget->Initialize(m_Core);
  m_DefaultDepthStencil->Initialize(m_Core);
  WrapDefaultTargets();

  m_CurSurfaceRT = nullptr;
  m_CurSurfaceDS = nullptr;
  m_CurSwapChain = nullptr;
  // In full screen, rendering goes straight into the device's back buffer. Windowed, a default
  // swap chain is added on the device window at back-buffer size, and rendering goes into its
  // target.
  if (m_InitParamsActual->m_FullScreen) {
    SetRenderTargetDefault();
  } else {
    m_DefaultSwapChain = SwapChainAdd(m_PresentParams.DeviceWindow,
                                      static_cast<std::uint16_t>(m_PresentParams.BackBufferWidth),
                                      static_cast<std::uint16_t>(m_PresentParams.BackBufferHeight));
    SetRenderTargetSwapChain(m_DefaultSwapChain);
  }
  SetDepthStencilDefault();
  // Runs after the chain is made: windowed, it points the present at the default chain; full
  // screen, at the back buffer.
  PresentToBackBuffer();

  // Default states are written only after the targets are bound, and the default material follows
  // the helpers' initialisation.
  m_RenderStates->SetDefaults();
  m_SamplerStates->SetDefaults();
  m_TextureStageStates->SetDefaults();
  m_Transforms->Initialize(m_Core);
  m_Lights->Initialize(m_Core);
  m_SharedVB2D->Initialize(this);
  m_Shared->Initialize(m_Core);
  SetMaterialDefault();
  // The shader library is requested as a module, and Finalize releases it.
  m_Core->RequestMod(m_ShaderLib);
  SaveWindowRect();
  return grOk;
}

// Render target 0 of the device wrapped, and the default depth-stencil made at the viewport size.
void TVzGraphics::WrapDefaultTargets() {
  // Must run after m_DefaultViewPort is read from the device, because the depth-stencil takes its
  // size from it.
  m_DefaultRenderTarget->SetSurface(m_Device->GetRenderTarget(0));
  m_DefaultDepthStencil->CreateDepthStencil(m_DefaultViewPort.Width, m_DefaultViewPort.Height,
                                            gpu::Format::Unknown);
}

// The engine stays initialised until its own objects are gone, so that the modules it releases
// here can still give back their graphics plugs.
TVzResult TVzGraphics::Finalize() {
  // A second call, or one after a failed Initialize or with m_Powered false, only forwards to the
  // base.
  if (!m_Initialized || !m_Powered) return TVzEngine::Finalize();
  Log("Finalization Started.");
  // Recording stops first, while the device and the timer still exist.
  if (m_Rec) RecStop();
  // Gamma is put back only if SetGamma changed it, the starting value was read, and the current
  // ramp differs.
  if (m_RestoreGamma && m_InitGamma >= 0 && ReadGamma() != m_InitGamma) {
    SetGamma(m_InitGamma);
  }
  if (m_PlugTimer != nullptr) {
    m_PlugTimer->m_OnTimer = nullptr;  // in case the timer can no longer release it
    m_Core->ReleasePlug(m_PlugTimer);
  }
  m_PlugTimer = nullptr;
  if (m_ShaderLib != nullptr) m_Core->ReleaseMod(m_ShaderLib);
  m_ShaderLib = nullptr;
  m_DefaultDepthStencil->Finalize();
  m_DefaultRenderTarget->Finalize();
  m_Shared->Finalize();
  m_SharedVB2D->Finalize();
  m_Lights->Finalize();
  m_Transforms->Finalize();
  // The current bindings are cleared before any chain is freed, so no pointer is left to a deleted
  // chain or its render target.
  m_CurSurfaceRT = nullptr;
  m_CurSurfaceDS = nullptr;
  m_CurSwapChain = nullptr;
  // Removing the default chain through SwapChainRemove also clears every engine pointer to it.
  if (m_DefaultSwapChain != nullptr) SwapChainRemove(m_DefaultSwapChain);
  m_DefaultSwapChain = nullptr;
  // Chains an application left behind die with the device.
  m_SwapChains.FreeItems();
  m_DeviceLost = false;
  const TVzResult Result = TVzEngine::Finalize();
  Log("Finalization Finished.");
  return Result;
}

// Device objects may not outlive the device, and the core releases modules an application left
// behind only after its engines are finalised: the device goes last, when the core says so.
void TVzGraphics::ReleaseDevice() { m_Device.reset(); }

// ---------------------------------------------------------------------------------------------
// Loss and reset

void TVzGraphics::CheckDevice() {
  // Nothing is tested before initialisation or without a device.
  if (!m_Initialized || !m_Device) return;
  // DeviceLost starts the release pass, and DeviceNotReset means a reset can be tried now. Only a
  // healthy device records a frame. Other results wait for a later tick.
  switch (m_Device->TestCooperativeLevel()) {
    case gpu::Result::DeviceLost: HandleLoss(); break;
    case gpu::Result::DeviceNotReset: Reset(); break;
    case gpu::Result::Ok:
      if (m_Rec) RecordFrame();
      break;
    default: break;
  }
}

void TVzGraphics::HandleLoss() {
  // Runs once per loss: the flag set at the end makes later ticks and Reset skip it.
  if (m_DeviceLost) return;
  // When windowed, the window rect is saved now so Reset can put the window back.
  if (!m_InitParamsActual->m_FullScreen) SaveWindowRect();
  // The engine's own default-pool objects go first, then each swap chain. Plugs are told last so
  // they release theirs before a reset is tried.
  m_DefaultRenderTarget->Release();
  m_DefaultDepthStencil->Release();
  m_SharedVB2D->OnDeviceLost();
  m_Transforms->OnDeviceLost();
  m_Lights->OnDeviceLost();
  for (int I = 0; I < m_SwapChains.Count(); ++I) {
    static_cast<TVzSwapChain*>(m_SwapChains[I])->ReleaseChain();
  }
  Broadcast(&TVzPlugGraphics::m_OnDeviceLost);
  m_DeviceLost = true;
  Log("(W) Device Lost.");
}

TVzResult TVzGraphics::Reset() {
  // A reset can come without a loss having been seen (DeviceNotReset first), so the release pass
  // runs here.
  if (!m_DeviceLost) HandleLoss();
  // Parameters are cloned and verified again, so changes made while lost take effect at the reset.
  // On failure m_DeviceLost stays true, and a later DeviceNotReset tick calls Reset again.
  m_InitParams->Clone(*m_InitParamsActual);
  if (VzResFail(m_InitParamsActual->Verify())) return grFail;
  m_PresentParams = BuildPresentParams();
  if (gpu::Failed(m_Device->Reset(m_PresentParams))) return grFail;
  // From here on the device takes default-pool objects again: the reset handlers make theirs.
  m_DeviceLost = false;
  m_Params->CopyFieldsFrom(*m_InitParamsActual);

  // The viewport and default targets follow the reset back buffer.
  m_DefaultViewPort = m_Device->GetViewport();
  WrapDefaultTargets();
  if (m_Params->m_FullScreen) {
    // Cleared first so SetRenderTargetDefault picks the wrapped back buffer rather than the
    // default chain.
    m_CurSwapChain = nullptr;
    SetRenderTargetDefault();
  } else {
    RestoreSwapChains();
    RestoreWindowRect();
  }

  // The remembered depth-stencil is bound to the reset device. States, transforms, lights and
  // material then return from their stored copies before plugs are told.
  if (m_CurSurfaceDS != nullptr) SetDepthStencilSurface(m_CurSurfaceDS);
  m_TextureStageStates->SetFromMemory();
  m_SamplerStates->SetFromMemory();
  m_RenderStates->SetFromMemory();
  m_Transforms->OnDeviceReset();
  m_Lights->OnDeviceReset();
  m_SharedVB2D->OnDeviceReset();
  SetMaterialFromMemory();

  Broadcast(&TVzPlugGraphics::m_OnDeviceReset);
  Log("Device Reset.");
  return grOk;
}

// Windowed after a reset: every chain made again, the default one at the viewport size, and the
// present and render target pointed where they were.
void TVzGraphics::RestoreSwapChains() {
  // Chains other than the default one are made again. The default is resized below, or added if it
  // does not exist.
  for (int I = 0; I < m_SwapChains.Count(); ++I) {
    auto* Chain = static_cast<TVzSwapChain*>(m_SwapChains[I]);
    if (Chain != m_DefaultSwapChain) Chain->Restore();
  }
  const auto Width = static_cast<std::uint16_t>(m_DefaultViewPort.Width);
  const auto Height = static_cast<std::uint16_t>(m_DefaultViewPort.Height);
  if (m_DefaultSwapChain == nullptr) {
    m_DefaultSwapChain = SwapChainAdd(m_PresentParams.DeviceWindow, Width, Height);
  } else {
    m_DefaultSwapChain->Resize(Width, Height, m_PresentParams.BackBufferFormat,
                               m_PresentParams.MultiSampleType);
  }
  // A target whose owner has not re-made it yet (its reset runs in the plugs) cannot be bound.
  if (m_CurSwapChain != nullptr && m_CurSurfaceRT != nullptr &&
      m_CurSurfaceRT->Surface() != nullptr) {
    PresentToSwapChain(m_CurSwapChain);
    SetRenderTargetSurface(m_CurSurfaceRT);
  } else {
    PresentToBackBuffer();
    SetRenderTargetSwapChain(m_DefaultSwapChain);
  }
}

// Resizes for the window without a device reset: only the default chain and viewport change. The
// depth-stencil is made again only when it is smaller than the new size, so going from 1920x1080
// to 800x600 keeps the larger one.
TVzResult TVzGraphics::ResizeSwapChain() {
  m_InitParams->Clone(*m_InitParamsActual);
  if (VzResFail(m_InitParamsActual->Verify())) return grFail;
  const TVzGraphicsInitParams& A = *m_InitParamsActual;
  m_PresentParams.BackBufferWidth = A.m_Width;
  m_PresentParams.BackBufferHeight = A.m_Height;
  m_DefaultViewPort.X = 0;
  m_DefaultViewPort.Y = 0;
  m_DefaultViewPort.Width = A.m_Width;
  m_DefaultViewPort.Height = A.m_Height;
  const std::uint32_t Samples = A.m_Antialiasing ? A.m_AntialiasingSampleCount : 0;
  if (m_DefaultSwapChain == nullptr) {
    m_DefaultSwapChain = SwapChainAdd(m_PresentParams.DeviceWindow, A.m_Width, A.m_Height);
  } else {
    m_DefaultSwapChain->Resize(A.m_Width, A.m_Height, A.m_FormatBackBuffer, Samples);
  }
  SetRenderTargetSwapChain(m_DefaultSwapChain);
  if (m_DefaultDepthStencil->Width() < A.m_Width || m_DefaultDepthStencil->Height() < A.m_Height) {
    m_DefaultDepthStencil->CreateDepthStencil(A.m_Width, A.m_Height, gpu::Format::Unknown);
    // The current depth-stencil is bound again after the default one is made anew.
    if (m_CurSurfaceDS != nullptr) SetDepthStencilSurface(m_CurSurfaceDS);
  }
  m_Params->CopyFieldsFrom(A);
  return grOk;
}

// Stores the position plus width and height, so RestoreWindowRect can pass them straight back.
void TVzGraphics::SaveWindowRect() {
  const os::Rect R = os::GetWindowRect(m_Core->Handle());
  m_WndPosX = R.Left;
  m_WndPosY = R.Top;
  m_WndWidth = R.Width();
  m_WndHeight = R.Height();
}

void TVzGraphics::RestoreWindowRect() {
  // A size of zero or less means no rect was saved, and the window is left as it is.
  if (m_WndWidth <= 0 || m_WndHeight <= 0) return;
  os::SetWindowPos(m_Core->Handle(), m_WndPosX, m_WndPosY, m_WndWidth, m_WndHeight);
}

// ---------------------------------------------------------------------------------------------
// Swap chains

TVzSwapChain* TVzGraphics::SwapChainAdd(os::WindowHandle Handle, std::uint16_t SurfaceWidth,
                                        std::uint16_t SurfaceHeight) {
  // The chain stays in the unique_ptr until SetUp succeeds, so a failed chain is freed and nullptr
  // is returned. After Add, the list owns it and the pointer is released.
  auto Chain = std::make_unique<TVzSwapChain>(this);
  if (VzResFail(Chain->SetUp(Handle, SurfaceWidth, SurfaceHeight))) return nullptr;
  m_SwapChains.Add(Chain.get());
  return Chain.release();
}

void TVzGraphics::SwapChainRemove(TVzSwapChain* SwapChain) {
  // A chain not in the list (Remove below 0) is neither cleared nor deleted. For one in the list,
  // the current and default pointers and the current render target are cleared before deletion.
  if (SwapChain == nullptr || m_SwapChains.Remove(SwapChain) < 0) return;
  if (m_CurSwapChain == SwapChain) m_CurSwapChain = nullptr;
  if (m_DefaultSwapChain == SwapChain) m_DefaultSwapChain = nullptr;
  if (m_CurSurfaceRT == SwapChain->RenderTarget()) m_CurSurfaceRT = nullptr;
  delete SwapChain;
}

// Full screen presents the device's own back buffer; the default chain only serves a window.
void TVzGraphics::PresentToBackBuffer() {
  m_CurSwapChain = m_Params->m_FullScreen ? nullptr : m_DefaultSwapChain;
}
void TVzGraphics::PresentToSwapChain(TVzSwapChain* SwapChain) { m_CurSwapChain = SwapChain; }

// ---------------------------------------------------------------------------------------------
// Targets, viewport, material

void TVzGraphics::SetRenderTargetSurface(TVzSurfaceRT* Surface) {
  // The wrapper is remembered so Reset and RestoreSwapChains can bind it again.
  m_Device->SetRenderTarget(0, Surface != nullptr ? Surface->Surface() : nullptr);
  m_CurSurfaceRT = Surface;
}

void TVzGraphics::SetRenderTargetTexture2D(TVzTexture2DRT* Texture) {
  // Texture must not be null; its render-target surface goes through SetRenderTargetSurface.
  SetRenderTargetSurface(Texture->SurfaceRT());
}

void TVzGraphics::SetRenderTargetSwapChain(TVzSwapChain* SwapChain) {
  SetRenderTargetSurface(SwapChain->RenderTarget());
}

void TVzGraphics::SetRenderTargetDefault() {
  // Presenting to a chain while a default chain exists means windowed output, so the default
  // target is that chain's back buffer. Otherwise it is the device's own render target.
  if (m_CurSwapChain != nullptr && m_DefaultSwapChain != nullptr) {
    SetRenderTargetSwapChain(m_DefaultSwapChain);
  } else {
    SetRenderTargetSurface(m_DefaultRenderTarget.get());
  }
}

void TVzGraphics::SetDepthStencilSurface(TVzSurfaceDS* Surface) {
  // Remembered so Reset and ResizeSwapChain can bind it again.
  m_Device->SetDepthStencilSurface(Surface != nullptr ? Surface->Surface() : nullptr);
  m_CurSurfaceDS = Surface;
}

void TVzGraphics::SetDepthStencilTexture2D(TVzTexture2DDS* Texture) {
  SetDepthStencilSurface(Texture->DepthStencil());
}

void TVzGraphics::SetDepthStencilDefault() { SetDepthStencilSurface(m_DefaultDepthStencil.get()); }

// Restores the size last read from the device or set by ResizeSwapChain.
void TVzGraphics::SetViewPortDefault() { m_Device->SetViewport(*m_CurDefViewPort); }

void TVzGraphics::SetViewPort(int X, int Y, int Width, int Height) {
  // Starts from the default viewport to keep its depth range; only the origin and size change.
  gpu::Viewport View = *m_CurDefViewPort;
  View.X = static_cast<std::uint32_t>(X);
  View.Y = static_cast<std::uint32_t>(Y);
  View.Width = static_cast<std::uint32_t>(Width);
  View.Height = static_cast<std::uint32_t>(Height);
  m_Device->SetViewport(View);
}

void TVzGraphics::SetViewPort(const gpu::Viewport& ViewPort) { m_Device->SetViewport(ViewPort); }

gpu::Viewport TVzGraphics::GetViewPort() const { return m_Device->GetViewport(); }

void TVzGraphics::SetMaterial(TVzColor Diffuse, TVzColor Ambient, TVzColor Specular,
                              TVzColor Emissive, float SpecPower) {
  // Stored before it is sent, so Reset can send it again through SetMaterialFromMemory.
  m_Material.Diffuse = ToColorValue(Diffuse);
  m_Material.Ambient = ToColorValue(Ambient);
  m_Material.Specular = ToColorValue(Specular);
  m_Material.Emissive = ToColorValue(Emissive);
  m_Material.Power = SpecPower;
  SetMaterialFromMemory();
}

void TVzGraphics::SetMaterialDefault() {
  // White diffuse and ambient, default-constructed specular and emissive, and power 0.
  const TVzColor White = TVzColor::FromARGB(0xFFFFFFFF);
  SetMaterial(White, White, TVzColor{}, TVzColor{}, 0.0f);
}

void TVzGraphics::SetMaterialFromMemory() {
  // Without a device, the material is only kept in m_Material, to be sent by a later call.
  if (m_Device) m_Device->SetMaterial(m_Material);
}

// ---------------------------------------------------------------------------------------------
// Gamma

int TVzGraphics::Gamma() { return m_Initialized ? ReadGamma() : -1; }

// The ramp's mean exponent mapped back to the 0…100 scale that SetGamma writes.
int TVzGraphics::ReadGamma() const {
  // Each channel's exponent is the mean of log(out)/log(in) over its nonzero entries 1..255, and
  // the three means are averaged. G is mapped back with the inverse of SetGamma's formula, so a G
  // of 1.465 gives about 50. An unreadable ramp, or a channel with only zeros, gives -1.
  if (m_Core == nullptr) return -1;
  os::GammaRamp Ramp;
  if (!os::GetDeviceGammaRamp(m_Core->Handle(), Ramp)) return -1;
  const std::uint16_t* Channels[3] = {Ramp.Red, Ramp.Green, Ramp.Blue};
  double Sum = 0.0;
  for (const std::uint16_t* Channel : Channels) {
    double ChannelSum = 0.0;
    int Count = 0;
    // Entry 0 has no exponent (ln 0), so it is left out with the zero entries.
    for (int I = 1; I < 256; ++I) {
      if (Channel[I] == 0) continue;
      ChannelSum += std::log(Channel[I] / 65536.0) / std::log(I / 256.0);
      ++Count;
    }
    if (Count == 0) return -1;
    Sum += ChannelSum / Count;
  }
  const double G = Sum / 3.0;
  return 100 - static_cast<int>(std::trunc((G - 0.23) * 100.0 / 2.47));
}

void TVzGraphics::SetGamma(int Value) {
  if (m_Core == nullptr) return;
  // Value 100 gives exponent 0.23, 50 gives 1.465 and 0 gives 2.7. Each entry is (I/256)^exponent
  // scaled to 16 bits and clamped to 65535, the same for all three channels.
  const double Exponent = (100 - Value) * 2.47 / 100.0 + 0.23;
  os::GammaRamp Ramp;
  for (int I = 0; I < 256; ++I) {
    const double V = std::clamp(std::pow(I / 256.0, Exponent) * 65536.0, 0.0, 65535.0);
    Ramp.Red[I] = Ramp.Green[I] = Ramp.Blue[I] = static_cast<std::uint16_t>(std::trunc(V));
  }
  os::SetDeviceGammaRamp(m_Core->Handle(), Ramp);
  // This makes Finalize put the starting ramp back.
  m_RestoreGamma = true;
}

// ---------------------------------------------------------------------------------------------
// Picking and projection

TVzViewport TVzGraphics::CurrentViewport() const {
  // Reads the viewport now set on the device, so picking follows whatever SetViewPort last bound.
  const gpu::Viewport V = m_Device->GetViewport();
  return {V.X, V.Y, V.Width, V.Height, V.MinZ, V.MaxZ};
}

namespace {

// P transformed by M with the divide by w done exactly: the reciprocal estimate of the math
// table errs in proportion to the distance from the origin, which would move picking rays of a
// camera far out in the world by whole units.
TVzVec3 ExactlyUnprojected(const TVzVec3& P, const TVzMat& M) {
  TVzVec4 out;
  VzVec4Transform(out, VzVec4(P, 1.0f), M);
  return VzVec3(out.x / out.w, out.y / out.w, out.z / out.w);
}

}  // namespace

TVzRay TVzGraphics::PointToRay(TPoint Pt) const {
  const TVzViewport View = CurrentViewport();
  // Turns a pixel into normalized device coordinates. In an 800x600 viewport, (0,0) gives (-1, 1)
  // and (400,300) gives (0, 0). Y is negated because screen rows grow downward.
  const float X = Pt.X / static_cast<float>(View.Width) * 2.0f - 1.0f;
  const float Y = -(Pt.Y / static_cast<float>(View.Height) * 2.0f - 1.0f);
  // Points at depth 0 and 1, taken through VPi, give the ray's origin and a second point on it.
  // Their difference, normalised, is the direction.
  const TVzMat Inverse = m_Transforms->VPi();
  TVzRay Ray;
  TVzVec3 Dir;
  Ray.Origin = ExactlyUnprojected(VzVec3(X, Y, 0.0f), Inverse);
  VzVec3Subtract(Dir, ExactlyUnprojected(VzVec3(X, Y, 1.0f), Inverse), Ray.Origin);
  VzVec3Normalize(Ray.Dir, Dir);
  return Ray;
}

TVzVec3 TVzGraphics::PointTo3D(const TVzVec3& Pt) const {
  TVzVec3 Out;
  // Uses the same W(0), V, P and live viewport as PointTo2D, so both follow the transforms as they
  // are currently set.
  VzVec3Unproject(Out, Pt, m_Transforms->W(0), m_Transforms->V(), m_Transforms->P(),
                  CurrentViewport());
  return Out;
}

TVzVec3 TVzGraphics::PointTo2D(const TVzVec3& Pt) const {
  TVzVec3 Out;
  VzVec3Project(Out, Pt, m_Transforms->W(0), m_Transforms->V(), m_Transforms->P(),
                CurrentViewport());
  return Out;
}
