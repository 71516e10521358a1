// The device's internal state, shared by the Device*.cpp units only.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/gpu/Device.h"
#include "platform/gpu/Shader.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/VertexFormat.h"
#include "platform/gpu/detail/FixedFunction.h"
#include "platform/gpu/detail/GlContext.h"

struct SDL_Window;

namespace gpu {

// What must be sent to GL before the next draw.
namespace dirty {
constexpr std::uint32_t Framebuffer = 1u << 0;
constexpr std::uint32_t Viewport = 1u << 1;
constexpr std::uint32_t Scissor = 1u << 2;
constexpr std::uint32_t Depth = 1u << 3;
constexpr std::uint32_t Blend = 1u << 4;
constexpr std::uint32_t Raster = 1u << 5;
constexpr std::uint32_t Stencil = 1u << 6;
constexpr std::uint32_t ColorMask = 1u << 7;
constexpr std::uint32_t VertexInput = 1u << 8;
constexpr std::uint32_t Textures = 1u << 9;
constexpr std::uint32_t Samplers = 1u << 10;
constexpr std::uint32_t Program = 1u << 11;
constexpr std::uint32_t FixedKey = 1u << 12;  // a state the generated program depends on
constexpr std::uint32_t FixedTransforms = 1u << 13;
constexpr std::uint32_t FixedLighting = 1u << 14;
constexpr std::uint32_t FixedStages = 1u << 15;  // texture factor, constants, alpha ref, matrices
constexpr std::uint32_t Indices = 1u << 16;
constexpr std::uint32_t All = 0x1FFFF;
}  // namespace dirty

struct StreamBinding {
  VertexBuffer* Buffer = nullptr;
  std::uint32_t Offset = 0;
  std::uint32_t Stride = 0;
};

struct TargetSlot {
  Surface* Bound = nullptr;
  GlAttachment Attachment;
};

enum class LossState : std::uint8_t { Ok, Lost, NotReset };

// Vertex attribute arrays enabled in the device's vertex array, when code outside the device may
// have changed them.
constexpr std::uint32_t kUnknownAttributes = ~0u;

// The constant registers of both shader kinds. Each file has its own serial, bumped by every
// write, so a linked pair uploads only the files that changed since it last drew.
struct ShaderRegisters {
  enum File : std::uint8_t { VertexF, VertexI, VertexB, PixelF, PixelI, PixelB, FileCount };
  std::array<float, kVertexShaderConstantsF * 4> VertexFloats{};
  std::array<std::int32_t, kShaderConstantsI * 4> VertexInts{};
  std::array<std::int32_t, kShaderConstantsB> VertexBools{};
  std::array<float, kPixelShaderConstantsF * 4> PixelFloats{};
  std::array<std::int32_t, kShaderConstantsI * 4> PixelInts{};
  std::array<std::int32_t, kShaderConstantsB> PixelBools{};
  std::array<std::uint64_t, FileCount> Serial{1, 1, 1, 1, 1, 1};
};

// One vertex/pixel shader pair linked into a GL program; Name 0 records a failed link, so it is
// not tried again on every draw.
struct ShaderPair {
  GLuint Name = 0;
  std::array<GLint, ShaderRegisters::FileCount> Locations{-1, -1, -1, -1, -1, -1};
  std::array<std::uint64_t, ShaderRegisters::FileCount> Seen{};
  std::string Errors;
};
using ShaderPairKey = std::pair<const Shader*, const Shader*>;

struct DeviceState {
  // --- identity and context ---
  Adapter* OwnerAdapter = nullptr;
  DeviceType Type = DeviceType::Hal;
  std::uint32_t BehaviorFlags = 0;
  os::WindowHandle FocusWindow = os::kNoWindow;
  os::WindowHandle HookedWindow = os::kNoWindow;
  os::WindowProc PreviousProc;
  PresentParameters Params;
  std::unique_ptr<GlContext> Context;
  bool FullScreenApplied = false;

  // --- resources ---
  std::unordered_set<Resource*> Resources;
  std::vector<Effect*> TextureHolders;  // the device's effects
  std::size_t DefaultPoolCount = 0;
  std::unique_ptr<Surface> BackBuffer;
  std::unique_ptr<Surface> AutoDepthStencil;
  std::size_t SwapChainCount = 0;

  // --- loss ---
  LossState Loss = LossState::Ok;
  bool ForcedLossPending = false;
  bool InScene = false;

  // --- targets ---
  std::array<TargetSlot, kMaxRenderTargets> Targets;
  TargetSlot DepthStencil;
  Viewport View;
  Rect Scissor;

