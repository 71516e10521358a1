// Feet that stay planted: the player walking and running, an enemy walking at the player and
// the boss approaching and charging, on the shipped level one game update at a time. Each foot is
// the last leg segment of the mesh's ragdoll, its box followed in the world as the character is
// drawn; while its lowest corner is on the floor, the corner it rolls over must not skid.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "tests/game/chars/chars_support.h"

namespace game_chars_test {
namespace {

// A foot touches the floor while its lowest corner is this close to the lowest it gets, in parts
// of its box's longest edge: the sole rolls from heel to toe within it.
constexpr float kOnFloor = 0.05f;
// The skid allowed, as a part of the ground the body covers over a planted foot. A clip sampled
// from key poses does not move a planted foot backwards at one steady speed: its heel strike,
// its roll onto the toe and the hips' sway (the sole sweeps a few millimetres sideways per update)
// skid at any playback speed, up to about a sixth of the way; a cycle played a fifth too fast or
// too slow adds as much again.
constexpr float kMaxSkid = 0.2f;

using TCorners = std::array<TVzVec3, 8>;

std::size_t Lowest(const TCorners& Corners) {
  return static_cast<std::size_t>(
      std::min_element(Corners.begin(), Corners.end(),
                       [](const TVzVec3& A, const TVzVec3& B) { return A.y < B.y; }) -
      Corners.begin());
}

TVzVec3 Minus(const TVzVec3& A, const TVzVec3& B) { return {A.x - B.x, A.y - B.y, A.z - B.z}; }

float Horizontal(const TVzVec3& A, const TVzVec3& B) { return std::hypot(A.x - B.x, A.z - B.z); }

// Both feet of a character and where it stood, after every update of a stretch.
class TFeetRecord {
 public:
  explicit TFeetRecord(const TMyChar& Char) : m_Char(Char) {
    const TVzMeshRagdollInfo& ragdoll = Char.Mesh()->Ragdolls.front();
    m_Feet = {&ragdoll.LegRNodes.back(), &ragdoll.LegLNodes.back()};
  }

  void Sample() {
    m_Positions.push_back(m_Char.Position());
    for (std::size_t k = 0; k < m_Feet.size(); ++k) {
      TVzMat world;
      VzMatMultiply(world, m_Char.MeshInst()->NodeTransforms[m_Feet[k]->NodeID].TransformRen,
                    m_Char.Transform);
      TCorners corners = RagdollBoxCorners(*m_Feet[k]);
      for (TVzVec3& corner : corners) VzVec3TransformCoord(corner, corner, world);
      m_Tracks[k].push_back(corners);
    }
  }

  // The ground the character covered.
  float Travel() const {
    float travel = 0;
    for (std::size_t i = 1; i < m_Positions.size(); ++i)
      travel += Horizontal(m_Positions[i], m_Positions[i - 1]);
    return travel;
  }

  // How far the planted feet skidded, as a part of the ground the body covered over them. A foot
  // is planted over an update that it begins and ends on the floor while moving backwards against
  // the body; its skid over a stretch of such updates is how far the corner it stands on at the
  // end of each update moved, summed as vectors, so that the stance's roll and sway come and go
  // while a cycle played at the wrong speed adds up.
  float PlantedSkid() const {
    float skid = 0, covered = 0;
    for (std::size_t k = 0; k < m_Feet.size(); ++k) {
      const std::vector<TCorners>& track = m_Tracks[k];
      float floor = track.front()[Lowest(track.front())].y;
      for (const TCorners& c : track) floor = std::min(floor, c[Lowest(c)].y);
      const TVzVec3 size = {m_Feet[k]->MaxV.x - m_Feet[k]->MinV.x,
                            m_Feet[k]->MaxV.y - m_Feet[k]->MinV.y,
                            m_Feet[k]->MaxV.z - m_Feet[k]->MinV.z};
      const float onFloor = floor + kOnFloor * std::max({size.x, size.y, size.z}) * m_Char.Scale;
      TVzVec3 stance = {0, 0, 0};
      for (std::size_t i = 1; i < track.size(); ++i) {
        const std::size_t pivot = Lowest(track[i]);
        const TVzVec3 body = Minus(m_Positions[i], m_Positions[i - 1]);
        const TVzVec3 foot = Minus(track[i][pivot], track[i - 1][pivot]);
        const bool planted = track[i - 1][Lowest(track[i - 1])].y <= onFloor &&
                             track[i][pivot].y <= onFloor &&
                             (foot.x - body.x) * body.x + (foot.z - body.z) * body.z < 0;
        if (planted) {
          covered += std::hypot(body.x, body.z);
          stance = {stance.x + foot.x, 0, stance.z + foot.z};
          continue;
        }
        skid += std::hypot(stance.x, stance.z);
        stance = {0, 0, 0};
      }
      skid += std::hypot(stance.x, stance.z);
    }
    return covered > 0 ? skid / covered : 0;
  }

