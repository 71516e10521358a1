/*
 * Checks the events the input module raises for a recording plug, each test going through the
 * shared fixture. Key, button, motion and wheel changes come from polling and are raised only by
 * Tick, as differences from the previous good reading. Typed characters arrive as window messages
 * instead and are raised when those messages are dispatched. The tests pin the order of events
 * within one tick, how events reach several plugs, the behaviour across focus loss and the return
 * of the window procedure on finalisation.
 */
#include <string>

#include "platform/input/ScanCodes.h"
#include "tests/io/input_support.h"

namespace input_test {
namespace {

using input::key::A;
using input::key::B;

// Events fire on change only: twenty ticks with A held add nothing, yet KeyDown keeps reporting
// the held state until the release tick.
TEST_F(InputTest, HeldKeyGivesOneDownAndOneUpHoweverManyTicks) {
  Start();
  m_Synth.PressKey(A);
  EXPECT_EQ(Tick(), "D30");
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Tick(), "");
  EXPECT_TRUE(m_Plug->KeyDown(A));
  m_Synth.ReleaseKey(A);
  EXPECT_EQ(Tick(), "U30");
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Tick(), "");
  EXPECT_FALSE(m_Plug->KeyDown(A));
}

TEST_F(InputTest, OneTickRaisesKeysByScanCodeThenButtonsThenMoveThenWheel) {
  Start();
  m_Synth.PressKey(input::key::Space);
  m_Synth.PressKey(input::key::Up);
  m_Synth.PressKey(input::key::Escape);
  m_Synth.PressKey(A);
  m_Synth.PressButton(3);
  m_Synth.PressButton(0);
  m_Synth.TurnWheel(1);
  m_Synth.MoveMouse(5, -2);
  // Space, Up, Escape and A were pressed in that order yet come out by ascending scan code, then
  // buttons by number, then one motion, then the wheel, whose single notch reads as 120.
  EXPECT_EQ(Tick(), "D1 D30 D57 D200 B0 B3 M5,-2 W120");
  EXPECT_EQ(m_Plug->MouseShift(), (TPoint{5, -2}));
  EXPECT_EQ(m_Plug->WheelShift(), 120);
  EXPECT_TRUE(m_Plug->MouseDown(0));
  EXPECT_FALSE(m_Plug->MouseDown(1));
  EXPECT_TRUE(m_Plug->MouseDown(3));
  EXPECT_FALSE(m_Plug->MouseDown(4));  // a mouse reading has four buttons
  EXPECT_FALSE(m_Plug->MouseDown(255));

  // Motion is relative to the previous reading: still buttons and keys report nothing.
  EXPECT_EQ(Tick(), "");
  // MouseShift and WheelShift hold only the last tick's change, so a still tick resets both to
  // zero.
  EXPECT_EQ(m_Plug->MouseShift(), (TPoint{0, 0}));
  EXPECT_EQ(m_Plug->WheelShift(), 0);

  m_Synth.ReleaseKey(input::key::Up);
  m_Synth.ReleaseKey(input::key::Escape);
  m_Synth.PressKey(B);
  m_Synth.ReleaseButton(0);
  m_Synth.PressButton(2);
  m_Synth.TurnWheel(-2);
  // Releases are written as U and lower-case b, and two notches back give -240, twice the
  // per-notch 120 with its sign.
  EXPECT_EQ(Tick(), "U1 D48 U200 b0 B2 W-240");
}

TEST_F(InputTest, EveryPlugGetsEachEventInRequestOrder) {
  Start();
  TVzPlugInput* second = nullptr;
  ASSERT_EQ(m_Core->RequestPlug(second), grOk);
  second->m_OnKeyDown = [this](std::uint8_t Key) { m_Events += " second" + std::to_string(Key); };
  TVzPlugInput* silent = nullptr;  // no handlers: skipped
  ASSERT_EQ(m_Core->RequestPlug(silent), grOk);
  m_Synth.PressKey(A);
  m_Synth.PressKey(B);
  // Each event goes to every plug in request order before the next event is raised, hence the
  // interleaving of the two keys.
  EXPECT_EQ(Tick(), "D30 second30 D48 second48");
  // The plug without handlers gets no events but still tracks key state.
  EXPECT_TRUE(silent->KeyDown(A));
}

