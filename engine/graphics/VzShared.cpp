/*
 * Keeps the 2D renderer's single vertex buffer sized and rebuilt across device loss, and runs the
 * shared-resource module that hands out vertex buffers, index buffers and fonts.
 * TVzShared::Initialize requests the buffer managers and, when a class is set, the font manager
 * through the core. The Request* methods then reuse the first listed resource with matching
 * properties, growing it when it is too small, or create one under a numbered name. Finalize and a
 * failed Initialize give the managers back to the core.
 */
#include "engine/graphics/VzShared.h"

#include <limits>
#include <string>

#include "engine/graphics/VzBuffers.h"
#include "engine/graphics/VzGraphics.h"

// ---------------------------------------------------------------------------------------------
// TVzSharedVB2D

TVzSharedVB2D::~TVzSharedVB2D() { Release(); }

// Starts at kInitialSize vertices: 256 × the 28-byte stride = 7168 bytes.
TVzResult TVzSharedVB2D::Initialize(TVzGraphics* VzGraphics) {
  m_Gfx = VzGraphics;
  return Create(kInitialSize);
}

void TVzSharedVB2D::Finalize() {
  Release();
  m_Size = 0;
}

void TVzSharedVB2D::OnDeviceLost() { Release(); }

// Rebuilds at the last requested size. The result is dropped, so a failure leaves no buffer until
// the next Create.
void TVzSharedVB2D::OnDeviceReset() { Create(m_Size); }

void TVzSharedVB2D::SetToDevice() {
  gpu::Device* device = m_Gfx != nullptr ? m_Gfx->Device() : nullptr;
  if (device == nullptr) return;
  device->SetFVF(kFVF);
  device->SetStreamSource(0, m_VB.get(), 0, kStride);
}

// Example: with capacity 256, a request for 300 builds a new 300-vertex buffer, while a request
// for 100 returns grOk and leaves the buffer untouched. Growing releases the old buffer first, so
// its contents are lost.
TVzResult TVzSharedVB2D::VerifySize(std::uint32_t Size) {
  return m_Size < Size ? Create(Size) : grOk;
}

TVzResult TVzSharedVB2D::Create(std::uint32_t Size) {
  Release();
  // m_Size is set before any check, so a failed or deferred create still records the size that the
  // next device reset will use.
  m_Size = Size;
  gpu::Device* device = m_Gfx != nullptr ? m_Gfx->Device() : nullptr;
  // The bound keeps kStride * Size inside 32 bits: max / 28 = 153391689 is the largest vertex
  // count accepted.
  if (device == nullptr || Size > std::numeric_limits<std::uint32_t>::max() / kStride)
    return grFail;
  if (m_Gfx->DefersDefaultPool()) return grOk;  // made at the reset, at this size
  return gpu::Succeeded(gpu::VertexBuffer::Create(*device, kStride * Size, kUsage, kFVF,
                                                  gpu::Pool::Default, m_VB))
             ? grOk
             : grFail;
}

// ---------------------------------------------------------------------------------------------
// TVzShared

namespace {

// A manager whose initialisation fails comes back unlisted; it is freed here.
template <class TMgr>
TVzResult RequestManager(TVzCore& Core, TMgr*& Manager) {
  const TVzResult result = Core.RequestMod(Manager);
  if (VzResFail(result) && Manager != nullptr) {
    Core.ReleaseMod(Manager);
    Manager = nullptr;
  }
  return result;
}

}  // namespace

TVzShared::~TVzShared() { TVzShared::Finalize(); }

// The name counters restart at 0. The managers are requested in the order VB, IB, font, each only
// if the one before it succeeded. Any failure releases what was obtained and undoes the module's
// own initialisation.
TVzResult TVzShared::Initialize(TVzCore* VzCore) {
  TVzResult result = TVzModule::Initialize(VzCore);
  if (VzResFail(result)) return result;
  m_LastVBID = 0;
  m_LastIBID = 0;
  m_LastFontID = 0;
  result = RequestManager(*m_Core, m_VBMgr);
  if (VzResOk(result)) result = RequestManager(*m_Core, m_IBMgr);
  if (VzResOk(result)) result = RequestFontMgr();
  if (VzResFail(result)) {
    ReleaseManagers();
    TVzModule::Finalize();
  }
  return result;
}