  // --- states ---
  std::array<std::uint32_t, kRenderStateSlots> RenderStates{};
  std::array<std::array<std::uint32_t, kSamplerStateSlots>, kMaxSamplers> SamplerStates{};
  std::array<std::array<std::uint32_t, kTextureStageStateSlots>, kMaxTextureStages> StageStates{};
  std::array<BaseTexture*, kMaxSamplers> Textures{};
  std::uint32_t DirtySamplerMask = 0;

  // --- fixed function ---
  std::array<Matrix, kMaxWorldMatrices> World;
  Matrix View_, Projection;
  std::array<Matrix, kMaxTextureStages> TextureMatrices;
  Material CurrentMaterial;
  std::array<Light, kMaxLights> Lights;
  std::array<bool, kMaxLights> LightEnabled{};

  // --- geometry and programs ---
  const Program* UserProgram = nullptr;
  std::uint32_t Fvf = 0;
  const VertexLayout* FvfLayout = nullptr;  // in FvfLayouts; nullptr before the first SetFVF
  // Layouts of the vertex formats used so far: switching formats allocates nothing.
  std::unordered_map<std::uint32_t, VertexLayout> FvfLayouts;
  const VertexDeclaration* Declaration = nullptr;
  std::array<StreamBinding, kMaxStreams> Streams;
  IndexBuffer* Indices = nullptr;

  // --- GL objects and what GL currently holds ---
  GLuint Vao = 0;
  GLuint DrawFbo = 0;
  GLuint ReadFbo = 0;
  GLuint ResolveFbo = 0;
  GLuint ResolveRenderbuffer = 0;
  std::uint32_t ResolveWidth = 0, ResolveHeight = 0;
  std::array<GLuint, kMaxSamplers> Samplers{};
  GLuint UpBuffer = 0;
  std::uint32_t UpBufferSize = 0;
  std::array<GlAttachment, kMaxRenderTargets> GlTargets;
  GlAttachment GlDepth;
  std::array<GLuint, kMaxSamplers> GlTextureNames{};
  std::array<GLenum, kMaxSamplers> GlTextureTargets{};
  GLenum GlActiveTexture = 0;  // 0: not known
  std::uint32_t GlEnabledAttributes = kUnknownAttributes;
  GLuint GlProgram = 0;
  GLuint GlIndexBuffer = 0;
  std::uint32_t Dirty = dirty::All;
  bool HasAnisotropy = false;
  bool HasMirrorClamp = false;
  bool RastersInSoftware = false;

  FixedFunctionCache FixedPrograms;
  FixedFunctionProgram* CurrentFixed = nullptr;

  // --- separate shaders ---
  const VertexShader* VShader = nullptr;
  const PixelShader* PShader = nullptr;
  ShaderRegisters ShaderConstants;
  std::map<ShaderPairKey, ShaderPair> ShaderPairs;
  ShaderPair* CurrentPair = nullptr;  // the pair of VShader and PShader once looked up
};

// Shared helpers of the device units.
std::uint32_t RenderStateDirtyBits(RenderState State);
void ResetStatesToDefaults(DeviceState& S);
GlAttachment AttachmentOf(const Surface* Target);
bool FormatHasStencil(Format F);
// Binds the device's framebuffer with the current targets attached.
void ApplyFramebuffer(DeviceState& S);
// Blits a colour surface, flipped to the window's bottom-up rows, to a window and shows it.
void BlitToWindow(DeviceState& S, const GlAttachment& Source, SDL_Window* Window);
// Creates the back buffer and automatic depth-stencil of S.Params and binds them.
Result CreateDefaultTargets(Device& Owner, DeviceState& S);
// Sets every binding to nothing (or the defaults) and the viewport and scissor to target 0.
void BindDefaultTargets(DeviceState& S);
// The linked program of the bound shader pair, linking it the first time; nullptr when only one
// of the two is bound or the link failed.
ShaderPair* BindShaderPair(DeviceState& S);
// Sends the constant files that changed since the pair (bound in GL) last drew.
void UploadShaderConstants(DeviceState& S, ShaderPair& Pair);
// Deletes the linked pairs that use Shader (every pair when nullptr).
void DeleteShaderPairs(DeviceState& S, const Shader* Only);
// Compiles one stage of a separate shader; 0 with the compiler's log in Errors on failure.
GLuint CompileShaderStage(ShaderKind Kind, std::string_view Source, std::string& Errors);
// Unbinds both shaders and zeroes every constant register.
void ResetShaderState(DeviceState& S);

}  // namespace gpu
