// The player's update: camera hand-over, the light, movement, the combo and the kick, the hit
// reaction, jumping, animation and the camera following, in that order every game update.
#include "game/Characters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "engine/io/VzInput.h"
#include "engine/render/VzCamera.h"
#include "game/Lights.h"
#include "game/MyApp.h"
#include "platform/os/Clock.h"

namespace {

constexpr std::uint8_t kKeyJump = 57;  // Space
constexpr std::uint8_t kKeyRun = 42;   // left Shift
constexpr std::uint8_t kButtonAttack = 0;
constexpr std::uint8_t kButtonKick = 1;

// How long IsHit lasts after HitTime, and the span over which the Hit animation plays once.
constexpr std::uint32_t kHitReaction = 700;
// Time on the ground, counted from LandTime, before another jump is allowed.
constexpr std::uint32_t kJumpAfterLanding = 400;
// Example: with AttackDuration 500 the blow lands on the first update past 300.
constexpr float kStrikeAt = 0.6f;  // of a swing or kick
// A queued combo swing starts once the current swing is 80% done, 400 with AttackDuration 500.
constexpr float kComboAt = 0.8f;
// Swings 0, 1 and 2 make a combo of three, which also index kSwingAnims.
constexpr std::int32_t kLastSwing = 2;
constexpr float kReach = 1.5f;
// A victim counts as in front when the dot of Dir with its horizontal unit is above 0.3.
constexpr float kReachDot = 0.3f;
constexpr float kKickPush = 0.3f;
constexpr float kHitPush = 0.004f;
constexpr float kJumpSpeed = 0.2f;
constexpr float kTurnRate = 0.2f;
constexpr float kMaxSpeed = 0.2f;  // horizontal, beyond which steering adds nothing
constexpr float kLightCircle = 0.5f;
constexpr float kLightAboveHead = 0.3f;
constexpr float kCameraAboveHead = 0.4f;

// Names, not built per update: the combo's swings in order.
constexpr std::array<std::string_view, 3> kSwingAnims = {"Attack0", "Attack1", "Attack2"};

// With no input module every key reads as released.
bool KeyHeld(std::uint8_t Key) { return MyApp->Inp() != nullptr && MyApp->Inp()->KeyDown(Key); }

bool ButtonHeld(std::uint8_t Button) {
  return MyApp->Inp() != nullptr && MyApp->Inp()->MouseDown(Button);
}

// Unsigned subtraction, so it stays right across a wrap of AppTime.
std::uint32_t Since(std::uint32_t Time) { return MyApp->AppTime() - Time; }

TVzVec3 Plus(const TVzVec3& A, const TVzVec3& B) { return {A.x + B.x, A.y + B.y, A.z + B.z}; }
TVzVec3 Minus(const TVzVec3& A, const TVzVec3& B) { return {A.x - B.x, A.y - B.y, A.z - B.z}; }
TVzVec3 Times(const TVzVec3& V, float S) { return {V.x * S, V.y * S, V.z * S}; }

}  // namespace

void TPlayer::Update() {
  // Without the app or its camera only the base update runs.
  if (MyApp == nullptr || MyApp->Cam() == nullptr) {
    TMyChar::Update();
    return;
  }
  TVzVec3 targetBefore;
  HandCameraOver(targetBefore);
  // A dying or dead player gets no control, light, gravity or camera following, but the base
  // update below still runs.
  if (!m_Dieing && !m_Dead) {
    CircleLight();
    TVzVec3 move = MovementInput(targetBefore);
    if (IsHit) {
      ReactToHit();
    } else {
      if (Attack || Kick) Strike(move);
      TryJump();
      Steer(move);
      if (Grounded) {
        ActOnGround();
      } else {
        // Leaving the ground cancels a swing.
        LandCheck = false;
        Attack = false;
      }
    }
    // Gravity is added on every update, on the ground too.
    Vel = Plus(Vel, MyApp->Gravity);
    PlaceAt(Position());
    Animate();
    FollowWithCamera();
    if (Health <= 0) Kill();
  }
  TMyChar::Update();
}

// The camera's keys move its target; how far they moved it is the player's movement input.
void TPlayer::HandCameraOver(TVzVec3& TargetBefore) {
  TVzCamera& cam = *MyApp->Cam();
  cam.SetUpdateDir(true);
  // The camera keeps moving its position only while the player is alive.
  cam.SetUpdatePos(!m_Dieing && !m_Dead);
  // Read before cam.Update, so the target's shift made by that update becomes the movement input.
  TargetBefore = *cam.Target();
  cam.Update();
}

