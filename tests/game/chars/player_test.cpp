// The player in the running level: its swings, the combo, the kick, movement and jumping, driven
// by the synthetic mouse and keyboard one game update (20 ms) at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/game/chars/chars_support.h"

namespace game_chars_test {
namespace {

TEST_F(CharsTest, ASwingStrikesOnceAfter300MsEveryEnemyInReachAndAhead) {
  StartLevel();
  // The player faces south (−z); the enemies face away from it and have not seen it lately.
  const float px = 0, pz = 8;
  Place(Player(), px, pz, {-1, 0});
  struct Case {
    const char* Name;
    float X, Z;
    bool Struck;
  };
  const Case cases[] = {
      {"30 degrees right, 1.2 away", 0.6f, 6.96f, true},
      {"30 degrees left, 1.2 away", -0.6f, 6.96f, true},
      {"beside, 1.2 away", 1.2f, 8, false},
      {"behind, 1.2 away", 0, 9.2f, false},
      {"ahead, 2.5 away", 0, 5.5f, false},
  };
  std::vector<TEnemy*> enemies = Enemies();
  ASSERT_GE(enemies.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    TEnemy& enemy = *enemies[i];
    Place(enemy, cases[i].X, cases[i].Z, FacingFrom(px, pz, cases[i].X, cases[i].Z));
    enemy.PlayerSpotTime = Now() - 5000;
    enemy.AttackTime = Now();  // no strike of its own during the swing
  }

  m_Synth.PressButton(kButtonAttack);
  Update();
  m_Synth.ReleaseButton(kButtonAttack);
  ASSERT_TRUE(Player().Attack);
  const std::uint32_t began = Player().AttackTime;
  ASSERT_EQ(began, Now());

  std::vector<TVzVec2> awayFromPlayer(std::size(cases));
  while (Now() - began < 300) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const TVzVec3 d = enemies[i]->Position();
      const TVzVec3 p = Player().Position();
      const float length = std::hypot(d.x - p.x, d.z - p.z);
      awayFromPlayer[i] = {(d.x - p.x) / length, (d.z - p.z) / length};
    }
    Update();
    for (std::size_t i = 0; i < std::size(cases); ++i)
      EXPECT_EQ(enemies[i]->Health, 100) << cases[i].Name << " at " << Now() - began << " ms";
  }
  Update();  // the first update past 300 ms, 60 % of the swing
  EXPECT_TRUE(Player().AttackHit);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TEnemy& enemy = *enemies[i];
    EXPECT_EQ(enemy.Health, cases[i].Struck ? 90 : 100) << cases[i].Name;
    EXPECT_EQ(enemy.IsHit, cases[i].Struck) << cases[i].Name;
    if (!cases[i].Struck) continue;
    EXPECT_EQ(enemy.HitTime, Now()) << cases[i].Name;
    // The blow's direction is the line from the player, as (x, z).
    EXPECT_GT(enemy.HitDir.x * awayFromPlayer[i].x + enemy.HitDir.y * awayFromPlayer[i].y, 0.99f)
        << cases[i].Name;
  }
  Update(15);
  EXPECT_FALSE(Player().Attack);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(enemies[i]->Health, cases[i].Struck ? 90 : 100) << cases[i].Name << ", later";
}

// The button goes down at 0 ms and changes at each of Toggles (ms after the first swing began).
// Swings are the (start, swing number) of every swing that began within 1700 ms.
TEST_F(CharsTest, TheComboQueuesOnlyAfterAReleaseAndChainsAtMostThreeSwings) {
  struct Case {
    const char* Name;
    std::vector<std::uint32_t> Toggles;
    std::vector<std::pair<std::uint32_t, std::int32_t>> Swings;
  };
  const Case cases[] = {
      {"held from the start: no combo; again 1000 ms after the start", {}, {{0, 0}, {1020, 0}}},
      {"released and pressed early: the next swing at 80 %",
       {100, 200},
       {{0, 0}, {400, 1}, {1420, 0}}},
      {"pressed again past 80 %: the next swing at once",
       {100, 440},
       {{0, 0}, {440, 1}, {1460, 0}}},
      {"pressed in every swing: three swings, no fourth",
       {100, 200, 500, 600, 900, 1000},
       {{0, 0}, {400, 1}, {800, 2}}},
      {"pressed after the swing ended: 1000 ms after it began", {100, 600}, {{0, 0}, {1020, 0}}},
  };
  StartLevel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Place(Player(), 0, 8, {-1, 0});
    Update(60);  // any earlier swing long over
    ASSERT_FALSE(Player().Attack);
    m_Synth.PressButton(kButtonAttack);
    Update();
    ASSERT_TRUE(Player().Attack);
    const std::uint32_t began = Player().AttackTime;
    std::vector<std::pair<std::uint32_t, std::int32_t>> swings = {{0, Player().AttackSequence}};
    bool down = true;
    std::size_t next = 0;
    while (Now() + 20 - began <= 1700) {
      if (next < c.Toggles.size() && c.Toggles[next] <= Now() + 20 - began) {
        down = !down;
        down ? m_Synth.PressButton(kButtonAttack) : m_Synth.ReleaseButton(kButtonAttack);
        ++next;
      }
      const bool wasAttacking = Player().Attack;
      const std::uint32_t previousStart = Player().AttackTime;
      Update();
      if (Player().Attack && (!wasAttacking || Player().AttackTime != previousStart))
        swings.emplace_back(Player().AttackTime - began, Player().AttackSequence);
    }
    m_Synth.ReleaseButton(kButtonAttack);
    EXPECT_EQ(swings, c.Swings);
  }
}

