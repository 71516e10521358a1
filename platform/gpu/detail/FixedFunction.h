// The fixed-function pipeline as generated GLSL: the states that shape the program form a small
// key, and each key used is compiled once and kept.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "platform/gpu/RenderState.h"

namespace gpu {

struct VertexLayout;

enum class StageTexture : std::uint8_t { None = 0, Tex2D = 1, Cube = 2 };

struct FixedStageKey {
  std::uint8_t ColorOp = 0, ColorArg0 = 0, ColorArg1 = 0, ColorArg2 = 0;
  std::uint8_t AlphaOp = 0, AlphaArg0 = 0, AlphaArg1 = 0, AlphaArg2 = 0;
  std::uint8_t ResultTemp = 0;
  std::uint8_t TexCoordSet = 0;
  std::uint8_t TransformCount = 0;  // 0: coordinates pass through
  std::uint8_t Projected = 0;
  std::uint8_t CoordSize = 0;  // components of the coordinate set fed to this stage
  StageTexture Texture = StageTexture::None;
};

// Zero-initialised and compared byte-wise: only fields set by MakeKey differ between keys.
struct FixedFunctionKey {
  std::uint8_t PreTransformed = 0, HasNormal = 0, HasDiffuse = 0, HasSpecular = 0;
  std::uint8_t Lighting = 0, SpecularEnable = 0, LocalViewer = 0, NormalizeNormals = 0;
  std::uint8_t DiffuseSource = 0, SpecularSource = 0, AmbientSource = 0, EmissiveSource = 0;
  std::uint8_t AlphaTest = 0;  // comparison function, 0 when the test is off
  std::uint8_t StageCount = 0;
  std::array<std::uint8_t, 8> LightTypes{};  // 0 = off
  std::array<FixedStageKey, kMaxTextureStages> Stages{};

  bool operator==(const FixedFunctionKey& O) const {
    return std::memcmp(this, &O, sizeof *this) == 0;
  }
};
static_assert(std::is_trivially_copyable_v<FixedFunctionKey>);

struct FixedFunctionKeyHash {
  std::size_t operator()(const FixedFunctionKey& K) const;
};

// Uniform groups, uploaded when their serial moved on since this program last saw them.
enum FixedGroup { kGroupTransforms, kGroupLighting, kGroupStages, kGroupViewport, kGroupCount };

struct FixedFunctionProgram {
  GLuint Name = 0;
  FixedFunctionKey Key;
  std::array<std::uint64_t, kGroupCount> Seen{};
  // uniform locations
  GLint WorldView = -1, Projection = -1, NormalMatrix = -1, ViewportXform = -1;
  GLint TexMatrix = -1;
  GLint MatDiffuse = -1, MatAmbient = -1, MatSpecular = -1, MatEmissive = -1, MatPower = -1;
  GLint GlobalAmbient = -1;
  GLint LightDiffuse = -1, LightSpecular = -1, LightAmbient = -1, LightPosition = -1,
        LightDirection = -1, LightAttenuation = -1, LightSpot = -1;
  GLint TextureFactor = -1, StageConstant = -1, AlphaRef = -1;

  ~FixedFunctionProgram();
};

class FixedFunctionCache {
 public:
  // The program for Key, generated on first use; nullptr when GLSL failed (Error tells).
  FixedFunctionProgram* Get(const FixedFunctionKey& Key, std::string& Error);
  void Clear() { m_Programs.clear(); }
  std::size_t Size() const { return m_Programs.size(); }

  std::array<std::uint64_t, kGroupCount> Serial{{1, 1, 1, 1}};

 private:
  std::unordered_map<FixedFunctionKey, std::unique_ptr<FixedFunctionProgram>, FixedFunctionKeyHash>
      m_Programs;
};

// GLSL sources of a key (exposed for tests and diagnostics).
std::string FixedVertexSource(const FixedFunctionKey& Key);
std::string FixedFragmentSource(const FixedFunctionKey& Key);

// Compiles and links a vertex + fragment pair; 0 on failure with the log in Error.
GLuint CompileProgram(const char* Vertex, const char* Fragment, std::string& Error);

}  // namespace gpu
