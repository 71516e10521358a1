// The enemies' and the boss's updates. Both freeze with their death; a plain enemy also freezes
// once the player is dying or dead, the boss does not.
#include "game/Characters.h"

#include <algorithm>
#include <cmath>

#include "game/MyApp.h"

namespace {

constexpr float kSightRange = 10.0f;
constexpr float kSightCone = 0.2f;
constexpr std::uint32_t kSightMemory = 4000;
constexpr float kReach = 1.5f;
constexpr float kReachDot = 0.3f;
constexpr float kStrikeAt = 0.7f;
constexpr std::uint32_t kHitReaction = 700;
constexpr float kHitPush = 0.004f;
constexpr float kTurnRate = 0.2f;
constexpr float kWalkAccel = 0.0044f;

constexpr std::uint32_t kBossMove = 400;  // kick, swing and a charge's run-up before the wall check
constexpr std::uint32_t kBossKickAfter = 2000;
constexpr std::uint32_t kBossSwingAfter = 5000;
constexpr float kBossKickRange = 3.0f;
constexpr float kBossChargeAccel = 0.02f;
constexpr float kBossWallGap = 2.0f;
constexpr std::int32_t kBossBlow = 25;
constexpr std::uint32_t kStunFall = 400;
constexpr std::uint32_t kStunLie = 2000;
constexpr std::uint32_t kStunGetUp = 1000;

std::uint32_t Since(std::uint32_t Time) { return MyApp->AppTime() - Time; }

TVzVec3 Plus(const TVzVec3& A, const TVzVec3& B) { return {A.x + B.x, A.y + B.y, A.z + B.z}; }
TVzVec3 Minus(const TVzVec3& A, const TVzVec3& B) { return {A.x - B.x, A.y - B.y, A.z - B.z}; }
TVzVec3 Times(const TVzVec3& V, float S) { return {V.x * S, V.y * S, V.z * S}; }

float Progress(std::uint32_t Since, std::uint32_t Duration) {
  return static_cast<float>(Since) / static_cast<float>(Duration);
}

bool Living(const TMyChar& Char) { return !Char.Dieing() && !Char.Dead(); }

// Nothing of the scene between Eye and a point Distance away along the unit Dir.
bool ClearLine(TVzSceneGraph& Scene, const TVzVec3& Eye, const TVzVec3& Dir, float Distance) {
  float hit = 0;
  return !Scene.CollideRay({Eye, Dir}, nullptr, nullptr, nullptr, nullptr, &hit) || hit >= Distance;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TEnemy

void TEnemy::Update() {
  TPlayer* player = MyApp != nullptr ? MyApp->Player : nullptr;
  if (Living(*this) && player != nullptr && Living(*player)) Behave(*player);
  TMyChar::Update();
}

void TEnemy::Behave(TPlayer& Player) {
  const TVzVec3 own = Position();
  Vel = Plus(Vel, MyApp->Gravity);
  if (!Grounded) {
    PlayAnim("Jump", 0);
  } else if (!ReactToHit()) {
    const TVzVec3 toPlayer = Minus(Player.Position(), own);
    const bool sees = SeesPlayer(toPlayer);
    if (sees) PlayerSpotTime = MyApp->AppTime();
    StrikePlayer(Player);
    // A strike under way completes and can still hit when the player slips out of sight.
    if (sees)
      Chase(toPlayer);
    else
      PlayAnim("Stand", 0);
  }
  PlaceAt(own);
  if (Health <= 0) Kill();
}

// False when no blow is being reacted to.
bool TEnemy::ReactToHit() {
  if (!IsHit) return false;
  Attack = false;
  Dir = {-HitDir.y, -HitDir.x};
  const float length = std::sqrt(HitDir.x * HitDir.x + HitDir.y * HitDir.y);
  if (length > 0) Vel = Plus(Vel, {kHitPush * HitDir.x / length, 0, kHitPush * HitDir.y / length});
  const float t = Progress(Since(HitTime), kHitReaction);
  if (t > 1) IsHit = false;
  PlayAnim("Hit", (AnimFrames("Hit") - 1) * std::min(t, 1.0f));
  return true;
}

// In range, in the view cone or seen lately, and nothing of the scene between the eyes.
bool TEnemy::SeesPlayer(const TVzVec3& ToPlayer) const {
  const float distance = VzVec3Length(ToPlayer);
  if (distance >= kSightRange) return false;
  if (distance <= 0) return true;
  const TVzVec3 dir = Times(ToPlayer, 1.0f / distance);
  const bool inCone = VzVec3Dot(Facing(), dir) > kSightCone;
  const bool remembered = Since(PlayerSpotTime) < kSightMemory;
  if (!inCone && !remembered) return false;
  return ClearLine(*SceneGraph(), Minus(Position(), Step), dir, distance);
}

void TEnemy::StrikePlayer(TPlayer& Player) {
  if (Attack && !AttackHit && Progress(Since(AttackTime), AttackDuration) > kStrikeAt) {
    const TVzVec3 toPlayer = Minus(Player.Position(), Position());
    const TVzVec2 f = HorizontalUnit(toPlayer);
    if (VzVec2Dot(Dir, f) > kReachDot && VzVec3Length(toPlayer) < kReach) {
      AttackHit = true;
      Player.IsHit = true;
      Player.HitTime = MyApp->AppTime();
      Player.HitDir = {f.y, f.x};
      Player.Health -= Damage;
    }
  }
  if (Attack && Since(AttackTime) > AttackDuration) Attack = false;
}

// A new strike only 3 × AttackDuration after the last one began.
void TEnemy::Chase(const TVzVec3& ToPlayer) {
  if (!Attack && VzVec3Length(ToPlayer) < kReach && Since(AttackTime) > 3 * AttackDuration) {
    Attack = true;
    AttackHit = false;
    AttackTime = MyApp->AppTime();
  }
  const TVzVec2 c = HorizontalUnit(ToPlayer);
  const TVzVec2 turned = {Dir.x + (c.x - Dir.x) * kTurnRate, Dir.y + (c.y - Dir.y) * kTurnRate};
  if (VzVec2Length(turned) > 0) VzVec2Normalize(Dir, turned);
  Vel = Plus(Vel, Times(Facing(), kWalkAccel));
  if (Attack)
    PlayAnim("Attack", (AnimFrames("Attack") - 1) *
                           std::min(Progress(Since(AttackTime), AttackDuration), 1.0f));
  else
    PlayStride("Walk", 1000);
}

// ---------------------------------------------------------------------------------------------
// TBoss

void TBoss::Update() {
  if (Living(*this) && MyApp != nullptr && MyApp->Player != nullptr) Behave();
  ClaimVictory();
  TMyChar::Update();
}

void TBoss::Behave() {
  const TVzVec3 own = Position();
  Vel = Plus(Vel, MyApp->Gravity);
  if (Kick) RunKick();
  if (Attack) RunSwing();
  if (Charge) RunCharge();
  if (Hit) RunStun();
  if (!Attack && !Charge && !Kick && !Hit) Approach();
  PlaceAt(own);
  if (Health < 1) Kill();
}

void TBoss::RunKick() {
  const float t = Progress(Since(AttackTime), kBossMove);
  if (t >= 1) {
    Kick = false;
    return;
  }
  PlayAnim("Kick", (AnimFrames("Kick") - 1) * t);
  if (t > 0.6f) BossStrike(2.5f, 0.8f, 0.3f);
}

// The charge follows the swing in the same update.
void TBoss::RunSwing() {
  const float t = Progress(Since(AttackTime), kBossMove);
  if (t >= 1) {
    Attack = false;
    Charge = true;
    AttackHit = false;
    AttackTime = MyApp->AppTime();
    return;
  }
  PlayAnim("Attack", (AnimFrames("Attack") - 1) * t);
  if (t > 0.4f) BossStrike(2.0f, 0.4f, 0.2f);
}

// Runs until it strikes the player or, after its run-up, finds a wall close ahead.
void TBoss::RunCharge() {
  const TVzVec3 own = Position();
  const float t = Progress(Since(AttackTime), kBossMove);
  TurnTowards(HorizontalUnit(Minus(MyApp->Player->Position(), own)), 0.04f, 0.12f);
  Vel = Plus(Vel, Times(Facing(), kBossChargeAccel));
  PlayStride("Run", 600);
  BossStrike(2.0f, -1.0f, 0.2f);
  if (AttackHit) {
    Charge = false;
    return;
  }
  if (t < 1) return;
  // The facing need not be unit after a blended turn; the wall's distance is in world units.
  TVzVec3 ahead = Facing();
  const float length = VzVec3Length(ahead);
  if (length <= 0) return;
  ahead = Times(ahead, 1.0f / length);
  float hit = 0;
  if (SceneGraph()->CollideRay({Minus(own, Step), ahead}, nullptr, nullptr, nullptr, nullptr,
                               &hit) &&
      hit < kBossWallGap) {
    Charge = false;
    AttackTime = MyApp->AppTime();
    Hit = true;
    HitTime = MyApp->AppTime();
  }
}

// Falls, lies, gets up.
void TBoss::RunStun() {
  const std::uint32_t s = Since(HitTime);
  if (s < kStunFall) {
    PlayAnim("Hit", (AnimFrames("Hit") - 1) * Progress(s, kStunFall));
  } else if (s < kStunLie) {
    PlayAnim("GetUp", 0);
  } else {
    const float u = Progress(s - kStunLie, kStunGetUp);
    if (u >= 1)
      Hit = false;
    else
      PlayAnim("GetUp", (AnimFrames("GetUp") - 1) * u);
  }
}

// Walks at the player while it sees it, with no range or cone; kicks when close, swings on a
// timer.
void TBoss::Approach() {
  const TVzVec3 own = Position();
  const TVzVec3 toPlayer = Minus(MyApp->Player->Position(), own);
  const float distance = VzVec3Length(toPlayer);
  const bool sees = distance <= 0 || ClearLine(*SceneGraph(), Minus(own, Step),
                                               Times(toPlayer, 1.0f / distance), distance);
  if (!sees) {
    PlayAnim("Stand", 0);
    return;
  }
  const bool ahead = TurnTowards(HorizontalUnit(toPlayer), 0.05f, 0.2f);
  if (ahead && !Kick && distance < kBossKickRange && Since(AttackTime) > kBossKickAfter) {
    Kick = true;
    AttackHit = false;
    AttackTime = MyApp->AppTime();
  }
  Vel = Plus(Vel, Times(Facing(), kWalkAccel));
  PlayStride("Walk", 1000);
  if (!Kick && Since(AttackTime) > kBossSwingAfter) {
    Attack = true;
    AttackHit = false;
    AttackTime = MyApp->AppTime();
  }
}

// Far off the mark it turns by a fixed side step; near it, it blends towards it. True when near.
bool TBoss::TurnTowards(const TVzVec2& Towards, float SideStep, float Blend) {
  if (VzVec2Dot(Dir, Towards) < 0.9f) {
    const TVzVec2 side = {-Dir.y, Dir.x};
    const float sign = VzVec2Dot(side, Towards) > 0 ? SideStep : -SideStep;
    const TVzVec2 turned = {Dir.x + side.x * sign, Dir.y + side.y * sign};
    if (VzVec2Length(turned) > 0) VzVec2Normalize(Dir, turned);
    return false;
  }
  Dir = {Dir.x + (Towards.x - Dir.x) * Blend, Dir.y + (Towards.y - Dir.y) * Blend};
  return true;
}

void TBoss::BossStrike(float Range, float MinDot, float Impulse) {
  if (AttackHit || MyApp == nullptr || MyApp->Player == nullptr) return;
  TPlayer& player = *MyApp->Player;
  const TVzVec3 toPlayer = Minus(player.Position(), Position());
  if (VzVec3Length(toPlayer) >= Range || VzVec2Dot(HorizontalUnit(toPlayer), Dir) < MinDot) return;
  player.IsHit = true;
  player.HitDir = {Dir.y, Dir.x};
  player.HitTime = MyApp->AppTime();
  player.Vel = Plus(player.Vel, {Impulse * player.HitDir.x, 0, Impulse * player.HitDir.y});
  player.Health -= kBossBlow;
  AttackHit = true;
}

// Once its ragdoll time is over.
void TBoss::ClaimVictory() {
  if (m_Dead && MyApp != nullptr && !MyApp->GameFinished) MyApp->FinishGame(true);
}
