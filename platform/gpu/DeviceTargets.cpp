// Render targets, the depth-stencil surface, viewport, scissor and clears.
#include <algorithm>

#include "platform/gpu/Surface.h"
#include "platform/gpu/detail/DeviceState.h"

namespace gpu {

namespace {

// Compares only which object, texture target and level are attached. The format is not part of the
// match, so ApplyFramebuffer compares the depth format separately.
bool SameAttachment(const GlAttachment& A, const GlAttachment& B) {
  return A.Texture == B.Texture && A.Target == B.Target && A.Level == B.Level &&
         A.Renderbuffer == B.Renderbuffer;
}

// A renderbuffer wins over a texture when both are set. An empty attachment detaches whatever the
// point held by binding renderbuffer 0.
void Attach(GLenum Point, const GlAttachment& A) {
  if (A.Renderbuffer) {
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, Point, GL_RENDERBUFFER, A.Renderbuffer);
  } else if (A.Texture) {
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, Point, A.Target, A.Texture, A.Level);
  } else {
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, Point, GL_RENDERBUFFER, 0);
  }
}

// The attachment's full size as a rectangle from the origin; 640×480 gives {0, 0, 640, 480}.
Rect FullRect(const GlAttachment& A) {
  return {0, 0, static_cast<std::int32_t>(A.Width), static_cast<std::int32_t>(A.Height)};
}

}  // namespace

bool FormatHasStencil(Format F) {
  return F == Format::D24S8 || F == Format::D24X4S4 || F == Format::D15S1 || F == Format::D24FS8;
}

// A null surface maps to an empty attachment, which Attach turns into a detach.
GlAttachment AttachmentOf(const Surface* Target) {
  return Target ? Target->GetGlAttachment() : GlAttachment();
}

// GlTargets and GlDepth cache what GL last received, so only slots that differ from the recorded
// ones are reattached.
void ApplyFramebuffer(DeviceState& S) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, S.DrawFbo);
  GLenum Buffers[kMaxRenderTargets];
  GLsizei Count = 0;
  for (std::uint32_t I = 0; I < kMaxRenderTargets; ++I) {
    const GlAttachment& Want = S.Targets[I].Attachment;
    if (!SameAttachment(Want, S.GlTargets[I])) {
      Attach(GL_COLOR_ATTACHMENT0 + I, Want);
      S.GlTargets[I] = Want;
    }
    // Unbound slots get GL_NONE, and Count ends one past the highest bound slot. Slots 0 and 2
    // bound give {ATTACHMENT0, NONE, ATTACHMENT2} with Count 3.
    const bool Bound = Want.Texture || Want.Renderbuffer;
    Buffers[I] = Bound ? GL_COLOR_ATTACHMENT0 + I : GL_NONE;
    if (Bound) Count = static_cast<GLsizei>(I + 1);
  }
  // At least one entry is always passed; with nothing bound that entry is GL_NONE.
  glDrawBuffers(std::max<GLsizei>(Count, 1), Buffers);
  const GlAttachment& Depth = S.DepthStencil.Attachment;
  // A change of format alone also reattaches, since the format decides which attachment point is
  // used.
  if (!SameAttachment(Depth, S.GlDepth) || Depth.SurfaceFormat != S.GlDepth.SurfaceFormat) {
    if (FormatHasStencil(Depth.SurfaceFormat)) {
      Attach(GL_DEPTH_STENCIL_ATTACHMENT, Depth);
    } else {
      // Emptying the stencil point first drops the stencil half of an earlier combined attachment
      // before depth goes on alone.
      Attach(GL_STENCIL_ATTACHMENT, GlAttachment());
      Attach(GL_DEPTH_ATTACHMENT, Depth);
    }
    S.GlDepth = Depth;
  }
}

// Resets every slot, then binds the back buffer to slot 0 and the automatic depth-stencil surface,
// each only if it exists. Viewport and scissor then cover slot 0, which is 0×0 without a back
// buffer.
void BindDefaultTargets(DeviceState& S) {
  for (TargetSlot& Slot : S.Targets) Slot = TargetSlot();
  S.DepthStencil = TargetSlot();
  if (S.BackBuffer) S.Targets[0] = {S.BackBuffer.get(), AttachmentOf(S.BackBuffer.get())};
  if (S.AutoDepthStencil) {
    S.DepthStencil = {S.AutoDepthStencil.get(), AttachmentOf(S.AutoDepthStencil.get())};
  }
  const GlAttachment& A = S.Targets[0].Attachment;
  S.View = {0, 0, A.Width, A.Height, 0.0f, 1.0f};
  S.Scissor = FullRect(A);
  S.Dirty |= dirty::Framebuffer | dirty::Viewport | dirty::Scissor;
  // The viewport group's serial is bumped on every viewport change, here as in SetRenderTarget for
  // slot 0 and in SetViewport.
  ++S.FixedPrograms.Serial[kGroupViewport];
}

