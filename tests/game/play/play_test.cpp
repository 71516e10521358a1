// The game played through from its menu as a person plays it: the mouse on the menu's button,
// the camera's keys and mouse turns to walk, the buttons to strike. The shipped level's route
// and first fight, a defeat, a victory on a small arena, and a device lost in the middle of a
// level.
#include <set>

#include "engine/data/VzPack.h"
#include "tests/game/play/arena_support.h"
#include "tests/game/play/play_support.h"

namespace game_play_test {
namespace {

// The level's floors are at heights 0 and 3; a standing character's origin is on its floor.
constexpr float kOnFloor = 0.05f;
constexpr std::uint32_t kUpdateMs = 20;
constexpr std::uint32_t kRagdollMs = 5000;
constexpr std::uint32_t kFinishDelayMs = 4000;

using game_test::ExpectNoLevel;

// Distinct colours down the middle column of the frame's lower half, where the level lies.
std::size_t SceneColours(const TFrame& Frame) {
  std::set<std::uint32_t> colours;
  for (int y = Frame.Height / 2; y < Frame.Height; y += 8) colours.insert(Frame.At(512, y));
  return colours.size();
}

class GamePlayTest : public PlayTest {
 protected:
  // A click in the middle of the first button's pixel rectangle. The timer draws rarely from
  // here on, so the click's own tick leaves the loading screen in the back buffer.
  void ClickStart() {
    DrawRarely();
    const TRect button = TMenu::ButtonRect(0, kWidth);
    PointAt((button.Left + button.Right) / 2, (button.Top + button.Bottom) / 2);
    m_Synth.PressButton(0);
    Update();
    m_Synth.ReleaseButton(0);
  }

  // The enemy standing at the level's node Name when the level began.
  TEnemy* EnemyFrom(const std::string& Name) {
    const TVzSGNode* node = App().Scene->FindNode(Name);
    if (node == nullptr) return nullptr;
    const TVzVec3 at = {node->Transform.e30, 0, node->Transform.e32};
    for (TEnemy* enemy : Enemies())
      if (HorizontalDistance(enemy->Position(), at) < 0.1f) return enemy;
    return nullptr;
  }

