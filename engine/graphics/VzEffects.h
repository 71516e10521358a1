// Effects: a thin wrapper of the device layer's effect, and their manager. Parameters and
// techniques are named by handles, which may be the names themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/graphics/VzResources.h"
#include "engine/math/VzMath.h"
#include "platform/gpu/Effect.h"

namespace gpu {
// Only pointers to these types appear here, so declarations are enough.
class BaseTexture;
class PixelShader;
class VertexShader;
}  // namespace gpu

// Named resource that owns at most one layer effect. Each member checks for it and reports absence
// through its return value rather than failing hard.
class TVzEffect : public TVzRes {
 public:
  ~TVzEffect() override;

  // Non-owning view of the held effect. It is nullptr when none is loaded and invalid after
  // Release or a reload.
  gpu::Effect* Effect() const { return m_Effect.get(); }

  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  // Each loader releases the held effect first and returns grFail on failure, leaving no effect
  // behind.
  TVzResult LoadFromFile(const std::string& f);
  TVzResult LoadFromMemory(const void* Ptr, std::uint32_t Size);
  TVzResult LoadFromPack(const std::string& FolderName, const std::string& FileName);
  // Drops the effect, logging only when one was held.
  void Release();
  // The manager calls these on device loss and reset; they forward to the layer effect when one is
  // loaded.
  void OnLostDevice();
  void OnResetDevice();

  // The current technique (by index); writing selects one.
  gpu::EffectHandle Technique() const;
  gpu::Result SetTechnique(gpu::EffectHandle Handle);

  // Each forwards to the layer and maps success to grOk, anything else or a missing effect to
  // grFail. No order between Begin, pass and End calls is checked here.
  TVzResult BeginEffect(std::uint32_t& Passes, std::uint32_t Flags);
  TVzResult EndEffect();
  TVzResult BeginPass(std::uint32_t Pass);
  TVzResult EndPass();
  TVzResult CommitChanges();

  // Without an effect, every setter and getter returns InvalidCall and leaves its outputs
  // untouched.
  gpu::Result SetValue(gpu::EffectHandle h, const void* Data, std::uint32_t Bytes);
  gpu::Result GetValue(gpu::EffectHandle h, void* Data, std::uint32_t Bytes) const;
  gpu::Result SetBool(gpu::EffectHandle h, bool Value);
  gpu::Result GetBool(gpu::EffectHandle h, bool& Value) const;
  gpu::Result SetBoolArray(gpu::EffectHandle h, const bool* Values, std::uint32_t Count);
  gpu::Result GetBoolArray(gpu::EffectHandle h, bool* Values, std::uint32_t Count) const;
  gpu::Result SetInt(gpu::EffectHandle h, std::int32_t Value);
  gpu::Result GetInt(gpu::EffectHandle h, std::int32_t& Value) const;
  gpu::Result SetIntArray(gpu::EffectHandle h, const std::int32_t* Values, std::uint32_t Count);
  gpu::Result GetIntArray(gpu::EffectHandle h, std::int32_t* Values, std::uint32_t Count) const;
  gpu::Result SetFloat(gpu::EffectHandle h, float Value);
  gpu::Result GetFloat(gpu::EffectHandle h, float& Value) const;
  gpu::Result SetFloatArray(gpu::EffectHandle h, const float* Values, std::uint32_t Count);
  gpu::Result GetFloatArray(gpu::EffectHandle h, float* Values, std::uint32_t Count) const;
  gpu::Result SetVector(gpu::EffectHandle h, const TVzVec4& Value);
  gpu::Result GetVector(gpu::EffectHandle h, TVzVec4& Value) const;
  // Array variants refuse a null array with a positive Count.
  gpu::Result SetVectorArray(gpu::EffectHandle h, const TVzVec4* Values, std::uint32_t Count);
  gpu::Result GetVectorArray(gpu::EffectHandle h, TVzVec4* Values, std::uint32_t Count) const;
  gpu::Result SetMatrix(gpu::EffectHandle h, const TVzMat& Value);
  gpu::Result GetMatrix(gpu::EffectHandle h, TVzMat& Value) const;
  gpu::Result SetMatrixArray(gpu::EffectHandle h, const TVzMat* Values, std::uint32_t Count);
  gpu::Result GetMatrixArray(gpu::EffectHandle h, TVzMat* Values, std::uint32_t Count) const;
  // Pointer-array variants also refuse any null entry and hand the layer one float pointer per
  // matrix.
  gpu::Result SetMatrixPointerArray(gpu::EffectHandle h, const TVzMat* const* Values,
                                    std::uint32_t Count);
  gpu::Result GetMatrixPointerArray(gpu::EffectHandle h, TVzMat* const* Values,
                                    std::uint32_t Count) const;
  gpu::Result SetMatrixTranspose(gpu::EffectHandle h, const TVzMat& Value);
  gpu::Result GetMatrixTranspose(gpu::EffectHandle h, TVzMat& Value) const;
  gpu::Result SetMatrixTransposeArray(gpu::EffectHandle h, const TVzMat* Values,
                                      std::uint32_t Count);
  gpu::Result GetMatrixTransposeArray(gpu::EffectHandle h, TVzMat* Values,
                                      std::uint32_t Count) const;
  gpu::Result SetMatrixTransposePointerArray(gpu::EffectHandle h, const TVzMat* const* Values,
                                             std::uint32_t Count);
  gpu::Result GetMatrixTransposePointerArray(gpu::EffectHandle h, TVzMat* const* Values,
                                             std::uint32_t Count) const;
  gpu::Result SetString(gpu::EffectHandle h, std::string_view Value);
  gpu::Result GetString(gpu::EffectHandle h, const char*& Value) const;
  // Also sets the bool parameter "Has" + the texture parameter's name, when the effect declares
  // one, to whether a texture was given: shaders cannot tell an unset map from a black one.
  gpu::Result SetTexture(gpu::EffectHandle h, gpu::BaseTexture* Texture);
  gpu::Result GetTexture(gpu::EffectHandle h, gpu::BaseTexture*& Texture) const;
  // The layer's effects hold GLSL programs, not shader objects: these always give nullptr.
  gpu::PixelShader* GetPixelShader(gpu::EffectHandle h) const;
  gpu::VertexShader* GetVertexShader(gpu::EffectHandle h) const;
  // Forwards to the layer unchanged.
  gpu::Result SetArrayRange(std::uint32_t uStart, std::uint32_t uEnd);

