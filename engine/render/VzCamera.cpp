/*
 * A look-at camera module that keeps an eye point (m_Src), a target (m_Dst) and an up vector; View
 * and Proj build left-handed matrices from them, and ApplyTransforms sends both through the
 * graphics engine's transforms. Steering works through angles: AnglesFromDirection derives heading
 * and pitch from the eye-to-target vector, Turn changes and clamps them, and DirectionFromAngles
 * rebuilds the vectors at the same distance. Initialize must run first: it resets the defaults
 * and, when the core grants an input plug, binds OnMouseMove to its mouse-move slot; Finalize
 * unbinds and releases it. Update moves eye and target together along the held keys' directions.
 */
#include "engine/render/VzCamera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzTransforms.h"
#include "engine/io/VzInput.h"

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> * 0.5f;
constexpr float kPi = std::numbers::pi_v<float>;
// Radians per mouse unit at sensitivity 1.
constexpr float kTurnPerUnit = 0.01f;
// Held keys whose directions cancel leave only rounding behind; that is no direction.
constexpr float kNoMovement = 1e-3f;

TVzVec3 Sub(const TVzVec3& A, const TVzVec3& B) { return {A.x - B.x, A.y - B.y, A.z - B.z}; }
TVzVec3 Add(const TVzVec3& A, const TVzVec3& B) { return {A.x + B.x, A.y + B.y, A.z + B.z}; }
TVzVec3 Scaled(const TVzVec3& V, float S) { return {V.x * S, V.y * S, V.z * S}; }

TVzVec3 Normalized(const TVzVec3& V) {
  TVzVec3 out;
  VzVec3Normalize(out, V);
  return out;
}

TVzVec3 Cross(const TVzVec3& A, const TVzVec3& B) {
  TVzVec3 out;
  VzVec3Cross(out, A, B);
  return out;
}

// The unit direction of heading H and pitch V.
TVzVec3 Direction(float H, float V) {
  // Heading turns in the xz plane from +x toward +z, pitch lifts toward +y: H = 0, V = 0 gives (1,
  // 0, 0), and H = π/2, V = 0 gives about (0, 0, 1).
  return {std::cos(H) * std::cos(V), std::sin(V), std::sin(H) * std::cos(V)};
}

// The heading's unit vector with zero pitch, used for sideways steps and for cmHorizontal forward
// and backward.
TVzVec3 Level(float H) { return {std::cos(H), 0.0f, std::sin(H)}; }

}  // namespace

TVzCamera::TVzCamera()
    : m_FOV(std::numbers::pi_v<float> / 4.0f), m_Aspect(1.0f), m_Near(0.1f), m_Far(1000.0f) {}

// The qualified call runs this class's Finalize, which drops the input plug if it is still held.
TVzCamera::~TVzCamera() { TVzCamera::Finalize(); }

TVzResult TVzCamera::Initialize(TVzCore* VzCore) {
  const TVzResult result = TVzModule::Initialize(VzCore);
  if (VzResFail(result)) return result;
  SetDefaults();
  // On success RequestPlug fills m_PlugInput; on failure it is reset so that KeyHeld and
  // ReleasePlugInput see no plug, and Initialize still returns grOk.
  if (VzResOk(m_Core->RequestPlug(m_PlugInput))) {
    m_PlugInput->m_OnMouseMove = VzBind(this, &TVzCamera::OnMouseMove);
  } else {
    m_PlugInput = nullptr;
  }
  return grOk;
}

TVzResult TVzCamera::Finalize() {
  const TVzResult result = TVzModule::Finalize();
  // If the base Finalize fails, the plug stays bound and held.
  if (VzResFail(result)) return result;
  ReleasePlugInput();
  return grOk;
}

void TVzCamera::SetDefaults() {
  m_Src = {0.0f, 0.0f, 0.0f};
  m_Dst = {0.0f, 0.0f, 0.0f};
  m_Up = {0.0f, 0.0f, 0.0f};
  m_AngH = 0.0f;
  m_AngV = 0.0f;
  m_MinAngV = -kDefaultAngVLimit;
  m_MaxAngV = kDefaultAngVLimit;
  m_Speed = 1.0f;
  m_Sensitivity = 1.0f;
  m_StrafeSpeed = 0.001f;
  m_UpdatePos = false;
  m_UpdateDir = false;
  m_BtnLeft = kKeyA;
  m_BtnRight = kKeyD;
  m_BtnForward = kKeyW;
  m_BtnBackward = kKeyS;
  m_Mode = cmFree;
  m_DragMode = cdDragDir;
}

