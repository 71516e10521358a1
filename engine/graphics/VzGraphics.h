// The graphics engine: owns the device, verifies the creation parameters, watches the device for
// loss and resets it, applies parameter changes at run time, drives the gamma ramp and hosts
// screen shots and frame recording. Every other graphics object reaches the device through it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VzCore.h"
#include "engine/core/VzHandlers.h"
#include "engine/core/VzList.h"
#include "engine/data/VzColor.h"
#include "engine/math/VzBounds.h"
#include "engine/math/VzMath.h"
#include "platform/gpu/Adapter.h"
#include "platform/gpu/Device.h"

namespace avi {
class AviFile;
}
namespace gpu {
class Surface;
class SwapChain;
}  // namespace gpu

class TVzClock;
class TVzGraphics;
class TVzGraphicsSpecs;
class TVzLights;
class TVzPlugTimer;
class TVzRenderStates;
class TVzSamplerStates;
class TVzShaderLib;
class TVzShared;
class TVzSharedVB2D;
class TVzSurfaceDS;
class TVzSurfaceRT;
class TVzTexture2DDS;
class TVzTexture2DRT;
class TVzTextureStageStates;
class TVzTransforms;

class TVzPlugGraphics : public TVzPlug {
 public:
  TVzProcObj m_OnDeviceLost;
  TVzProcObj m_OnDeviceReset;
  TVzProcObj m_OnParamsChange;
};

enum TVzVertexProcessing : std::uint8_t { vpSoftware, vpHardware, vpMixed };

// The fields shared by the requested and the run-time parameters, in declared order. They are
// plain values: formats are written directly, the others through the owning class's rules.
class TVzGraphicsParamsBase : public TVzClass {
 public:
  std::uint16_t m_Adapter = 0;
  gpu::DeviceType m_DeviceType = gpu::DeviceType::Hal;
  std::uint16_t m_Width = 0;
  std::uint16_t m_Height = 0;
  gpu::Format m_FormatBackBuffer = gpu::Format::Unknown;
  gpu::Format m_FormatSurfaceRT = gpu::Format::Unknown;
  gpu::Format m_FormatSurfaceDS = gpu::Format::Unknown;
  gpu::Format m_FormatTexture2D = gpu::Format::Unknown;
  gpu::Format m_FormatTexture2DRT = gpu::Format::Unknown;    // 0: as m_FormatSurfaceRT
  gpu::Format m_FormatTexture2DDS = gpu::Format::Unknown;    // 0: as m_FormatSurfaceDS
  gpu::Format m_FormatTextureCube = gpu::Format::Unknown;    // 0: as m_FormatTexture2D
  gpu::Format m_FormatTextureCubeRT = gpu::Format::Unknown;  // 0: as m_FormatTexture2DRT
  gpu::Format m_FormatTextureVolume = gpu::Format::Unknown;  // 0: as m_FormatTexture2D
  bool m_FullScreen = false;
  bool m_VSync = false;
  bool m_Antialiasing = false;
  std::uint16_t m_AntialiasingSampleCount = 0;
  TVzVertexProcessing m_VertexProcessing = vpSoftware;
  bool m_MultiThreaded = false;
  bool m_PureDevice = false;
  TVzGraphics* m_Gfx = nullptr;

  // Every field but m_Gfx.
  void CopyFieldsFrom(const TVzGraphicsParamsBase& Source);
};

// Parameters the application requests; Verify turns them into what the adapter accepts.
class TVzGraphicsInitParams : public TVzGraphicsParamsBase {
 public:
  explicit TVzGraphicsInitParams(TVzGraphics* Gfx);

  void Defaults();
  // grOk, grConditionalOk when anything was changed, grFail when a required format has no
  // substitute or (full screen) the adapter has no modes.
  TVzResult Verify();
  void Clone(TVzGraphicsInitParams& Params) const { Params.CopyFieldsFrom(*this); }
};

// Parameters that may change while running: size, full screen, vsync and antialiasing (applied
// by Apply); adapter, device type, vertex processing, multithreading and pure device are only read.
class TVzGraphicsRunTimeParams : public TVzGraphicsParamsBase {
 public:
  explicit TVzGraphicsRunTimeParams(TVzGraphics* Gfx) { m_Gfx = Gfx; }
  TVzResult Apply();
};

// An additional swap chain bound to a window, with its back buffer wrapped as a render target.
class TVzSwapChain : public TVzClass {
 public:
  explicit TVzSwapChain(TVzGraphics* Gfx);
  ~TVzSwapChain() override;

  gpu::SwapChain* SwapChain() const { return m_SwapChain.get(); }
  TVzSurfaceRT* RenderTarget() const { return m_RenderTarget.get(); }
  const gpu::PresentParameters& PresentParams() const { return m_PresentParams; }