TVzResult TVzShared::Finalize() {
  // When the module's own Finalize fails, the managers are kept and the failure is returned.
  const TVzResult result = TVzModule::Finalize();
  if (VzResFail(result)) return result;
  ReleaseManagers();
  return result;
}

TVzResult TVzShared::RequestFontMgr() {
  // With no class set this succeeds without a font manager, and RequestFont then returns nil.
  if (m_FontMgrClass.Empty()) return grOk;
  TVzModule* module = nullptr;
  const TVzResult result = m_Core->RequestMod(m_FontMgrClass, module);
  if (VzResFail(result)) {
    if (module != nullptr) m_Core->ReleaseMod(module);
    return result;
  }
  // dynamic_cast gives nil when the module is not a TVzFontMgrBase, and RequestFont then returns
  // nil.
  m_FontMgr = dynamic_cast<TVzFontMgrBase*>(module);
  return result;
}

void TVzShared::ReleaseManagers() {
  // Only while the core still lists them: its leftover clean-up may have freed them already.
  for (TVzModule* manager : {static_cast<TVzModule*>(m_FontMgr), static_cast<TVzModule*>(m_VBMgr),
                             static_cast<TVzModule*>(m_IBMgr)})
    if (manager != nullptr && m_Core->Mods().IndexOf(manager) >= 0) m_Core->ReleaseMod(manager);
  m_FontMgr = nullptr;
  m_VBMgr = nullptr;
  m_IBMgr = nullptr;
}

TVzFont* TVzShared::RequestFont(const std::string& FontFace, int Size) {
  if (m_FontMgr == nullptr) return nullptr;
  if (TVzFont* font = m_FontMgr->FontOf(FontFace, Size)) return font;
  TVzFont* font =
      m_FontMgr->CreateFont("SharedFont" + std::to_string(m_LastFontID), FontFace, Size);
  // The counter advances even when CreateFont returns nil, so the names go "SharedFont0",
  // "SharedFont1" and so on whether or not each creation worked.
  ++m_LastFontID;
  return font;
}

TVzVB* TVzShared::RequestVB(std::uint32_t NewStride, std::uint32_t NewCount, std::uint32_t NewUsage,
                            std::uint32_t NewFVF, gpu::Pool NewPool) {
  if (m_VBMgr == nullptr) return nullptr;
  for (std::int32_t i = 0; i < m_VBMgr->Count(); ++i) {
    TVzVB* vb = m_VBMgr->VBs(i);
    if (vb == nullptr || vb->Stride() != NewStride || vb->Usage() != NewUsage ||
        vb->FVF() != NewFVF || vb->Pool() != NewPool)
      continue;
    // Only the first matching buffer is tried. If Verify cannot grow it, nil comes back without
    // trying other buffers or making a new one.
    if (vb->Count() >= NewCount) return vb;
    return vb->Verify(NewStride, NewCount, NewUsage, NewFVF, NewPool) ? vb : nullptr;
  }
  // Post-increment, so the first name is "SharedVertexBuffer0". The counter advances even if
  // creation fails.
  const std::string name = "SharedVertexBuffer" + std::to_string(m_LastVBID++);
  return m_VBMgr->CreateVertexBuffer(name, NewStride, NewCount, NewUsage, NewFVF, NewPool);
}

TVzIB* TVzShared::RequestIB(std::uint32_t NewCount, std::uint32_t NewUsage, gpu::Format NewFormat,
                            gpu::Pool NewPool) {
  if (m_IBMgr == nullptr) return nullptr;
  for (std::int32_t i = 0; i < m_IBMgr->Count(); ++i) {
    TVzIB* ib = m_IBMgr->IBs(i);
    if (ib == nullptr || ib->Usage() != NewUsage || ib->Format() != NewFormat ||
        ib->Pool() != NewPool)
      continue;
    if (ib->Count() >= NewCount) return ib;
    return ib->Verify(NewCount, NewUsage, NewFormat, NewPool) ? ib : nullptr;
  }
  // Same naming as RequestVB: "SharedIndexBuffer0" first, with the counter advancing on every
  // attempt.
  const std::string name = "SharedIndexBuffer" + std::to_string(m_LastIBID++);
  return m_IBMgr->CreateIndexBuffer(name, NewCount, NewUsage, NewFormat, NewPool);
}