TEST_F(InputTest, FocusLossFailsReadsAndRegainingReportsChangesSinceLastGoodReading) {
  Start();
  const os::WindowHandle window = m_Core->Handle();
  m_Synth.PressKey(A);
  m_Synth.PressButton(1);
  ASSERT_EQ(Tick(), "D30 B1");

  m_Synth.SetFocus(window, false);
  m_Synth.ReleaseKey(A);
  m_Synth.PressKey(B);
  m_Synth.ReleaseButton(1);
  m_Synth.MoveMouse(40, 40);  // moved in another application: never ours
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Tick(), "");
  // While unfocused, reads fail and the plug keeps the last good state, so A and button 1 still
  // read as down.
  EXPECT_TRUE(m_Plug->KeyDown(A));
  EXPECT_TRUE(m_Plug->MouseDown(1));

  m_Synth.SetFocus(window, true);
  // On regaining focus the new reading is compared with the one from before the loss: A released,
  // B pressed, button 1 released; the motion made while away is not reported.
  EXPECT_EQ(Tick(), "U30 D48 b1");
  m_Synth.MoveMouse(1, 2);
  EXPECT_EQ(Tick(), "M1,2");
}

TEST_F(InputTest, FocusLostAndBackBetweenTicksReacquiresWithoutLosingKeys) {
  Start();
  m_Synth.SetFocus(m_Core->Handle(), false);
  m_Synth.PressKey(A);
  m_Synth.SetFocus(m_Core->Handle(), true);
  // This motion comes before the tick reacquires the mouse and is dropped; only motion after
  // reacquisition, as on the next tick, is raised.
  m_Synth.MoveMouse(3, 0);  // before the tick takes the mouse back
  EXPECT_EQ(Tick(), "D30");
  m_Synth.MoveMouse(0, 4);
  EXPECT_EQ(Tick(), "M0,4");
}

TEST_F(InputTest, TypedTextRaisesKeyPressWithWindows1252Bytes) {
  Start();
  m_Synth.TypeText(m_Core->Handle(), "\xC3\xA9");  // é
  // Text is raised by dispatching window messages, not by Tick, and the two UTF-8 bytes give one
  // Windows-1252 byte.
  EXPECT_EQ(Dispatch(), "P233");

  // Longer than one text event of the window system; no character is split or lost.
  const std::string text =
      "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65 \xE2\x82\xAC 12345 \xC3\xA0 la carte";
  m_Synth.TypeText(m_Core->Handle(), text);
  std::string expected;
  // The expectation is built with the same converter, one P entry per output byte, so the check is
  // that nothing is split or lost across text events.
  os::Utf8ToWindows1252(text, [&](std::uint8_t Byte) {
    if (!expected.empty()) expected += ' ';
    expected += "P" + std::to_string(Byte);
  });
  EXPECT_EQ(Dispatch(), expected);
  EXPECT_NE(expected.find("P128"), std::string::npos);  // the euro sign
}

TEST_F(InputTest, KeyPressPassesEveryMessageOnToTheWindowsProcedure) {
  const os::WindowHandle window =
      os::CreateWindow(0, "Static", "", os::style::Popup | os::style::Visible, 0, 0, 64, 64);
  ASSERT_NE(window, os::kNoWindow);
  std::string seen;
  os::SetWindowProc(window,
                    [&](os::WindowHandle, std::uint32_t Id, std::uintptr_t WParam,
                        std::intptr_t) -> std::intptr_t {
                      if (Id == os::msg::Char) seen += "c" + std::to_string(WParam);
                      return Id == os::msg::Char ? 7 : 0;
                    });
  // The handle is set before Start so that initialisation hooks this window's procedure.
  m_Core->SetHandle(window);
  Start();
  // The hook raises KeyPress and passes the message on, returning the previous procedure's 7.
  EXPECT_EQ(os::SendMessage(window, os::msg::Char, 0x41, 0), 7);
  EXPECT_EQ(m_Events, "P65");
  EXPECT_EQ(seen, "c65");

  m_Core->Finalize();  // the window gets its own procedure back
  m_Events.clear();
  EXPECT_EQ(os::SendMessage(window, os::msg::Char, 0x42, 0), 7);
  EXPECT_EQ(m_Events, "");
  EXPECT_EQ(seen, "c65c66");
  m_Core.reset();
  os::DestroyWindow(window);
}

}  // namespace
}  // namespace input_test