void TVzCamera::ReleasePlugInput() {
  if (m_PlugInput == nullptr) return;
  // A finalised engine keeps the plug until it dies: its slot must stop pointing here.
  m_PlugInput->m_OnMouseMove = nullptr;
  m_Core->ReleasePlug(m_PlugInput);
  // Nulled so a second Finalize, or the destructor after Finalize, returns at the first check.
  m_PlugInput = nullptr;
}

// ---------------------------------------------------------------------------------------------
// View and projection

void TVzCamera::SetPerspective(float NewFOV, float NewAspect, float NewNear, float NewFar) {
  m_FOV = NewFOV;
  m_Aspect = NewAspect;
  m_Near = NewNear;
  m_Far = NewFar;
}

void TVzCamera::SetPerspective() {
  float aspect = 1.0f;
  const TVzGraphics* gfx = m_Core != nullptr ? m_Core->Graphics() : nullptr;
  // Without a back buffer there is no shape to follow; a square keeps the matrix finite.
  if (gfx != nullptr && gfx->Params()->m_Width > 0 && gfx->Params()->m_Height > 0) {
    // A 1280 × 720 back buffer gives 1280 / 720 ≈ 1.778.
    aspect =
        static_cast<float>(gfx->Params()->m_Width) / static_cast<float>(gfx->Params()->m_Height);
  }
  SetPerspective(std::numbers::pi_v<float> / 4.0f, aspect, 0.1f, 1000.0f);
}

void TVzCamera::SetView(float PosX, float PosY, float PosZ, float TargetX, float TargetY,
                        float TargetZ, float UpX, float UpY, float UpZ) {
  SetView({PosX, PosY, PosZ}, {TargetX, TargetY, TargetZ}, {UpX, UpY, UpZ});
}

void TVzCamera::SetView(const TVzVec3& NewPos, const TVzVec3& NewTarget, const TVzVec3& NewUp) {
  m_Src = NewPos;
  m_Dst = NewTarget;
  m_Up = NewUp;
}

// The offset NewPos − eye is added to both points, so view direction and distance stay: eye (1, 0,
// 0) and target (1, 0, 5) moved to (3, 0, 0) put the target at (3, 0, 5).
void TVzCamera::MoveTo(const TVzVec3& NewPos) { Translate(Sub(NewPos, m_Src)); }

TVzMat TVzCamera::View() const {
  TVzMat view;
  VzMatLookAtLH(view, m_Src, m_Dst, m_Up);
  return view;
}

TVzMat TVzCamera::Proj() const {
  TVzMat proj;
  VzMatPerspectiveFovLH(proj, m_FOV, m_Aspect, m_Near, m_Far);
  return proj;
}

void TVzCamera::GetViewSpaceVectors(TVzVec3& VecX, TVzVec3& VecY, TVzVec3& VecZ) const {
  VecZ = Normalized(Sub(m_Dst, m_Src));
  VecX = Normalized(Cross(VecZ, Normalized(m_Up)));
  VecY = Normalized(Cross(VecX, VecZ));
}

TVzResult TVzCamera::ApplyTransforms() const {
  // The core and its graphics engine are reached only after Initialize. Because of &&, ApplyP runs
  // only when ApplyV succeeded.
  if (!m_Initialized) return grNotInitialized;
  TVzTransforms* transforms = m_Core->Graphics()->Transforms();
  transforms->SetV(View());
  transforms->SetP(Proj());
  const bool sent = gpu::Succeeded(transforms->ApplyV()) && gpu::Succeeded(transforms->ApplyP());
  return sent ? grOk : grFail;
}

// ---------------------------------------------------------------------------------------------
// Steering

void TVzCamera::AnglesFromDirection() {
  const TVzVec3 d = Normalized(Sub(m_Dst, m_Src));
  // The inverse of Direction: atan2(z, x) returns the heading in (−π, π].
  m_AngH = std::atan2(d.z, d.x);
  // A normalised y may round past ±1, where arcsin has no value.
  m_AngV = std::asin(std::clamp(d.y, -1.0f, 1.0f));
}

