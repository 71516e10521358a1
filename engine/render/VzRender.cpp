/*
 * Wraps the graphics device for frame control, fixed-function states and 2D quad drawing.
 * TVzRender and TVzRenderModes reach the device through the core's graphics module and do nothing,
 * or return grFail, while it is missing. TVzRender2D draws pre-built four-vertex quads, either one
 * triangle strip per call or gathered into a CPU array between BatchBegin and BatchEnd, then
 * flushed in a single indexed draw over a fixed quad index pattern. Multi-texture quads and the
 * DrawBegin/DrawEnd primitive builder draw immediately, but inside a batch they first flush it and
 * then give stage 0 back. The graphics plug's lost and reset callbacks release the device buffers
 * and recreate them at their remembered sizes.
 */
#include "engine/render/VzRender.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzTextures.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderState.h"

namespace {

// Folds every device result into two values: any success becomes grOk and any failure grFail, so
// the specific device error is not passed on.
TVzResult FromDevice(gpu::Result Result) { return gpu::Succeeded(Result) ? grOk : grFail; }

constexpr TVzColor kWhite{255, 255, 255, 255};

// Vertex buffers are write-only in the managed pool, while the builder's index buffer is dynamic
// in the default pool, which is why EnsureIB will not create it while the device is lost.
constexpr std::uint32_t kVBUsage = gpu::buffer_usage::WriteOnly;
constexpr std::uint32_t kIBUsage = gpu::buffer_usage::Dynamic | gpu::buffer_usage::WriteOnly;
// Four vertices hold one quad, six indices hold its two triangles, and the builder arrays start
// with four entries before Append doubles them.
constexpr std::uint32_t kInitialVertices = 4;
constexpr std::uint32_t kInitialIndices = 6;
constexpr std::size_t kInitialArray = 4;

// Room for Needed entries: at least double, so a growing builder re-creates rarely.
std::uint32_t GrownSize(std::uint32_t Size, std::uint32_t Needed) {
  // Widened to 64 bits so doubling cannot wrap. For example, Size 4 and Needed 5 give 8, but Size
  // 4 and Needed 20 give 20 because 8 is not above 20. Size 0 always yields Needed, and so does a
  // doubled size above UINT32_MAX.
  const std::uint64_t doubled = std::uint64_t{Size} * 2;
  return doubled > Needed && doubled <= UINT32_MAX ? static_cast<std::uint32_t>(doubled) : Needed;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TVzRender

TVzResult TVzRender::Initialize(TVzCore* VzCore) {
  // The base module starts first, and if it fails m_Gfx is left unchanged.
  const TVzResult result = TVzModule::Initialize(VzCore);
  if (VzResFail(result)) return result;
  // Device(), CanRender() and Present() all go through this cached graphics module.
  m_Gfx = VzCore->Graphics();
  return result;
}

TVzResult TVzRender::Finalize() {
  const TVzResult result = TVzModule::Finalize();
  // Once this is null, every device-dependent call in this class returns grFail.
  m_Gfx = nullptr;
  return result;
}

// Null both before Initialize and after Finalize, and also when the graphics module has no device.
gpu::Device* TVzRender::Device() const { return m_Gfx != nullptr ? m_Gfx->Device() : nullptr; }

bool TVzRender::CanRender() const { return m_Gfx != nullptr && m_Gfx->CanRender(); }

TVzResult TVzRender::RenderStart() {
  gpu::Device* device = Device();
  // Forwards BeginScene; RenderStop forwards the matching EndScene, and the two calls must be
  // paired around the frame's drawing.
  return device != nullptr ? FromDevice(device->BeginScene()) : grFail;
}

TVzResult TVzRender::RenderStop() {
  gpu::Device* device = Device();
  return device != nullptr ? FromDevice(device->EndScene()) : grFail;
}

TVzResult TVzRender::Present() {
  gpu::Device* device = Device();
  if (device == nullptr) return grFail;
  // A current swap chain presents itself, and only when there is none does the device's own
  // Present run.
  if (TVzSwapChain* chain = m_Gfx->CurSwapChain()) return chain->Present();
  return FromDevice(device->Present());
}

TVzResult TVzRender::Clear(bool ClearStencil, bool ClearZBuffer, bool ClearTarget, TVzColor Color,
                           float Depth, std::uint32_t Stencil) {
  gpu::Device* device = Device();
  if (device == nullptr) return grFail;
  std::uint32_t flags = 0;
  if (ClearStencil) flags |= gpu::clear_flags::Stencil;
  if (ClearZBuffer) flags |= gpu::clear_flags::ZBuffer;
  if (ClearTarget) flags |= gpu::clear_flags::Target;
  // Passes no rectangles and clears only the selected buffers, with the colour packed as ARGB.
  return FromDevice(device->Clear(0, nullptr, flags, Color.ARGB(), Depth, Stencil));
}

TVzResult TVzRender::TextureSet(const TVzTextureBase* Texture, std::uint32_t Stage) {
  gpu::Device* device = Device();
  if (device == nullptr) return grFail;
  // A null texture binds nothing to the stage, which is how TextureClear unbinds it.
  return FromDevice(
      device->SetTexture(Stage, Texture != nullptr ? Texture->GetTexture() : nullptr));
}

TVzResult TVzRender::TextureClear(std::uint32_t Stage) { return TextureSet(nullptr, Stage); }

// ---------------------------------------------------------------------------------------------
// TVzRenderModes

TVzGraphics* TVzRenderModes::Gfx() const {
  // Every mode setter below becomes a no-op while the core or its graphics module is missing.
  return m_Core != nullptr ? m_Core->Graphics() : nullptr;
}

// Writes go through the graphics module's render-state object rather than straight to the device.
void TVzRenderModes::SetBlend(std::uint32_t Src, std::uint32_t Dest) {
  TVzGraphics* gfx = Gfx();
  if (gfx == nullptr) return;
  gfx->RenderStates()->SetSrcBlend(Src);
  gfx->RenderStates()->SetDestBlend(Dest);
}

// With an additive blend operation this gives src·srcAlpha + dest·(1−srcAlpha), the usual alpha
// blending.
void TVzRenderModes::BlendModeNormal() { SetBlend(gpu::blend::SrcAlpha, gpu::blend::InvSrcAlpha); }
// Adds the source scaled by its own alpha to the destination scaled by the destination's alpha.
void TVzRenderModes::BlendModeAdd() { SetBlend(gpu::blend::SrcAlpha, gpu::blend::DestAlpha); }
// src + dest, with alpha ignored.
void TVzRenderModes::BlendModeAddColor() { SetBlend(gpu::blend::One, gpu::blend::One); }
// Gives dest·(1−srcColour), so a white source clears to black and a black source leaves the
// destination as it was.
void TVzRenderModes::BlendModeSubColor() { SetBlend(gpu::blend::Zero, gpu::blend::InvSrcColor); }
// Gives dest·srcColour, darkening by the source colour.
void TVzRenderModes::BlendModeMultiply() { SetBlend(gpu::blend::Zero, gpu::blend::SrcColor); }

void TVzRenderModes::SetFilters(std::uint32_t Stage, std::uint32_t Mag, std::uint32_t Min,
                                std::uint32_t Mip) {
  TVzGraphics* gfx = Gfx();
  if (gfx == nullptr) return;
  TVzSamplerStates* states = gfx->SamplerStates();
  states->SetMagFilter(Stage, Mag);
  states->SetMinFilter(Stage, Min);
  states->SetMipFilter(Stage, Mip);
}

void TVzRenderModes::FilteringPoint(std::uint32_t Stage) {
  SetFilters(Stage, gpu::filter::Point, gpu::filter::Point, gpu::filter::Point);
}

void TVzRenderModes::FilteringLinear(std::uint32_t Stage) {
  SetFilters(Stage, gpu::filter::Linear, gpu::filter::Linear, gpu::filter::Linear);
}

void TVzRenderModes::FilteringAnisotropic(std::uint32_t Stage, std::uint32_t MaxAnisotropy) {
  // Magnification and minification use anisotropic filtering, while mip filtering stays linear.
  SetFilters(Stage, gpu::filter::Anisotropic, gpu::filter::Anisotropic, gpu::filter::Linear);
  // The ceiling is set after the filters, and only when the graphics module exists.
  if (TVzGraphics* gfx = Gfx()) gfx->SamplerStates()->SetMaxAnisotropy(Stage, MaxAnisotropy);
}

// The same mode goes to all three axes, including W, which matters only for volume textures.
void TVzRenderModes::SetAddress(std::uint32_t Stage, std::uint32_t Mode) {
  TVzGraphics* gfx = Gfx();
  if (gfx == nullptr) return;
  TVzSamplerStates* states = gfx->SamplerStates();
  states->SetAddressU(Stage, Mode);
  states->SetAddressV(Stage, Mode);
  states->SetAddressW(Stage, Mode);
}

void TVzRenderModes::TexAddressClamp(std::uint32_t Stage) {
  SetAddress(Stage, gpu::address::Clamp);
}
void TVzRenderModes::TexAddressWrap(std::uint32_t Stage) { SetAddress(Stage, gpu::address::Wrap); }
void TVzRenderModes::TexAddressBorder(std::uint32_t Stage) {
  SetAddress(Stage, gpu::address::Border);
}
void TVzRenderModes::TexAddressMirror(std::uint32_t Stage) {
  SetAddress(Stage, gpu::address::Mirror);
}

void TVzRenderModes::ScissorSet(const TRect& R) {
  TVzGraphics* gfx = Gfx();
  if (gfx == nullptr || gfx->Device() == nullptr) return;
  // The rectangle is copied field by field and set before the scissor test is switched on.
  gfx->Device()->SetScissorRect(gpu::Rect{R.Left, R.Top, R.Right, R.Bottom});
  gfx->RenderStates()->SetScissorTestEnable(true);
}

// Only the test is switched off, and the last rectangle stays on the device.
void TVzRenderModes::ScissorDisable() {
  if (TVzGraphics* gfx = Gfx()) gfx->RenderStates()->SetScissorTestEnable(false);
}

// ---------------------------------------------------------------------------------------------
// TVzRender2D: life cycle and buffers

TVzRender2D::TVzRender2D() = default;

// The qualified call runs this class's Finalize. If the base Finalize reports failure, the plug
// and buffers are left as they are.
TVzRender2D::~TVzRender2D() { TVzRender2D::Finalize(); }

TVzResult TVzRender2D::Initialize(TVzCore* VzCore) {
  TVzResult result = TVzModule::Initialize(VzCore);
  if (VzResFail(result)) return result;
  m_Gfx = VzCore->Graphics();

  // On failure the base is finalized again, so the module is never left initialized without its
  // plug.
  result = m_Core->RequestPlug(m_PlugGraphics);
  if (VzResFail(result)) {
    m_PlugGraphics = nullptr;
    TVzModule::Finalize();
    return result;
  }
  // These callbacks point at this object, and ReleasePlug clears them before handing the plug
  // back.
  m_PlugGraphics->m_OnDeviceLost = VzBind(this, &TVzRender2D::OnDeviceLost);
  m_PlugGraphics->m_OnDeviceReset = VzBind(this, &TVzRender2D::OnDeviceReset);
  // Starts from the device's current lost state, so EnsureIB refuses to create the default-pool
  // index buffer during a loss that is already under way.
  m_DeviceLost = m_Gfx->DeviceLost();

  // m_VB serves single quads, batches and the builder; m_VB2 and m_VB3 serve two- and
  // three-texture quads; m_IB holds builder indices; and m_IBBatch holds the fixed quad index
  // pattern.
  m_VB.Initialize(VzCore);
  m_VB2.Initialize(VzCore);
  m_VB3.Initialize(VzCore);
  m_IB.Initialize(VzCore);
  m_IBBatch.Initialize(VzCore);
  // Zero sizes make the EnsureVB and EnsureIB calls below create each buffer.
  m_VBSize = m_VB2Size = m_VB3Size = 0;
  m_IBSize = 0;
  // A buffer that cannot be made now is made by the first draw that needs it.
  EnsureVB(m_VB, m_VBSize, sizeof(TVertex), kFVF, kInitialVertices);
  EnsureVB(m_VB2, m_VB2Size, sizeof(TVertex2), kFVF2, kInitialVertices);
  EnsureVB(m_VB3, m_VB3Size, sizeof(TVertex3), kFVF3, kInitialVertices);
  EnsureIB(kInitialIndices);

  // Builder arrays are indexed by the m_Cur* counters, not by their sizes, and Append grows them.
  m_PosArr.assign(kInitialArray, TVzVec2{});
  m_ColArr.assign(kInitialArray, TVzColor{});
  m_TexArr.assign(kInitialArray, TVzVec2{});
  m_IndArr.assign(kInitialArray, 0);
  m_CurPos = m_CurCol = m_CurTex = m_CurInd = 0;
  m_MaxQuads = 0;
  m_CurQuad = 0;
  m_BatchDrawCalls = 0;
  m_CurTexture = nullptr;
  // The immediate routines stay selected until BatchBegin switches to the batched ones.
  SelectRoutines(false);
  m_Batching = false;
  m_Drawing = false;
  // AddInd adds this offset to every builder index.
  m_BaseVertexIndex = 0;
  return result;
}

TVzResult TVzRender2D::Finalize() {
  // If the base fails to finalize, the plug and buffers stay untouched.
  const TVzResult result = TVzModule::Finalize();
  if (VzResFail(result)) return result;
  // The callbacks are detached first, so the plug no longer calls into this object once its
  // buffers are gone.
  ReleasePlug();
  m_VB.Finalize();
  m_VB2.Finalize();
  m_VB3.Finalize();
  m_IB.Finalize();
  m_IBBatch.Finalize();
  m_Batching = false;
  m_Drawing = false;
  return result;
}

// Returns at once when there is no plug, so calling it twice does no harm.
void TVzRender2D::ReleasePlug() {
  if (m_PlugGraphics == nullptr) return;
  m_PlugGraphics->m_OnDeviceLost = nullptr;
  m_PlugGraphics->m_OnDeviceReset = nullptr;
  if (m_Core != nullptr) m_Core->ReleasePlug(m_PlugGraphics);
  m_PlugGraphics = nullptr;
}

gpu::Device* TVzRender2D::Device() const { return m_Gfx != nullptr ? m_Gfx->Device() : nullptr; }

// Sizes are kept so OnDeviceReset recreates each buffer at the same capacity. m_IBBatch, being
// managed, is not released here.
void TVzRender2D::OnDeviceLost() {
  m_DeviceLost = true;
  m_VB.Release();
  m_VB2.Release();
  m_VB3.Release();
  m_IB.Release();
}

void TVzRender2D::OnDeviceReset() {
  m_DeviceLost = false;
  // Verify recreates each buffer from its remembered size with the same usage, format and pool it
  // was made with.
  m_VB.Verify(sizeof(TVertex), m_VBSize, kVBUsage, kFVF, gpu::Pool::Managed);
  m_VB2.Verify(sizeof(TVertex2), m_VB2Size, kVBUsage, kFVF2, gpu::Pool::Managed);
  m_VB3.Verify(sizeof(TVertex3), m_VB3Size, kVBUsage, kFVF3, gpu::Pool::Managed);
  m_IB.Verify(m_IBSize, kIBUsage, gpu::Format::Index16, gpu::Pool::Default);
  // The device forgot its bindings; a batch in progress draws from these again.
  if (m_Batching) {
    // The batch index pattern and the quad vertex buffer go back on the device, as BatchBegin left
    // them.
    m_IBBatch.SetToDevice();
    m_VB.SetToDevice();
  }
}

TVzResult TVzRender2D::EnsureVB(TVzVB& VB, std::uint32_t& Size, std::uint32_t Stride,
                                std::uint32_t FVF, std::uint32_t Needed) {
  // An existing buffer that is already big enough is kept as it is.
  if (VB.VB() != nullptr && Size >= Needed) return grOk;
  // A missing buffer whose remembered Size already covers Needed is recreated at that Size. For
  // example, Size 8 and Needed 4 recreate 8, and Size 4 and Needed 6 grow it to 8.
  const std::uint32_t size = Size >= Needed ? Size : GrownSize(Size, Needed);
  if (!VB.Verify(Stride, size, kVBUsage, FVF, gpu::Pool::Managed)) return grFail;
  // Size changes only after Verify succeeds, so a failed growth keeps the old capacity on record.
  Size = size;
  return grOk;
}

TVzResult TVzRender2D::EnsureIB(std::uint32_t Needed) {
  if (m_IB.IB() != nullptr && m_IBSize >= Needed) return grOk;
  // A default-pool buffer cannot be made while the device is lost, so the builder's indexed draws
  // fail until the device is reset.
  if (m_DeviceLost) return grFail;
  const std::uint32_t size = m_IBSize >= Needed ? m_IBSize : GrownSize(m_IBSize, Needed);
  if (!m_IB.Verify(size, kIBUsage, gpu::Format::Index16, gpu::Pool::Default)) return grFail;
  m_IBSize = size;
  return grOk;
}

// ---------------------------------------------------------------------------------------------
// Quads

TVzRender2D::TQuad TVzRender2D::MakeQuad(const TVzVec2& v1, const TVzVec2& v2, const TVzVec2& v3,
                                         const TVzVec2& v4, TVzColor c1, TVzColor c2, TVzColor c3,
                                         TVzColor c4, const TVzVec2& tc1, const TVzVec2& tc2,
                                         const TVzVec2& tc3, const TVzVec2& tc4) {
  // Each corner gets z = 0, a fourth component of 1, its colour and its texture coordinate. The
  // order v1, v2, v3, v4 is the triangle-strip order that the rectangle helpers pass as top-left,
  // top-right, bottom-left, bottom-right.
  return {{{v1.x, v1.y, 0.0f, 1.0f, c1, tc1.x, tc1.y},
           {v2.x, v2.y, 0.0f, 1.0f, c2, tc2.x, tc2.y},
           {v3.x, v3.y, 0.0f, 1.0f, c3, tc3.x, tc3.y},
           {v4.x, v4.y, 0.0f, 1.0f, c4, tc4.x, tc4.y}}};
}

// DrawQuad and DrawQuadRaw call through these member pointers, so the choice between immediate and
// batched drawing happens once per batch instead of once per quad.
void TVzRender2D::SelectRoutines(bool Batched) {
  m_DrawQuadFunc = Batched ? &TVzRender2D::DrawQuadBatched : &TVzRender2D::DrawQuadImmediate;
  m_DrawQuadRawFunc =
      Batched ? &TVzRender2D::DrawQuadRawBatched : &TVzRender2D::DrawQuadRawImmediate;
}

TVzResult TVzRender2D::DrawQuad(const TVzVec2& v1, const TVzVec2& v2, const TVzVec2& v3,
                                const TVzVec2& v4, TVzColor c1, TVzColor c2, TVzColor c3,
                                TVzColor c4, const TVzTexture2DBase* Texture, const TVzVec2& tc1,
                                const TVzVec2& tc2, const TVzVec2& tc3, const TVzVec2& tc4) {
  // The device is checked later by the selected routine, not here.
  if (!m_Initialized) return grNotInitialized;
  return (this->*m_DrawQuadFunc)(MakeQuad(v1, v2, v3, v4, c1, c2, c3, c4, tc1, tc2, tc3, tc4),
                                 Texture);
}

TVzResult TVzRender2D::DrawQuadRaw(const TVzVec2& v1, const TVzVec2& v2, const TVzVec2& v3,
                                   const TVzVec2& v4, TVzColor c1, TVzColor c2, TVzColor c3,
                                   TVzColor c4, const TVzVec2& tc1, const TVzVec2& tc2,
                                   const TVzVec2& tc3, const TVzVec2& tc4) {
  if (!m_Initialized) return grNotInitialized;
  return (this->*m_DrawQuadRawFunc)(MakeQuad(v1, v2, v3, v4, c1, c2, c3, c4, tc1, tc2, tc3, tc4));
}

// Compares with the device's current binding and skips SetTexture when the texture is already
// bound.
TVzResult TVzRender2D::BindTexture(std::uint32_t Stage, const TVzTexture2DBase* Texture) {
  gpu::Device* device = Device();
  if (device == nullptr) return grFail;
  gpu::BaseTexture* wanted = Texture != nullptr ? Texture->GetTexture() : nullptr;
  if (device->GetTexture(Stage) == wanted) return grOk;
  return FromDevice(device->SetTexture(Stage, wanted));
}

// Makes sure m_VB holds at least one quad, then uploads it and draws its four vertices as a
// two-triangle strip.
TVzResult TVzRender2D::DrawQuadStrip(const TQuad& Quad) {
  gpu::Device* device = Device();
  if (device == nullptr || VzResFail(EnsureVB(m_VB, m_VBSize, sizeof(TVertex), kFVF, 4)))
    return grFail;
  void* data = nullptr;
  // Discard tells the device that the old contents are not needed, since only this quad is drawn
  // from them.
  if (gpu::Failed(m_VB.Lock(0, sizeof(TQuad), data, gpu::buffer_lock::Discard))) return grFail;
  std::memcpy(data, Quad.data(), sizeof(TQuad));
  if (gpu::Failed(m_VB.UnLock())) return grFail;
  if (gpu::Failed(device->SetFVF(kFVF)) ||
      gpu::Failed(device->SetStreamSource(0, m_VB.VB(), 0, sizeof(TVertex))))
    return grFail;
  return FromDevice(device->DrawPrimitive(gpu::PrimitiveType::TriangleStrip, 0, 2));
}

TVzResult TVzRender2D::DrawQuadImmediate(const TQuad& Quad, const TVzTexture2DBase* Texture) {
  if (VzResFail(BindTexture(0, Texture))) return grFail;
  return DrawQuadStrip(Quad);
}

// The raw variant leaves whatever texture stage 0 already has.
TVzResult TVzRender2D::DrawQuadRawImmediate(const TQuad& Quad) { return DrawQuadStrip(Quad); }

void TVzRender2D::AppendQuad(const TQuad& Quad) {
  // Writes vertices m_CurQuad·4 to m_CurQuad·4+3, so quad 3 fills 12..15. BatchBegin sized
  // m_Vertices to MaxQuads·4.
  std::memcpy(&m_Vertices[static_cast<std::size_t>(m_CurQuad) * 4], Quad.data(), sizeof(TQuad));
  ++m_CurQuad;
}

TVzResult TVzRender2D::DrawQuadBatched(const TQuad& Quad, const TVzTexture2DBase* Texture) {
  // On a texture change, the quads gathered with the old texture are drawn before stage 0 is
  // rebound. m_CurTexture starts null after BatchBegin, so the first textured quad rebinds.
  if (Texture != m_CurTexture) {
    // Only grFail stops the draw. An empty batch returns grRedundantCall, which is accepted here.
    if (BatchFlush() == grFail) return grFail;
    if (VzResFail(BindTexture(0, Texture))) return grFail;
    m_CurTexture = Texture;
  }
  AppendQuad(Quad);
  // With MaxQuads 100, the 100th quad triggers the draw and m_CurQuad returns to 0.
  if (m_CurQuad >= m_MaxQuads) return BatchFlush();
  return grOk;
}

TVzResult TVzRender2D::DrawQuadRawBatched(const TQuad& Quad) {
  AppendQuad(Quad);
  return grOk;
}

// An immediate draw inside a batch: the quads collected so far go first, so the picture keeps
// the order of the calls, and stage 0 gets back the batch's texture afterwards.
class TVzRender2D::TImmediateInBatch {
 public:
  // Outside a batch this does nothing. Inside one, the pending quads are drawn first and the stage
  // 0 texture they used is remembered.
  explicit TImmediateInBatch(TVzRender2D& Owner) : m_Owner(Owner) {
    if (!m_Owner.m_Batching) return;
    m_Owner.BatchFlush();
    if (gpu::Device* device = m_Owner.Device()) m_Stage0 = device->GetTexture(0);
  }
  // Only stage 0 is restored. The stream, FVF and indices are set again by BatchFlush before each
  // batched draw.
  ~TImmediateInBatch() {
    if (!m_Owner.m_Batching) return;
    if (gpu::Device* device = m_Owner.Device()) device->SetTexture(0, m_Stage0);
  }
  TImmediateInBatch(const TImmediateInBatch&) = delete;
  TImmediateInBatch& operator=(const TImmediateInBatch&) = delete;

 private:
  TVzRender2D& m_Owner;
  gpu::BaseTexture* m_Stage0 = nullptr;
};

// Because Vertices is an array reference, sizeof gives all four vertices, so the lock and copy
// cover the whole quad.
template <class TVertexT>
static TVzResult DrawMultiQuad(gpu::Device& Device, TVzVB& VB, const TVertexT (&Vertices)[4],
                               std::uint32_t FVF) {
  void* data = nullptr;
  if (gpu::Failed(VB.Lock(0, sizeof(Vertices), data, gpu::buffer_lock::Discard))) return grFail;
  std::memcpy(data, Vertices, sizeof(Vertices));
  if (gpu::Failed(VB.UnLock())) return grFail;
  if (gpu::Failed(Device.SetFVF(FVF)) ||
      gpu::Failed(Device.SetStreamSource(0, VB.VB(), 0, sizeof(TVertexT))))
    return grFail;
  return FromDevice(Device.DrawPrimitive(gpu::PrimitiveType::TriangleStrip, 0, 2));
}

TVzResult TVzRender2D::DrawQuad2(const TVzVec2& v1, const TVzVec2& v2, const TVzVec2& v3,
                                 const TVzVec2& v4, TVzColor c1, TVzColor c2, TVzColor c3,
                                 TVzColor c4, const TVzTexture2DBase* Texture0,
                                 const TVzTexture2DBase* Texture1, const TVzQuadTexCoords& Tc0,
                                 const TVzQuadTexCoords& Tc1) {
  if (!m_Initialized) return grNotInitialized;
  gpu::Device* device = Device();
  if (device == nullptr || VzResFail(EnsureVB(m_VB2, m_VB2Size, sizeof(TVertex2), kFVF2, 4)))
    return grFail;
  // Pointers let the loop below pair each corner with its colour and per-stage coordinates.
  const TVzVec2* pos[4] = {&v1, &v2, &v3, &v4};
  const TVzColor col[4] = {c1, c2, c3, c4};
  TVertex2 vertices[4];
  for (int i = 0; i < 4; ++i)
    vertices[i] = {pos[i]->x, pos[i]->y, 0.0f,     1.0f,    col[i],
                   Tc0[i].x,  Tc0[i].y,  Tc1[i].x, Tc1[i].y};
  // Created after the vertices are built but before any stage is rebound, so pending batch quads
  // are flushed with their own texture still bound.
  const TImmediateInBatch guard(*this);
  // A null texture unbinds its stage. If stage 0 fails, stage 1 is not touched, and the guard
  // still restores stage 0 on return.
  if (VzResFail(BindTexture(0, Texture0)) || VzResFail(BindTexture(1, Texture1))) return grFail;
  return DrawMultiQuad(*device, m_VB2, vertices, kFVF2);
}

TVzResult TVzRender2D::DrawQuad3(const TVzVec2& v1, const TVzVec2& v2, const TVzVec2& v3,
                                 const TVzVec2& v4, TVzColor c1, TVzColor c2, TVzColor c3,
                                 TVzColor c4, const TVzTexture2DBase* Texture0,
                                 const TVzTexture2DBase* Texture1, const TVzTexture2DBase* Texture2,
                                 const TVzQuadTexCoords& Tc0, const TVzQuadTexCoords& Tc1,
                                 const TVzQuadTexCoords& Tc2) {
  if (!m_Initialized) return grNotInitialized;
  gpu::Device* device = Device();
  if (device == nullptr || VzResFail(EnsureVB(m_VB3, m_VB3Size, sizeof(TVertex3), kFVF3, 4)))
    return grFail;
  const TVzVec2* pos[4] = {&v1, &v2, &v3, &v4};
  const TVzColor col[4] = {c1, c2, c3, c4};
  TVertex3 vertices[4];
  for (int i = 0; i < 4; ++i)
    vertices[i] = {pos[i]->x, pos[i]->y, 0.0f,     1.0f,     col[i],  Tc0[i].x,
                   Tc0[i].y,  Tc1[i].x,  Tc1[i].y, Tc2[i].x, Tc2[i].y};
  // Same order as DrawQuad2, with a third texture stage.
  const TImmediateInBatch guard(*this);
  if (VzResFail(BindTexture(0, Texture0)) || VzResFail(BindTexture(1, Texture1)) ||
      VzResFail(BindTexture(2, Texture2)))
    return grFail;
  return DrawMultiQuad(*device, m_VB3, vertices, kFVF3);
}

// ---------------------------------------------------------------------------------------------
// Rectangles

TVzResult TVzRender2D::DrawRectCorners(float x0, float y0, float x1, float y1, float u0, float v0,
                                       float u1, float v1, TVzColor Color,
                                       const TVzTexture2DBase* Texture) {
  // The corners go in strip order (x0,y0), (x1,y0), (x0,y1), (x1,y1), so the two triangles cover
  // the rectangle, with colour repeated and coordinates taken from the matching corners.
  return DrawQuad({x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}, Color, Color, Color, Color, Texture,
                  {u0, v0}, {u1, v0}, {u0, v1}, {u1, v1});
}

TVzResult TVzRender2D::DrawRect(float X, float Y, const TVzTexture2DBase* Texture) {
  // Texture is required because its size gives the rectangle's extent. White is used as the
  // colour.
  if (Texture == nullptr) return grInvalidCall;
  return DrawRect(X, Y, static_cast<float>(Texture->Width()), static_cast<float>(Texture->Height()),
                  kWhite, Texture);
}

TVzResult TVzRender2D::DrawRect(const TRect& R, const TVzTexture2DBase* Texture) {
  if (Texture == nullptr) return grInvalidCall;
  // R is widened by half a pixel on every side. For example, Left 10 and Right 19 give 9.5..19.5,
  // a span of 10.
  const TVzRect& tex = *Texture->DrawRect();
  return DrawRectCorners(R.Left - 0.5f, R.Top - 0.5f, R.Right + 0.5f, R.Bottom + 0.5f, tex.Left,
                         tex.Top, tex.Right, tex.Bottom, kWhite, Texture);
}

TVzResult TVzRender2D::DrawRect(float X, float Y, float Width, float Height, const TRect& TexRect,
                                const TVzTexture2DBase* Texture) {
  return DrawRect(X, Y, Width, Height, TexRect, kWhite, Texture);
}

TVzResult TVzRender2D::DrawRect(float X, float Y, float Width, float Height, const TRect& TexRect,
                                TVzColor Color, const TVzTexture2DBase* Texture) {
  if (Texture == nullptr) return grInvalidCall;
  // Pixel coordinates in TexRect are divided by the real size. For example, Left 32 on a real
  // width of 128 gives u = 0.25.
  const float w = static_cast<float>(Texture->RealWidth());
  const float h = static_cast<float>(Texture->RealHeight());
  // Both edges move by −0.5. For example, X 10 and Width 20 give 9.5..29.5.
  return DrawRectCorners(X - 0.5f, Y - 0.5f, X + Width - 0.5f, Y + Height - 0.5f, TexRect.Left / w,
                         TexRect.Top / h, TexRect.Right / w, TexRect.Bottom / h, Color, Texture);
}

TVzResult TVzRender2D::DrawRect(float X, float Y, float Width, float Height, TVzColor Color,
                                const TVzTexture2DBase* Texture) {
  if (Texture == nullptr) return grInvalidCall;
  const TVzRect& tex = *Texture->DrawRect();
  return DrawRectCorners(X - 0.5f, Y - 0.5f, X + Width - 0.5f, Y + Height - 0.5f, tex.Left, tex.Top,
                         tex.Right, tex.Bottom, Color, Texture);
}

TVzResult TVzRender2D::DrawRectTransformed(const TVzVec2& Centre, float hx, float hy, float ScaleX,
                                           float ScaleY, float Rotation, float u0, float v0,
                                           float u1, float v1, TVzColor Color,
                                           const TVzTexture2DBase* Texture) {
  // The scale and rotation are combined into one matrix and applied to each corner offset.
  TVzMat2 scaling, rotation, m;
  VzMat2Scaling(scaling, ScaleX, ScaleY);
  VzMat2Rotation(rotation, Rotation);
  VzMat2Multiply(m, scaling, rotation);
  // Offsets lie around the origin in strip order, so scaling and rotation act about Centre before
  // it is added.
  const TVzVec2 offsets[4] = {{-hx, -hy}, {hx, -hy}, {-hx, hy}, {hx, hy}};
  TVzVec2 corners[4];
  for (int i = 0; i < 4; ++i) {
    VzVec2Transform(corners[i], offsets[i], m);
    VzVec2Add(corners[i], corners[i], Centre);
  }
  return DrawQuad(corners[0], corners[1], corners[2], corners[3], Color, Color, Color, Color,
                  Texture, {u0, v0}, {u1, v0}, {u0, v1}, {u1, v1});
}

TVzResult TVzRender2D::DrawRect(float X, float Y, float Width, float Height, TVzColor Color,
                                const TVzTexture2DBase* Texture, float Rotation, float ScaleX,
                                float ScaleY, bool FlipLeftRight, bool FlipTopBottom) {
  if (Texture == nullptr) return grInvalidCall;
  // For Width 64, hx is 31.75 and the centre is X+31.5, so without rotation or scale the edges
  // land at X−0.25 and X+63.25.
  const float hx = (Width - 0.5f) * 0.5f;
  const float hy = (Height - 0.5f) * 0.5f;
  const TVzRect& tex = *Texture->DrawRect();
  float u0 = tex.Left, u1 = tex.Right, v0 = tex.Top, v1 = tex.Bottom;
  // Swapping the coordinates mirrors the image while the geometry stays the same.
  if (FlipLeftRight) std::swap(u0, u1);
  if (FlipTopBottom) std::swap(v0, v1);
  return DrawRectTransformed({X + hx - 0.25f, Y + hy - 0.25f}, hx, hy, ScaleX, ScaleY, Rotation, u0,
                             v0, u1, v1, Color, Texture);
}

TVzResult TVzRender2D::DrawRect(float X, float Y, float Width, float Height, TVzColor Color,
                                const TVzTexture2DBase* Texture, float Rotation, float ScaleX,
                                float ScaleY, bool FlipLeftRight, bool FlipTopBottom,
                                std::int32_t PatternWidth, std::int32_t PatternHeight,
                                std::int32_t PatternFrame) {
  // Non-positive pattern sizes or a negative frame are refused before any division.
  if (Texture == nullptr || PatternWidth <= 0 || PatternHeight <= 0 || PatternFrame < 0)
    return grInvalidCall;
  // The frame grid is laid out on Width but normalised by RealWidth. For Width 256 and
  // PatternWidth 64 there are 4 columns, so frame 6 is column 2, row 1, with u0 = 128/RealWidth
  // and v0 = 64/RealHeight.
  const std::int32_t columns = Texture->Width() / PatternWidth;
  if (columns <= 0) return grInvalidCall;
  const float realW = static_cast<float>(Texture->RealWidth());
  const float realH = static_cast<float>(Texture->RealHeight());
  const float du = PatternWidth / realW;
  const float dv = PatternHeight / realH;
  float u0 = static_cast<float>(PatternFrame % columns) * PatternWidth / realW;
  float v0 = static_cast<float>(PatternFrame / columns) * PatternHeight / realH;
  float u1 = u0 + du, v1 = v0 + dv;
  if (FlipLeftRight) std::swap(u0, u1);
  if (FlipTopBottom) std::swap(v0, v1);
  // Here the half-size is not reduced. For Width 64 the centre is X+31.5 and the edges are X−0.5
  // and X+63.5.
  const float hx = Width * 0.5f;
  const float hy = Height * 0.5f;
  return DrawRectTransformed({X + hx - 0.5f, Y + hy - 0.5f}, hx, hy, ScaleX, ScaleY, Rotation, u0,
                             v0, u1, v1, Color, Texture);
}

// ---------------------------------------------------------------------------------------------
// Batching

TVzResult TVzRender2D::MakeBatchIndices(std::int32_t MaxQuads) {
  // Six indices per quad. BatchBegin has already limited MaxQuads to kMaxBatchQuads.
  const auto count = static_cast<std::uint32_t>(MaxQuads) * 6;
  if (!m_IBBatch.Verify(count, gpu::buffer_usage::WriteOnly, gpu::Format::Index16,
                        gpu::Pool::Managed))
    return grFail;
  void* data = nullptr;
  // Two bytes per 16-bit index.
  if (gpu::Failed(m_IBBatch.Lock(0, count * 2, data, 0))) return grFail;
  auto* indices = static_cast<std::uint16_t*>(data);
  for (std::int32_t q = 0; q < MaxQuads; ++q) {
    const auto base = static_cast<std::uint16_t>(q * 4);
    std::uint16_t* quad = indices + static_cast<std::size_t>(q) * 6;
    // Quad q uses vertices 4q..4q+3 in strip order, split into triangles (0,1,2) and (2,1,3). For
    // q = 1 that is 4,5,6,6,5,7.
    quad[0] = base;
    quad[1] = static_cast<std::uint16_t>(base + 1);
    quad[2] = static_cast<std::uint16_t>(base + 2);
    quad[3] = static_cast<std::uint16_t>(base + 2);
    quad[4] = static_cast<std::uint16_t>(base + 1);
    quad[5] = static_cast<std::uint16_t>(base + 3);
  }
  return FromDevice(m_IBBatch.UnLock());
}

TVzResult TVzRender2D::BatchBegin(std::int32_t MaxQuads) {
  if (!m_Initialized) return grNotInitialized;
  // Nested batches and sizes outside 1..kMaxBatchQuads are refused.
  if (m_Batching || MaxQuads <= 0 || MaxQuads > kMaxBatchQuads) return grInvalidCall;
  const auto vertices = static_cast<std::uint32_t>(MaxQuads) * 4;
  const TVzResult result = EnsureVB(m_VB, m_VBSize, sizeof(TVertex), kFVF, vertices);
  if (VzResFail(result)) return result;
  // The CPU vertex array only ever grows, so a smaller later batch reuses it.
  if (m_Vertices.size() < vertices) m_Vertices.resize(vertices);
  // The pattern is rebuilt only when MaxQuads exceeds the previous batch's size, since a shorter
  // prefix of the same pattern suits any smaller batch.
  if (m_MaxQuads < MaxQuads && VzResFail(MakeBatchIndices(MaxQuads))) return grFail;
  gpu::Device* device = Device();
  if (device == nullptr) return grFail;
  // The results of these bindings are not checked, because BatchFlush sets them all again before
  // every draw.
  device->SetIndices(m_IBBatch.IB());
  device->SetFVF(kFVF);
  device->SetStreamSource(0, m_VB.VB(), 0, sizeof(TVertex));
  m_CurQuad = 0;
  m_BatchDrawCalls = 0;
  // A null current texture makes the first textured quad flush and bind.
  m_CurTexture = nullptr;
  m_MaxQuads = MaxQuads;
  SelectRoutines(true);
  m_Batching = true;
  return grOk;
}

TVzResult TVzRender2D::BatchFlush() {
  if (!m_Batching) return grInvalidCall;
  // Flushing an empty batch is reported as redundant, not as a failure, and DrawQuadBatched and
  // BatchEnd accept it.
  if (m_CurQuad == 0) return grRedundantCall;
  const auto vertices = static_cast<std::uint32_t>(m_CurQuad) * 4;
  const auto triangles = static_cast<std::uint32_t>(m_CurQuad) * 2;
  // The counter is cleared before any step that can fail, so a failed flush drops the gathered
  // quads rather than keeping them.
  m_CurQuad = 0;
  gpu::Device* device = Device();
  if (device == nullptr || m_VB.VB() == nullptr || m_IBBatch.IB() == nullptr) return grFail;
  void* data = nullptr;
  if (gpu::Failed(m_VB.Lock(0, vertices * sizeof(TVertex), data, gpu::buffer_lock::Discard)))
    return grFail;
  std::memcpy(data, m_Vertices.data(), vertices * sizeof(TVertex));
  if (gpu::Failed(m_VB.UnLock())) return grFail;
  // Immediate draws inside a batch (multi-texture quads, the builder) move these bindings.
  if (gpu::Failed(device->SetIndices(m_IBBatch.IB())) || gpu::Failed(device->SetFVF(kFVF)) ||
      gpu::Failed(device->SetStreamSource(0, m_VB.VB(), 0, sizeof(TVertex))))
    return grFail;
  // Four vertices and two triangles per quad: 10 quads draw 40 vertices and 20 triangles.
  if (gpu::Failed(device->DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList, 0, 0, vertices, 0,
                                               triangles)))
    return grFail;
  // Counts only the draws that succeeded since BatchBegin.
  ++m_BatchDrawCalls;
  return grOk;
}

TVzResult TVzRender2D::BatchEnd() {
  if (!m_Batching) return grInvalidCall;
  // Must run before m_Batching is cleared, since BatchFlush refuses outside a batch.
  const TVzResult flushed = BatchFlush();
  SelectRoutines(false);
  // Unbinds the batch index pattern so later draws do not pick it up.
  if (gpu::Device* device = Device()) device->SetIndices(nullptr);
  m_Batching = false;
  // A redundant flush still counts as a clean end, and the batch is closed either way.
  return flushed == grFail ? grFail : grOk;
}

// ---------------------------------------------------------------------------------------------
// Primitive builder

template <class T>
void TVzRender2D::Append(std::vector<T>& Arr, std::int64_t& Cur, const T& Value) {
  // Grows by doubling, with a minimum of 4, whenever Cur reaches the size: 4 becomes 8, then 16.
  // New entries are value-initialised.
  if (static_cast<std::size_t>(Cur) >= Arr.size())
    Arr.resize(std::max<std::size_t>(Arr.size() * 2, 4));
  Arr[static_cast<std::size_t>(Cur)] = Value;
  ++Cur;
}

TVzResult TVzRender2D::DrawBegin(TVzPrimType PrimType) {
  if (m_Drawing) return grInvalidCall;
  // Only the counters reset. The arrays keep their size and old contents, which the counters hide.
  m_CurPos = m_CurCol = m_CurTex = m_CurInd = 0;
  m_PrimType = PrimType;
  m_Drawing = true;
  return grOk;
}

void TVzRender2D::AddPos(const TVzVec2& p) { Append(m_PosArr, m_CurPos, p); }

void TVzRender2D::AddCol(TVzColor c) { Append(m_ColArr, m_CurCol, c); }

void TVzRender2D::AddCol(TVzColor c, std::int32_t Count) {
  // Count 0 pads colours up to the number of positions. For example, 5 positions and 2 colours add
  // 3. When colours already outnumber positions, the negative count adds none.
  const std::int64_t count = Count == 0 ? m_CurPos - m_CurCol : Count;
  for (std::int64_t i = 0; i < count; ++i) Append(m_ColArr, m_CurCol, c);
}

void TVzRender2D::AddTex(const TVzVec2& t) { Append(m_TexArr, m_CurTex, t); }

void TVzRender2D::AddInd(std::uint16_t i) {
  // The index is offset by m_BaseVertexIndex and then narrowed to 16 bits.
  Append(m_IndArr, m_CurInd, static_cast<std::uint16_t>(i + m_BaseVertexIndex));
}

void TVzRender2D::AddFace(std::uint16_t i0, std::uint16_t i1, std::uint16_t i2) {
  AddInd(i0);
  AddInd(i1);
  AddInd(i2);
}

TVzResult TVzRender2D::UploadBuilderVertices() {
  // Positions set the vertex count. Vertices past the added colours get white, and those past the
  // added coordinates get (0,0).
  const auto count = static_cast<std::uint32_t>(m_CurPos);
  if (VzResFail(EnsureVB(m_VB, m_VBSize, sizeof(TVertex), kFVF, count))) return grFail;
  void* data = nullptr;
  if (gpu::Failed(m_VB.Lock(0, count * sizeof(TVertex), data, gpu::buffer_lock::Discard)))
    return grFail;
  auto* vertices = static_cast<TVertex*>(data);
  for (std::uint32_t i = 0; i < count; ++i) {
    const TVzVec2& p = m_PosArr[i];
    const TVzColor c = i < m_CurCol ? m_ColArr[i] : kWhite;
    const TVzVec2 t = i < m_CurTex ? m_TexArr[i] : TVzVec2{0.0f, 0.0f};
    vertices[i] = {p.x, p.y, 0.0f, 1.0f, c, t.x, t.y};
  }
  return FromDevice(m_VB.UnLock());
}

TVzResult TVzRender2D::UploadBuilderIndices() {
  // Two bytes per index, matching the 16-bit format of m_IB.
  const auto count = static_cast<std::uint32_t>(m_CurInd);
  if (VzResFail(EnsureIB(count))) return grFail;
  void* data = nullptr;
  if (gpu::Failed(m_IB.Lock(0, count * 2, data, gpu::buffer_lock::Discard))) return grFail;
  std::memcpy(data, m_IndArr.data(), count * 2);
  if (gpu::Failed(m_IB.UnLock())) return grFail;
  // DrawEnd has already checked that the device exists before this runs.
  return FromDevice(Device()->SetIndices(m_IB.IB()));
}

TVzResult TVzRender2D::DrawEnd() {
  if (!m_Drawing) return grInvalidCall;
  // Cleared first, so every return below still ends the builder and a new DrawBegin is allowed.
  m_Drawing = false;
  gpu::Device* device = Device();
  // Caps the vertex count so that count·sizeof(TVertex) fits the 32-bit lock size.
  if (device == nullptr || m_CurPos > std::int64_t{UINT32_MAX / sizeof(TVertex)}) return grFail;
  // Point lists ignore indices, and an empty index list also means a plain draw.
  const bool indexed = m_CurInd > 0 && m_PrimType != ptPointList;
  // Counted from the indices when indexed, otherwise from the positions.
  const std::int64_t primitives = VzPrimitiveCount(m_PrimType, indexed ? m_CurInd : m_CurPos);
  // The device refuses an empty draw; without touching it, nothing is half-done.
  if (primitives < 1) return grFail;
  // Flushes any batch first and restores stage 0 afterwards. The builder binds no texture itself,
  // so it draws with whatever stage 0 holds.
  const TImmediateInBatch guard(*this);
  if (VzResFail(UploadBuilderVertices())) return grFail;
  if (indexed && VzResFail(UploadBuilderIndices())) return grFail;
  if (gpu::Failed(device->SetFVF(kFVF)) ||
      gpu::Failed(device->SetStreamSource(0, m_VB.VB(), 0, sizeof(TVertex))))
    return grFail;
  // TVzPrimType values are passed to the device by a plain cast, so they must match
  // gpu::PrimitiveType.
  const auto type = static_cast<gpu::PrimitiveType>(m_PrimType);
  const auto count = static_cast<std::uint32_t>(primitives);
  if (!indexed) return FromDevice(device->DrawPrimitive(type, 0, count));
  // The indexed draw starts at index 0 and spans all m_CurPos vertices from 0.
  return FromDevice(
      device->DrawIndexedPrimitive(type, 0, 0, static_cast<std::uint32_t>(m_CurPos), 0, count));
}