void TPlayer::CircleLight() {
  if (Light == nullptr) return;
  // The tick count modulo 6283, over 1000, gives 0 to 6.282 radians, one circle about every 6.3
  // seconds.
  const float angle = static_cast<float>(os::GetTickCount() % 6283) / 1000.0f;
  const TVzVec3 circle = {kLightCircle * std::sin(angle), Radius + kLightAboveHead,
                          kLightCircle * std::cos(angle)};
  // The light is placed Radius plus 0.3 above Position less Step, on a circle of radius 0.5.
  VzMatTranslation(Light->Transform, Plus(Minus(Position(), Step), circle));
}

// Input straight against the facing gets a slight side, so the turn has a direction.
TVzVec3 TPlayer::MovementInput(const TVzVec3& TargetBefore) const {
  TVzVec3 move = Minus(*MyApp->Cam()->Target(), TargetBefore);
  const TVzVec2 u = HorizontalUnit(move);
  // A dot below -0.9 is input nearly opposite the facing. Example: Dir (1, 0) gives side (0, 0.1),
  // and move gains 0.1 on x.
  if (VzVec2Dot(Dir, u) < -0.9f) {
    const TVzVec2 side = {-Dir.y * 0.1f, Dir.x * 0.1f};
    move = Plus(move, {side.y, 0, side.x});
  }
  return move;
}

void TPlayer::ReactToHit() {
  Attack = false;
  Kick = false;
  // HitDir's x and y are pushed into the velocity's x and z, while Dir takes them swapped and
  // negated.
  Dir = {-HitDir.y, -HitDir.x};
  const float length = std::sqrt(HitDir.x * HitDir.x + HitDir.y * HitDir.y);
  if (length > 0) Vel = Plus(Vel, {kHitPush * HitDir.x / length, 0, kHitPush * HitDir.y / length});
  // IsHit clears once kHitReaction has passed since HitTime.
  if (Since(HitTime) > kHitReaction) IsHit = false;
}

// Without input the player lunges along its facing.
void TPlayer::Strike(TVzVec3& Move) {
  const float length = VzVec3Length(Move);
  // Input shorter than 0.01 counts as none; otherwise it is scaled to unit length.
  Move = length < 0.01f ? Facing() : Times(Move, 1.0f / length);
  const float progress = static_cast<float>(Since(AttackTime)) / static_cast<float>(AttackDuration);
  // AttackHit makes each swing or kick strike at most once.
  if (!AttackHit && progress > kStrikeAt) StrikeInReach();
}

// Every enemy and the boss in reach take the blow in the same update.
void TPlayer::StrikeInReach() {
  const TVzVec3 own = Position();
  for (TVzSGChar* other : SceneGraph()->Chars) {
    auto* enemy = dynamic_cast<TEnemy*>(other);
    // Only enemies and the boss can be struck; the boss takes damage or a push but gets no IsHit.
    auto* victim = enemy != nullptr ? static_cast<TMyChar*>(enemy) : dynamic_cast<TBoss*>(other);
    if (victim == nullptr) continue;
    const TVzVec3 toVictim = Minus(victim->Position(), own);
    const TVzVec2 f = HorizontalUnit(toVictim);
    // Example: a victim at distance 1.2 in the facing direction is struck; at 1.5 it is not.
    if (VzVec2Dot(Dir, f) <= kReachDot || VzVec3Length(toVictim) >= kReach) continue;
    AttackHit = true;
    if (enemy != nullptr) {
      enemy->IsHit = true;
      enemy->HitTime = MyApp->AppTime();
      enemy->HitDir = {f.y, f.x};
    }
    // A kick pushes by 0.3 and does no damage; a swing does Damage and no push.
    if (Kick)
      victim->Vel = Plus(victim->Vel, {kKickPush * f.y, 0, kKickPush * f.x});
    else
      victim->Health -= Damage;
  }
}

void TPlayer::TryJump() {
  // Jumping needs a settled landing, 400 since LandTime, no swing running and Space held.
  if (!LandCheck || Since(LandTime) <= kJumpAfterLanding || Attack || !KeyHeld(kKeyJump)) return;
  Grounded = false;
  Vel.y += kJumpSpeed;
}

