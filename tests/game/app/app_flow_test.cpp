// The real game on the real pack, driven through its menu, its level and its finish screens by
// the synthetic mouse and keyboard and a manual clock.
#include <cmath>
#include <set>

#include "engine/graphics/VzTextures.h"
#include "engine/render/VzCamera.h"
#include "game/Characters.h"
#include "tests/game/app/app_support.h"

namespace game_app_test {
namespace {

constexpr std::uint8_t kSpace = 57;

TEST_F(GameAppTest, StartsInTheMenuWithItsPicturesButtonsAndCursor) {
  EXPECT_EQ(App().GameState, gsMenu);
  EXPECT_TRUE(App().Running());
  EXPECT_TRUE(App().Tmr()->Enabled());
  EXPECT_EQ(App().ScreenWidth(), 1024);
  EXPECT_EQ(App().ScreenHeight(), 768);
  EXPECT_NE(App().TexLava, nullptr);
  EXPECT_NE(App().TexTitle, nullptr);
  EXPECT_NE(App().Shaders, nullptr);
  ASSERT_EQ(App().Menu.Buttons.size(), 2u);
  EXPECT_NE(App().Menu.Buttons[0].Texture, nullptr);
  EXPECT_NE(App().Menu.Buttons[1].Texture, nullptr);
  ExpectNoLevel(App(), "in the menu");

  // The cursor is the menu's own grey triangle, its tip at the mouse.
  const os::Rect client = os::GetClientScreenRect(App().Handle());
  m_Synth.SetCursorPos(client.Left + 100, client.Top + 100);
  Update();
  DrawFrame();
  const TFrame menu = GrabFrame();
  ASSERT_EQ(menu.Width, 1024);
  EXPECT_EQ(menu.At(110, 110), 0xAAAAAAu);
  // Over the first button, for the picture.
  m_Synth.SetCursorPos(client.Left + 400, client.Top + 280);
  Update();
  EXPECT_TRUE(App().Menu.IsOver(0));
  EXPECT_FALSE(App().Menu.IsOver(1));
  EXPECT_TRUE(SaveFrame("game_app_menu.png"));
}

TEST_F(GameAppTest, ClickBesideTheButtonDoesNothingClickOnItsCornerStartsTheLevel) {
  ClickAt(768, 220);
  EXPECT_EQ(App().GameState, gsMenu);
  EXPECT_TRUE(App().Running());
  ClickAt(256, 347 + 1);  // the second button's corner: quit
  EXPECT_FALSE(App().Running());
  App().SetRunning(true);
  ClickAt(256, 220);
  ASSERT_EQ(App().GameState, gsGame);

  // The level is up: drawn and solid geometry, the characters, the thread and the world.
  ASSERT_NE(App().Scene, nullptr);
  EXPECT_FALSE(App().Scene->Geoms.empty());
  int drawn = 0, solid = 0;
  for (const TVzSGGeom* geom : App().Scene->Geoms) {
    drawn += geom->Render() ? 1 : 0;
    solid += geom->Collide() ? 1 : 0;
  }
  EXPECT_GT(drawn, 0);
  EXPECT_GT(solid, 0);
  ASSERT_NE(App().Player, nullptr);
  EXPECT_NE(App().Player->Mesh(), nullptr);
  EXPECT_NE(App().PhysUpdater, nullptr);
  EXPECT_NE(App().PhysWorld.World, nullptr);
  EXPECT_NE(App().PhysWorld.LevelBody, nullptr);
  EXPECT_FALSE(App().GameFinished);

  // The player stands at "Player_01"; after the click's update the camera follows it, looking at
  // 1.9 above its feet (its sphere's centre and 0.4 more) from at most 3 away. The player still
  // falls onto the floor: the camera took its height before the update's move of Vel.
  const TVzSGNode* start = App().Scene->FindNode("Player_01");
  ASSERT_NE(start, nullptr);
  const TVzVec3 p = App().Player->Position();
  EXPECT_FLOAT_EQ(p.x, start->Transform.e30);
  EXPECT_FLOAT_EQ(p.z, start->Transform.e32);
  const TVzVec3 target = *App().Cam()->Target();
  EXPECT_FLOAT_EQ(target.x, p.x);
  EXPECT_NEAR(target.y, p.y + 1.9f, std::fabs(App().Player->Vel.y) + 1e-5f);
  EXPECT_FLOAT_EQ(target.z, p.z);
  const TVzVec3 eye = *App().Cam()->Pos();
  const float distance = std::hypot(eye.x - target.x, eye.y - target.y, eye.z - target.z);
  EXPECT_LE(distance, 3.0f + 1e-4f);
  EXPECT_GT(distance, 0.0f);

  // The scene shows through the HUD: the column below the player is not one flat colour.
  EXPECT_TRUE(SaveFrame("game_app_ingame.png"));
  const TFrame frame = GrabFrame();
  ASSERT_EQ(frame.Height, 768);
  std::set<std::uint32_t> colours;
  for (int y = 400; y < 768; y += 8) colours.insert(frame.At(512, y));
  EXPECT_GT(colours.size(), 8u);
}

TEST_F(GameAppTest, EscapeInGameReturnsToTheMenuAndEscapeInTheMenuEnds) {
  for (int round = 0; round < 2; ++round) {
    ClickAt(300, 250);
    ASSERT_EQ(App().GameState, gsGame) << round;
    Update(3);
    Tap(kEscape);
    EXPECT_EQ(App().GameState, gsMenu) << round;
    ExpectNoLevel(App(), "after Escape");
    EXPECT_TRUE(App().Running()) << round;
  }
  Tap(kEscape);
  EXPECT_FALSE(App().Running());
}

TEST_F(GameAppTest, TheBossDyingFirstWinsEvenWhenThePlayerDiesInTheFollowingSeconds) {
  ClickAt(300, 250);
  ASSERT_EQ(App().GameState, gsGame);
  App().FinishGame(true);
  const std::uint32_t finished = App().AppTime();
  App().Player->Kill();
  EXPECT_TRUE(App().Player->Dieing());
  EXPECT_EQ(App().RagdollCount, 1);
  App().FinishGame(false);
  EXPECT_TRUE(App().Win);
  EXPECT_EQ(App().GameFinishedTime, finished);

  Skip(4000);  // exactly 4000 ms after: not yet
  EXPECT_EQ(App().GameState, gsGame);
  Update();
  EXPECT_EQ(App().GameState, gsFinish);
  EXPECT_TRUE(App().Win);
  ExpectNoLevel(App(), "at the finish screen");
  EXPECT_TRUE(SaveFrame("game_app_victory.png"));
  Tap(kSpace);
  EXPECT_EQ(App().GameState, gsMenu);
}

TEST_F(GameAppTest, ThePlayersDeathFadesToBlackAndLosesAfterRagdollAndDelay) {
  ClickAt(300, 250);
  ASSERT_EQ(App().GameState, gsGame);
  App().Player->Kill();
  const std::uint32_t killed = App().AppTime();
  Skip(4980);
  EXPECT_FALSE(App().GameFinished) << "the ragdoll runs 5000 ms";
  Update();
  EXPECT_TRUE(App().Player->Dead());
  ASSERT_TRUE(App().GameFinished);
  EXPECT_FALSE(App().Win);
  EXPECT_EQ(App().GameFinishedTime, killed + 5000);
  EXPECT_EQ(App().RagdollCount, 0);

  Skip(3000);
  DrawFrame();
  const TFrame black = GrabFrame();
  ASSERT_EQ(black.Width, 1024);
  EXPECT_EQ(black.At(512, 384), 0x000000u) << "black 3000 ms after the death";
  EXPECT_EQ(black.At(20, 15), 0x000000u) << "over the health bar too";
  Skip(1020);
  EXPECT_EQ(App().GameState, gsFinish);
  EXPECT_FALSE(App().Win);
  ExpectNoLevel(App(), "at the finish screen");
  EXPECT_TRUE(SaveFrame("game_app_defeat.png"));
}

}  // namespace
}  // namespace game_app_test