  // Presents the whole back buffer without waiting.
  TVzResult Present();

  // Creates the chain for Handle at the given size, the other present parameters copied from
  // the device's; grFail when the device refuses.
  TVzResult SetUp(os::WindowHandle Handle, std::uint16_t SurfaceWidth, std::uint16_t SurfaceHeight);
  // Release and create again at a new size with the given back-buffer format and sample count.
  TVzResult Resize(std::uint16_t Width, std::uint16_t Height, gpu::Format BackBufferFormat,
                   std::uint32_t MultiSampleType);
  void ReleaseChain();  // device loss: the chain and its back buffer go
  TVzResult Restore();  // device reset: created again from the stored parameters

 private:
  TVzGraphics* m_Gfx;
  std::unique_ptr<gpu::SwapChain> m_SwapChain;
  std::unique_ptr<TVzSurfaceRT> m_RenderTarget;
  gpu::PresentParameters m_PresentParams;
};

class TVzGraphics : public TVzEngine {
 public:
  TVzGraphics();
  ~TVzGraphics() override;

  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  // The adapter is probed on first use (Initialize, Specs or a format check), not at
  // construction, so cores that never draw never open a GL context. nullptr without GL 3.3.
  gpu::Adapter* D3D9() const;
  gpu::Device* Device() const { return m_Device.get(); }
  TVzGraphicsInitParams* InitParams() const { return m_InitParams.get(); }
  // The verified copy actually used for the device.
  TVzGraphicsInitParams* InitParamsActual() const { return m_InitParamsActual.get(); }
  TVzGraphicsRunTimeParams* Params() const { return m_Params.get(); }
  const gpu::Caps& Caps() const { return m_Caps; }
  // Built with the adapter; nullptr when there is none.
  TVzGraphicsSpecs* Specs() const;
  TVzRenderStates* RenderStates() const { return m_RenderStates.get(); }
  TVzSamplerStates* SamplerStates() const { return m_SamplerStates.get(); }
  TVzTextureStageStates* TextureStageStages() const { return m_TextureStageStates.get(); }
  TVzTransforms* Transforms() const { return m_Transforms.get(); }
  TVzLights* Lights() const { return m_Lights.get(); }
  TVzShaderLib* ShaderLib() const { return m_ShaderLib; }
  TVzSharedVB2D* SharedVB2D() const { return m_SharedVB2D.get(); }
  TVzShared* Shared() const { return m_Shared.get(); }
  // −1 when the engine is not initialised or the ramp cannot be read.
  int Gamma();
  void SetGamma(int Value);
  bool CanRender() const { return !m_DeviceLost; }
  bool Recording() const { return m_Rec; }

  TVzSwapChain* SwapChainAdd(os::WindowHandle Handle, std::uint16_t SurfaceWidth,
                             std::uint16_t SurfaceHeight);
  void SwapChainRemove(TVzSwapChain* SwapChain);
  int SwapChainCount() const { return m_SwapChains.Count(); }

  void SetViewPortDefault();
  void SetViewPort(int X, int Y, int Width, int Height);
  void SetViewPort(const gpu::Viewport& ViewPort);
  gpu::Viewport GetViewPort() const;

  void SetMaterial(TVzColor Diffuse, TVzColor Ambient, TVzColor Specular, TVzColor Emissive,
                   float SpecPower);
  void SetMaterialDefault();
  void SetMaterialFromMemory();

  void SetRenderTargetSurface(TVzSurfaceRT* Surface);
  void SetRenderTargetTexture2D(TVzTexture2DRT* Texture);
  void SetRenderTargetSwapChain(TVzSwapChain* SwapChain);
  void SetRenderTargetDefault();
  void SetDepthStencilSurface(TVzSurfaceDS* Surface);
  void SetDepthStencilTexture2D(TVzTexture2DDS* Texture);
  void SetDepthStencilDefault();

  void PresentToBackBuffer();
  void PresentToSwapChain(TVzSwapChain* SwapChain);
  // Where the next present goes; nullptr = the device's own back buffer.
  TVzSwapChain* CurSwapChain() const { return m_CurSwapChain; }
  TVzSwapChain* DefaultSwapChain() const { return m_DefaultSwapChain; }
  TVzSurfaceRT* DefaultRenderTarget() const { return m_DefaultRenderTarget.get(); }
  TVzSurfaceDS* DefaultDepthStencil() const { return m_DefaultDepthStencil.get(); }
  TVzSurfaceRT* CurSurfaceRT() const { return m_CurSurfaceRT; }
  TVzSurfaceDS* CurSurfaceDS() const { return m_CurSurfaceDS; }
  const gpu::Viewport& DefaultViewPort() const { return m_DefaultViewPort; }
  bool DeviceLost() const { return m_DeviceLost; }
  // A default-pool object made while the device is lost would keep it from resetting: its owner
  // keeps what it needs to make it and leaves that to its reset handler.
  bool DefersDefaultPool() const { return m_DeviceLost; }

