// Fixture of the play-through tests: the real game (tests/game/game_support.h) played with the
// synthetic keyboard and mouse as a person would (the camera's keys and mouse turns, the buttons
// for strikes), its frames saved beside the test program and, when VZ_SHOTS_DIR is set, the
// chosen ones there too under stable names.
#pragma once

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/render/VzCamera.h"
#include "game/Characters.h"
#include "tests/game/game_support.h"

namespace game_play_test {

constexpr std::uint8_t kKeyEscape = 1;
constexpr std::uint8_t kKeyForward = 17;  // W, the camera's own
constexpr std::uint8_t kKeyShift = 42;
constexpr std::uint8_t kKeySpace = 57;
constexpr std::uint8_t kButtonAttack = 0;
using game_test::kHeight;
using game_test::kWidth;
using game_test::TFrame;
// One mouse unit turns the camera by 0.01 radians.
constexpr float kTurnPerMouseUnit = 0.01f;

// Threads of this process, as the kernel lists them.
inline std::size_t ThreadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

inline float Heading(const TVzVec3& From, const TVzVec3& To) {
  return std::atan2(To.z - From.z, To.x - From.x);
}

inline float HorizontalDistance(const TVzVec3& A, const TVzVec3& B) {
  return std::hypot(A.x - B.x, A.z - B.z);
}

class PlayTest : public game_test::GameFixture {
 protected:
  // The pictures kept in the repository show the scene at full size, as on a graphics card.
  void SetUp() override {
    GameFixture::SetUp();
    if (const char* shots = std::getenv("VZ_SHOTS_DIR"); shots != nullptr && *shots != '\0')
      m_SceneDetail = TSceneDetail::Full;
  }

  TPlayer& Player() { return *m_App->Player; }
  std::uint32_t Now() { return m_App->AppTime(); }

  // Renders at most once a second of game time: the tests look at updates, and drawing every
  // frame costs far more. The frames worth seeing are drawn on purpose (SaveFrame, DrawFrame).
  void DrawRarely() {
    m_App->Tmr()->SetEnabled(false);
    m_App->Tmr()->SetMaxFPS(1);
    m_App->Tmr()->SetEnabled(true);
  }

  // The cursor at back-buffer pixel (X, Y) of the window; the client area is the back buffer.
  void PointAt(int X, int Y) {
    const os::Rect client = os::GetClientScreenRect(m_App->Handle());
    m_Synth.SetCursorPos(client.Left + X, client.Top + Y);
  }

  void ReleaseAll() {
    for (std::uint8_t key : {kKeyForward, kKeyShift, kKeySpace}) m_Synth.ReleaseKey(key);
    m_Synth.ReleaseButton(kButtonAttack);
  }

  // One update of walking toward (X, Z) as a person steers: the mouse turns the camera onto the
  // line from the player (at most MaxTurn units an update), W walks along it, Shift runs.
  void StepToward(float X, float Z, bool Run, int MaxTurn = 12) {
    TVzCamera& cam = *m_App->Cam();
    const float wanted = Heading(Player().Position(), {X, 0, Z});
    float turn = wanted - Heading(*cam.Pos(), *cam.Target());
    while (turn > std::numbers::pi_v<float>) turn -= 2 * std::numbers::pi_v<float>;
    while (turn < -std::numbers::pi_v<float>) turn += 2 * std::numbers::pi_v<float>;
    // The camera's heading grows as the mouse moves left.
    int units = -static_cast<int>(std::lround(turn / kTurnPerMouseUnit));
    units = std::max(-MaxTurn, std::min(units, MaxTurn));
    if (units != 0) m_Synth.MoveMouse(units, 0);
    m_Synth.PressKey(kKeyForward);
    if (Run)
      m_Synth.PressKey(kKeyShift);
    else
      m_Synth.ReleaseKey(kKeyShift);
    Update();
  }

