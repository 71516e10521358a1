/*
 * Tests TVzApp, the application shell, against a manual clock, so time moves only when the test or
 * the timer handler moves it. TRecordingApp counts timer ticks and updates and appends a short
 * code for each other virtual event to Events; UpdateHook lets a test act at a chosen update. Each
 * AppTest makes one such app and StartApp initialises it, enables its timer and empties the
 * message queue. The tests cover the wiring of the engines, window creation and destruction, the
 * ways Loop ends, pause and the rounding of AppTime, and the forwarding of engine broadcasts to
 * the virtual handlers.
 */
#include "engine/app/VzApp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/core/VzTimer.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/io/VzInput.h"
#include "platform/os/Message.h"
#include "tests/common/log_capture.h"

namespace {

// Counter ticks per second; with it the manual clock counts microseconds, so one period at 50
// updates per second is 20000 counts.
constexpr std::int64_t kFrequency = 1000000;

// Peeks until no message is left, leaving the queue empty.
void DrainMessages() {
  os::Message message;
  while (os::PeekMessage(message, true)) {
  }
}

// Records its events; the clock moves by one update period on every timer event, so each tick
// of the loop makes one update and one render.
class TRecordingApp : public TVzApp {
 public:
  // The same clock is shared with the fixture so tests can move it too; manual mode makes the
  // timer read it instead of real time.
  explicit TRecordingApp(std::shared_ptr<TVzManualClock> Clock) : m_Clock(std::move(Clock)) {
    Tmr()->SetClock(m_Clock);
    Tmr()->SetMode(tmManual);
  }

  void OnTimer() override {
    ++Ticks;
    if (Ticks > 100000) SetRunning(false);  // a loop that would never end fails instead
    // Example: at 50 updates per second the clock moves 1000000 / 50 = 20000 counts, one period,
    // so the next tick finds exactly one update due.
    if (AdvanceOnTimer) m_Clock->AdvanceCounter(kFrequency / Tmr()->TargetUPS());
  }
  void OnUpdate() override {
    ++Updates;
    if (UpdateHook) UpdateHook();
  }
  // Codes: R render, L device lost, S device reset, P params change, d/u key down/up and p key
  // press with the key, D/U mouse button, M mouse shift as x,y, W wheel.
  void OnRender() override { Events += "R"; }
  void OnDeviceLost() override { Events += "L"; }
  void OnDeviceReset() override { Events += "S"; }
  void OnParamsChange() override { Events += "P"; }
  void OnKeyDown(std::uint8_t Key) override { Events += "d" + std::to_string(Key); }
  void OnKeyUp(std::uint8_t Key) override { Events += "u" + std::to_string(Key); }
  void OnKeyPress(char Key) override { Events += std::string("p") + Key; }
  void OnMouseDown(std::uint8_t Button) override { Events += "D" + std::to_string(Button); }
  void OnMouseUp(std::uint8_t Button) override { Events += "U" + std::to_string(Button); }
  void OnMouseMove(const TPoint& Shift) override {
    Events += "M" + std::to_string(Shift.X) + "," + std::to_string(Shift.Y);
  }
  void OnWheelMove(std::int32_t Shift) override { Events += "W" + std::to_string(Shift); }

  int Ticks = 0;
  int Updates = 0;
  // When false, the clock stays still unless the test moves it.
  bool AdvanceOnTimer = true;
  std::function<void()> UpdateHook;
  std::string Events;

 private:
  std::shared_ptr<TVzManualClock> m_Clock;
};

class AppTest : public ::testing::Test {
 protected:
  // The app is initialised before its timer is enabled; an ASSERT failure here leaves only this
  // helper, so the calling test continues.
  void StartApp() {
    m_App->Initialize();
    ASSERT_TRUE(m_App->vz()->Initialized());
    m_App->Tmr()->SetEnabled(true);
    DrainMessages();  // windows destroyed earlier may have left quit messages
  }

