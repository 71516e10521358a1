// Vertex and pixel shaders as named resources, and their manager. A shader keeps the code it was
// made from (its own copy, or a pointer owned by the caller) so that it can be made again after
// a device loss.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/graphics/VzResources.h"
#include "platform/gpu/Shader.h"

// A resource name as log lines carry it: the Windows-1252 bytes of the name, '?' where a unit
// has none.
std::string VzResLogName(const TVzRes& Res);

class TVzShader : public TVzRes {
 public:
  ~TVzShader() override;

  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  // Compiles the GLSL text of file f into the shader's own code.
  virtual TVzResult LoadFromFile(const std::string& f);
  // Reads file f as serialised shader code.
  virtual TVzResult LoadFromFileCompiled(const std::string& f);
  // Copies Size bytes of serialised code.
  virtual TVzResult LoadFromMemory(const void* Ptr, std::uint32_t Size);
  // Keeps the caller's code (not copied); it must live as long as the shader may be re-made.
  virtual TVzResult LoadFromFunction(const void* Func);
  // Drops the device shader and the owned code.
  virtual void Release();
  virtual void OnLostDevice();
  virtual void OnResetDevice();

  virtual TVzResult SetToDevice() = 0;
  virtual TVzResult SetConstantF(std::uint32_t r, const float* c, std::uint32_t F4Count) = 0;
  virtual TVzResult SetConstantI(std::uint32_t r, const std::int32_t* c, std::uint32_t I4Count) = 0;
  virtual TVzResult SetConstantB(std::uint32_t r, const std::int32_t* c, std::uint32_t BCount) = 0;

  const std::vector<std::uint8_t>& CompiledShader() const { return m_CompiledShader; }
  const void* ShaderFunction() const { return m_ShaderFunction; }
  virtual bool HasShader() const = 0;

 protected:
  virtual gpu::ShaderKind Kind() const = 0;
  virtual const char* KindName() const = 0;  // "VertexShader", "PixelShader"
  // Creates the device shader from code; false when the device refuses it.
  virtual bool CreateShader(const void* Code, std::size_t Size) = 0;
  virtual void ReleaseShader() = 0;

  gpu::Device* Device() const;

 private:
  TVzResult CreateFromOwned();
  TVzResult Loaded(bool Created);
  void LogCompileError(const std::string& Errors) const;

  std::vector<std::uint8_t> m_CompiledShader;  // empty: none owned
  const void* m_ShaderFunction = nullptr;
};

class TVzVertexShader : public TVzShader {
 public:
  ~TVzVertexShader() override;
  gpu::VertexShader* Shader() const { return m_Shader.get(); }

  TVzResult SetToDevice() override;
  TVzResult SetConstantF(std::uint32_t r, const float* c, std::uint32_t F4Count) override;
  TVzResult SetConstantI(std::uint32_t r, const std::int32_t* c, std::uint32_t I4Count) override;
  TVzResult SetConstantB(std::uint32_t r, const std::int32_t* c, std::uint32_t BCount) override;
  bool HasShader() const override { return m_Shader != nullptr; }

 protected:
  gpu::ShaderKind Kind() const override { return gpu::ShaderKind::Vertex; }
  const char* KindName() const override { return "VertexShader"; }
  bool CreateShader(const void* Code, std::size_t Size) override;
  void ReleaseShader() override { m_Shader.reset(); }

 private:
  std::unique_ptr<gpu::VertexShader> m_Shader;
};

class TVzPixelShader : public TVzShader {
 public:
  ~TVzPixelShader() override;
  gpu::PixelShader* Shader() const { return m_Shader.get(); }

  TVzResult SetToDevice() override;
  TVzResult SetConstantF(std::uint32_t r, const float* c, std::uint32_t F4Count) override;
  TVzResult SetConstantI(std::uint32_t r, const std::int32_t* c, std::uint32_t I4Count) override;
  TVzResult SetConstantB(std::uint32_t r, const std::int32_t* c, std::uint32_t BCount) override;
  bool HasShader() const override { return m_Shader != nullptr; }

 protected:
  gpu::ShaderKind Kind() const override { return gpu::ShaderKind::Pixel; }
  const char* KindName() const override { return "PixelShader"; }
  bool CreateShader(const void* Code, std::size_t Size) override;
  void ReleaseShader() override { m_Shader.reset(); }

 private:
  std::unique_ptr<gpu::PixelShader> m_Shader;
};

// Vertex and pixel shaders by name; device loss and reset reach every shader in list order.
class TVzShaderMgr : public TVzDeviceResMgr {
 public:
  TVzVertexShader* CreateVertexShaderFromFile(std::u16string_view Name, const std::string& f);
  TVzVertexShader* CreateVertexShaderFromFileCompiled(std::u16string_view Name,
                                                      const std::string& f);
  TVzVertexShader* CreateVertexShaderFromMemory(std::u16string_view Name, const void* Ptr,
                                                std::uint32_t Size);
  TVzVertexShader* CreateVertexShaderFromFunction(std::u16string_view Name, const void* Func);
  TVzPixelShader* CreatePixelShaderFromFile(std::u16string_view Name, const std::string& f);
  TVzPixelShader* CreatePixelShaderFromFileCompiled(std::u16string_view Name, const std::string& f);
  TVzPixelShader* CreatePixelShaderFromMemory(std::u16string_view Name, const void* Ptr,
                                              std::uint32_t Size);
  TVzPixelShader* CreatePixelShaderFromFunction(std::u16string_view Name, const void* Func);

  TVzShader* FindShader(std::u16string_view Name) const {
    return static_cast<TVzShader*>(FindResource(Name));
  }
  TVzShader* FindShader(std::string_view AnsiName) const {
    return static_cast<TVzShader*>(FindResource(AnsiName));
  }

 protected:
  void ResourceLost(TVzRes& Res) override { static_cast<TVzShader&>(Res).OnLostDevice(); }
  void ResourceReset(TVzRes& Res) override { static_cast<TVzShader&>(Res).OnResetDevice(); }
};