Result CreateDefaultTargets(Device& Owner, DeviceState& S) {
  const PresentParameters& P = S.Params;
  // Sample counts below 2 mean no multisampling and are passed as 0.
  const std::uint32_t Samples = P.MultiSampleType >= 2 ? P.MultiSampleType : 0;
  std::unique_ptr<Surface> Back;
  // Bit 0 of the flags asks for a lockable back buffer.
  const bool Lockable = (P.Flags & 1u) != 0;
  Result R =
      Surface::CreateRenderTarget(Owner, P.BackBufferWidth, P.BackBufferHeight, P.BackBufferFormat,
                                  Samples, P.MultiSampleQuality, Lockable, Back);
  if (Failed(R)) return R;
  Back->SetBackBuffer(true);
  std::unique_ptr<Surface> Depth;
  if (P.EnableAutoDepthStencil) {
    R = Surface::CreateDepthStencil(Owner, P.BackBufferWidth, P.BackBufferHeight,
                                    P.AutoDepthStencilFormat, Samples, P.MultiSampleQuality, false,
                                    Depth);
    if (Failed(R)) return R;
  }
  // State changes only after both surfaces exist. An earlier failure frees the new back buffer and
  // leaves the old targets bound.
  S.BackBuffer = std::move(Back);
  S.AutoDepthStencil = std::move(Depth);
  BindDefaultTargets(S);
  return Result::Ok;
}

Surface* Device::GetBackBuffer() const { return m_State->BackBuffer.get(); }
Surface* Device::GetAutoDepthStencil() const { return m_State->AutoDepthStencil.get(); }

Result Device::SetRenderTarget(std::uint32_t Index, Surface* Target) {
  DeviceState& S = *m_State;
  // Slot 0 can never be emptied, since the viewport and scissor are sized from it.
  if (Index >= kMaxRenderTargets || (Index == 0 && !Target)) return Result::InvalidCall;
  GlAttachment A = AttachmentOf(Target);
  if (Target && !A.Texture && !A.Renderbuffer) return Result::InvalidCall;  // CPU-only surface
  if (Target && (Target->GetKind() == Surface::Kind::DepthStencil)) return Result::InvalidCall;
  // Only records the binding. GL sees it at the next ApplyFramebuffer.
  S.Targets[Index] = {Target, A};
  S.Dirty |= dirty::Framebuffer;
  if (Index == 0) {
    // Rebinding slot 0 resets the viewport to its full size with depth range 0 to 1, and the
    // scissor to its full area.
    S.View = {0, 0, A.Width, A.Height, 0.0f, 1.0f};
    S.Scissor = FullRect(A);
    S.Dirty |= dirty::Viewport | dirty::Scissor;
    ++S.FixedPrograms.Serial[kGroupViewport];
  }
  return Result::Ok;
}

Surface* Device::GetRenderTarget(std::uint32_t Index) const {
  return Index < kMaxRenderTargets ? m_State->Targets[Index].Bound : nullptr;
}

Result Device::SetDepthStencilSurface(Surface* DepthStencil) {
  DeviceState& S = *m_State;
  // Null unbinds. Surfaces without a GL texture or renderbuffer are refused.
  GlAttachment A = AttachmentOf(DepthStencil);
  if (DepthStencil && !A.Texture && !A.Renderbuffer) return Result::InvalidCall;
  S.DepthStencil = {DepthStencil, A};
  S.Dirty |= dirty::Framebuffer;
  return Result::Ok;
}

Surface* Device::GetDepthStencilSurface() const { return m_State->DepthStencil.Bound; }

Result Device::SetViewport(const Viewport& View) {
  DeviceState& S = *m_State;
  const GlAttachment& A = S.Targets[0].Attachment;
  // Sums in 64 bits so X + Width cannot wrap. X = 4294967295 with Width 2 gives 4294967297, which
  // is refused.
  const std::uint64_t Right = static_cast<std::uint64_t>(View.X) + View.Width;
  const std::uint64_t Bottom = static_cast<std::uint64_t>(View.Y) + View.Height;
  // The negated range tests also refuse NaN depths.
  if (Right > A.Width || Bottom > A.Height || !(View.MinZ >= 0.0f && View.MinZ <= 1.0f) ||
      !(View.MaxZ >= 0.0f && View.MaxZ <= 1.0f)) {
    return Result::InvalidCall;
  }
  S.View = View;
  S.Dirty |= dirty::Viewport;
  ++S.FixedPrograms.Serial[kGroupViewport];
  return Result::Ok;
}

Viewport Device::GetViewport() const { return m_State->View; }

