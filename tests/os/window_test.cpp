/*
 * Tests windows of the os layer on SDL. It covers the class registry and the frame each style
 * adds, then creating, moving, hiding and destroying windows and how their native SDL windows
 * follow. It also covers focus and minimise changes as messages, procedure hooks, gamma ramps, the
 * cursor counter, and what still works with no video at all. Each fixture test needs video, and
 * windows passed to Own are destroyed in TearDown.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/os/detail/Native.h"
#include "tests/os/os_support.h"

namespace {

using namespace os_test;

// Both styles are visible. By the AdjustWindowRect cases, the framed one adds 3 on each side and
// 26 on top, and the full-screen one adds nothing.
constexpr std::uint32_t kFramedStyle = os::style::PopupWindow | os::style::Visible |
                                       os::style::DlgFrame | os::style::MinimizeBox |
                                       os::style::MaximizeBox | 8;
constexpr std::uint32_t kFullScreenStyle = os::style::Popup | os::style::Visible | 8;

class WindowTest : public OsTest {
 protected:
  void SetUp() override {
    OsTest::SetUp();
    ASSERT_TRUE(os::EnsureVideo()) << "headless runs need SDL_VIDEODRIVER=offscreen";
  }

  // The native window covers exactly the client area.
  static void ExpectNativeMatchesClient(os::WindowHandle W) {
    SDL_Window* native = os::NativeWindow(W);
    ASSERT_NE(native, nullptr);
    const os::Rect client = os::GetClientScreenRect(W);
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(native, &x, &y);
    SDL_GetWindowSize(native, &w, &h);
    EXPECT_EQ(R(x, y, x + w, y + h), client);
  }
};

TEST_F(WindowTest, ClassRegistry) {
  // Static is built in: it is registered without being asked for and cannot be unregistered.
  EXPECT_TRUE(os::IsWindowClassRegistered("Static"));
  EXPECT_FALSE(os::UnregisterWindowClass("Static"));

  // A class without a procedure is accepted.
  ASSERT_TRUE(OwnClass("VzTestClass", nullptr));
  EXPECT_TRUE(os::IsWindowClassRegistered("VzTestClass"));
  os::WindowClass again;
  again.Name = "vztestclass";  // class names ignore case
  EXPECT_FALSE(os::RegisterWindowClass(again));
  EXPECT_FALSE(os::RegisterWindowClass(os::WindowClass{}));  // no name

  const os::WindowHandle w = os::CreateWindow(0, "VzTestClass", "t", 0, 0, 0, 10, 10);
  ASSERT_NE(w, os::kNoWindow);
  EXPECT_EQ(os::GetWindowClassName(w), "VzTestClass");
  // Unregistering is refused while a window of the class exists, and allowed once it is destroyed.
  // A second unregister then fails.
  EXPECT_FALSE(os::UnregisterWindowClass("VzTestClass")) << "a window of the class exists";
  EXPECT_TRUE(os::DestroyWindow(w));
  EXPECT_TRUE(os::UnregisterWindowClass("VzTestClass"));
  EXPECT_FALSE(os::IsWindowClassRegistered("VzTestClass"));
  EXPECT_FALSE(os::UnregisterWindowClass("VzTestClass"));

  // A class name that was never registered makes CreateWindow return kNoWindow.
  EXPECT_EQ(os::CreateWindow(0, "NoSuchClass", "", kFramedStyle, 0, 0, 100, 100), os::kNoWindow);
  // A zero-sized window of the built-in class is still created.
  const os::WindowHandle s = Own(os::CreateWindow(0, "Static", "", 0, 0, 0, 0, 0));
  ASSERT_NE(s, os::kNoWindow);
  EXPECT_EQ(os::GetWindowClassName(s), "Static");
}

TEST_F(WindowTest, ScreenSizeComesFromTheDisplay) {
  SDL_DisplayMode mode{};
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &mode), 0);
  EXPECT_EQ(os::ScreenWidth(), mode.w);
  EXPECT_EQ(os::ScreenHeight(), mode.h);
  EXPECT_GT(os::ScreenWidth(), 0);
}

TEST_F(WindowTest, AdjustWindowRectByStyle) {
  struct Case {
    std::uint32_t Style;
    bool Menu;
    os::Rect Expected;
  } cases[] = {
      {kFramedStyle, false, {97, 74, 203, 203}},
      {os::style::Caption, true, {97, 54, 203, 203}},
      {os::style::Popup | os::style::DlgFrame, false, {97, 97, 203, 203}},
      {os::style::PopupWindow, false, {99, 99, 201, 201}},
      {kFullScreenStyle, false, {100, 100, 200, 200}},
      {0, false, {100, 100, 200, 200}},
  };
  // Each case starts from 100,100 to 200,200. The framed style grows by 3 left, right and below,
  // and by 26 on top. Caption with a menu gives 3 at the sides and 46 on top. A dialog frame alone
  // adds 3 all round, and PopupWindow alone adds 1. The full-screen style and style 0 add nothing.
  for (const Case& c : cases) {
    os::Rect r{100, 100, 200, 200};
    os::AdjustWindowRect(r, c.Style, c.Menu);
    EXPECT_EQ(r, c.Expected) << std::hex << c.Style;
  }
}

TEST_F(WindowTest, FramedWindowHasTheRequestedClientAreaCentred) {
  const int sw = os::ScreenWidth(), sh = os::ScreenHeight();
  // The client rect is centred, for example on a 1920-wide screen Left = (1920 − 640) / 2 = 640.
  // Adjusting it gives the outer rect passed to CreateWindow, so the client area comes out exactly
  // 640 × 480 at that place.
  os::Rect r{(sw - 640) / 2, (sh - 480) / 2, 0, 0};
  r.Right = r.Left + 640;
  r.Bottom = r.Top + 480;
  const os::Rect client = r;
  os::AdjustWindowRect(r, kFramedStyle, false);
  ASSERT_GT(r.Width(), 640);

  const os::WindowHandle w = Own(
      os::CreateWindow(0, "Static", "Vorz", kFramedStyle, r.Left, r.Top, r.Width(), r.Height()));
  ASSERT_NE(w, os::kNoWindow);
  EXPECT_EQ(os::GetWindowRect(w), r);
  EXPECT_EQ(os::GetClientRect(w), R(0, 0, 640, 480));
  EXPECT_EQ(os::GetClientScreenRect(w), client);
  EXPECT_EQ(os::GetWindowStyle(w), kFramedStyle);
  EXPECT_EQ(os::GetWindowTitle(w), "Vorz");
  ExpectNativeMatchesClient(w);
  EXPECT_TRUE(os::IsWindowFocused(w)) << "a new visible window is active";
  EXPECT_FALSE(os::IsWindowMinimized(w));
}

TEST_F(WindowTest, ScreenSizedPopupHasNoBorder) {
  const int sw = os::ScreenWidth(), sh = os::ScreenHeight();
  const os::WindowHandle w = Own(os::CreateWindow(0, "Static", "", kFullScreenStyle, 0, 0, sw, sh));
  ASSERT_NE(w, os::kNoWindow);
  // With no frame, the outer and client rects coincide.
  EXPECT_EQ(os::GetWindowRect(w), R(0, 0, sw, sh));
  EXPECT_EQ(os::GetClientScreenRect(w), R(0, 0, sw, sh));
  ExpectNativeMatchesClient(w);
}

TEST_F(WindowTest, SetWindowPosMovesAndSizesAndReportsTheSize) {
  Recorder& rec = NewRecorder();
  // The outer rect 50,60 to 456,389 is 406 × 329. Less 3 + 3 at the sides and 26 + 3 above and
  // below, that leaves a 400 × 300 client area.
  const os::WindowHandle w = RecordedWindow(rec, kFramedStyle, {50, 60, 456, 389});
  ASSERT_NE(w, os::kNoWindow);
  EXPECT_EQ(os::GetClientRect(w), R(0, 0, 400, 300));

  rec.Seen.clear();
  // SetWindowPos takes outer x, y, width and height. 306 × 229 at 10,20 leaves a 300 × 200 client
  // area at 13,46. It also sends one Size message whose LParam packs the height, 200, above the
  // width, 300.
  ASSERT_TRUE(os::SetWindowPos(w, 10, 20, 306, 229));
  EXPECT_EQ(os::GetWindowRect(w), R(10, 20, 316, 249));
  EXPECT_EQ(os::GetClientScreenRect(w), R(13, 46, 313, 246));
  ExpectNativeMatchesClient(w);
  ASSERT_EQ(rec.Count(os::msg::Size), 1);
  EXPECT_EQ(rec.Seen.back().LParam, (200 << 16) | 300);

  // The window system's echo of the change is no new size.
  Drain();
  EXPECT_EQ(os::GetWindowRect(w), R(10, 20, 316, 249));

  // Smaller than its frame: an empty client area, never a negative one.
  ASSERT_TRUE(os::SetWindowPos(w, 0, 0, 4, 4));
  // A 4 × 4 outer rect is less than the 6 × 29 the frame takes. The client area clamps to 0 × 0
  // and stays so after the native window's reply is drained.
  EXPECT_EQ(os::GetClientRect(w), R(0, 0, 0, 0));
  Drain();
  EXPECT_EQ(os::GetClientRect(w), R(0, 0, 0, 0));
}

TEST_F(WindowTest, HiddenWindowsNeedNoNativeWindow) {
  // Without the Visible style no native window is made, but rects and SetWindowPos still work.
  // Style 0 has no frame, so the client size equals the size given.
  const os::WindowHandle w = Own(os::CreateWindow(0, "Static", "", 0, 5, 6, 70, 80));
  ASSERT_NE(w, os::kNoWindow);
  EXPECT_EQ(os::NativeWindow(w), nullptr);
  EXPECT_EQ(os::GetWindowRect(w), R(5, 6, 75, 86));
  EXPECT_FALSE(os::IsWindowFocused(w));
  EXPECT_TRUE(os::SetWindowPos(w, 1, 2, 3, 4));
  EXPECT_EQ(os::GetClientRect(w), R(0, 0, 3, 4));
}

TEST_F(WindowTest, DestroySendsDestroyAndForgetsTheHandle) {
  Recorder& rec = NewRecorder();
  const os::WindowHandle w = RecordedWindow(rec, kFramedStyle, {0, 0, 200, 200});
  ASSERT_NE(w, os::kNoWindow);
  SDL_Window* native = os::NativeWindow(w);
  ASSERT_NE(native, nullptr);
  const Uint32 nativeId = SDL_GetWindowID(native);
  ASSERT_TRUE(os::SetTimer(w, 7, 1));

  rec.Seen.clear();
  // Destroying sends exactly one Destroy message at once and removes the native window, the timers
  // and the handle. Later calls with the handle fail and send nothing more.
  ASSERT_TRUE(os::DestroyWindow(w));
  ASSERT_EQ(rec.Seen.size(), 1u);
  EXPECT_EQ(rec.Seen[0].Id, os::msg::Destroy);
  EXPECT_EQ(rec.Seen[0].Window, w);
  EXPECT_FALSE(os::IsWindow(w));
  EXPECT_EQ(SDL_GetWindowFromID(nativeId), nullptr) << "the native window is gone";
  EXPECT_FALSE(os::IsWindowFocused(w));
  EXPECT_FALSE(os::KillTimer(w, 7)) << "its timers went with it";
  EXPECT_FALSE(os::DestroyWindow(w));
  EXPECT_EQ(rec.Seen.size(), 1u);

  const os::WindowHandle next = Own(os::CreateWindow(0, "Static", "", 0, 0, 0, 1, 1));
  EXPECT_NE(next, w) << "handles are not reused at once";
}

TEST_F(WindowTest, DestroyFromTheDestroyMessageIsRefused) {
  bool nested = true;
  os::WindowHandle self = os::kNoWindow;
  ASSERT_TRUE(OwnClass(
      "SelfDestroying",
      [&](os::WindowHandle W, std::uint32_t Id, std::uintptr_t, std::intptr_t) -> std::intptr_t {
        if (Id == os::msg::Destroy) {
          EXPECT_TRUE(os::IsWindow(W)) << "still a window while it hears of its end";
          // A nested DestroyWindow from the Destroy handler returns false; the outer call still
          // succeeds.
          nested = os::DestroyWindow(W);
        }
        return 0;
      }));
  // This window is not passed to Own, because the test destroys it itself.
  self = os::CreateWindow(0, "SelfDestroying", "", 0, 0, 0, 1, 1);
  ASSERT_TRUE(os::DestroyWindow(self));
  EXPECT_FALSE(nested);
  EXPECT_FALSE(os::IsWindow(self));
}

TEST_F(WindowTest, UnknownHandlesFailCleanly) {
  // The cases are the null handle and a handle that was never issued. Every query returns false,
  // zero or empty, and the simulations queue nothing, as the final drain shows.
  for (const os::WindowHandle w : {os::kNoWindow, os::WindowHandle{0xFFFFFFF0u}}) {
    EXPECT_FALSE(os::IsWindow(w));
    EXPECT_FALSE(os::DestroyWindow(w));
    EXPECT_EQ(os::GetWindowClassName(w), "");
    EXPECT_EQ(os::GetWindowStyle(w), 0u);
    EXPECT_EQ(os::GetWindowRect(w), os::Rect{});
    EXPECT_EQ(os::GetClientRect(w), os::Rect{});
    EXPECT_EQ(os::GetClientScreenRect(w), os::Rect{});
    EXPECT_FALSE(os::SetWindowPos(w, 0, 0, 10, 10));
    EXPECT_FALSE(os::IsWindowFocused(w));
    EXPECT_FALSE(os::IsWindowMinimized(w));
    EXPECT_FALSE(os::SetWindowTitle(w, "x"));
    EXPECT_FALSE(os::GetWindowProc(w));
    EXPECT_FALSE(os::SetWindowProc(w, os::DefWindowProc));
    os::GammaRamp ramp{};
    EXPECT_FALSE(os::GetDeviceGammaRamp(w, ramp));
    EXPECT_FALSE(os::SetDeviceGammaRamp(w, ramp));
    EXPECT_EQ(os::NativeWindow(w), nullptr);
    EXPECT_FALSE(os::SetTimer(w, 1, 10));
    EXPECT_FALSE(os::KillTimer(w, 1));
    EXPECT_EQ(os::SendMessage(w, os::msg::Close, 0, 0), 0);
    EXPECT_EQ(os::DispatchMessage({w, os::msg::Close, 0, 0}), 0);
    os::SimulateClose(w);
    os::SimulateFocus(w, true);
    os::SimulateMinimize(w, true);
  }
  // Posting to an unknown non-zero handle fails, while posting to kNoWindow is allowed.
  EXPECT_FALSE(os::PostMessage(0xFFFFFFF0u, os::msg::User, 0, 0));
  EXPECT_TRUE(Drain().empty());
}

TEST_F(WindowTest, FocusAndMinimiseArriveAsMessages) {
  const os::WindowHandle w = Own(os::CreateWindow(0, "Static", "", kFullScreenStyle, 0, 0, 64, 64));
  ASSERT_NE(w, os::kNoWindow);
  ASSERT_TRUE(os::IsWindowFocused(w));

  // The focus and minimise state changes at once, while the matching messages wait in the queue
  // until drained.
  os::SimulateFocus(w, false);
  EXPECT_FALSE(os::IsWindowFocused(w));
  os::SimulateMinimize(w, true);
  EXPECT_TRUE(os::IsWindowMinimized(w));
  os::SimulateMinimize(w, false);
  os::SimulateFocus(w, true);
  EXPECT_TRUE(os::IsWindowFocused(w));

  const std::vector<os::Message> got = Drain();
  // Size's LParam packs the height, 64, in the high 16 bits and the width, 64, in the low ones.
  const std::intptr_t size = (64 << 16) | 64;
  // Losing focus gives Activate 0 then KillFocus. Minimising gives Size with 1 and restoring gives
  // Size with 0. Regaining focus gives Activate 1 then SetFocus.
  const std::vector<std::tuple<std::uint32_t, std::uintptr_t, std::intptr_t>> expected = {
      {os::msg::Activate, 0, 0}, {os::msg::KillFocus, 0, 0}, {os::msg::Size, 1, size},
      {os::msg::Size, 0, size},  {os::msg::Activate, 1, 0},  {os::msg::SetFocus, 0, 0},
  };
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Window, w) << i;
    EXPECT_EQ(got[i].Id, std::get<0>(expected[i])) << i;
    EXPECT_EQ(got[i].WParam, std::get<1>(expected[i])) << i;
    EXPECT_EQ(got[i].LParam, std::get<2>(expected[i])) << i;
  }
}

TEST_F(WindowTest, NativeWindowEventsBecomeMessages) {
  const os::WindowHandle w = Own(os::CreateWindow(0, "Static", "", kFullScreenStyle, 0, 0, 32, 32));
  ASSERT_NE(w, os::kNoWindow);
  Drain();
  const Uint32 id = SDL_GetWindowID(os::NativeWindow(w));
  // The same four changes, arriving as SDL window events for the native id, yield the same
  // messages. The window's close event becomes Close.
  for (const Uint8 event :
       {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED,
        SDL_WINDOWEVENT_FOCUS_GAINED, SDL_WINDOWEVENT_CLOSE}) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = event;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);

  std::vector<std::pair<std::uint32_t, std::uintptr_t>> got;
  for (const os::Message& m : Drain()) {
    // SDL's quit (SIGINT, SIGTERM) ends the program as a whole, so it belongs to no window.
    EXPECT_EQ(m.Window, m.Id == os::msg::Quit ? os::kNoWindow : w);
    got.emplace_back(m.Id, m.WParam);
  }
  const std::vector<std::pair<std::uint32_t, std::uintptr_t>> expected = {
      {os::msg::Activate, 0}, {os::msg::KillFocus, 0}, {os::msg::Size, 1},  {os::msg::Size, 0},
      {os::msg::Activate, 1}, {os::msg::SetFocus, 0},  {os::msg::Close, 0}, {os::msg::Quit, 0},
  };
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(os::IsWindow(w)) << "closing only asks";
}

TEST_F(WindowTest, WindowProcCanBeHookedAndRestored) {
  Recorder& rec = NewRecorder();
  const os::WindowHandle w = RecordedWindow(rec);
  ASSERT_NE(w, os::kNoWindow);
  std::vector<std::uint32_t> hooked;
  // previous is read before the swap, so the hook chains to the class procedure. SetWindowProc
  // returns the procedure it replaced, which is kept for restoring.
  os::WindowProc previous = os::GetWindowProc(w);
  const os::WindowProc replaced = os::SetWindowProc(
      w, [&](os::WindowHandle W, std::uint32_t Id, std::uintptr_t WP, std::intptr_t LP) {
        hooked.push_back(Id);
        return previous(W, Id, WP, LP);
      });
  ASSERT_TRUE(replaced);
  os::SendMessage(w, os::msg::User + 1, 0, 0);
  EXPECT_EQ(hooked, std::vector<std::uint32_t>{os::msg::User + 1});
  EXPECT_EQ(rec.Count(os::msg::User + 1), 1) << "the hook chains to the class procedure";

  // Putting back the returned procedure removes the hook: User + 2 reaches the recorder but not
  // hooked.
  os::SetWindowProc(w, replaced);
  os::SendMessage(w, os::msg::User + 2, 0, 0);
  EXPECT_EQ(hooked.size(), 1u);
  EXPECT_EQ(rec.Count(os::msg::User + 2), 1);

  // A window of a class without procedure still has one to chain to.
  const os::WindowHandle plain = Own(os::CreateWindow(0, "Static", "", 0, 0, 0, 1, 1));
  EXPECT_TRUE(os::GetWindowProc(plain));
  // The built-in class has no procedure of its own, yet GetWindowProc gives one, and it returns 0
  // for a user message.
  EXPECT_EQ(os::GetWindowProc(plain)(plain, os::msg::User, 0, 0), 0);
}

TEST_F(WindowTest, GammaRampIsRememberedPerWindow) {
  const os::WindowHandle w = Own(os::CreateWindow(0, "Static", "", kFullScreenStyle, 0, 0, 8, 8));
  ASSERT_NE(w, os::kNoWindow);
  os::GammaRamp ramp{};
  // A new window's ramp starts at 0 at index 0 and reaches 65535 at index 255.
  ASSERT_TRUE(os::GetDeviceGammaRamp(w, ramp));
  EXPECT_EQ(ramp.Red[0], 0);
  EXPECT_EQ(ramp.Green[255], 65535);
  // Every channel is set to 1000 + i, so reading back gives 1017 at index 17 and 1255 at 255.
  for (int i = 0; i < 256; ++i) ramp.Red[i] = ramp.Green[i] = ramp.Blue[i] = 1000 + i;
  ASSERT_TRUE(os::SetDeviceGammaRamp(w, ramp));
  os::GammaRamp back{};
  ASSERT_TRUE(os::GetDeviceGammaRamp(w, back));
  EXPECT_EQ(back.Blue[17], 1017);
  EXPECT_EQ(back.Red[255], 1255);
}

TEST_F(WindowTest, ShowCursorKeepsADisplayCounter) {
  // ShowCursor returns the counter after the change, so the first call's result minus 1 is the
  // value before it. Each false lowers the counter by one and each true raises it by one. SDL
  // shows the cursor only while the counter is 0 or more, so starting from 0, three hides leave −2
  // and a hidden cursor.
  const int start = os::ShowCursor(true) - 1;
  EXPECT_EQ(os::ShowCursor(false), start);
  EXPECT_EQ(os::ShowCursor(false), start - 1);
  EXPECT_EQ(os::ShowCursor(false), start - 2);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), start - 2 >= 0 ? 1 : 0);
  EXPECT_EQ(os::ShowCursor(true), start - 1);
  EXPECT_EQ(os::ShowCursor(true), start);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), start >= 0 ? 1 : 0);
}

// Without a display, visible windows fail while everything else goes on. Runs in a fresh
// process so that video has never started there.
TEST(WindowWithoutVideo, OnlyVisibleWindowsFail) {
  // The threadsafe style runs the death test in a freshly executed test binary, so video has never
  // started in the child, and the bogus driver name makes any start fail. The child exits 0 only
  // if the visible window fails, the screen size falls back to 1024 × 768, and a hidden window's 1
  // ms timer fires within 5 s.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
        os::SetMainThread();
        const bool visibleFails =
            os::CreateWindow(0, "Static", "", kFullScreenStyle, 0, 0, 8, 8) == os::kNoWindow;
        const bool screenFallback = os::ScreenWidth() == 1024 && os::ScreenHeight() == 768;
        const os::WindowHandle hidden = os::CreateWindow(0, "Static", "", 0, 0, 0, 0, 0);
        bool timerFired = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        if (hidden != os::kNoWindow && os::SetTimer(hidden, 3, 1)) {
          while (!timerFired && std::chrono::steady_clock::now() < deadline) {
            os::Message m;
            timerFired = os::PeekMessage(m, true) && m.Id == os::msg::Timer && m.Window == hidden;
          }
        }
        std::exit(visibleFails && screenFallback && timerFired ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
