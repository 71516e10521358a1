// Shared fixture of the character tests: the application fixture with the level running, every
// enemy and the boss parked far below the level until a test places the ones it needs, and
// helpers that place characters in the start room (x −6..6, z 0..10, its north door 3 wide
// around x 0 leading into the corridor).
#pragma once

#include <cmath>
#include <vector>

#include "game/Characters.h"
#include "tests/game/app/app_support.h"

namespace game_chars_test {

constexpr std::uint8_t kButtonAttack = 0;
constexpr std::uint8_t kButtonKick = 1;
constexpr std::uint8_t kKeySpace = 57;
constexpr std::uint8_t kKeyShift = 42;
constexpr std::uint8_t kKeyForward = 17;  // W, the camera's own

// The facing (z, x) from one point of the floor to another.
inline TVzVec2 FacingFrom(float FromX, float FromZ, float ToX, float ToZ) {
  const float dx = ToX - FromX, dz = ToZ - FromZ;
  const float length = std::hypot(dx, dz);
  return {dz / length, dx / length};
}

class CharsTest : public game_app_test::GameAppTest {
 protected:
  // The level started from the menu; the player has landed and may strike (1000 ms after it
  // was made).
  void StartLevel() {
    ClickAt(300, 250);
    ASSERT_EQ(App().GameState, gsGame);
    DrawRarely();
    ParkAll();
    Update(60);
    ASSERT_TRUE(Player().Grounded);
    m_Floor = Player().Position().y;
  }

  TPlayer& Player() { return *App().Player; }

  std::vector<TEnemy*> Enemies() {
    std::vector<TEnemy*> enemies;
    for (TVzSGChar* c : App().Scene->Chars)
      if (auto* enemy = dynamic_cast<TEnemy*>(c)) enemies.push_back(enemy);
    return enemies;
  }

  TBoss* FindBoss() {
    for (TVzSGChar* c : App().Scene->Chars)
      if (auto* boss = dynamic_cast<TBoss*>(c)) return boss;
    return nullptr;
  }

  // One frame a second of game time: the tests look at updates, and drawing each costs far more.
  void DrawRarely() {
    App().Tmr()->SetEnabled(false);
    App().Tmr()->SetMaxFPS(1);
    App().Tmr()->SetEnabled(true);
  }

  // Out of the level, out of collision and far out of anyone's sight.
  void ParkAll() {
    float x = 500;
    for (TVzSGChar* c : App().Scene->Chars) {
      auto* fighter = dynamic_cast<TMyChar*>(c);
      if (fighter == nullptr || fighter == App().Player) continue;
      fighter->SetCollide(false);
      fighter->Vel = {0, 0, 0};
      fighter->PlaceAt({x, -1000, 500});
      x += 50;
    }
  }

  // On the floor at (X, Z), at rest, facing Facing.
  void Place(TMyChar& Char, float X, float Z, const TVzVec2& Facing) {
    Char.SetCollide(true);
    Char.Grounded = true;
    Char.Vel = {0, 0, 0};
    Char.Dir = Facing;
    Char.PlaceAt({X, m_Floor, Z});
  }

  // Since the game began.
  std::uint32_t Now() { return App().AppTime(); }

  float m_Floor = 0;
};

}  // namespace game_chars_test