  // Declared before m_App, so the clock exists when the app's constructor receives it.
  std::shared_ptr<TVzManualClock> m_Clock = std::make_shared<TVzManualClock>(kFrequency);
  std::unique_ptr<TRecordingApp> m_App = std::make_unique<TRecordingApp>(m_Clock);
};

TEST_F(AppTest, CreationWiresTheEnginesAndAWindowClass) {
  TVzCore* core = m_App->vz();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(m_App->Gfx(), core->Graphics());
  EXPECT_EQ(m_App->Sfx(), core->Audio());
  EXPECT_EQ(m_App->Inp(), core->Input());
  EXPECT_EQ(m_App->Net(), core->Network());
  EXPECT_EQ(m_App->Tmr(), core->Timer());
  EXPECT_FALSE(core->Initialized());
  EXPECT_FALSE(m_App->Running());
  EXPECT_FALSE(m_App->Pause());
  EXPECT_EQ(m_App->AppTime(), 0u);
  // Only the first application of a process gets the class; the others fall back.
  const std::string first = m_App->WndClassName();
  EXPECT_TRUE(first == "VorzWnd" || first == "Static") << first;
  // A second application made while the first still exists.
  TVzApp second;
  EXPECT_EQ(second.WndClassName(), "Static");
  m_App->SetHandle(55);
  EXPECT_EQ(m_App->Handle(), 55u);
}

TEST_F(AppTest, InitializeSubscribesOnePlugPerEngineAndFinalizeReleasesThem) {
  StartApp();
  EXPECT_TRUE(m_App->Running());
  ASSERT_NE(m_App->PlugTimer(), nullptr);
  // The engines' own modules may hold plugs as well; the application's are listed once each.
  EXPECT_GE(m_App->Tmr()->Plugs().IndexOf(m_App->PlugTimer()), 0);
  EXPECT_GE(m_App->Gfx()->Plugs().IndexOf(m_App->PlugGraphics()), 0);
  EXPECT_GE(m_App->Inp()->Plugs().IndexOf(m_App->PlugInput()), 0);

  m_App->Finalize();
  EXPECT_FALSE(m_App->vz()->Initialized());
  EXPECT_FALSE(m_App->Tmr()->Enabled());
  EXPECT_EQ(m_App->PlugTimer(), nullptr);
  EXPECT_EQ(m_App->Tmr()->Plugs().Count(), 0);
  EXPECT_EQ(m_App->Gfx()->Plugs().Count(), 0);
  EXPECT_EQ(m_App->Inp()->Plugs().Count(), 0);
}

TEST_F(AppTest, WindowCreateMakesFullScreenOrCentredFramedWindows) {
  const int screenWidth = os::ScreenWidth();
  const int screenHeight = os::ScreenHeight();

  // A size of 0 by 0 asks for a full-screen window; such windows are not kept in WindowArr.
  const os::WindowHandle full = m_App->WindowCreate(0, 0, "Full");
  ASSERT_NE(full, os::kNoWindow);
  EXPECT_EQ(os::GetWindowStyle(full), TVzApp::kFullScreenStyle);
  EXPECT_EQ(os::GetWindowRect(full), (os::Rect{0, 0, screenWidth, screenHeight}));
  EXPECT_EQ(os::GetWindowClassName(full), m_App->WndClassName());
  EXPECT_TRUE(m_App->WindowArr().empty());

  const os::WindowHandle framed = m_App->WindowCreate(640, 480, "Framed");
  ASSERT_NE(framed, os::kNoWindow);
  EXPECT_EQ(os::GetWindowStyle(framed), TVzApp::kFramedStyle);
  // Example: on a 1920 by 1080 screen the 640 by 480 client area starts at (640, 300).
  const int left = (screenWidth - 640) / 2;
  const int top = (screenHeight - 480) / 2;
  EXPECT_EQ(os::GetClientScreenRect(framed), (os::Rect{left, top, left + 640, top + 480}));
  EXPECT_EQ(os::GetWindowTitle(framed), "Framed");
  EXPECT_EQ(m_App->WindowArr(), std::vector<os::WindowHandle>{framed});

  // An odd difference is halved toward zero.
  const os::WindowHandle odd = m_App->WindowCreate(641, 481, "Odd");
  // Example: on a 1920-wide screen (1920 - 641) / 2 gives 639.
  EXPECT_EQ(os::GetClientScreenRect(odd).Left, (screenWidth - 641) / 2);
  EXPECT_EQ(os::GetClientScreenRect(odd).Top, (screenHeight - 481) / 2);

  // Only the unlisted full-screen window is destroyed here; the listed ones go when the app is
  // destroyed.
  m_App->WindowDestroy(full);
}

TEST_F(AppTest, WindowDestroyRemovesListedWindowsInPlace) {
  const os::WindowHandle a = m_App->WindowCreate(100, 100, "a");
  const os::WindowHandle b = m_App->WindowCreate(100, 100, "b");
  const os::WindowHandle c = m_App->WindowCreate(100, 100, "c");
  const os::WindowHandle loose = m_App->WindowCreate(0, 0, "loose");

  // A window not in WindowArr is destroyed and the list stays as it was.
  m_App->WindowDestroy(loose);
  EXPECT_FALSE(os::IsWindow(loose));
  EXPECT_EQ(m_App->WindowArr(), (std::vector<os::WindowHandle>{a, b, c}));

  // Removal from the middle keeps the order of the windows that remain.
  m_App->WindowDestroy(b);
  EXPECT_FALSE(os::IsWindow(b));
  EXPECT_EQ(m_App->WindowArr(), (std::vector<os::WindowHandle>{a, c}));

  m_App.reset();  // Destroy takes the rest
  EXPECT_FALSE(os::IsWindow(a));
  EXPECT_FALSE(os::IsWindow(c));
}

TEST_F(AppTest, DestroyFinalizesAnInitializedApplication) {
  // Capture starts before the app is initialised so the lines logged during its destruction are
  // recorded.
  TVzLogCapture log;
  StartApp();
  m_App.reset();
  EXPECT_TRUE(log.Contains("Timer Stoped.", "Timer"));
  EXPECT_TRUE(log.Contains("Finalization Finished.", "Core"));
}

TEST_F(AppTest, ClosingTheWindowEndsTheLoopAfterThatMessage) {
  const os::WindowHandle window = m_App->WindowCreate(320, 240, "Close me");
  // Set before StartApp, so the core adopts this window instead of making its own.
  m_App->SetHandle(window);
  StartApp();
  m_App->UpdateHook = [&] {
    // The close message is posted during the third update; Loop ends after handling it, so no
    // fourth update follows.
    if (m_App->Updates == 3) os::SimulateClose(window);
  };
  m_App->Loop();
  // The first tick comes at the enable time, a period before the first update.
  EXPECT_EQ(m_App->Updates, 3);
  EXPECT_EQ(m_App->Ticks, 4);
  // Closing the window ends Loop without clearing Running.
  EXPECT_TRUE(m_App->Running());
}

TEST_F(AppTest, ClearingRunningFromAHandlerEndsTheLoop) {
  StartApp();
  m_App->UpdateHook = [&] {
    if (m_App->Updates == 5) m_App->SetRunning(false);
  };
  m_App->Loop();
  EXPECT_EQ(m_App->Updates, 5);
  EXPECT_EQ(m_App->Ticks, 6);
  // Six ticks render six times but update five times, the first tick coming a period before the
  // first update.
  EXPECT_EQ(m_App->Events, "RRRRRR");  // the tick that cleared it still renders
}

TEST_F(AppTest, PauseFreezesAppTimeButUpdatesGoOn) {
  StartApp();
  m_App->UpdateHook = [&] {
    if (m_App->Updates == 3) m_App->SetPause(true);
    if (m_App->Updates == 6) m_App->SetRunning(false);
  };
  m_App->Loop();
  EXPECT_EQ(m_App->Updates, 6);
  EXPECT_EQ(m_App->AppTime(), 60u);  // 3 × 20 ms, then frozen
}

TEST_F(AppTest, AppTimeStepIsTheUpdatePeriodRoundedTiesToEven) {
  struct TCase {
    int Ups;
    std::uint32_t Step;
  };
  // Each step is 1000 ms divided by the rate, rounded ties to even: 80 gives 12.5, so 12; 400
  // gives 2.5, so 2; 16 gives 62.5, so 62; 48 gives 20.83, so 21; 2000 gives 0.5, so 0.
  const TCase cases[] = {{50, 20}, {80, 12}, {400, 2}, {16, 62}, {48, 21}, {30, 33}, {2000, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Ups);
    auto clock = std::make_shared<TVzManualClock>(kFrequency);
    TRecordingApp app(clock);
    app.AdvanceOnTimer = false;
    app.Tmr()->SetTargetUPS(c.Ups);
    app.Initialize();
    app.Tmr()->SetEnabled(true);
    // Four periods at once; the single OnTimer call then catches up with four updates.
    clock->AdvanceCounter(4 * (kFrequency / c.Ups));
    app.Tmr()->OnTimer();
    EXPECT_EQ(app.Updates, 4);
    EXPECT_EQ(app.AppTime(), 4 * c.Step);
  }
}

TEST_F(AppTest, GraphicsAndInputEventsReachTheVirtualEvents) {
  const os::WindowHandle window = m_App->WindowCreate(300, 200, "Fit");
  m_App->SetHandle(window);
  StartApp();
  const os::Rect before = os::GetWindowRect(window);
  TVzGraphics* gfx = m_App->Gfx();
  // The app's graphics plug turns each broadcast into its virtual handler, adding L, S and P.
  gfx->Broadcast(&TVzPlugGraphics::m_OnDeviceLost);
  gfx->Broadcast(&TVzPlugGraphics::m_OnDeviceReset);
  gfx->Broadcast(&TVzPlugGraphics::m_OnParamsChange);
  // Without a GPU there may be no device.
  if (gfx->Device() != nullptr) {
    // The window's client area follows the back buffer.
    EXPECT_EQ(os::GetClientRect(window).Width(), gfx->Params()->m_Width);
    EXPECT_EQ(os::GetClientRect(window).Height(), gfx->Params()->m_Height);
  } else {
    // Without a device there is no back-buffer size to fit the window to.
    EXPECT_EQ(os::GetWindowRect(window), before);
  }

  TVzInput* input = m_App->Inp();
  input->Broadcast(&TVzPlugInput::m_OnKeyDown, std::uint8_t{1});
  input->Broadcast(&TVzPlugInput::m_OnKeyUp, std::uint8_t{42});
  input->Broadcast(&TVzPlugInput::m_OnKeyPress, 'a');
  input->Broadcast(&TVzPlugInput::m_OnMouseDown, std::uint8_t{0});
  input->Broadcast(&TVzPlugInput::m_OnMouseUp, std::uint8_t{3});
  input->Broadcast(&TVzPlugInput::m_OnMouseMove, TPoint{-4, 7});
  input->Broadcast(&TVzPlugInput::m_OnWheelMove, std::int32_t{-120});
  // The input broadcasts arrive in order as d1, u42, pa, D0, U3, M-4,7 and W-120.
  EXPECT_EQ(m_App->Events, "LSPd1u42paD0U3M-4,7W-120");
}

TEST_F(AppTest, OtherModesLeaveTheTickToTheirSource) {
  StartApp();
  // In idle mode Loop does not make ticks itself.
  m_App->Tmr()->SetMode(tmAppIdle);
  m_App->UpdateHook = [&] { m_App->SetRunning(false); };
  // The loop only polls; the idle source ticks when the queue is empty.
  m_App->Loop();
  EXPECT_EQ(m_App->Updates, 1);
  // The timer is disabled before the fixture destroys the app.
  m_App->Tmr()->SetEnabled(false);
}

}  // namespace