namespace game_app_test {
namespace {

constexpr std::uint8_t kAlt = 56;
constexpr std::uint8_t kEnter = 28;

// Alt+Enter belongs to the window: it switches the mode in every state and is not the finish
// screen's "any key".
TEST_F(GameAppTest, AltEnterSwitchesFullScreenAndBackWithoutLeavingTheState) {
  ClickAt(300, 250);
  ASSERT_EQ(App().GameState, gsGame);
  App().FinishGame(false);
  Skip(4020);
  ASSERT_EQ(App().GameState, gsFinish);
  ASSERT_FALSE(App().Gfx()->Params()->m_FullScreen);
  m_Synth.PressKey(kAlt);
  Update();
  EXPECT_EQ(App().GameState, gsFinish) << "Alt alone is no key for the finish screen";
  Tap(kEnter);
  EXPECT_TRUE(App().Gfx()->Params()->m_FullScreen);
  EXPECT_EQ(App().GameState, gsFinish);
  Tap(kEnter);
  EXPECT_FALSE(App().Gfx()->Params()->m_FullScreen);
  m_Synth.ReleaseKey(kAlt);
  Update();
  EXPECT_EQ(App().GameState, gsFinish) << "releasing Alt is no key press";
  EXPECT_TRUE(App().Gfx()->CanRender());
  DrawFrame();
  EXPECT_EQ(GrabFrame().Width, 1024);
  Tap(kSpace);
  EXPECT_EQ(App().GameState, gsMenu);
}

// The scene targets are halved where the device rasterises in software, unless full size is
// asked for; either way the level fills the screen.
class SceneDetailTest : public GameAppTest, public testing::WithParamInterface<TSceneDetail> {
 protected:
  void SetUp() override {
    m_SceneDetail = GetParam();
    GameAppTest::SetUp();
  }
};

TEST_P(SceneDetailTest, TheTargetsHaveTheirSizeAndTheLevelFillsTheScreen) {
  const bool software = App().Gfx()->Device()->RastersInSoftware();
  const bool half =
      GetParam() == TSceneDetail::Half || (GetParam() == TSceneDetail::Auto && software);
  const int width = half ? kSceneSurfWidth / 2 : kSceneSurfWidth;
  const int height = half ? kSceneSurfHeight / 2 : kSceneSurfHeight;
  EXPECT_EQ(App().SceneSurfWidth, width);
  EXPECT_EQ(App().SceneSurfHeight, height);
  ASSERT_NE(App().Targets.RTAccum, nullptr);
  EXPECT_EQ(App().Targets.RTAccum->Width(), width);
  EXPECT_EQ(App().Targets.RTDepth->Height(), height);

  ClickAt(300, 250);
  ASSERT_EQ(App().GameState, gsGame);
  Update(10);
  DrawFrame();
  const TFrame frame = GrabFrame();
  const TFrame accum = GrabSurface(App().Targets.RTAccum->SurfaceRT()->Surface());
  ASSERT_EQ(frame.Width, 1024);
  ASSERT_EQ(accum.Width, width);
  // The scene is stretched over the whole screen: each block of the screen below the health bar
  // is, on average, the same block of RTAccum.
  const auto mean = [](const TFrame& F, int Column, int Row) {
    double sum = 0;
    int count = 0;
    for (int y = Row * F.Height / 3; y < (Row + 1) * F.Height / 3; ++y)
      for (int x = Column * F.Width / 4; x < (Column + 1) * F.Width / 4; ++x, ++count)
        sum += (F.At(x, y) >> 8) & 0xFF;
    return sum / count;
  };
  for (int row = 1; row < 3; ++row)
    for (int column = 0; column < 4; ++column)
      EXPECT_NEAR(mean(frame, column, row), mean(accum, column, row), 6.0)
          << "block " << column << ", " << row;
}

std::string DetailName(const testing::TestParamInfo<TSceneDetail>& Info) {
  switch (Info.param) {
    case TSceneDetail::Full: return "Full";
    case TSceneDetail::Half: return "Half";
    default: return "Auto";
  }
}

INSTANTIATE_TEST_SUITE_P(GameAppTest, SceneDetailTest,
                         testing::Values(TSceneDetail::Auto, TSceneDetail::Full,
                                         TSceneDetail::Half),
                         DetailName);

}  // namespace
}  // namespace game_app_test