void TVzCamera::DirectionFromAngles() {
  const TVzVec3 dir = Direction(m_AngH, m_AngV);
  const float r = VzVec3Length(Sub(m_Dst, m_Src));
  // cdDragDir swings the target around the eye; cdDragPos and cdStrafe swing the eye around the
  // target. Either way the distance r is kept.
  if (m_DragMode == cdDragDir) {
    m_Dst = Add(m_Src, Scaled(dir, r));
  } else {
    m_Src = Sub(m_Dst, Scaled(dir, r));
  }
  // Pitched a quarter turn beyond the view, so up is perpendicular to the view and lies in the
  // same vertical plane.
  m_Up = Direction(m_AngH, m_AngV + kHalfPi);
}

void TVzCamera::OnMouseMove(const TPoint& Shift) {
  // Turning comes first, so a strafe in the same event slides along the already turned axes.
  if (m_UpdateDir) Turn(Shift);
  if (m_DragMode == cdStrafe) Strafe(Shift);
}

void TVzCamera::Turn(const TPoint& Shift) {
  AnglesFromDirection();
  // Heading and pitch are recomputed from the current vectors first, so changes made through
  // SetView or Pos() are respected. At sensitivity 1, a shift of 100 units turns by 1 radian, and
  // a positive X lowers the heading.
  m_AngH -= static_cast<float>(Shift.X) * m_Sensitivity * kTurnPerUnit;
  m_AngV -= static_cast<float>(Shift.Y) * m_Sensitivity * kTurnPerUnit;
  // The user limits are narrowed to π/2 − kPoleMargin ≈ 1.4708. With the default maximum of
  // 1.5307963, highest is therefore 1.4708.
  const float lowest = std::max(m_MinAngV, -(kHalfPi - kPoleMargin));
  const float highest = std::min(m_MaxAngV, kHalfPi - kPoleMargin);
  m_AngV = std::max(lowest, std::min(m_AngV, highest));
  DirectionFromAngles();
}

void TVzCamera::Strafe(const TPoint& Shift) {
  // f × u gives the sideways axis and s × f a true up. A shift of 100 units at strafe speed 0.001
  // moves 0.1 along that axis.
  const TVzVec3 f = Normalized(Sub(m_Dst, m_Src));
  const TVzVec3 u = Normalized(m_Up);
  const TVzVec3 s = Normalized(Cross(f, u));
  const TVzVec3 upward = Normalized(Cross(s, f));
  Translate(Add(Scaled(s, static_cast<float>(Shift.X) * m_StrafeSpeed),
                Scaled(upward, static_cast<float>(Shift.Y) * m_StrafeSpeed)));
}

bool TVzCamera::KeyHeld(std::uint8_t Key) const {
  // False without an input plug, so Update then never moves the camera.
  return m_PlugInput != nullptr && m_PlugInput->KeyDown(Key);
}

void TVzCamera::Translate(const TVzVec3& Offset) {
  m_Src = Add(m_Src, Offset);
  m_Dst = Add(m_Dst, Offset);
}

void TVzCamera::Update() {
  if (!m_UpdatePos) return;
  // The angles are refreshed here, because the vectors may have changed since the last turn.
  AnglesFromDirection();
  TVzVec3 m = {0.0f, 0.0f, 0.0f};
  // Left is heading + π/2, right is heading − π/2. Holding both cancels them to a near-zero sum.
  if (KeyHeld(m_BtnLeft)) m = Add(m, Level(m_AngH + kHalfPi));
  if (KeyHeld(m_BtnRight)) m = Add(m, Level(m_AngH - kHalfPi));
  if (KeyHeld(m_BtnForward)) {
    m = Add(m, m_Mode == cmHorizontal ? Level(m_AngH) : Direction(m_AngH, m_AngV));
  }
  if (KeyHeld(m_BtnBackward)) {
    // Direction(H, V + π) is −Direction(H, V), the exact reverse of forward.
    m = Add(m, m_Mode == cmHorizontal ? Level(m_AngH + kPi) : Direction(m_AngH, m_AngV + kPi));
  }
  if (VzVec3Length(m) < kNoMovement) return;
  // Normalised so that combined keys are not faster: forward + left has length √2 before scaling
  // and m_Speed after.
  Translate(Scaled(Normalized(m), m_Speed));
}