 private:
  const TMyChar& m_Char;
  std::array<const TVzRagdollObject*, 2> m_Feet{};
  std::vector<TVzVec3> m_Positions;
  std::array<std::vector<TCorners>, 2> m_Tracks;
};

class StrideTest : public CharsTest {
 protected:
  // Before updates unrecorded, then Recorded more; the planted skid (TFeetRecord::PlantedSkid).
  // Keep() is checked after every recorded update: the gait must not change while recorded.
  float PlantedSkidOver(const TMyChar& Char, int Before, int Recorded, float& Travel,
                        const std::function<bool()>& Keep) {
    Update(Before);
    TFeetRecord record(Char);
    record.Sample();
    for (int i = 0; i < Recorded; ++i) {
      Update();
      EXPECT_TRUE(Keep()) << "the gait changed after " << i << " recorded updates";
      record.Sample();
    }
    Travel = record.Travel();
    return record.PlantedSkid();
  }

  TJason* AnyJason() {
    for (TEnemy* enemy : Enemies())
      if (auto* jason = dynamic_cast<TJason*>(enemy)) return jason;
    return nullptr;
  }
};

TEST_F(StrideTest, ThePlayersPlantedFeetStayPutWalkingAndRunning) {
  StartLevel();
  struct Case {
    const char* Name;
    bool Run;
    int Before, Recorded;
    float MinTravel;  // 1.5 cycles of the gait at its speed, or more
  };
  // North from the start room's south wall, through its door and the corridor.
  const Case cases[] = {
      {"walk", false, 50, 100, 3.0f},
      {"run", true, 25, 60, 7.0f},
  };
  for (const Case& c : cases) {
    Place(Player(), 0, 1, {1, 0});
    Update();
    if (c.Run) m_Synth.PressKey(kKeyShift);
    m_Synth.PressKey(kKeyForward);
    float travel = 0;
    const float skid = PlantedSkidOver(Player(), c.Before, c.Recorded, travel, [this] {
      return Player().Grounded && !Player().Attack && !Player().IsHit;
    });
    m_Synth.ReleaseKey(kKeyForward);
    if (c.Run) m_Synth.ReleaseKey(kKeyShift);
    Update(60);
    EXPECT_GT(travel, c.MinTravel) << c.Name;
    EXPECT_LT(skid, kMaxSkid) << c.Name << ": " << travel << " covered";
  }
}

TEST_F(StrideTest, EnemiesAndTheBossKeepTheirFeetPlanted) {
  StartLevel();
  struct Case {
    const char* Name;
    TMyChar* Char;
    bool Charge;
    float PlayerZ;
    int Before, Recorded;
  };
  TBoss* boss = FindBoss();
  ASSERT_NE(boss, nullptr);
  // From the start room's south wall north at the player, through the door for the charge.
  const Case cases[] = {
      {"Jason walking", AnyJason(), false, 9.5f, 50, 75},
      {"the boss approaching", boss, false, 9.5f, 50, 75},
      {"the boss charging", boss, true, 30, 20, 50},
  };
  for (const Case& c : cases) {
    if (c.Char == nullptr) {
      ADD_FAILURE() << c.Name << ": not on the level";
      continue;
    }
    ParkAll();
    Place(Player(), 0, c.PlayerZ, {-1, 0});
    Place(*c.Char, 0, 1.5f, {1, 0});
    if (auto* enemy = dynamic_cast<TEnemy*>(c.Char)) enemy->PlayerSpotTime = Now();
    boss->AttackTime = Now();  // no kick or swing for two seconds
    boss->Charge = c.Charge;
    boss->AttackHit = false;
    float travel = 0;
    const float skid = PlantedSkidOver(*c.Char, c.Before, c.Recorded, travel, [&] {
      if (c.Char == boss) return boss->Charge == c.Charge && !boss->Kick && !boss->Attack;
      const auto* enemy = static_cast<TEnemy*>(c.Char);
      return !enemy->Attack && !enemy->IsHit;
    });
    boss->Charge = false;
    EXPECT_GT(travel, 2.0f) << c.Name;
    EXPECT_LT(skid, kMaxSkid) << c.Name << ": " << travel << " covered";
  }
}

}  // namespace
}  // namespace game_chars_test