  // Walks until the player is within Reach of (X, Z) or Limit updates have passed; true when it
  // arrived. The keys stay as they were at the last step.
  bool WalkTo(float X, float Z, bool Run, int Limit, float Reach = 0.6f) {
    for (int i = 0; i < Limit; ++i) {
      if (HorizontalDistance(Player().Position(), {X, 0, Z}) < Reach) return true;
      if (Player().Dieing() || Player().Dead() || m_App->GameState != gsGame) return false;
      StepToward(X, Z, Run);
    }
    return HorizontalDistance(Player().Position(), {X, 0, Z}) < Reach;
  }

  // Walks at Foe and clicks the attack button in a rhythm that queues every combo (pressed two
  // updates, released two) until it dies or Limit updates have passed; true when it died.
  // EachUpdate runs after every update of the fight.
  bool FightUntilDown(TMyChar& Foe, int Limit, const std::function<void()>& EachUpdate = {}) {
    for (int i = 0; i < Limit; ++i) {
      if (Foe.Dieing() || Foe.Dead()) break;
      if (Player().Dieing() || Player().Dead()) break;
      if (i % 4 < 2)
        m_Synth.PressButton(kButtonAttack);
      else
        m_Synth.ReleaseButton(kButtonAttack);
      StepToward(Foe.Position().x, Foe.Position().z, false);
      if (EachUpdate) EachUpdate();
    }
    m_Synth.ReleaseButton(kButtonAttack);
    m_Synth.ReleaseKey(kKeyForward);
    return Foe.Dieing() || Foe.Dead();
  }

  std::vector<TEnemy*> Enemies() {
    std::vector<TEnemy*> enemies;
    for (TVzSGChar* c : m_App->Scene->Chars)
      if (auto* enemy = dynamic_cast<TEnemy*>(c)) enemies.push_back(enemy);
    return enemies;
  }

  TBoss* Boss() {
    for (TVzSGChar* c : m_App->Scene->Chars)
      if (auto* boss = dynamic_cast<TBoss*>(c)) return boss;
    return nullptr;
  }

  // Draws the current state's frame and saves it as "game_play_<Name>.png" beside the test
  // program and, for the pictures worth showing when VZ_SHOTS_DIR names a folder, as
  // "<Name>.png" there at half size (they are kept in the repository).
  bool SaveFrame(const std::string& Name, bool Showing = true) {
    DrawFrame();
    return SaveShot(Name, Showing);
  }

  // Saves the back buffer as it stands, as SaveFrame does.
  bool SaveShot(const std::string& Name, bool Showing = true) {
    std::unique_ptr<gpu::Surface> copy = BackBufferCopy();
    if (!copy) return false;
    bool saved = SavePng(std::string(VZ_TEST_DATA_DIR) + "/game_play_" + Name + ".png", *copy);
    const char* shots = std::getenv("VZ_SHOTS_DIR");
    if (Showing && shots != nullptr && *shots != '\0')
      saved = SaveHalfSizePng(std::string(shots) + "/" + Name + ".png", *copy) && saved;
    return saved;
  }

 private:
  static bool SavePng(const std::string& FileName, gpu::Surface& Copy) {
    return gpu::Succeeded(gpu::SaveSurfaceToFile(FileName, gpu::ImageFileFormat::Png, Copy));
  }

  static bool SaveHalfSizePng(const std::string& FileName, gpu::Surface& Copy) {
    gpu::LockedRect locked;
    if (gpu::Failed(Copy.LockRect(locked, nullptr, gpu::LockFlags::ReadOnly))) return false;
    const gpu::ConstSurfaceView full(Copy.GetFormat(), Copy.GetWidth(), Copy.GetHeight(),
                                     static_cast<std::size_t>(locked.Pitch),
                                     static_cast<const std::uint8_t*>(locked.Bits));
    const std::uint32_t width = Copy.GetWidth() / 2, height = Copy.GetHeight() / 2;
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    const gpu::SurfaceView half{gpu::Format::X8R8G8B8, width, height, std::size_t{width} * 4,
                                pixels.data()};
    const bool scaled =
        gpu::Succeeded(gpu::LoadSurface(half, nullptr, full, nullptr, gpu::ImageFilter::Box));
    Copy.UnlockRect();
    return scaled &&
           gpu::Succeeded(gpu::SaveSurfaceToFile(FileName, gpu::ImageFileFormat::Png, half));
  }
};

}  // namespace game_play_test
