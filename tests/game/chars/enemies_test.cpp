// The enemies and the boss in the running level: sight through the start room's door, strikes on
// the player, the boss's blows, its charge into a wall and its death winning the game.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/chars/chars_support.h"

namespace game_chars_test {
namespace {

// The enemy stands in the corridor, 2 north of the start room's door (its wall at z 10, the door
// from x −1.5 to 1.5).
TEST_F(CharsTest, AnEnemySeesThePlayerThroughTheDoorButNotThroughTheWall) {
  struct Case {
    const char* Name;
    float PlayerX, PlayerZ;
    bool FacesPlayer;
    std::uint32_t LastSeen;  // ms ago
    bool Sees;
  };
  const float ex = 0, ez = 12;
  const Case cases[] = {
      {"through the door, facing it", 0, 6, true, 5000, true},
      {"through the wall, facing it", 5, 7, true, 5000, false},
      {"through the door, facing away", 0, 6, false, 5000, false},
      {"through the door, facing away, seen 3 s ago", 0, 6, false, 3000, true},
      {"through the wall, seen 3 s ago", 5, 7, false, 3000, false},
      {"10.5 away through the door, facing it", 0, 1.5f, true, 5000, false},
  };
  StartLevel();
  TEnemy& enemy = *Enemies().front();
  for (const Case& c : cases) {
    Place(Player(), c.PlayerX, c.PlayerZ, {1, 0});
    const TVzVec2 toPlayer = FacingFrom(ex, ez, c.PlayerX, c.PlayerZ);
    Place(enemy, ex, ez, c.FacesPlayer ? toPlayer : TVzVec2{-toPlayer.x, -toPlayer.y});
    enemy.PlayerSpotTime = Now() - c.LastSeen;
    enemy.AttackTime = Now();
    Update();
    EXPECT_EQ(enemy.PlayerSpotTime == Now(), c.Sees) << c.Name;
  }
}

TEST_F(CharsTest, AnEnemyStrikesAfter350MsFor10AndNotAgainWithin1500Ms) {
  StartLevel();
  Place(Player(), 0, 8, {1, 0});  // its back to the enemy
  TEnemy& enemy = *Enemies().front();
  Place(enemy, 0, 6.8f, {1, 0});
  enemy.PlayerSpotTime = Now();
  enemy.AttackTime = Now() - 2000;
  Update();
  ASSERT_TRUE(enemy.Attack);
  const std::uint32_t began = enemy.AttackTime;
  ASSERT_EQ(began, Now());
  while (Now() - began < 340) {
    Update();
    EXPECT_EQ(Player().Health, 100) << Now() - began << " ms";
  }
  Update();  // the first update past 350 ms, 70 % of the strike
  EXPECT_EQ(Player().Health, 90);
  EXPECT_TRUE(Player().IsHit);
  EXPECT_EQ(Player().HitTime, Now());
  // Away from the enemy, north, as (x, z).
  EXPECT_NEAR(Player().HitDir.x, 0.0f, 0.05f);
  EXPECT_GT(Player().HitDir.y, 0.99f);
  Update();
  // The player turns to face the blow's origin: south.
  EXPECT_NEAR(Player().Dir.x, -Player().HitDir.y, 1e-6f);
  EXPECT_NEAR(Player().Dir.y, -Player().HitDir.x, 1e-6f);

  while (Now() - began < 1500) {
    Update();
    EXPECT_EQ(enemy.AttackTime, began) << Now() - began << " ms";
  }
  Update(20);
  EXPECT_EQ(enemy.AttackTime, began + 1520) << "the next strike, once allowed";
  EXPECT_EQ(Player().Health, 80);
}

// The boss 2 south of the player. Its kick comes when it faces the player within 3 units 2000 ms
// after its last action; its swing 5000 ms after, also when it is not yet facing the player.
TEST_F(CharsTest, TheBossesKickHitsAfter240MsAndItsSwingAfter160MsFor25Each) {
  struct Case {
    const char* Name;
    float AngleOff;            // of the boss's facing from the player, in radians
    std::uint32_t LastAction;  // ms ago
    bool Kicks;
    std::uint32_t HitsAt;  // ms after the blow began: the first update past 60 % or 40 %
  };
  const Case cases[] = {
      {"kick", 0, 2500, true, 260},
      {"swing", 0.7f, 5100, false, 180},
  };
  StartLevel();
  TBoss* boss = FindBoss();
  ASSERT_NE(boss, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Place(Player(), 0, 8, {1, 0});
    Player().Health = 100;
    Update(40);  // the player's reaction to any earlier blow is over
    Place(Player(), 0, 8, {1, 0});
    Place(*boss, 0, 6, {std::cos(c.AngleOff), std::sin(c.AngleOff)});
    boss->Attack = boss->Kick = boss->Charge = boss->Hit = false;
    boss->AttackTime = Now() - c.LastAction;
    Update();
    ASSERT_EQ(boss->Kick, c.Kicks);
    ASSERT_EQ(boss->Attack, !c.Kicks);
    const std::uint32_t began = boss->AttackTime;
    ASSERT_EQ(began, Now());
    const TVzVec2 facing = boss->Dir;
    while (Now() + 20 - began < c.HitsAt) {
      Update();
      EXPECT_EQ(Player().Health, 100) << Now() - began << " ms";
    }
    Update();
    EXPECT_EQ(Player().Health, 75) << "the boss's Damage plays no part";
    EXPECT_TRUE(Player().IsHit);
    // Along the boss's facing, as (x, z).
    EXPECT_NEAR(Player().HitDir.x, facing.y, 1e-6f);
    EXPECT_NEAR(Player().HitDir.y, facing.x, 1e-6f);
  }
}

// The boss in the start room 3.7 south of its north wall, the player beyond the wall in the hall.
TEST_F(CharsTest, TheBossesChargeIntoAWallStunsItForThreeSeconds) {
  StartLevel();
  TBoss* boss = FindBoss();
  ASSERT_NE(boss, nullptr);
  Place(Player(), -3, 25, {1, 0});
  Place(*boss, -3, 6, {1, 0});
  boss->Attack = true;
  boss->AttackHit = false;
  boss->AttackTime = Now();
  const std::uint32_t swung = Now();
  while (Now() + 20 - swung < 400) {
    Update();
    ASSERT_TRUE(boss->Attack);
  }
  Update();
  // The charge starts in the update that ends the swing, and runs at once.
  EXPECT_FALSE(boss->Attack);
  ASSERT_TRUE(boss->Charge);
  EXPECT_EQ(boss->AttackTime, Now());
  EXPECT_GT(boss->Vel.z, 0.0f);
  const std::uint32_t charged = Now();
  while (boss->Charge && Now() - charged < 3000) Update();
  ASSERT_TRUE(boss->Hit) << "no stun";
  const std::uint32_t stunned = boss->HitTime;
  EXPECT_EQ(stunned, Now());
  EXPECT_GE(stunned - charged, 400u) << "the wall is looked for after 400 ms of charging";
  EXPECT_EQ(boss->AttackTime, stunned);
  EXPECT_LT(9.7f - boss->Position().z, 2.0f);

  Update(50);  // the charge's momentum spent
  const TVzVec3 fallen = boss->Position();
  while (Now() + 20 - stunned < 3000) {
    Update();
    ASSERT_TRUE(boss->Hit) << Now() - stunned << " ms";
    EXPECT_FALSE(boss->Attack || boss->Charge || boss->Kick);
  }
  EXPECT_NEAR(boss->Position().x, fallen.x, 0.05f);
  EXPECT_NEAR(boss->Position().z, fallen.z, 0.05f);
  Update();
  EXPECT_FALSE(boss->Hit) << "up again after 3000 ms";
  EXPECT_EQ(Player().Health, 100);
}

TEST_F(CharsTest, TouchingCharactersArePushedApartAndTheEnemyRemembersThePlayer) {
  struct Case {
    const char* Name;
    float EnemyX, EnemyAbove;
    float PlayerXAfter, EnemyXAfter;
    bool Remembers;
  };
  const Case cases[] = {
      {"0.6 apart: 0.2 each to 1.0", 0.6f, 0, -0.2f, 0.8f, true},
      {"1.0 apart: touching, not moved", 1.0f, 0, 0, 1.0f, true},
      {"1.1 apart: apart", 1.1f, 0, 0, 1.1f, false},
      {"0.6 apart, 2.5 above: apart", 0.6f, 2.5f, 0, 0.6f, false},
  };
  StartLevel();
  TEnemy& enemy = *Enemies().front();
  for (const Case& c : cases) {
    Place(Player(), 0, 5, {1, 0});
    Place(enemy, c.EnemyX, 5, {1, 0});
    enemy.Transform.e31 += c.EnemyAbove;
    enemy.PlayerSpotTime = Now() - 5000;
    App().CollideChars(Player(), enemy);
    EXPECT_NEAR(Player().Position().x, c.PlayerXAfter, 1e-5f) << c.Name;
    EXPECT_NEAR(enemy.Position().x, c.EnemyXAfter, 1e-5f) << c.Name;
    EXPECT_FLOAT_EQ(Player().Position().z, 5) << c.Name;
    EXPECT_EQ(enemy.PlayerSpotTime == Now(), c.Remembers) << c.Name;
  }
}

TEST_F(CharsTest, TheBossesChargeEndsWhenItStrikesThePlayerWithoutAStun) {
  StartLevel();
  TBoss* boss = FindBoss();
  ASSERT_NE(boss, nullptr);
  Place(Player(), 0, 8, {1, 0});
  Place(*boss, 0, 4, {1, 0});
  boss->Attack = true;
  boss->AttackHit = false;
  boss->AttackTime = Now();
  while (!boss->Charge && Now() - boss->AttackTime < 1000) Update();
  ASSERT_TRUE(boss->Charge);
  EXPECT_EQ(Player().Health, 100) << "out of the swing's reach";
  const std::uint32_t charged = Now();
  while (boss->Charge && Now() - charged < 2000) Update();
  EXPECT_FALSE(boss->Charge);
  EXPECT_FALSE(boss->Hit);
  EXPECT_EQ(Player().Health, 75);
  EXPECT_TRUE(Player().IsHit);
}

TEST_F(CharsTest, ABlowThatEmptiesThePlayersHealthKillsItAndTheEnemiesStopHunting) {
  StartLevel();
  Place(Player(), 0, 8, {1, 0});
  Player().Health = 10;
  TEnemy& enemy = *Enemies().front();
  Place(enemy, 0, 6.8f, {1, 0});
  enemy.PlayerSpotTime = Now();
  enemy.AttackTime = Now() - 2000;
  Update();
  ASSERT_TRUE(enemy.Attack);
  while (Player().Health > 0 && Now() - enemy.AttackTime < 1000) Update();
  ASSERT_EQ(Player().Health, 0);
  Update();
  ASSERT_TRUE(Player().Dieing());
  const std::uint32_t spotted = enemy.PlayerSpotTime;
  const std::uint32_t struck = enemy.AttackTime;
  Update(100);  // past the next strike it would have begun
  EXPECT_EQ(enemy.PlayerSpotTime, spotted);
  EXPECT_EQ(enemy.AttackTime, struck);
}

TEST_F(CharsTest, TheBossesDeathWinsTheGameAfterItsRagdollTimeAndTheFinishDelay) {
  StartLevel();
  TBoss* boss = FindBoss();
  ASSERT_NE(boss, nullptr);
  Place(*boss, 3, 3, {1, 0});
  boss->Health = 0;
  Update();
  ASSERT_TRUE(boss->Dieing());
  const std::uint32_t killed = Now();
  Skip(4900);
  EXPECT_FALSE(App().GameFinished);
  Skip(200);
  EXPECT_TRUE(boss->Dead());
  EXPECT_TRUE(App().GameFinished);
  EXPECT_TRUE(App().Win);
  EXPECT_GE(App().GameFinishedTime - killed, 5000u);
  EXPECT_LE(App().GameFinishedTime - killed, 5040u);
  Skip(App().GameFinishedTime + 4000 - Now());
  EXPECT_EQ(App().GameState, gsGame);
  Update();
  EXPECT_EQ(App().GameState, gsFinish);
  EXPECT_TRUE(App().Win);
}

}  // namespace
}  // namespace game_chars_test