  // Raw bytes of the vector, sent through SetValue.
  gpu::Result SetVec2(gpu::EffectHandle h, const TVzVec2& Value);
  gpu::Result SetVec3(gpu::EffectHandle h, const TVzVec3& Value);

  // Descriptions; nullptr when the effect or the named object is absent.
  const gpu::EffectDesc* GetDesc() const;
  // The returned pointers point into the held effect's description and last only as long as that
  // effect.
  const gpu::ParamDesc* GetParameterDesc(gpu::EffectHandle h) const;
  const gpu::TechniqueDesc* GetTechniqueDesc(gpu::EffectHandle h) const;
  const gpu::PassDesc* GetPassDesc(gpu::EffectHandle hPass) const;
  // Effects of the layer have no functions or annotations: these give nullptr / empty handles.
  const void* GetFunctionDesc(gpu::EffectHandle h) const;
  gpu::EffectHandle GetFunction(std::uint32_t Index) const;
  gpu::EffectHandle GetFunctionByName(std::string_view pName) const;
  gpu::EffectHandle GetAnnotation(gpu::EffectHandle hObject, std::uint32_t Index) const;
  gpu::EffectHandle GetAnnotationByName(gpu::EffectHandle hObject, std::string_view pName) const;

  // Parameters have no children here, so these three give an empty handle for any non-empty
  // parent.
  gpu::EffectHandle GetParameter(gpu::EffectHandle h, std::uint32_t Index) const;
  gpu::EffectHandle GetParameterByName(gpu::EffectHandle h, std::string_view pName) const;
  gpu::EffectHandle GetParameterBySemantic(gpu::EffectHandle h, std::string_view pSemantic) const;
  gpu::EffectHandle GetParameterElement(gpu::EffectHandle h, std::uint32_t Index) const;
  gpu::EffectHandle GetTechnique(std::uint32_t Index) const;
  gpu::EffectHandle GetTechniqueByName(std::string_view pName) const;
  gpu::EffectHandle GetPass(gpu::EffectHandle hTechnique, std::uint32_t Index) const;
  gpu::EffectHandle GetPassByName(gpu::EffectHandle hTechnique, std::string_view pName) const;

 protected:
  // Owning pointer; null before the first successful load and after Release.
  std::unique_ptr<gpu::Effect> m_Effect;

 private:
  // The graphics device reached through the core, or nullptr.
  gpu::Device* Device() const;
  // Stores Made or logs FailureText with Errors; gives grOk or grFail.
  TVzResult Loaded(std::unique_ptr<gpu::Effect> Made, const char* FailureText,
                   const std::string& Errors);
  // Requires a loaded effect; only SetTexture calls it, after a successful set.
  void MarkTextureSet(gpu::EffectHandle h, bool Set);
  // The technique index a handle names, when the handle resolves.
  bool TechniqueIndex(gpu::EffectHandle h, std::uint32_t& Index) const;
};

// Effects by name; device loss and reset reach every effect in list order.
class TVzEffectMgr : public TVzDeviceResMgr {
 public:
  // nil, with no message, when the file does not exist.
  TVzEffect* CreateEffectFromFile(std::u16string_view Name, const std::string& f);
  TVzEffect* CreateEffectFromMemory(std::u16string_view Name, const void* Ptr, std::uint32_t Size);
  TVzEffect* CreateEffectFromPack(std::u16string_view Name, const std::string& FolderName,
                                  const std::string& FileName);

  // The casts assume every resource in this manager is a TVzEffect, as the Create methods make
  // them.
  TVzEffect* FindEffect(std::u16string_view Name) const {
    return static_cast<TVzEffect*>(FindResource(Name));
  }
  TVzEffect* FindEffect(std::string_view AnsiName) const {
    return static_cast<TVzEffect*>(FindResource(AnsiName));
  }

 protected:
  // Relies on the same rule as FindEffect, that every resource here is a TVzEffect.
  void ResourceLost(TVzRes& Res) override { static_cast<TVzEffect&>(Res).OnLostDevice(); }
  void ResourceReset(TVzRes& Res) override { static_cast<TVzEffect&>(Res).OnResetDevice(); }
};