TEST_F(CharsTest, AKickPushesAnEnemyAlongTheLineFromThePlayerOnceWithoutDamage) {
  StartLevel();
  Place(Player(), 0, 8, {-1, 0});
  TEnemy& enemy = *Enemies().front();
  Place(enemy, 0, 6.8f, {-1, 0});
  enemy.PlayerSpotTime = Now() - 5000;
  enemy.AttackTime = Now();

  m_Synth.PressButton(kButtonKick);
  Update();
  m_Synth.ReleaseButton(kButtonKick);
  ASSERT_TRUE(Player().Kick);
  ASSERT_FALSE(Player().Attack);
  const std::uint32_t began = Player().AttackTime;
  while (Now() - began < 300) {
    Update();
    EXPECT_FALSE(enemy.IsHit) << Now() - began << " ms";
  }
  const TVzVec3 before = enemy.Vel;
  Update();
  ASSERT_TRUE(enemy.IsHit);
  const std::uint32_t struck = enemy.HitTime;
  EXPECT_EQ(struck, Now());
  EXPECT_EQ(enemy.Health, 100);
  // 0.3 along −z, give or take what this update adds besides in either order of the two
  // updates: a tenth lost to ground friction, one step of the enemy's walk or of its reaction.
  const auto slack = [](float Before) {
    return 0.03f + 0.0044f + 0.004f + 0.1f * std::abs(Before);
  };
  EXPECT_NEAR(enemy.Vel.z - before.z, -0.3f, slack(before.z));
  EXPECT_NEAR(enemy.Vel.x - before.x, 0.0f, slack(before.x) - 0.03f);
  float fastest = std::hypot(enemy.Vel.x, enemy.Vel.z);
  for (int i = 0; i < 10; ++i) {
    Update();
    const float speed = std::hypot(enemy.Vel.x, enemy.Vel.z);
    EXPECT_LT(speed, fastest) << "pushed again " << Now() - began << " ms";
    fastest = speed;
  }
  EXPECT_FALSE(Player().Kick);
  EXPECT_EQ(enemy.HitTime, struck) << "struck again within the kick";
  EXPECT_EQ(enemy.Health, 100);
}

// The camera looks north from behind the player; its forward key moves its target, and the player
// turns to that heading and follows, faster while running.
TEST_F(CharsTest, TheCamerasForwardKeyWalksThePlayerAlongTheViewAndShiftRuns) {
  StartLevel();
  float walked = 0;
  for (const bool run : {false, true}) {
    SCOPED_TRACE(run ? "running" : "walking");
    Place(Player(), 0, 3, {0, -1});  // facing west, across the view
    Update(25);
    const TVzVec3 start = Player().Position();
    if (run) m_Synth.PressKey(kKeyShift);
    m_Synth.PressKey(kKeyForward);
    Update(25);
    m_Synth.ReleaseKey(kKeyForward);
    m_Synth.ReleaseKey(kKeyShift);
    const TVzVec3 end = Player().Position();
    EXPECT_GT(Player().Dir.x, 0.99f) << "facing north (z)";
    const float dz = end.z - start.z;
    EXPECT_GT(dz, 0.0f);
    EXPECT_LT(std::abs(end.x - start.x), dz);
    if (run) {
      EXPECT_GT(dz, 2 * walked);
    } else {
      walked = dz;
    }
  }
}

TEST_F(CharsTest, AJumpIsRefusedFor400MsAfterLanding) {
  StartLevel();
  Place(Player(), 0, 5, {1, 0});
  Update(5);
  ASSERT_TRUE(Player().Grounded);
  ASSERT_TRUE(Player().LandCheck);
  Player().LandTime = Now();  // as if it had just landed
  const std::uint32_t landed = Now();
  m_Synth.PressKey(kKeySpace);
  const float floor = Player().Position().y;
  while (Now() + 20 - landed <= 400) {
    Update();
    EXPECT_LT(Player().Position().y, floor + 0.01f) << Now() - landed << " ms";
  }
  Update();
  m_Synth.ReleaseKey(kKeySpace);
  EXPECT_FALSE(Player().Grounded) << "no jump at 420 ms";
  Update(3);
  EXPECT_GT(Player().Position().y, floor + 0.1f) << "no jump at 420 ms";
}

}  // namespace
}  // namespace game_chars_test
