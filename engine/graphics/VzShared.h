// Shared resources: the 2D renderer's one dynamic vertex buffer, and the module that hands out
// vertex buffers, index buffers and fonts by their properties.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/VzCore.h"
#include "engine/graphics/VzResources.h"
#include "platform/gpu/Buffer.h"

class TVzGraphics;
class TVzIB;
class TVzIBMgr;
class TVzVB;
class TVzVBMgr;

// Pre-transformed, coloured, textured vertices (x, y, z, rhw, diffuse, u, v) of the 2D renderer.
class TVzSharedVB2D : public TVzClass {
 public:
  static constexpr std::uint32_t kInitialSize = 256;
  static constexpr std::uint32_t kStride = 28;
  static constexpr std::uint32_t kUsage = 0x208;  // dynamic, write-only
  static constexpr std::uint32_t kFVF = 0x144;    // XYZRHW | DIFFUSE | TEX1

  ~TVzSharedVB2D() override;

  TVzResult Initialize(TVzGraphics* VzGraphics);
  void Finalize();
  void OnDeviceLost();
  void OnDeviceReset();

  gpu::VertexBuffer* VB() const { return m_VB.get(); }
  // Capacity in vertices.
  std::uint32_t Size() const { return m_Size; }

  // The device's FVF and stream 0 := this buffer.
  void SetToDevice();
  // Grows to Size vertices when smaller; never shrinks.
  TVzResult VerifySize(std::uint32_t Size);

 private:
  TVzResult Create(std::uint32_t Size);
  void Release() { m_VB.reset(); }

  TVzGraphics* m_Gfx = nullptr;
  std::unique_ptr<gpu::VertexBuffer> m_VB;
  std::uint32_t m_Size = 0;
};

class TVzFont;

// The font manager as the shared resources see it. Fonts live a layer above graphics, which
// names the manager's class (TVzShared::SetFontMgrClass) and answers through this base.
class TVzFontMgrBase : public TVzResMgr {
 public:
  // The first listed font of exactly this face (case-sensitive) and size; nil when none.
  virtual TVzFont* FontOf(const std::string& FontFace, int Size) const = 0;
  // Nil when the font cannot be generated.
  virtual TVzFont* CreateFont(std::string_view Name, const std::string& FontFace, int Size) = 0;
};

// Buffers (and, with the fonts, font objects) shared by everyone who asks for the same
// properties. What it hands out belongs to its managers.
class TVzShared : public TVzModule {
 public:
  ~TVzShared() override;

  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  TVzVBMgr* VBMgr() const { return m_VBMgr; }
  TVzIBMgr* IBMgr() const { return m_IBMgr; }

  // The first listed buffer of the same stride, usage, FVF and pool, enlarged to NewCount when
  // smaller; else a new "SharedVertexBuffer<n>". Nil when the buffer cannot be made.
  TVzVB* RequestVB(std::uint32_t NewStride, std::uint32_t NewCount, std::uint32_t NewUsage,
                   std::uint32_t NewFVF, gpu::Pool NewPool);
  // As RequestVB on usage, format and pool; new buffers are "SharedIndexBuffer<n>".
  TVzIB* RequestIB(std::uint32_t NewCount, std::uint32_t NewUsage, gpu::Format NewFormat,
                   gpu::Pool NewPool);

  // The class of the font manager requested with the buffer managers; without one, no fonts
  // are handed out.
  void SetFontMgrClass(const CVzModClass& Class) { m_FontMgrClass = Class; }
  TVzFontMgrBase* FontMgr() const { return m_FontMgr; }
  // The first listed font of exactly this face (case-sensitive) and size; else a new
  // "SharedFont<n>". Nil when the font cannot be made.
  TVzFont* RequestFont(const std::string& FontFace, int Size);

 private:
  TVzResult RequestFontMgr();
  void ReleaseManagers();

  TVzVBMgr* m_VBMgr = nullptr;
  TVzIBMgr* m_IBMgr = nullptr;
  CVzModClass m_FontMgrClass;
  TVzFontMgrBase* m_FontMgr = nullptr;
  std::uint32_t m_LastVBID = 0;
  std::uint32_t m_LastIBID = 0;
  std::uint32_t m_LastFontID = 0;
};
