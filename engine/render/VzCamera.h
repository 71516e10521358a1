// A look-at camera with a perspective projection that can steer itself from the keyboard (a
// free-fly or walking camera) and the mouse (turning, orbiting or strafing).
#pragma once

#include <cstdint>

#include "engine/core/VzCore.h"
#include "engine/core/VzHandlers.h"
#include "engine/math/VzMath.h"

class TVzPlugInput;

// cmFree: forward and backward follow the pitch; cmHorizontal: they stay in the xz plane.
enum TVzCameraMode : std::uint8_t { cmFree, cmHorizontal };
// What mouse turning moves: the target around the eye, or the eye around the target; cdStrafe
// also slides both across the view.
enum TVzCameraDragMode : std::uint8_t { cdDragDir, cdDragPos, cdStrafe };

class TVzCamera : public TVzModule {
 public:
  static constexpr float kDefaultAngVLimit = 1.5307963f;
  // Mouse turning never comes closer than this to the poles, whatever the limits say.
  static constexpr float kPoleMargin = 0.1f;
  static constexpr std::uint8_t kKeyA = 30, kKeyD = 32, kKeyW = 17, kKeyS = 31;

  TVzCamera();
  ~TVzCamera() override;

  // Sets the defaults and subscribes the turning handler to the mouse. Without an input engine
  // the camera still works; only its steering stays idle.
  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  void SetPerspective(float NewFOV, float NewAspect, float NewNear, float NewFar);
  // π/4, the back buffer's width / height, 0.1 and 1000.
  void SetPerspective();
  void SetView(float PosX, float PosY, float PosZ, float TargetX, float TargetY, float TargetZ,
               float UpX, float UpY, float UpZ);
  void SetView(const TVzVec3& NewPos, const TVzVec3& NewTarget, const TVzVec3& NewUp);
  // Moves position and target together.
  void MoveTo(const TVzVec3& NewPos);

  TVzMat View() const;
  TVzMat Proj() const;
  // Unit vectors: VecZ towards the target, VecX = VecZ × up, VecY = VecX × VecZ.
  void GetViewSpaceVectors(TVzVec3& VecX, TVzVec3& VecY, TVzVec3& VecZ) const;
  // Sends View and Proj through the graphics engine's transforms.
  TVzResult ApplyTransforms() const;

  // Keyboard movement; nothing unless UpdatePos.
  void Update();

  TVzVec3* Pos() { return &m_Src; }
  TVzVec3* Target() { return &m_Dst; }
  TVzVec3* Up() { return &m_Up; }
  float FOV() const { return m_FOV; }
  void SetFOV(float Value) { m_FOV = Value; }
  float Aspect() const { return m_Aspect; }
  void SetAspect(float Value) { m_Aspect = Value; }
  float ZNear() const { return m_Near; }
  void SetZNear(float Value) { m_Near = Value; }
  float ZFar() const { return m_Far; }
  void SetZFar(float Value) { m_Far = Value; }
  float AngH() const { return m_AngH; }
  float AngV() const { return m_AngV; }
  float MinAngV() const { return m_MinAngV; }
  void SetMinAngV(float Value) { m_MinAngV = Value; }
  float MaxAngV() const { return m_MaxAngV; }
  void SetMaxAngV(float Value) { m_MaxAngV = Value; }
  float Speed() const { return m_Speed; }
  void SetSpeed(float Value) { m_Speed = Value; }
  float Sensitivity() const { return m_Sensitivity; }
  void SetSensitivity(float Value) { m_Sensitivity = Value; }
  float StrafeSpeed() const { return m_StrafeSpeed; }
  void SetStrafeSpeed(float Value) { m_StrafeSpeed = Value; }
  bool UpdatePos() const { return m_UpdatePos; }
  void SetUpdatePos(bool Value) { m_UpdatePos = Value; }
  bool UpdateDir() const { return m_UpdateDir; }
  void SetUpdateDir(bool Value) { m_UpdateDir = Value; }
  std::uint8_t BtnLeft() const { return m_BtnLeft; }
  void SetBtnLeft(std::uint8_t Value) { m_BtnLeft = Value; }
  std::uint8_t BtnRight() const { return m_BtnRight; }
  void SetBtnRight(std::uint8_t Value) { m_BtnRight = Value; }
  std::uint8_t BtnForward() const { return m_BtnForward; }
  void SetBtnForward(std::uint8_t Value) { m_BtnForward = Value; }
  std::uint8_t BtnBackward() const { return m_BtnBackward; }
  void SetBtnBackward(std::uint8_t Value) { m_BtnBackward = Value; }
  TVzCameraMode Mode() const { return m_Mode; }
  void SetMode(TVzCameraMode Value) { m_Mode = Value; }
  TVzCameraDragMode DragMode() const { return m_DragMode; }
  void SetDragMode(TVzCameraDragMode Value) { m_DragMode = Value; }
  TVzPlugInput* PlugInput() const { return m_PlugInput; }

 private:
  void SetDefaults();
  void ReleasePlugInput();
  // The mouse-move handler: turning (if UpdateDir), then strafing (in cdStrafe).
  void OnMouseMove(const TPoint& Shift);
  void Turn(const TPoint& Shift);
  void Strafe(const TPoint& Shift);
  void AnglesFromDirection();
  void DirectionFromAngles();
  bool KeyHeld(std::uint8_t Key) const;
  void Translate(const TVzVec3& Offset);

  TVzVec3 m_Src{};
  TVzVec3 m_Dst{};
  TVzVec3 m_Up{};
  float m_FOV;
  float m_Aspect;
  float m_Near;
  float m_Far;
  float m_AngH = 0.0f;
  float m_AngV = 0.0f;
  float m_MinAngV = -kDefaultAngVLimit;
  float m_MaxAngV = kDefaultAngVLimit;
  float m_Speed = 1.0f;
  float m_Sensitivity = 1.0f;
  float m_StrafeSpeed = 0.001f;
  bool m_UpdatePos = false;
  bool m_UpdateDir = false;
  std::uint8_t m_BtnLeft = kKeyA;
  std::uint8_t m_BtnRight = kKeyD;
  std::uint8_t m_BtnForward = kKeyW;
  std::uint8_t m_BtnBackward = kKeyS;
  TVzCameraMode m_Mode = cmFree;
  TVzCameraDragMode m_DragMode = cdDragDir;
  TVzPlugInput* m_PlugInput = nullptr;
};