  // Updates until the finish screen replaces the level, at most Limit of them.
  void UpdateUntilFinish(int Limit) {
    for (int i = 0; i < Limit && App().GameState == gsGame; ++i) Update();
  }
};

// The loading screen: opaque black at the top fading to the lava, "Loading..." in white at the
// bottom right.
void ExpectLoadingScreen(const TFrame& Frame) {
  ASSERT_EQ(Frame.Width, kWidth);
  EXPECT_EQ(Frame.At(kWidth / 2, 0), 0x000000u);
  EXPECT_NE(Frame.At(kWidth / 2, kHeight - 1), 0x000000u);
  int white = 0;
  for (int y = kHeight - 40; y < kHeight - 8; ++y)
    for (int x = kWidth - 200; x < kWidth - 8; ++x) white += Frame.At(x, y) == 0xFFFFFFu ? 1 : 0;
  EXPECT_GT(white, 20) << "the text";
}

TEST_F(GamePlayTest, BeatenByTheFirstEnemyTheDefeatScreenFollowsThenTheMenuAndEscapeEnds) {
  StartGame();
  const TRect button = TMenu::ButtonRect(0, kWidth);
  PointAt(button.Left + 100, button.Top + 60);
  Update();
  EXPECT_TRUE(SaveFrame("menu"));
  const std::size_t menuThreads = ThreadCount();

  ClickStart();
  ASSERT_EQ(App().GameState, gsGame);
  ExpectLoadingScreen(GrabFrame());
  EXPECT_TRUE(SaveShot("loading"));
  EXPECT_GT(ThreadCount(), menuThreads) << "the physics thread";
  Update(30);
  EXPECT_TRUE(SaveFrame("game"));

  // The player walks into the corridor at the first enemy and never strikes back; every blow
  // costs it the enemy's damage.
  TEnemy* enemy = EnemyFrom("Enemy_01");
  ASSERT_NE(enemy, nullptr);
  ASSERT_TRUE(WalkTo(0, 9, false, 600));
  std::int32_t health = Player().Health;
  int blows = 0;
  for (int i = 0; i < 3000 && !Player().Dieing(); ++i) {
    StepToward(enemy->Position().x, enemy->Position().z, false);
    if (Player().Health == health) continue;
    EXPECT_EQ(health - Player().Health, enemy->Damage) << "blow " << blows;
    health = Player().Health;
    ++blows;
  }
  ReleaseAll();
  ASSERT_TRUE(Player().Dieing());
  EXPECT_EQ(blows, 10);
  EXPECT_FALSE(enemy->Dieing());
  const std::uint32_t killed = Now();

  // The ragdoll's time, then the finish delay.
  while (!App().GameFinished && Now() - killed < kRagdollMs + 100) Update();
  ASSERT_TRUE(App().GameFinished);
  EXPECT_FALSE(App().Win);
  EXPECT_EQ(App().GameFinishedTime - killed, kRagdollMs);
  UpdateUntilFinish(300);
  ASSERT_EQ(App().GameState, gsFinish);
  EXPECT_EQ(Now() - App().GameFinishedTime, kFinishDelayMs + kUpdateMs);
  EXPECT_FALSE(App().Win);
  ExpectNoLevel(App(), "on the defeat screen");
  EXPECT_EQ(ThreadCount(), menuThreads) << "the physics thread has ended";
  EXPECT_TRUE(SaveFrame("defeat"));

  Tap(kKeySpace);
  EXPECT_EQ(App().GameState, gsMenu);
  EXPECT_TRUE(App().Running());
  Tap(kKeyEscape);
  EXPECT_FALSE(App().Running());
}

// Start room x −6..6, z 0..10 with its north door at x 0; the corridor to z 20; the pillared hall
// z 20..40 with ten steps of 0.3 along its west wall from z 24 to 34 up to the gallery (height 3);
// the gallery's door at x 0 onto a ledge that ends at z 43 above the lava (content/level).
TEST_F(GamePlayTest, TheShippedLevelsRouteFightsTheFirstEnemyClimbsTheStairsAndEndsInTheLava) {
  StartGame();
  ClickStart();
  ASSERT_EQ(App().GameState, gsGame);
  const std::uint32_t begun = Now();
  TEnemy* first = EnemyFrom("Enemy_01");
  ASSERT_NE(first, nullptr);
  // The fixed seed turns it down the corridor, toward the start room (a facing is (z, x)).
  ASSERT_LT(first->Dir.x, -0.5f) << "another draw of facings needs another seed";
  const TVzVec3 firstStart = first->Position();
  Update(30);
  ASSERT_TRUE(Player().Grounded);

  // To the start room's door; the first enemy, 8.5 further down the corridor, notices.
  ASSERT_TRUE(WalkTo(0, 9, false, 600));
  TVzVec3 p = Player().Position();
  EXPECT_NEAR(p.y, 0, kOnFloor);
  EXPECT_GT(p.z, 8);
  EXPECT_LT(p.z, 10);
  EXPECT_GT(first->PlayerSpotTime, begun);

  // It comes down the corridor to the player, who waits.
  ReleaseAll();
  const float noticed = HorizontalDistance(first->Position(), Player().Position());
  bool shot = false;
  for (int i = 0; i < 400 && HorizontalDistance(first->Position(), Player().Position()) > 1.5f;
       ++i) {
    Update();
    if (!shot && HorizontalDistance(first->Position(), Player().Position()) < 4)
      shot = SaveFrame("enemy");
  }
  EXPECT_TRUE(shot);
  EXPECT_LE(HorizontalDistance(first->Position(), Player().Position()), 1.5f);
  EXPECT_GT(noticed, 6);
  EXPECT_LT(first->Position().z, firstStart.z - 5);

  // Combos until it falls; the third swing of a combo is worth a picture.
  bool thirdSwing = false;
  const bool down = FightUntilDown(*first, 1500, [&] {
    if (!thirdSwing && Player().Attack && Player().AttackSequence == 2)
      thirdSwing = SaveFrame("combo");
  });
  ASSERT_TRUE(down);
  EXPECT_TRUE(thirdSwing);
  EXPECT_GT(Player().Health, 0);

  // Running through the corridor into the hall, to the foot of the stairs and up.
  ASSERT_TRUE(WalkTo(0, 19, true, 300));
  ASSERT_TRUE(WalkTo(0, 22, true, 300));
  p = Player().Position();
  EXPECT_GT(p.z, 20);
  EXPECT_NEAR(p.y, 0, kOnFloor) << "the hall's floor";
  ASSERT_TRUE(WalkTo(-8.45f, 23, true, 300));
  ASSERT_TRUE(WalkTo(-8.45f, 29, true, 300));
  p = Player().Position();
  EXPECT_GT(p.y, 0.9f) << "halfway up the steps, at z " << p.z;
  EXPECT_LT(p.y, 2.1f) << "halfway up the steps, at z " << p.z;
  ASSERT_TRUE(WalkTo(-8.45f, 34.5f, true, 300));
  ASSERT_TRUE(WalkTo(-8.45f, 36.6f, true, 300));
  p = Player().Position();
  EXPECT_NEAR(p.y, 3, kOnFloor) << "the gallery";
  EXPECT_GT(p.z, 34);

  // Along the gallery, through its door and off the ledge into the lava.
  ASSERT_TRUE(WalkTo(0, 36.6f, true, 300));
  ASSERT_TRUE(WalkTo(0, 41.5f, true, 300));
  EXPECT_NEAR(Player().Position().y, 3, kOnFloor) << "the ledge";
  TVzVec3 last = Player().Position();
  for (int i = 0; i < 300 && !Player().Dieing(); ++i) {
    last = Player().Position();
    StepToward(3.5f, 47, true);
  }
  ReleaseAll();
  ASSERT_TRUE(Player().Dieing());
  EXPECT_LE(Player().Health, 0);
  EXPECT_GT(last.z, 43) << "over the pit";
  EXPECT_LT(last.y, 1.6f) << "in the lava";
}

TEST_F(GamePlayTest, OnASmallArenaTheBossFallsToCombosAndVictoryHoldsThoughThePlayerThenDies) {
  const std::string pack = std::string(VZ_TEST_DATA_DIR) + "/game_play_arena.vzpk";
  ASSERT_NO_THROW(WritePackWithLevel(VZ_DATA_PACK, pack, VZ_PACK_KEY, ArenaLevel()));
  StartGame(pack);
  ClickStart();
  ASSERT_EQ(App().GameState, gsGame);
  ASSERT_EQ(Enemies().size(), 1u);
  TEnemy& enemy = *Enemies().front();
  TBoss* boss = Boss();
  ASSERT_NE(boss, nullptr);
  EXPECT_FLOAT_EQ(Player().Position().x, TArena::kPlayer.x);
  EXPECT_FLOAT_EQ(Player().Position().z, TArena::kPlayer.z);
  // A fifth of its strength: the scripted fighter does not dodge, and the boss's full strength is
  // the character tests' matter.
  boss->Health = 50;
  Update(30);

  // The enemy first, in combos.
  ASSERT_TRUE(FightUntilDown(enemy, 1500));
  EXPECT_GT(Player().Health, 0);

  // A running jump at the boss, once the last swing is over.
  for (int i = 0; i < 50 && Player().Attack; ++i) Update();
  bool airborne = false;
  m_Synth.PressKey(kKeySpace);
  for (int i = 0; i < 100 && !airborne; ++i) {
    StepToward(boss->Position().x, boss->Position().z, true);
    airborne = !Player().Grounded;
  }
  ReleaseAll();
  EXPECT_TRUE(airborne);
  for (int i = 0; i < 100 && !Player().Grounded; ++i) Update();
  EXPECT_TRUE(Player().Grounded) << "landed";

  bool bossShot = false;
  ASSERT_TRUE(FightUntilDown(*boss, 3000, [&] {
    if (!bossShot && HorizontalDistance(Player().Position(), boss->Position()) < 2.5f)
      bossShot = SaveFrame("boss");
  }));
  EXPECT_TRUE(bossShot);
  ASSERT_GT(Player().Health, 0) << "the boss died first";
  const std::uint32_t bossKilled = Now();
  while (!App().GameFinished && Now() - bossKilled < kRagdollMs + 100) Update();
  ASSERT_TRUE(App().GameFinished);
  EXPECT_TRUE(App().Win);
  // The boss claims the win before its ragdoll's time is checked in the same update: one update
  // after the ragdoll's end.
  EXPECT_EQ(App().GameFinishedTime - bossKilled, kRagdollMs + kUpdateMs);

  // Within the finish delay the player runs into the lava and dies: the boss's death came first.
  const TVzVec3 lava = {(TArena::kLavaWest + TArena::kLavaEast) / 2, 0,
                        (TArena::kLavaSouth + TArena::kLavaNorth) / 2};
  for (int i = 0; i < 150 && !Player().Dieing(); ++i) StepToward(lava.x, lava.z, true);
  ReleaseAll();
  ASSERT_TRUE(Player().Dieing());
  EXPECT_LT(Now() - App().GameFinishedTime, kFinishDelayMs);
  UpdateUntilFinish(300);
  ASSERT_EQ(App().GameState, gsFinish);
  EXPECT_TRUE(App().Win);
  ExpectNoLevel(App(), "on the victory screen");
  EXPECT_TRUE(SaveFrame("victory"));
}

// The device is lost for a second of game time (the gpu layer's hook, renewed every tick, as a
// window stays unfocused): the game keeps updating and the player keeps walking; when the device
// comes back, the game's own render draws the level again, from where the player now stands.
TEST_F(GamePlayTest, ALevelKeepsUpdatingWhileTheDeviceIsLostAndDrawsAgainWhenItReturns) {
  StartGame();
  ClickStart();
  ASSERT_EQ(App().GameState, gsGame);
  Update(50);  // a second: the timer has drawn the level
  const TFrame before = GrabFrame();
  ASSERT_EQ(before.Width, kWidth);
  ASSERT_GT(SceneColours(before), 8u) << "the level shows before the loss";

  gpu::Device& device = *App().Gfx()->Device();
  const std::uint32_t lostAt = Now();
  const TVzVec3 from = Player().Position();
  m_Synth.PressKey(kKeyForward);
  for (int i = 0; i < 50; ++i) {
    device.ForceDeviceLost();
    Update();
    ASSERT_TRUE(App().Gfx()->DeviceLost()) << "update " << i;
    ASSERT_FALSE(App().Gfx()->CanRender());
  }
  m_Synth.ReleaseKey(kKeyForward);
  EXPECT_EQ(Now() - lostAt, 50 * kUpdateMs);
  EXPECT_GT(Player().Position().z - from.z, 1.0f) << "walked north while the device was lost";

  // The next tick resets the device; within a second the timer has drawn a frame again.
  Update();
  ASSERT_FALSE(App().Gfx()->DeviceLost());
  ASSERT_TRUE(App().Gfx()->CanRender());
  Update(50);
  ASSERT_EQ(App().GameState, gsGame);
  const TFrame after = GrabFrame();
  ASSERT_EQ(after.Width, kWidth);
  EXPECT_TRUE(SaveShot("after_reset", false));
  EXPECT_GT(SceneColours(after), 8u) << "the level is drawn again";
  int changed = 0;
  for (std::size_t i = 0; i < after.Pixels.size(); ++i)
    changed += after.Pixels[i] != before.Pixels[i] ? 1 : 0;
  EXPECT_GT(changed, kWidth * kHeight / 10) << "a new frame, the player a metre further on";
}

}  // namespace
}  // namespace game_play_test