void TPlayer::Steer(const TVzVec3& Move) {
  // Input of length 0.01 or less changes neither facing nor speed.
  if (VzVec3Length(Move) <= 0.01f) return;
  const TVzVec2 u = HorizontalUnit(Move);
  // Dir moves 20% of the way toward the input. Example: Dir (1, 0) and input (0, 1) give (0.8,
  // 0.2), normalised to about (0.970, 0.243).
  const TVzVec2 turned = {Dir.x + (u.x - Dir.x) * kTurnRate, Dir.y + (u.y - Dir.y) * kTurnRate};
  if (VzVec2Length(turned) > 0) VzVec2Normalize(Dir, turned);
  // In the air 0.003. On the ground it is 0.007 during a swing, 0.008 during a kick, 0.02 running
  // with Shift and 0.0044 walking.
  float accel = 0.003f;
  if (Grounded) {
    if (Attack)
      accel = 0.007f;
    else if (Kick)
      accel = 0.008f;
    else
      accel = KeyHeld(kKeyRun) ? 0.02f : 0.0044f;
  }
  // Past a horizontal speed of 0.2 nothing is added, but the speed is not cut back.
  if (std::hypot(Vel.x, Vel.z) < kMaxSpeed) Vel = Plus(Vel, Times(Facing(), accel));
}

// Landing, the combo and the kick; new blows only 2 × AttackDuration after the last one began.
void TPlayer::ActOnGround() {
  // LandTime is set once per landing, on the first grounded update after leaving the ground.
  if (!LandCheck) {
    LandCheck = true;
    LandTime = MyApp->AppTime();
  }
  const std::uint32_t elapsed = Since(AttackTime);
  if (Attack) {
    // Letting the button go arms the combo; pressing it again while armed, before the last swing,
    // queues the next swing.
    if (!ButtonHeld(kButtonAttack)) {
      AttackCanCombo = true;
    } else if (AttackCanCombo && AttackSequence < kLastSwing) {
      AttackCombo = true;
      AttackCanCombo = false;
    }
    const float progress = static_cast<float>(elapsed) / static_cast<float>(AttackDuration);
    // Once the swing ends with no combo taken, the whole combo resets to swing 0.
    if (elapsed > AttackDuration) {
      Attack = AttackCombo = AttackCanCombo = AttackHit = false;
      AttackSequence = 0;
    } else if (progress >= kComboAt && AttackCombo) {
      // The next swing starts at once and gets a fresh AttackTime, so its own 0.6 strike point and
      // 0.8 combo point count from now.
      ++AttackSequence;
      AttackTime = MyApp->AppTime();
      AttackCombo = AttackHit = false;
    }
  } else if (Kick) {
    if (elapsed > AttackDuration) {
      Kick = AttackCombo = AttackCanCombo = AttackHit = false;
      AttackSequence = 0;
    }
  } else if (elapsed > 2 * AttackDuration) {
    if (ButtonHeld(kButtonAttack)) {
      Attack = true;
      AttackTime = MyApp->AppTime();
      AttackSequence = 0;
      AttackCombo = AttackCanCombo = AttackHit = false;
    } else if (ButtonHeld(kButtonKick)) {
      Kick = true;
      AttackTime = MyApp->AppTime();
      AttackHit = false;
    }
  }
}

void TPlayer::Animate() {
  if (!Grounded) {
    // Vel.y is clamped to -2..2. Example: 20 frames and Vel.y 0.2 give 20 × (1 - 2.2 / 4) - 1 = 8,
    // so rising plays earlier frames than falling.
    const float climb = std::clamp(Vel.y, -2.0f, 2.0f);
    PlayAnim("Jump", AnimFrames("Jump") * (1 - (climb + 2) / 4) - 1);
    return;
  }
  const float progress = static_cast<float>(Since(AttackTime)) / static_cast<float>(AttackDuration);
  const auto playOnce = [this](std::string_view Name, float Progress) {
    // Progress above 1 holds the last frame.
    PlayAnim(Name, (AnimFrames(Name) - 1) * std::min(1.0f, Progress));
  };
  const float speed = std::hypot(Vel.x, Vel.z);
  // The order sets priority: hit, swing, kick, then by horizontal speed stand up to 0.012, walk up
  // to 0.1, run above.
  if (IsHit)
    playOnce("Hit", static_cast<float>(Since(HitTime)) / kHitReaction);
  else if (Attack)
    playOnce(kSwingAnims[static_cast<std::size_t>(std::clamp(AttackSequence, 0, kLastSwing))],
             progress);
  else if (Kick)
    playOnce("Kick", progress);
  else if (speed <= 0.012f)
    PlayAnim("Stand", 0);
  else if (speed <= 0.1f)
    PlayStride("Walk", 1000);
  else
    PlayStride("Run", 600);
}

void TPlayer::FollowWithCamera() {
  TVzCamera& cam = *MyApp->Cam();
  const TVzVec3 desired = Plus(Minus(Position(), Step), {0, kCameraAboveHead, 0});
  const TVzVec3 shift = Minus(desired, *cam.Target());
  // Eye and target move by the same shift, so the camera keeps its offset and direction while it
  // follows.
  cam.SetView(Plus(*cam.Pos(), shift), desired, *cam.Up());
}
