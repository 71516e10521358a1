// The device: one GL context on a platform window, with Direct3D 9's behaviour as the engine
// relies on it (states by number, fixed-function drawing, targets, loss and reset). Objects the
// device works with (buffers, textures, surfaces, queries) derive from Resource and are owned by
// their creators; the device only keeps non-owning bindings and forgets them when an object dies.
// Main thread only; the GL context is current on it for the device's whole life.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/RenderState.h"
#include "platform/gpu/Resource.h"
#include "platform/gpu/Types.h"
#include "platform/os/Window.h"

namespace gpu {

class Adapter;
class BaseTexture;
class IndexBuffer;
class PixelShader;
class Program;
class Shader;
class Surface;
class SwapChain;
class VertexBuffer;
class VertexDeclaration;
class VertexShader;
struct DeviceState;
class Effect;

enum class DeviceType : std::uint32_t { Hal = 1, Reference = 2, Software = 3 };
enum class SwapEffect : std::uint32_t { Discard = 1, Flip = 2, Copy = 3 };

namespace present_interval {
constexpr std::uint32_t Default = 0, One = 1, Immediate = 0x80000000u;
}
// Behaviour flags at creation; recorded, with no effect on GL.
namespace create_flags {
constexpr std::uint32_t SoftwareVertexProcessing = 0x20, HardwareVertexProcessing = 0x40,
                        MixedVertexProcessing = 0x80, PureDevice = 0x10, Multithreaded = 0x4;
}
namespace clear_flags {
constexpr std::uint32_t Target = 1, ZBuffer = 2, Stencil = 4;
}
namespace present_flags {
constexpr std::uint32_t DoNotWait = 1;
}

struct PresentParameters {
  std::uint32_t BackBufferWidth = 0;   // 0: the window's client width
  std::uint32_t BackBufferHeight = 0;  // 0: the window's client height
  Format BackBufferFormat = Format::X8R8G8B8;
  std::uint32_t BackBufferCount = 1;
  std::uint32_t MultiSampleType = 0;  // sample count; 0 (and 1) = none
  std::uint32_t MultiSampleQuality = 0;
  SwapEffect Effect = SwapEffect::Discard;
  os::WindowHandle DeviceWindow = os::kNoWindow;  // kNoWindow: the focus window
  bool Windowed = true;
  bool EnableAutoDepthStencil = false;
  Format AutoDepthStencilFormat = Format::D24S8;
  std::uint32_t Flags = 0;
  std::uint32_t FullScreenRefreshRate = 0;
  std::uint32_t PresentationInterval = present_interval::Immediate;
};

struct Viewport {
  std::uint32_t X = 0, Y = 0, Width = 0, Height = 0;
  float MinZ = 0.0f, MaxZ = 1.0f;
};

struct ColorValue {
  float R = 0.0f, G = 0.0f, B = 0.0f, A = 0.0f;
};

struct Vector3 {
  float X = 0.0f, Y = 0.0f, Z = 0.0f;
};

// Row-major, for row vectors (p × M): translation in M[3][0..2].
struct Matrix {
  float M[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

struct Material {
  ColorValue Diffuse, Ambient, Specular, Emissive;
  float Power = 0.0f;
};

enum class LightType : std::uint32_t { Point = 1, Spot = 2, Directional = 3 };

struct Light {
  LightType Type = LightType::Directional;
  ColorValue Diffuse, Specular, Ambient;
  Vector3 Position;
  Vector3 Direction{0.0f, 0.0f, 1.0f};
  float Range = 0.0f, Falloff = 0.0f;
  float Attenuation0 = 0.0f, Attenuation1 = 0.0f, Attenuation2 = 0.0f;
  float Theta = 0.0f, Phi = 0.0f;
};

enum class TransformType : std::uint32_t {
  View = 2,
  Projection = 3,
  Texture0 = 16,  // Texture0 + n for stage n, n = 0 … 7
  World = 256,    // World + n for world matrix n, n = 0 … 255
};
constexpr TransformType WorldMatrix(std::uint32_t Index) {
  return static_cast<TransformType>(256 + Index);
}
constexpr TransformType TextureMatrix(std::uint32_t Stage) {
  return static_cast<TransformType>(16 + Stage);
}

enum class PrimitiveType : std::uint32_t {
  PointList = 1,
  LineList = 2,
  LineStrip = 3,
  TriangleList = 4,
  TriangleStrip = 5,
  TriangleFan = 6,
};

enum class CooperativeLevel : std::uint8_t { Ok, Lost, NotReset };

constexpr std::uint32_t kMaxRenderTargets = 4;
constexpr std::uint32_t kMaxStreams = 8;
constexpr std::uint32_t kMaxLights = 8;
constexpr std::uint32_t kMaxWorldMatrices = 256;

class Device {
 public:
  // Creates the GL context on FocusWindow (or Params.DeviceWindow when set), the back buffer and,
  // when asked, the automatic depth-stencil surface. Params receives the sizes actually used.
  static Result Create(Adapter& InAdapter, DeviceType Type, os::WindowHandle FocusWindow,
                       std::uint32_t BehaviorFlags, PresentParameters& Params,
                       std::unique_ptr<Device>& Out);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  Adapter& GetAdapter() const;
  const PresentParameters& GetPresentParameters() const;

  // --- Resources (called by Resource's constructor and destructor) ---
  void RegisterResource(Resource* Object);
  void UnregisterResource(Resource* Object);
  // Effects hold textures set as parameters by address; a texture that goes is taken out of
  // every effect of the device (Direct3D effects hold a reference instead).
  // An effect that outlives the device is told so (Effect::DeviceGone) and unwatches nothing.
  void WatchTextures(Effect* Holder);
  void UnwatchTextures(Effect* Holder);
  std::size_t LiveResourceCount() const;
  std::size_t LiveDefaultPoolCount() const;

  // Code below the device that changes GL bindings itself (uploads, blits, readbacks) calls this
  // afterwards so the next draw binds framebuffer, textures, buffers and program again.
  void InvalidateGlBindings();

  // --- Loss and reset ---
  Result TestCooperativeLevel();
  // Fails (InvalidCall) while a default-pool resource is alive; then restores every default.
  Result Reset(PresentParameters& Params);
  void ForceDeviceLost();  // test hook: behaves as a full-screen focus loss
  bool IsLost() const;
  // The GL implementation draws on the processor (Mesa's llvmpipe or softpipe): what costs a
  // graphics card nothing, a large target or many lights, costs frame time here.
  bool RastersInSoftware() const;

  // --- Frames ---
  Result BeginScene();
  Result EndScene();
  Result Present();  // blits the back buffer to the device window
  Result CreateAdditionalSwapChain(PresentParameters& Params, std::unique_ptr<SwapChain>& Out);
  Surface* GetBackBuffer() const;
  // Blits a colour surface to a window and shows it (swap chains present through this); hidden
  // windows show nothing.
  void PresentSurface(const Surface& Source, os::WindowHandle Window);
  Surface* GetAutoDepthStencil() const;

  // --- Targets ---
  Result SetRenderTarget(std::uint32_t Index, Surface* Target);  // also resets the viewport
  Surface* GetRenderTarget(std::uint32_t Index) const;
  Result SetDepthStencilSurface(Surface* DepthStencil);
  Surface* GetDepthStencilSurface() const;
  // Clears inside the viewport (and the rectangles when given); the scissor does not apply.
  Result Clear(std::uint32_t RectCount, const Rect* Rects, std::uint32_t Flags, std::uint32_t Color,
               float Z, std::uint32_t Stencil);
  Result SetViewport(const Viewport& View);
  Viewport GetViewport() const;
  Result SetScissorRect(const Rect& Scissor);
  Rect GetScissorRect() const;

  // --- States ---
  Result SetRenderState(RenderState State, std::uint32_t Value);
  std::uint32_t GetRenderState(RenderState State) const;
  Result SetSamplerState(std::uint32_t Sampler, SamplerState State, std::uint32_t Value);
  std::uint32_t GetSamplerState(std::uint32_t Sampler, SamplerState State) const;
  Result SetTextureStageState(std::uint32_t Stage, TextureStageState State, std::uint32_t Value);
  std::uint32_t GetTextureStageState(std::uint32_t Stage, TextureStageState State) const;
  // Stage N is GL texture unit N and sampler N.
  Result SetTexture(std::uint32_t Stage, BaseTexture* Texture);
  BaseTexture* GetTexture(std::uint32_t Stage) const;

  // --- Fixed function ---
  Result SetTransform(TransformType Type, const Matrix& Value);
  Matrix GetTransform(TransformType Type) const;
  Result SetMaterial(const Material& Value);
  Material GetMaterial() const;
  Result SetLight(std::uint32_t Index, const Light& Value);
  Light GetLight(std::uint32_t Index) const;
  Result LightEnable(std::uint32_t Index, bool Enable);
  bool GetLightEnable(std::uint32_t Index) const;

  // --- Programs: nullptr = fixed function ---
  Result SetProgram(const Program* InProgram);
  const Program* GetProgram() const;
  void ForgetProgram(const Program* InProgram);  // called by ~Program

  // --- Separate shaders (Shader.h). What draws: the program set with SetProgram when there is
  // one; else the linked pair when both shaders are set; else, with neither set, the
  // fixed-function pipeline. A draw with only one of the two set fails (InvalidCall) and draws
  // nothing: a shader stage has no fixed-function partner to feed or be fed by. ---
  // Function: serialised code of Size bytes (ReadShaderCode); Errors (when given) receives why
  // the code was refused or did not compile.
  Result CreateVertexShader(const void* Function, std::size_t Size,
                            std::unique_ptr<VertexShader>& Out, std::string* Errors = nullptr);
  Result CreatePixelShader(const void* Function, std::size_t Size,
                           std::unique_ptr<PixelShader>& Out, std::string* Errors = nullptr);
  Result SetVertexShader(const VertexShader* InShader);  // nullptr = none
  const VertexShader* GetVertexShader() const;
  Result SetPixelShader(const PixelShader* InShader);  // nullptr = none
  const PixelShader* GetPixelShader() const;
  void ForgetShader(const Shader* InShader);  // called by ~Shader
  // Constant registers, kept by the device across shader changes: float4 (vertex 0 … 255,
  // pixel 0 … 223), int4 (0 … 15) and bool (0 … 15, non-zero is true). A range past the last
  // register fails with InvalidCall and changes nothing.
  Result SetVertexShaderConstantF(std::uint32_t Start, const float* Data, std::uint32_t Count);
  Result GetVertexShaderConstantF(std::uint32_t Start, float* Data, std::uint32_t Count) const;
  Result SetVertexShaderConstantI(std::uint32_t Start, const std::int32_t* Data,
                                  std::uint32_t Count);
  Result GetVertexShaderConstantI(std::uint32_t Start, std::int32_t* Data,
                                  std::uint32_t Count) const;
  Result SetVertexShaderConstantB(std::uint32_t Start, const std::int32_t* Data,
                                  std::uint32_t Count);
  Result GetVertexShaderConstantB(std::uint32_t Start, std::int32_t* Data,
                                  std::uint32_t Count) const;
  Result SetPixelShaderConstantF(std::uint32_t Start, const float* Data, std::uint32_t Count);
  Result GetPixelShaderConstantF(std::uint32_t Start, float* Data, std::uint32_t Count) const;
  Result SetPixelShaderConstantI(std::uint32_t Start, const std::int32_t* Data,
                                 std::uint32_t Count);
  Result GetPixelShaderConstantI(std::uint32_t Start, std::int32_t* Data,
                                 std::uint32_t Count) const;
  Result SetPixelShaderConstantB(std::uint32_t Start, const std::int32_t* Data,
                                 std::uint32_t Count);
  Result GetPixelShaderConstantB(std::uint32_t Start, std::int32_t* Data,
                                 std::uint32_t Count) const;
  // Shader pairs linked so far (each pair once, kept until one of its shaders dies).
  std::size_t ShaderPairCount() const;

  // --- Geometry ---
  Result SetFVF(std::uint32_t Fvf);
  std::uint32_t GetFVF() const;
  Result SetVertexDeclaration(const VertexDeclaration* Declaration);
  const VertexDeclaration* GetVertexDeclaration() const;
  void ForgetDeclaration(const VertexDeclaration* Declaration);  // called by ~VertexDeclaration
  Result SetStreamSource(std::uint32_t Stream, VertexBuffer* Buffer, std::uint32_t OffsetBytes,
                         std::uint32_t Stride);
  VertexBuffer* GetStreamSource(std::uint32_t Stream) const;
  Result SetIndices(IndexBuffer* Buffer);
  IndexBuffer* GetIndices() const;

  Result DrawPrimitive(PrimitiveType Type, std::uint32_t StartVertex, std::uint32_t PrimitiveCount);
  Result DrawIndexedPrimitive(PrimitiveType Type, std::int32_t BaseVertexIndex,
                              std::uint32_t MinVertexIndex, std::uint32_t NumVertices,
                              std::uint32_t StartIndex, std::uint32_t PrimitiveCount);
  // Draws from user memory through the device's own streaming buffer (stream 0 is unbound after).
  Result DrawPrimitiveUP(PrimitiveType Type, std::uint32_t PrimitiveCount, const void* Vertices,
                         std::uint32_t Stride);

 private:
  Device();
  std::unique_ptr<DeviceState> m_State;
};

}  // namespace gpu
