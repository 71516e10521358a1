/*
 * Tests the message queue of the os layer through the shared OsTest fixture. It covers posting,
 * peeking and dispatching to window procedures, and sending, which calls a procedure directly. It
 * also covers the close and quit path, timers, the idle handler that runs when a peek finds
 * nothing, and posting from other threads. The last tests check that SDL key and text events come
 * out as key and character messages. Every test starts and ends with an empty queue, so counts of
 * drained messages are exact.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/os/Keyboard.h"
#include "platform/os/detail/Native.h"
#include "tests/os/os_support.h"

namespace {

using namespace os_test;
using namespace std::chrono_literals;

class MessageTest : public OsTest {};

TEST_F(MessageTest, PostedMessagesComeBackInOrder) {
  Recorder& rec = NewRecorder();
  const os::WindowHandle w = RecordedWindow(rec);
  ASSERT_NE(w, os::kNoWindow);
  for (std::uint32_t i = 0; i < 3; ++i)
    ASSERT_TRUE(os::PostMessage(w, os::msg::User + i, 10 + i, -static_cast<std::intptr_t>(i)));
  // A message for no window is accepted and queued behind the three window messages.
  ASSERT_TRUE(os::PostMessage(os::kNoWindow, os::msg::User + 9, 0, 0));

  os::Message m;
  // PeekMessage with false returns the oldest message but keeps it, so two such peeks see the same
  // one.
  ASSERT_TRUE(os::PeekMessage(m, false));
  EXPECT_EQ(m.Id, os::msg::User);
  ASSERT_TRUE(os::PeekMessage(m, false)) << "peeking without removal leaves it";
  EXPECT_EQ(m.Id, os::msg::User);

  for (std::uint32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(os::PeekMessage(m, true));
    EXPECT_EQ(m.Window, w);
    EXPECT_EQ(m.Id, os::msg::User + i);
    EXPECT_EQ(m.WParam, 10u + i);
    EXPECT_EQ(m.LParam, -static_cast<std::intptr_t>(i));
    // Each message is translated and then dispatched in loop order. Dispatch hands it to the
    // recorder's procedure, so the recorder sees exactly the three window messages and never the
    // windowless one.
    os::TranslateMessage(m);
    os::DispatchMessage(m);
  }
  ASSERT_TRUE(os::PeekMessage(m, true));
  EXPECT_EQ(m.Window, os::kNoWindow);
  EXPECT_EQ(os::DispatchMessage(m), 0) << "a message for no window goes nowhere";
  EXPECT_FALSE(os::PeekMessage(m, true));
  ASSERT_EQ(rec.Seen.size(), 3u);
  EXPECT_EQ(rec.Seen[2].Id, os::msg::User + 2);
}

TEST_F(MessageTest, SendMessageCallsTheProcedureAtOnce) {
  std::vector<std::uint32_t> seen;
  ASSERT_TRUE(OwnClass("Answering",
                       [&](os::WindowHandle, std::uint32_t Id, std::uintptr_t WP,
                           std::intptr_t LP) -> std::intptr_t {
                         seen.push_back(Id);
                         return static_cast<std::intptr_t>(WP) + LP;
                       }));
  const os::WindowHandle w = Own(os::CreateWindow(0, "Answering", "", 0, 0, 0, 1, 1));
  // SendMessage runs the procedure before it returns and passes back its result, here 40 + 2.
  // Nothing is queued.
  EXPECT_EQ(os::SendMessage(w, os::msg::User, 40, 2), 42);
  EXPECT_EQ(seen, std::vector<std::uint32_t>{os::msg::User});
  EXPECT_TRUE(Drain().empty());
  os::DestroyWindow(w);
}

TEST_F(MessageTest, CloseThroughTheLoopDestroysTheWindow) {
  Recorder& rec = NewRecorder();
  const os::WindowHandle w = RecordedWindow(rec);
  ASSERT_NE(w, os::kNoWindow);
  // SimulateClose only queues the Close message; nothing reaches the procedure until it is
  // dispatched.
  os::SimulateClose(w);
  os::Message m;
  ASSERT_TRUE(os::PeekMessage(m, true));
  EXPECT_EQ(m.Window, w);
  EXPECT_EQ(m.Id, os::msg::Close);
  // The recorder passes Close on to DefWindowProc, which destroys the window. That sends Destroy
  // to the same procedure before DispatchMessage returns.
  os::DispatchMessage(m);
  ASSERT_EQ(rec.Seen.size(), 2u);
  EXPECT_EQ(rec.Seen[0].Id, os::msg::Close);
  EXPECT_EQ(rec.Seen[1].Id, os::msg::Destroy);
  EXPECT_FALSE(os::IsWindow(w));
}

// The application's quit-on-close procedure: the loop sees the quit after the close.
TEST_F(MessageTest, QuitMessageCarriesTheExitCode) {
  // This procedure answers Close and Destroy itself without calling DefWindowProc. The window
  // therefore survives the close, and only a Quit is posted.
  ASSERT_TRUE(OwnClass("QuitOnClose",
                       [](os::WindowHandle W, std::uint32_t Id, std::uintptr_t WP,
                          std::intptr_t LP) -> std::intptr_t {
                         if (Id == os::msg::Close || Id == os::msg::Destroy) {
                           os::PostQuitMessage(0);
                           return 0;
                         }
                         return os::DefWindowProc(W, Id, WP, LP);
                       }));
  const os::WindowHandle w = Own(os::CreateWindow(0, "QuitOnClose", "", 0, 0, 0, 1, 1));
  os::SimulateClose(w);
  // The close yields exactly one queued message. The Quit exists only once that message is
  // dispatched, which is why it shows up in a second drain.
  const std::vector<os::Message> first = Drain();
  ASSERT_EQ(first.size(), 1u);
  os::DispatchMessage(first[0]);
  EXPECT_TRUE(os::IsWindow(w)) << "this procedure does not destroy";
  const std::vector<os::Message> second = Drain();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].Id, os::msg::Quit);
  EXPECT_EQ(second[0].Window, os::kNoWindow);
  // QuitExitCode reports the code of the latest PostQuitMessage. The next post, with 3, carries 3
  // in WParam and replaces the stored code.
  EXPECT_EQ(os::QuitExitCode(), 0);

  os::PostQuitMessage(3);
  const std::vector<os::Message> third = Drain();
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].WParam, 3u);
  EXPECT_EQ(os::QuitExitCode(), 3);
}

TEST_F(MessageTest, TimerMessagesKeepComingAndStopWhenKilled) {
  Recorder& rec = NewRecorder();
  const os::WindowHandle w = RecordedWindow(rec);
  // The arguments are window, timer id and period in milliseconds: id 5 falls due every 5 ms.
  ASSERT_TRUE(os::SetTimer(w, 5, 5));
  const auto timersOf = [&](const std::vector<os::Message>& Seen, std::uintptr_t Id) {
    int n = 0;
    for (const os::Message& m : Seen)
      n += m.Id == os::msg::Timer && m.Window == w && m.WParam == Id;
    return n;
  };
  const std::vector<os::Message> seen =
      PumpUntil([&](const std::vector<os::Message>& s) { return timersOf(s, 5) >= 3; });
  EXPECT_GE(timersOf(seen, 5), 3);
  for (const os::Message& m : seen) EXPECT_EQ(m.Id, os::msg::Timer);
  // Pumping removed the timer messages without dispatching them, so the recorder has seen none.
  // Dispatching one by hand makes its count exactly 1.
  os::DispatchMessage(seen.front());
  EXPECT_EQ(rec.Count(os::msg::Timer), 1);

  // Killing a timer that is already gone returns false. After that, 50 ms of pumping must show no
  // message from it.
  ASSERT_TRUE(os::KillTimer(w, 5));
  EXPECT_FALSE(os::KillTimer(w, 5));
  const std::vector<os::Message> after = PumpUntil([](const auto&) { return false; }, 50ms);
  EXPECT_EQ(timersOf(after, 5), 0);
}

TEST_F(MessageTest, AtMostOneTimerMessageWaits) {
  Recorder& rec = NewRecorder();
  const os::WindowHandle w = RecordedWindow(rec);
  // Two 1 ms timers on the same window, distinguished only by the id in WParam.
  ASSERT_TRUE(os::SetTimer(w, 1, 1));
  ASSERT_TRUE(os::SetTimer(w, 2, 1));
  // Pump without taking anything while both timers fall due many times over.
  const auto until = std::chrono::steady_clock::now() + 30ms;
  os::Message m;
  while (std::chrono::steady_clock::now() < until) os::PeekMessage(m, false);
  // Long periods from now on, so that taking the waiting messages produces no new ones.
  ASSERT_TRUE(os::SetTimer(w, 1, 60000));
  ASSERT_TRUE(os::SetTimer(w, 2, 60000));
  ASSERT_TRUE(os::KillTimer(w, 2)) << "which also withdraws its waiting message";
  int one = 0, two = 0;
  for (const os::Message& x : Drain()) {
    one += x.Id == os::msg::Timer && x.WParam == 1;
    two += x.Id == os::msg::Timer && x.WParam == 2;
  }
  // Timer 1 keeps exactly one waiting message, although it fell due many times and was set again.
  // The killed timer 2 leaves none.
  EXPECT_EQ(one, 1);
  EXPECT_EQ(two, 0);
}

// The 1 ms timer of the frame timer: one message per pump when due, never a flood.
TEST_F(MessageTest, FastTimerDeliversOnePerPump) {
  Recorder& rec = NewRecorder();
  const os::WindowHandle w = RecordedWindow(rec);
  // Each removing peek returns at most one message, and 20 must arrive within 5 s. Any message
  // other than a timer fails the assert.
  ASSERT_TRUE(os::SetTimer(w, 1, 1));
  int delivered = 0;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  os::Message m;
  while (delivered < 20 && std::chrono::steady_clock::now() < deadline) {
    if (!os::PeekMessage(m, true)) continue;
    ASSERT_EQ(m.Id, os::msg::Timer);
    ++delivered;
  }
  EXPECT_EQ(delivered, 20);
}

TEST_F(MessageTest, TimerWithTheSameIdIsReplaced) {
  Recorder& rec = NewRecorder();
  const os::WindowHandle w = RecordedWindow(rec);
  ASSERT_TRUE(os::SetTimer(w, 9, 60000));
  // Setting id 9 again replaces the 60 s period with 1 ms, so a message comes soon. PumpUntil
  // stops at the first one, which carries id 9 in WParam.
  ASSERT_TRUE(os::SetTimer(w, 9, 1));
  const std::vector<os::Message> seen =
      PumpUntil([](const std::vector<os::Message>& s) { return !s.empty(); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].WParam, 9u);
}

TEST_F(MessageTest, IdleHandlerRunsOnlyWhenTheQueueIsEmpty) {
  int first = 0, second = 0;
  // SetIdleHandler returns the handler it replaced; the fixture's SetUp left none.
  EXPECT_FALSE(os::SetIdleHandler([&] { ++first; })) << "the fixture left no handler";
  ASSERT_TRUE(os::PostMessage(os::kNoWindow, os::msg::User, 0, 0));
  os::Message m;
  // A peek that returns a message does not run the idle handler. Only the following peek, which
  // finds the queue empty, runs it.
  EXPECT_TRUE(os::PeekMessage(m, true));
  EXPECT_EQ(first, 0);
  EXPECT_FALSE(os::PeekMessage(m, true));
  EXPECT_EQ(first, 1);

  // Chained: the new handler calls the one it replaced.
  os::IdleHandler previous;
  // previous is captured by reference and assigned from SetIdleHandler's result, so the new
  // handler can call the old one. One empty peek then raises both counters.
  previous = os::SetIdleHandler([&] {
    if (previous) previous();
    ++second;
  });
  ASSERT_TRUE(previous);
  EXPECT_TRUE(os::GetIdleHandler());
  EXPECT_FALSE(os::PeekMessage(m, true));
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 1);

  // Restored.
  os::SetIdleHandler(previous);
  // With the old handler restored, the chained one is gone, and an empty peek raises only first.
  // After nullptr there is no handler, and empty peeks run nothing.
  EXPECT_FALSE(os::PeekMessage(m, true));
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 1);
  os::SetIdleHandler(nullptr);
  EXPECT_FALSE(os::GetIdleHandler());
  EXPECT_FALSE(os::PeekMessage(m, true));
  EXPECT_EQ(first, 3);
}

TEST_F(MessageTest, IdleHandlerMayPostAndReplaceItself) {
  int runs = 0;
  // The handler runs inside an empty peek, posts a message and clears itself. Both actions are
  // allowed from within the call.
  os::SetIdleHandler([&] {
    ++runs;
    os::PostMessage(os::kNoWindow, os::msg::User, 0, 0);
    os::SetIdleHandler(nullptr);
  });
  os::Message m;
  EXPECT_FALSE(os::PeekMessage(m, true)) << "the idle call ends the peek";
  // The posted message comes on the next peek. Because the handler removed itself, later empty
  // peeks do not run it again, so runs stays 1.
  EXPECT_TRUE(os::PeekMessage(m, true));
  EXPECT_EQ(m.Id, os::msg::User);
  EXPECT_FALSE(os::PeekMessage(m, true));
  EXPECT_EQ(runs, 1);
}

TEST_F(MessageTest, MessagesMayBePostedFromOtherThreads) {
  std::vector<std::thread> workers;
  // Four threads post 100 messages each. Thread t uses id User + t and WParam 0 to 99. Every
  // thread is joined before the drain, so the queue is complete by then.
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([t] {
      for (int i = 0; i < 100; ++i) os::PostMessage(os::kNoWindow, os::msg::User + t, i, 0);
    });
  for (std::thread& t : workers) t.join();
  std::vector<std::uintptr_t> next(4, 0);
  int total = 0;
  for (const os::Message& m : Drain()) {
    const std::uint32_t t = m.Id - os::msg::User;
    ASSERT_LT(t, 4u);
    // Messages of different threads may interleave in any way. Only each thread's own order is
    // checked, with one expected counter per thread.
    EXPECT_EQ(m.WParam, next[t]++) << "each thread's messages stay in order";
    ++total;
  }
  EXPECT_EQ(total, 400);
}

// Typed text and keys as the window system delivers them.
class InputMessageTest : public OsTest {
 protected:
  // A visible popup needs video and gets a native window. Its SDL id addresses the events pushed
  // below, and the drain discards whatever creating the window queued.
  void SetUp() override {
    OsTest::SetUp();
    ASSERT_TRUE(os::EnsureVideo());
    m_Window =
        Own(os::CreateWindow(0, "Static", "", os::style::Popup | os::style::Visible, 0, 0, 64, 64));
    ASSERT_NE(m_Window, os::kNoWindow);
    m_NativeId = SDL_GetWindowID(os::NativeWindow(m_Window));
    Drain();
  }

  void PushText(const char* Utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = m_NativeId;
    // The event is zeroed, so copying at most one byte less than the buffer always leaves the text
    // terminated.
    std::strncpy(e.text.text, Utf8, sizeof(e.text.text) - 1);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }

  void PushKey(SDL_Scancode Scancode, SDL_Keycode Key, bool Down) {
    SDL_Event e{};
    e.type = Down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = m_NativeId;
    // The scancode and keycode are set independently, so a case can pair a key's position with a
    // different layout symbol.
    e.key.state = Down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = Scancode;
    e.key.keysym.sym = Key;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }

  os::WindowHandle m_Window = os::kNoWindow;
  Uint32 m_NativeId = 0;
};

TEST_F(InputMessageTest, TypedTextBecomesWindows1252Characters) {
  PushText("a\xC3\xA9\xE2\x82\xAC");  // a é €
  PushText("\xF0\x9F\x98\x80Z");      // an emoji the code page lacks, Z
  std::vector<std::uintptr_t> chars;
  // Both text events arrive in push order, and each decoded character becomes one Char message for
  // the window. é and € become their code page bytes, and the emoji becomes '?'.
  for (const os::Message& m : Drain()) {
    EXPECT_EQ(m.Window, m_Window);
    EXPECT_EQ(m.Id, os::msg::Char);
    chars.push_back(m.WParam);
  }
  EXPECT_EQ(chars, (std::vector<std::uintptr_t>{'a', 0xE9, 0x80, '?', 'Z'}));
}

TEST_F(InputMessageTest, KeysBecomeVirtualKeyMessagesAndKeyState) {
  struct Case {
    SDL_Scancode Scancode;
    SDL_Keycode Key;
    std::uint32_t Message;  // virtual key in the message
    std::uint32_t Held;     // a key that IsKeyDown reports while it is down
    std::uint32_t Typed;    // control character after the key down; 0: none (text comes apart)
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0x1B, os::vk::Escape, 0x1B},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, 0x0D, os::vk::Return, 0x0D},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0x0D, os::vk::Return, 0x0D},
      {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0x08, os::vk::Back, 0x08},
      {SDL_SCANCODE_TAB, SDLK_TAB, 0x09, os::vk::Tab, 0x09},
      {SDL_SCANCODE_SPACE, SDLK_SPACE, 0x20, os::vk::Space, 0},
      {SDL_SCANCODE_A, SDLK_a, 'A', 'A', 0},
      {SDL_SCANCODE_Q, SDLK_a, 'A', 'A', 0},  // the layout decides letters
      {SDL_SCANCODE_7, SDLK_7, '7', '7', 0},
      {SDL_SCANCODE_LEFT, SDLK_LEFT, 0x25, os::vk::Left, 0},
      {SDL_SCANCODE_DOWN, SDLK_DOWN, 0x28, os::vk::Down, 0},
      {SDL_SCANCODE_F5, SDLK_F5, 0x74, os::vk::F1 + 4, 0},
      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0x10, os::vk::LShift, 0},
      {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 0x10, os::vk::Shift, 0},
      {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0x11, os::vk::RControl, 0},
      {SDL_SCANCODE_LALT, SDLK_LALT, 0x12, os::vk::Menu, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.Scancode));
    EXPECT_FALSE(os::IsKeyDown(c.Held));
    PushKey(c.Scancode, c.Key, true);
    std::vector<os::Message> got = Drain();
    // Keys with a non-zero Typed give KeyDown followed by one Char message. For the other keys,
    // text would arrive as separate text events, so the key press alone gives one message.
    ASSERT_EQ(got.size(), c.Typed != 0 ? 2u : 1u);
    EXPECT_EQ(got[0].Window, m_Window);
    EXPECT_EQ(got[0].Id, os::msg::KeyDown);
    // The Q scancode pushed with the keycode of a still gives 'A': the virtual key follows the
    // keycode, not the key's position.
    EXPECT_EQ(got[0].WParam, c.Message);
    // LParam carries the SDL scancode of the key.
    EXPECT_EQ(got[0].LParam, c.Scancode);
    if (c.Typed != 0) {
      EXPECT_EQ(got[1].Window, m_Window);
      EXPECT_EQ(got[1].Id, os::msg::Char);
      EXPECT_EQ(got[1].WParam, c.Typed);
    }
    // Both the Held key and the key named in the message must read as down. For left Shift, that
    // means LShift and the key in the message are both down.
    EXPECT_TRUE(os::IsKeyDown(c.Held));
    EXPECT_TRUE(os::IsKeyDown(c.Message));

    PushKey(c.Scancode, c.Key, false);
    got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Id, os::msg::KeyUp);
    EXPECT_EQ(got[0].WParam, c.Message);
    EXPECT_FALSE(os::IsKeyDown(c.Held));
  }
}

// The sequence is left down, right down, a repeated left down, then left up. Shift stays down
// because right is still held, and LShift reads up despite the repeat. Only the release of right
// clears Shift.
TEST_F(InputMessageTest, EitherShiftHoldsShift) {
  PushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true);
  PushKey(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, true);
  PushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true);  // auto-repeat
  PushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
  Drain();
  EXPECT_TRUE(os::IsKeyDown(os::vk::Shift));
  EXPECT_FALSE(os::IsKeyDown(os::vk::LShift));
  EXPECT_TRUE(os::IsKeyDown(os::vk::RShift));
  PushKey(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, false);
  Drain();
  EXPECT_FALSE(os::IsKeyDown(os::vk::Shift));
  // A code outside the known keys reads as up.
  EXPECT_FALSE(os::IsKeyDown(0x1234));
}

}  // namespace
