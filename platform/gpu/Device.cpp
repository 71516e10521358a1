// Device creation, frames, presentation, loss and reset.
#include <SDL.h>

#include <string_view>

#include "platform/gpu/Adapter.h"
#include "platform/gpu/Effect.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/SwapChain.h"
#include "platform/gpu/detail/DeviceState.h"
#include "platform/os/Message.h"
#include "platform/os/detail/Native.h"

namespace gpu {

namespace {

// The WParam value of a size message that the hook treats as minimised.
constexpr std::uintptr_t kSizeMinimized = 1;

os::WindowHandle DeviceWindowOf(const DeviceState& S) {
  // Params.DeviceWindow when it is set, otherwise the focus window recorded at creation. Present,
  // the loss checks and the destructor all find the device's window through this.
  return S.Params.DeviceWindow != os::kNoWindow ? S.Params.DeviceWindow : S.FocusWindow;
}

// Zero sizes take the window's client area, as a windowed device does.
void CompleteParameters(PresentParameters& P, os::WindowHandle Window) {
  // Only fields left at zero are filled in, and each client side is raised to at least 1. A client
  // area of 0 × 600 gives a back buffer of 1 × 600.
  if (P.BackBufferWidth == 0 || P.BackBufferHeight == 0) {
    const os::Rect Client = os::GetClientRect(Window);
    if (P.BackBufferWidth == 0)
      P.BackBufferWidth = static_cast<std::uint32_t>(std::max(Client.Width(), 1));
    if (P.BackBufferHeight == 0)
      P.BackBufferHeight = static_cast<std::uint32_t>(std::max(Client.Height(), 1));
  }
  if (P.BackBufferFormat == Format::Unknown) P.BackBufferFormat = Format::X8R8G8B8;
  if (P.BackBufferCount == 0) P.BackBufferCount = 1;
  // One sample counts as no multisampling, so CheckParameters' test for 2 or more samples skips
  // it.
  if (P.MultiSampleType == 1) P.MultiSampleType = 0;
}

Result CheckParameters(const Adapter& A, const PresentParameters& P) {
  // Accepts at most 3 back buffers and 16 samples. The format passes if the adapter accepts it in
  // either the requested mode or full screen.
  if (P.BackBufferCount > 3 || P.MultiSampleType > 16) return Result::InvalidCall;
  if (Failed(A.CheckDeviceType(0, DeviceType::Hal, Format::X8R8G8B8, P.BackBufferFormat,
                               P.Windowed)) &&
      Failed(A.CheckDeviceType(0, DeviceType::Hal, Format::X8R8G8B8, P.BackBufferFormat, false))) {
    return Result::InvalidCall;
  }
  if (P.MultiSampleType >= 2 &&
      Failed(A.CheckDeviceMultiSampleType(0, DeviceType::Hal, P.BackBufferFormat, P.Windowed,
                                          P.MultiSampleType, nullptr))) {
    return Result::InvalidCall;
  }
  // The depth-stencil format is checked only when automatic depth-stencil is requested.
  if (P.EnableAutoDepthStencil &&
      Failed(A.CheckDeviceFormat(0, DeviceType::Hal, Format::X8R8G8B8, 0x2, ResourceType::Surface,
                                 P.AutoDepthStencilFormat))) {
    return Result::InvalidCall;
  }
  return Result::Ok;
}

// Full screen keeps the window over the whole display at the back buffer's mode.
void ApplyFullScreen(DeviceState& S, SDL_Window* Window) {
  if (!Window) return;
  const bool Want = !S.Params.Windowed;
  // The display mode is set on every call while full screen, so a Reset with new sizes changes the
  // mode. If the current mode cannot be read, it is left alone.
  if (Want) {
    SDL_DisplayMode Mode;
    if (SDL_GetWindowDisplayMode(Window, &Mode) == 0) {
      Mode.w = static_cast<int>(S.Params.BackBufferWidth);
      Mode.h = static_cast<int>(S.Params.BackBufferHeight);
      // A refresh rate of 0 keeps the rate of the current display mode.
      if (S.Params.FullScreenRefreshRate)
        Mode.refresh_rate = static_cast<int>(S.Params.FullScreenRefreshRate);
      SDL_SetWindowDisplayMode(Window, &Mode);
    }
  }
  // FullScreenApplied records what was last set, so the window is toggled only when the wanted
  // state changes; the destructor uses it to leave full screen.
  if (Want != S.FullScreenApplied) {
    SDL_SetWindowFullscreen(Window, Want ? SDL_WINDOW_FULLSCREEN : 0);
    S.FullScreenApplied = Want;
  }
}

// Mesa's rasterisers that run on the processor; every pixel they draw is processor time.
bool IsSoftwareRenderer(const char* Renderer) {
  // Matches substrings of the GL_RENDERER string; a null string counts as hardware.
  if (Renderer == nullptr) return false;
  const std::string_view name(Renderer);
  for (const std::string_view soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
    if (name.find(soft) != std::string_view::npos) return true;
  return false;
}

// Needs a current context. It creates one vertex array that stays bound, three framebuffers (draw,
// read and resolve), one sampler per stage bound to the unit of the same index, and one upload
// buffer.
void CreateGlObjects(DeviceState& S) {
  glGenVertexArrays(1, &S.Vao);
  glBindVertexArray(S.Vao);
  glGenFramebuffers(1, &S.DrawFbo);
  glGenFramebuffers(1, &S.ReadFbo);
  glGenFramebuffers(1, &S.ResolveFbo);
  glGenSamplers(static_cast<GLsizei>(kMaxSamplers), S.Samplers.data());
  for (std::uint32_t I = 0; I < kMaxSamplers; ++I) glBindSampler(I, S.Samplers[I]);
  glGenBuffers(1, &S.UpBuffer);
  // Row 0 at the top and depth 0…1, as the engine's matrices expect.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // epoxy_gl_version reports 10 × major + minor, so 46 means GL 4.6, where these features are
  // core.
  S.HasAnisotropy = epoxy_gl_version() >= 46 ||
                    epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                    epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
  S.HasMirrorClamp =
      epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_texture_mirror_clamp_to_edge");
  S.RastersInSoftware = IsSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
}

void DeleteGlObjects(DeviceState& S) {
  S.FixedPrograms.Clear();
  // The resolve renderbuffer exists only once a multisampled image has been presented, because
  // BlitToWindow creates it on first use.
  if (S.ResolveRenderbuffer) glDeleteRenderbuffers(1, &S.ResolveRenderbuffer);
  glDeleteBuffers(1, &S.UpBuffer);
  glDeleteSamplers(static_cast<GLsizei>(kMaxSamplers), S.Samplers.data());
  glDeleteFramebuffers(1, &S.ResolveFbo);
  glDeleteFramebuffers(1, &S.ReadFbo);
  glDeleteFramebuffers(1, &S.DrawFbo);
  glDeleteVertexArrays(1, &S.Vao);
}

void Lose(DeviceState& S) {
  // Only an Ok device becomes Lost; a device already waiting for Reset stays NotReset.
  if (S.Loss == LossState::Ok) S.Loss = LossState::Lost;
}

void HookWindow(DeviceState& S) {
  const os::WindowHandle Window = DeviceWindowOf(S);
  os::WindowProc Previous = os::GetWindowProc(Window);
  // Without a window procedure nothing is hooked, and HookedWindow stays kNoWindow, so the
  // destructor restores nothing.
  if (!Previous) return;
  S.HookedWindow = Window;
  S.PreviousProc = Previous;
  DeviceState* State = &S;
  // The lambda keeps a raw pointer to the state, which is why the destructor puts PreviousProc
  // back before the state goes. Every message is still passed on, and windowed devices are never
  // lost here.
  os::SetWindowProc(Window, [State, Previous](os::WindowHandle W, std::uint32_t Msg,
                                              std::uintptr_t WParam, std::intptr_t LParam) {
    // A full-screen device loses the display when its window loses focus or is minimised.
    if (!State->Params.Windowed &&
        (Msg == os::msg::KillFocus || (Msg == os::msg::Size && WParam == kSizeMinimized))) {
      Lose(*State);
    }
    return Previous(W, Msg, WParam, LParam);
  });
}

}  // namespace

Device::Device() : m_State(std::make_unique<DeviceState>()) {}

Result Device::Create(Adapter& InAdapter, DeviceType Type, os::WindowHandle FocusWindow,
                      std::uint32_t BehaviorFlags, PresentParameters& Params,
                      std::unique_ptr<Device>& Out) {
  // Out is emptied first so that every failure path leaves it empty.
  Out.reset();
  if (Type != DeviceType::Hal) return Result::NotAvailable;
  const os::WindowHandle Window =
      Params.DeviceWindow != os::kNoWindow ? Params.DeviceWindow : FocusWindow;
  if (Window == os::kNoWindow || !os::IsWindow(Window)) return Result::InvalidCall;
  // All work is done on a copy; the caller's Params receive the completed values only on success.
  PresentParameters P = Params;
  CompleteParameters(P, Window);
  if (Result R = CheckParameters(InAdapter, P); Failed(R)) return R;

  // On an early return, D's destructor cleans up, and its Context checks skip GL deletion when no
  // context was made.
  std::unique_ptr<Device> D(new Device());
  DeviceState& S = *D->m_State;
  S.OwnerAdapter = &InAdapter;
  S.Type = Type;
  S.BehaviorFlags = BehaviorFlags;
  S.FocusWindow = FocusWindow != os::kNoWindow ? FocusWindow : Window;
  S.Params = P;
  std::string Error;
  SDL_Window* Native = os::NativeWindow(Window);
  S.Context = GlContext::Create(Native, Error);
  if (!S.Context) return Result::NotAvailable;
  // CreateGlObjects calls glClipControl, so a context must be GL 4.5 or offer the clip-control
  // extension.
  if (S.Context->Version() < 45 && !S.Context->HasExtension("GL_ARB_clip_control")) {
    return Result::NotAvailable;
  }
  // GL objects must exist before the state defaults and default targets are set up. Full screen is
  // applied once the back buffer size is settled, and the hook comes last.
  CreateGlObjects(S);
  ResetStatesToDefaults(S);
  if (Result R = CreateDefaultTargets(*D, S); Failed(R)) return R;
  ApplyFullScreen(S, Native);
  HookWindow(S);
  Params = P;
  Out = std::move(D);
  return Result::Ok;
}

Device::~Device() {
  DeviceState& S = *m_State;
  // Effects are told before anything else goes, so that they stop unwatching a device that is
  // being torn down.
  for (Effect* holder : S.TextureHolders) holder->DeviceGone();
  if (S.HookedWindow != os::kNoWindow && os::IsWindow(S.HookedWindow)) {
    // The procedure is restored only if the window still exists.
    os::SetWindowProc(S.HookedWindow, S.PreviousProc);
  }
  if (S.FullScreenApplied) {
    if (SDL_Window* W = os::NativeWindow(DeviceWindowOf(S))) SDL_SetWindowFullscreen(W, 0);
  }
  // Surfaces and shader pairs are released while the context still exists, and the context is
  // released last.
  S.AutoDepthStencil.reset();
  S.BackBuffer.reset();
  if (S.Context) DeleteShaderPairs(S, nullptr);
  if (S.Context) DeleteGlObjects(S);
  S.Context.reset();
}

Adapter& Device::GetAdapter() const { return *m_State->OwnerAdapter; }
const PresentParameters& Device::GetPresentParameters() const { return m_State->Params; }

void Device::InvalidateGlBindings() {
  DeviceState& S = *m_State;
  // ~0u marks each cached binding as unknown, so the next comparison with any real name differs
  // and causes a rebind.
  S.GlTextureNames.fill(~0u);
  S.GlProgram = ~0u;
  S.GlIndexBuffer = ~0u;
  S.GlTargets.fill(GlAttachment{~0u});
  S.GlDepth = GlAttachment{~0u};
  S.GlActiveTexture = 0;
  S.GlEnabledAttributes = kUnknownAttributes;
  // Code outside the device may have changed the vertex array and the sampler bindings, so they
  // are restored at once rather than marked dirty.
  glBindVertexArray(S.Vao);
  for (std::uint32_t I = 0; I < kMaxSamplers; ++I) glBindSampler(I, S.Samplers[I]);
  S.Dirty = dirty::All;
}

// --- Loss and reset ---

Result Device::TestCooperativeLevel() {
  DeviceState& S = *m_State;
  const os::WindowHandle Window = DeviceWindowOf(S);
  const bool Usable = os::IsWindowFocused(Window) && !os::IsWindowMinimized(Window);
  // A full-screen device whose window has lost focus or is minimised is lost here even without a
  // window message.
  if (!S.Params.Windowed && !Usable) Lose(S);
  if (S.Loss == LossState::Lost) {
    // After ForceDeviceLost, the first call reports DeviceLost and the next may report
    // DeviceNotReset. For example, on a windowed device the sequence is DeviceLost, then
    // DeviceNotReset, then Ok after Reset.
    if (S.ForcedLossPending) {
      S.ForcedLossPending = false;  // a forced loss is seen once before it may be reset
    } else if (S.Params.Windowed || Usable) {
      S.Loss = LossState::NotReset;
    }
  }
  switch (S.Loss) {
    case LossState::Lost: return Result::DeviceLost;
    case LossState::NotReset: return Result::DeviceNotReset;
    default: return Result::Ok;
  }
}

void Device::ForceDeviceLost() {
  // Sets Lost even from NotReset, and arms the one extra DeviceLost report.
  m_State->Loss = LossState::Lost;
  m_State->ForcedLossPending = true;
}

// Both Lost and NotReset count as lost.
bool Device::IsLost() const { return m_State->Loss != LossState::Ok; }

bool Device::RastersInSoftware() const { return m_State->RastersInSoftware; }

Result Device::Reset(PresentParameters& Params) {
  DeviceState& S = *m_State;
  if (S.Loss == LossState::Lost) {
    // If the device is still lost after the retest, nothing is changed and the loss state is left
    // as it was.
    if (TestCooperativeLevel() == Result::DeviceLost) return Result::DeviceLost;
  }
  // Own counts the back buffer and the automatic depth-stencil when they live in the default pool.
  // With DefaultPoolCount 3 and Own 2, one other default-pool resource is alive and the reset
  // fails.
  const std::size_t Own =
      (S.BackBuffer && S.BackBuffer->GetPool() == Pool::Default ? 1 : 0) +
      (S.AutoDepthStencil && S.AutoDepthStencil->GetPool() == Pool::Default ? 1 : 0);
  // A failed reset leaves the device lost until a reset succeeds.
  if (S.DefaultPoolCount > Own) {
    S.Loss = LossState::NotReset;
    return Result::InvalidCall;
  }
  const os::WindowHandle Window =
      Params.DeviceWindow != os::kNoWindow ? Params.DeviceWindow : S.FocusWindow;
  if (!os::IsWindow(Window)) {
    S.Loss = LossState::NotReset;
    return Result::InvalidCall;
  }
  PresentParameters P = Params;
  CompleteParameters(P, Window);
  if (Result R = CheckParameters(*S.OwnerAdapter, P); Failed(R)) {
    S.Loss = LossState::NotReset;
    return R;
  }
  S.InScene = false;
  // Target bindings are cleared before the surfaces they point to are released.
  for (TargetSlot& Slot : S.Targets) Slot = TargetSlot();
  S.DepthStencil = TargetSlot();
  S.AutoDepthStencil.reset();
  S.BackBuffer.reset();
  S.Params = P;
  ResetStatesToDefaults(S);
  if (Result R = CreateDefaultTargets(*this, S); Failed(R)) {
    S.Loss = LossState::NotReset;
    return R;
  }
  ApplyFullScreen(S, os::NativeWindow(Window));
  // The new default targets are bound through freshly cleared caches.
  InvalidateGlBindings();
  S.Loss = LossState::Ok;
  S.ForcedLossPending = false;
  Params = P;
  return Result::Ok;
}

// --- Frames ---

Result Device::BeginScene() {
  // Scenes must alternate Begin and End; a nested Begin or an unmatched End is refused.
  if (m_State->InScene) return Result::InvalidCall;
  m_State->InScene = true;
  return Result::Ok;
}

Result Device::EndScene() {
  if (!m_State->InScene) return Result::InvalidCall;
  m_State->InScene = false;
  glFlush();
  return Result::Ok;
}

void BlitToWindow(DeviceState& S, const GlAttachment& Source, SDL_Window* Window) {
  // A colour source with neither a texture nor a renderbuffer presents nothing.
  if (!Source.Texture && !Source.Renderbuffer) return;
  const GLint W = static_cast<GLint>(Source.Width), H = static_cast<GLint>(Source.Height);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, S.ReadFbo);
  if (Source.Renderbuffer) {
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              Source.Renderbuffer);
  } else {
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, Source.Target, Source.Texture,
                           Source.Level);
  }
  glDisable(GL_SCISSOR_TEST);
  // The scissor is switched off for the blits and marked dirty, along with the framebuffer, so the
  // next draw restores both.
  S.Dirty |= dirty::Scissor | dirty::Framebuffer;
  if (Source.Samples > 0) {
    // Multisampled images resolve at their own size before the flipped, scaled copy.
    if (S.ResolveWidth != Source.Width || S.ResolveHeight != Source.Height ||
        !S.ResolveRenderbuffer) {
      if (!S.ResolveRenderbuffer) glGenRenderbuffers(1, &S.ResolveRenderbuffer);
      glBindRenderbuffer(GL_RENDERBUFFER, S.ResolveRenderbuffer);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, W, H);
      glBindRenderbuffer(GL_RENDERBUFFER, 0);
      S.ResolveWidth = Source.Width;
      S.ResolveHeight = Source.Height;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, S.ResolveFbo);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              S.ResolveRenderbuffer);
    glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, S.ResolveFbo);
  }
  if (!S.Context->MakeCurrent(Window)) return;
  int DrawW = 0, DrawH = 0;
  SDL_GL_GetDrawableSize(Window, &DrawW, &DrawH);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The destination rows run from DrawH down to 0, which flips the image vertically. Filtering is
  // nearest when the sizes match and linear when scaling.
  glBlitFramebuffer(0, 0, W, H, 0, DrawH, DrawW, 0, GL_COLOR_BUFFER_BIT,
                    (DrawW == W && DrawH == H) ? GL_NEAREST : GL_LINEAR);
  // Vertical sync is used unless the presentation interval is Immediate.
  const bool VSync = S.Params.PresentationInterval != present_interval::Immediate;
  S.Context->SwapWindow(Window, VSync);
  // Another swap chain's window may be destroyed while the context is current on it, which
  // would leave the device without a current context; it goes back home after each present.
  if (Window != S.Context->OwnWindow()) S.Context->MakeCurrent(nullptr);
  // Unbinds the read framebuffer on the now-current context.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

Result Device::Present() {
  DeviceState& S = *m_State;
  // A full-screen device retests focus on every present. Both Lost and NotReset make Present
  // report DeviceLost.
  if (!S.Params.Windowed) TestCooperativeLevel();
  if (S.Loss != LossState::Ok) return Result::DeviceLost;
  SDL_Window* Window = os::NativeWindow(DeviceWindowOf(S));
  if (!Window) {
    glFlush();  // nothing to show on a hidden window
    return Result::Ok;
  }
  BlitToWindow(S, AttachmentOf(S.BackBuffer.get()), Window);
  return Result::Ok;
}

void Device::PresentSurface(const Surface& Source, os::WindowHandle Window) {
  SDL_Window* Native = os::NativeWindow(Window);
  // There is no loss test here; a window with no native window is ignored.
  if (Native) BlitToWindow(*m_State, AttachmentOf(&Source), Native);
}

Result Device::CreateAdditionalSwapChain(PresentParameters& Params,
                                         std::unique_ptr<SwapChain>& Out) {
  return SwapChain::Create(*this, Params, Out);
}

}  // namespace gpu