Result Device::SetScissorRect(const Rect& Scissor) {
  // Only the ordering is checked, so an empty rectangle with Right equal to Left is accepted.
  if (Scissor.Right < Scissor.Left || Scissor.Bottom < Scissor.Top) return Result::InvalidCall;
  m_State->Scissor = Scissor;
  m_State->Dirty |= dirty::Scissor;
  return Result::Ok;
}

Rect Device::GetScissorRect() const { return m_State->Scissor; }

Result Device::Clear(std::uint32_t RectCount, const Rect* Rects, std::uint32_t Flags,
                     std::uint32_t Color, float Z, std::uint32_t Stencil) {
  DeviceState& S = *m_State;
  if (RectCount > 0 && !Rects) return Result::InvalidCall;
  const Format DepthFormat = S.DepthStencil.Attachment.SurfaceFormat;
  const bool HasDepth = S.DepthStencil.Bound != nullptr;
  // Depth clears need a bound depth surface. Stencil clears also need one of the stencil formats.
  if ((Flags & clear_flags::ZBuffer) && !HasDepth) return Result::InvalidCall;
  if ((Flags & clear_flags::Stencil) && !(HasDepth && FormatHasStencil(DepthFormat))) {
    return Result::InvalidCall;
  }
  if (!(Flags & (clear_flags::Target | clear_flags::ZBuffer | clear_flags::Stencil))) {
    return Result::InvalidCall;
  }
  // Applies the pending framebuffer first so the clear hits the currently recorded targets.
  ApplyFramebuffer(S);
  // Clears write every channel and honour the viewport, never the scissor or write masks.
  glEnable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFFFFFFFFu);
  // Marks everything overwritten here as dirty so the next state apply puts back the recorded
  // scissor, masks and framebuffer.
  S.Dirty |= dirty::Scissor | dirty::ColorMask | dirty::Depth | dirty::Stencil | dirty::Framebuffer;

  // Color packs alpha, red, green, blue from the high byte down. 0x80FF0000 gives red 1.0, green
  // 0, blue 0 and alpha 128/255.
  const float Rgba[4] = {static_cast<float>((Color >> 16) & 0xFF) / 255.0f,
                         static_cast<float>((Color >> 8) & 0xFF) / 255.0f,
                         static_cast<float>(Color & 0xFF) / 255.0f,
                         static_cast<float>((Color >> 24) & 0xFF) / 255.0f};
  const Rect ViewRect{static_cast<std::int32_t>(S.View.X), static_cast<std::int32_t>(S.View.Y),
                      static_cast<std::int32_t>(S.View.X + S.View.Width),
                      static_cast<std::int32_t>(S.View.Y + S.View.Height)};
  const std::uint32_t Passes = RectCount > 0 ? RectCount : 1;
  const float Depth = std::clamp(Z, 0.0f, 1.0f);
  // Only the low 8 bits count, so 0x1FF clears to 0xFF.
  const GLint StencilValue = static_cast<GLint>(Stencil & 0xFF);
  for (std::uint32_t I = 0; I < Passes; ++I) {
    Rect R = ViewRect;
    if (RectCount > 0) {
      // Each rectangle is cut to the viewport, and rectangles left empty are skipped. A
      // {0,0,100,100} viewport and a {50,50,200,200} rectangle clear {50,50,100,100}.
      R.Left = std::max(R.Left, Rects[I].Left);
      R.Top = std::max(R.Top, Rects[I].Top);
      R.Right = std::min(R.Right, Rects[I].Right);
      R.Bottom = std::min(R.Bottom, Rects[I].Bottom);
      if (R.Right <= R.Left || R.Bottom <= R.Top) continue;
    }
    // Row 0 is the top in memory and in GL window coordinates alike, so rectangles map as they are.
    glScissor(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top);
    if (Flags & clear_flags::Target) {
      for (std::uint32_t T = 0; T < kMaxRenderTargets; ++T) {
        // Only slots with a bound surface are cleared, each through its own draw-buffer index.
        if (S.Targets[T].Bound) glClearBufferfv(GL_COLOR, static_cast<GLint>(T), Rgba);
      }
    }
    const bool ClearDepth = (Flags & clear_flags::ZBuffer) != 0;
    const bool ClearStencil = (Flags & clear_flags::Stencil) != 0;
    if (ClearDepth && ClearStencil) {
      // Depth and stencil together go through one combined call.
      glClearBufferfi(GL_DEPTH_STENCIL, 0, Depth, StencilValue);
    } else if (ClearDepth) {
      glClearBufferfv(GL_DEPTH, 0, &Depth);
    } else if (ClearStencil) {
      glClearBufferiv(GL_STENCIL, 0, &StencilValue);
    }
  }
  return Result::Ok;
}

}  // namespace gpu