  // Screen shot of render target 0; the format follows the extension. File names are UTF-8.
  TVzResult SaveScreenshot(const std::string& FileName);
  void RecStart(const std::string& FileName, int RecWidth, int RecHeight, int Quality);
  void RecStop();

  TVzRay PointToRay(TPoint Pt) const;
  TVzVec3 PointTo3D(const TVzVec3& Pt) const;
  TVzVec3 PointTo2D(const TVzVec3& Pt) const;

  // Finalisation keeps the device, so that modules left behind can still free their device
  // objects; the core releases it after its module cleanup (and destruction at the latest).
  void ReleaseDevice();
  void ReleaseKeptForModules() override { ReleaseDevice(); }

  // The timer plug's per-tick device check: loss, reset, and a recorded frame.
  void CheckDevice();

 private:
  friend class TVzGraphicsRunTimeParams;

  TVzResult InitializeDevice();
  gpu::PresentParameters BuildPresentParams() const;
  void WrapDefaultTargets();
  void HandleLoss();
  TVzResult Reset();
  void RestoreSwapChains();
  TVzResult ResizeSwapChain();
  void SaveWindowRect();
  void RestoreWindowRect();
  int ReadGamma() const;
  TVzViewport CurrentViewport() const;
  void RecordFrame();
  bool GrabFrame(std::vector<std::uint8_t>& Bmp);

  TVzPlugTimer* m_PlugTimer = nullptr;
  // Created together on first need (see D3D9).
  mutable std::unique_ptr<gpu::Adapter> m_D3D9;
  std::unique_ptr<gpu::Device> m_Device;
  mutable gpu::Caps m_Caps;
  std::unique_ptr<TVzGraphicsRunTimeParams> m_Params;
  mutable std::unique_ptr<TVzGraphicsSpecs> m_Specs;
  std::unique_ptr<TVzRenderStates> m_RenderStates;
  std::unique_ptr<TVzSamplerStates> m_SamplerStates;
  std::unique_ptr<TVzTextureStageStates> m_TextureStageStates;
  std::unique_ptr<TVzTransforms> m_Transforms;
  std::unique_ptr<TVzLights> m_Lights;
  gpu::Material m_Material;
  TVzShaderLib* m_ShaderLib = nullptr;
  std::unique_ptr<TVzSharedVB2D> m_SharedVB2D;
  std::unique_ptr<TVzShared> m_Shared;
  TVzList m_SwapChains;  // owned TVzSwapChain
  std::unique_ptr<TVzSurfaceRT> m_DefaultRenderTarget;
  std::unique_ptr<TVzSurfaceDS> m_DefaultDepthStencil;
  TVzSwapChain* m_DefaultSwapChain = nullptr;
  gpu::Viewport m_DefaultViewPort;
  bool m_DeviceLost = false;
  int m_InitGamma = -1;
  bool m_RestoreGamma = false;
  TVzSurfaceRT* m_CurSurfaceRT = nullptr;
  TVzSurfaceDS* m_CurSurfaceDS = nullptr;
  int m_WndPosX = 0, m_WndPosY = 0, m_WndWidth = 0, m_WndHeight = 0;
  bool m_Rec = false;
  std::uint32_t m_RecWidth = 0, m_RecHeight = 0;
  std::unique_ptr<gpu::Surface> m_RecSurfaceOff;
  std::unique_ptr<avi::AviFile> m_RecAVIFile;
  std::int32_t m_RecFramesRecorded = 0;
  std::uint32_t m_RecTimeStart = 0;
  std::uint32_t m_RecTimerInterval = 0;
  std::array<std::uint8_t, 14> m_RecBMPFile{};  // bfOffBits locates a frame's pixels
  std::array<std::uint8_t, 40> m_RecBMPInfo{};  // the stream's format
  std::vector<std::uint8_t> m_RecFrame;         // last grabbed frame as a BMP; keeps capacity
  std::shared_ptr<TVzClock> m_RecClock;         // tick source; nullptr = the os tick count
  friend struct TVzRecordingClockHook;          // lets tests step the recorder's clock
  std::unique_ptr<TVzGraphicsInitParams> m_InitParams;
  std::unique_ptr<TVzGraphicsInitParams> m_InitParamsActual;
  gpu::PresentParameters m_PresentParams;
  gpu::Viewport* m_CurDefViewPort = &m_DefaultViewPort;
  TVzSwapChain* m_CurSwapChain = nullptr;
};