namespace game_app_test {
namespace {

// The shipped level marks eight "Enemy_" nodes, one "Boss_" node and one "Lava_Trap_[r]_"
// geometry (content/level/Level01.txt).
TEST_F(GameAppTest, TheLevelsNamesPlaceEnemiesTheBossAndTheDeadlyLava) {
  ClickAt(300, 250);
  ASSERT_EQ(App().GameState, gsGame);
  int enemies = 0, bosses = 0;
  for (TVzSGChar* c : App().Scene->Chars) {
    if (auto* jason = dynamic_cast<TJason*>(c)) {
      EXPECT_FLOAT_EQ(jason->Scale, 0.01f);
    }
    if (auto* patient = dynamic_cast<TPatient*>(c)) {
      EXPECT_FLOAT_EQ(patient->Scale, 0.028f);
    }
    if (auto* enemy = dynamic_cast<TEnemy*>(c)) {
      ++enemies;
      EXPECT_NE(enemy->Mesh(), nullptr);
      EXPECT_FLOAT_EQ(enemy->Radius, 0.5f);
    }
    if (auto* boss = dynamic_cast<TBoss*>(c)) {
      ++bosses;
      EXPECT_NE(boss->Mesh(), nullptr);
      EXPECT_EQ(boss->Health, 250);
      EXPECT_FLOAT_EQ(boss->Radius, 0.9f);
    }
  }
  EXPECT_EQ(enemies, 8);
  EXPECT_EQ(bosses, 1);

  ASSERT_EQ(App().TrapGeoms.Count(), 1);
  auto* lava = static_cast<TVzSGGeom*>(App().TrapGeoms.Items(0));
  EXPECT_EQ(lava->Name, "Lava_Trap_[r]_");
  EXPECT_TRUE(lava->Render());
  EXPECT_FALSE(lava->Collide()) << "no \"[c]\" piece";

  // A living character whose origin is inside the lava's box loses all its health.
  const TVzAABox box = lava->AABox;
  App().Player->Transform.e30 = (box.MinV.x + box.MaxV.x) * 0.5f;
  App().Player->Transform.e31 = (box.MinV.y + box.MaxV.y) * 0.5f;
  App().Player->Transform.e32 = (box.MinV.z + box.MaxV.z) * 0.5f;
  ASSERT_EQ(App().Player->Health, 100);
  Update();
  EXPECT_EQ(App().Player->Health, 0);
}

// 256 × 37 / 100 = 94.72: the bar covers 95 pixels from x = 8, the black shadow (from x = 10)
// shows right after it; at no health only the shadow is left.
TEST_F(GameAppTest, TheHealthBarIsTheRoundedShareOfTheTexture) {
  ClickAt(300, 250);
  ASSERT_EQ(App().GameState, gsGame);
  ASSERT_NE(App().TexHealthLine, nullptr);
  ASSERT_EQ(App().TexHealthLine->Width(), 256) << "the expectations assume the shipped picture";
  const int y = 8 + App().TexHealthLine->Height() / 2;
  const auto red = [](std::uint32_t P) { return P >> 16 & 0xFF; };
  App().Player->Health = 37;
  DrawFrame();
  const TFrame partial = GrabFrame();
  EXPECT_GT(red(partial.At(8 + 94, y)), 100u) << "last column of the bar";
  EXPECT_LT(red(partial.At(8 + 95, y)), 40u) << "the shadow after it";
  App().Player->Health = 0;
  DrawFrame();
  EXPECT_LT(red(GrabFrame().At(60, y)), 40u);
}

}  // namespace
}  // namespace game_app_test
