// A cube around the camera textured with a cube texture, so that the sky stays at infinite
// distance wherever the camera goes. Its buffers live in the managed pool and survive a device
// loss untouched.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/VzCore.h"
#include "engine/core/VzTypes.h"

class TVzIB;
class TVzTextureCubeBase;
class TVzVB;

class TVzSkyBox : public TVzClass {
 public:
  // Position and a three-component cube-map coordinate: 24 bytes.
  struct TVertex {
    float x, y, z;
    float u, v, w;
  };
  static constexpr std::uint32_t kFVF = 0x10102;
  static constexpr std::uint32_t kVertexCount = 8;
  static constexpr std::uint32_t kIndexCount = 36;

  // Makes and fills the vertex and index buffers; Created tells whether that worked.
  explicit TVzSkyBox(TVzCore* Core);
  ~TVzSkyBox() override;
  TVzSkyBox(const TVzSkyBox&) = delete;
  TVzSkyBox& operator=(const TVzSkyBox&) = delete;

  bool Created() const;
  // Not owned; nothing is drawn without one.
  TVzTextureCubeBase* Texture() const { return m_Texture; }
  void SetTexture(TVzTextureCubeBase* Value) { m_Texture = Value; }
  // Edge length of the drawn cube.
  float Scale() const { return m_Scale; }
  void SetScale(float Value) { m_Scale = Value; }
  TVzVB* VB() const { return m_VB.get(); }
  TVzIB* IB() const { return m_IB.get(); }

  // Draws the cube around the eye in the caller's render states; world matrix 0 and the view
  // are as before afterwards.
  void Render();

 private:
  bool Fill();

  TVzCore* m_Core;
  TVzTextureCubeBase* m_Texture = nullptr;
  std::unique_ptr<TVzVB> m_VB;
  std::unique_ptr<TVzIB> m_IB;
  float m_Scale = 10.0f;
};
