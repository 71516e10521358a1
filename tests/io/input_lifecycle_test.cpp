/*
 * Checks the input module's start and end: its log lines, device acquisition, the window-procedure
 * hook and its removal, redundant calls, and failure when the input system, a device or the timer
 * is missing. It also checks the scaling of client coordinates to back-buffer pixels, the mouse
 * position that scaling yields, and the mapping of scan codes to the layout's virtual keys. Tests
 * that watch the hook give the core a window of their own whose procedure returns 5, so any
 * message that reaches it can be recognised.
 */
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/VzLog.h"
#include "engine/graphics/VzGraphics.h"
#include "platform/input/ScanCodes.h"
#include "tests/common/gl_requirement.h"
#include "tests/common/log_capture.h"
#include "tests/io/input_support.h"

namespace input_test {
namespace {

// Keeps only the texts of lines whose source is Input, in the order they were logged.
std::vector<std::string> InputLines(const TVzLogCapture& Log) {
  std::vector<std::string> lines;
  for (const TVzLogLine& line : Log.Lines())
    if (line.Source == "Input") lines.push_back(line.Text);
  return lines;
}

std::intptr_t OriginalProc(os::WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) {
  return 5;
}

// A window of the test's own for the core, with a procedure the test can recognise.
os::WindowHandle MakeWindow(TVzCore& Core) {
  const os::WindowHandle window =
      os::CreateWindow(0, "Static", "", os::style::Popup | os::style::Visible, 0, 0, 64, 64);
  // The procedure is installed before the core gets the handle, so it is what the input hook will
  // wrap and later restore.
  os::SetWindowProc(window, &OriginalProc);
  Core.SetHandle(window);
  return window;
}

// True only when the window's procedure holds a plain function pointer equal to OriginalProc, that
// is, when any hook has been removed and the original put back.
bool HasOriginalProcedure(os::WindowHandle Window) {
  const os::WindowProc proc = os::GetWindowProc(Window);
  const auto* target = proc.target<decltype(&OriginalProc)>();
  return target != nullptr && *target == &OriginalProc;
}

TEST_F(InputTest, InitializationAndFinalizationLog) {
  const os::WindowHandle window = MakeWindow(*m_Core);
  ASSERT_NE(window, os::kNoWindow);
  TVzLogCapture log;
  Start();
  EXPECT_EQ(InputLines(log),
            (std::vector<std::string>{"Initialization Started.", "Initialization Finished."}));
  EXPECT_TRUE(Input()->KeyboardAquired());
  EXPECT_TRUE(Input()->MouseAquired());
  EXPECT_EQ(Input()->TopHandle(), m_Core->Handle());
  m_Events.clear();
  // The hooked procedure raises KeyPress for 'x' (120) and still returns the original procedure's
  // 5.
  EXPECT_EQ(os::SendMessage(window, os::msg::Char, 'x', 0), 5);
  EXPECT_EQ(m_Events, "P120");

  const int timerPlugs = m_Core->Timer()->Plugs().Count();
  log.Clear();
  // A second Initialize is refused with grRedundantCall after logging only its first line.
  EXPECT_EQ(Input()->Initialize(m_Core.get()), grRedundantCall);
  EXPECT_EQ(InputLines(log), (std::vector<std::string>{"Initialization Started."}));

  EXPECT_EQ(Input()->Finalize(), grOk);
  // Finalize removes exactly one plug of the timer, the one the module was polled through.
  EXPECT_EQ(m_Core->Timer()->Plugs().Count(), timerPlugs - 1);
  m_Events.clear();
  EXPECT_EQ(os::SendMessage(window, os::msg::Char, 'x', 0), 5);  // unhooked, the chain intact
  EXPECT_EQ(m_Events, "");
  m_Synth.PressKey(input::key::A);
  EXPECT_EQ(Tick(), "");  // no longer polled
  m_Core.reset();
  os::DestroyWindow(window);
}

struct MissingDevice {
  input::DeviceKind Kind;
  const char* Line;
};

// Test names and listings stay the same from run to run (no raw bytes of the case).
void PrintTo(const MissingDevice& Case, std::ostream* Out) { *Out << Case.Line; }

class InputMissingDeviceTest : public InputTest,
                               public ::testing::WithParamInterface<MissingDevice> {};

// One device fails to be created: its error line sits between the start and end lines, and the
// other device is still acquired and raises its events.
TEST_P(InputMissingDeviceTest, IsLoggedAndLeftIdleWhileTheOtherWorks) {
  m_Synth.SetDevicePresent(GetParam().Kind, false);
  TVzLogCapture log;
  Start();
  EXPECT_EQ(InputLines(log), (std::vector<std::string>{"Initialization Started.", GetParam().Line,
                                                       "Initialization Finished."}));
  // keyboard is true when the mouse is the missing device, that is, when the keyboard is the one
  // expected to work.
  const bool keyboard = GetParam().Kind == input::DeviceKind::SysMouse;
  EXPECT_EQ(Input()->KeyboardAquired(), keyboard);
  EXPECT_EQ(Input()->MouseAquired(), !keyboard);
  m_Synth.PressKey(input::key::A);
  m_Synth.PressButton(0);
  EXPECT_EQ(Tick(), keyboard ? "D30" : "B0");
  EXPECT_EQ(m_Plug->KeyDown(input::key::A), keyboard);
  EXPECT_EQ(m_Plug->MouseDown(0), !keyboard);
}

INSTANTIATE_TEST_SUITE_P(Devices, InputMissingDeviceTest,
                         ::testing::Values(MissingDevice{input::DeviceKind::SysKeyboard,
                                                         "(E) Failed to create keyboard device."},
                                           MissingDevice{input::DeviceKind::SysMouse,
                                                         "(E) Failed to create mouse device."}),
                         [](const auto& Info) {
                           // Names each instance after the missing device, so the two instances
                           // are listed as Keyboard and Mouse.
                           return std::string(Info.param.Kind == input::DeviceKind::SysKeyboard
                                                  ? "Keyboard"
                                                  : "Mouse");
                         });

TEST_F(InputTest, WithoutAnInputSystemInitializationFailsAndUnhooksTheWindow) {
  const os::WindowHandle window = MakeWindow(*m_Core);
  ASSERT_NE(window, os::kNoWindow);
  m_Synth.SetInputSystemPresent(false);
  TVzLogCapture log;
  // Without an input system Initialize fails after its first line and its error, and undoes the
  // window hook before returning.
  EXPECT_EQ(Input()->Initialize(m_Core.get()), grFail);
  EXPECT_FALSE(Input()->Initialized());
  EXPECT_EQ(InputLines(log), (std::vector<std::string>{"Initialization Started.",
                                                       "(E) Failed to initialize DirectInput8."}));
  EXPECT_TRUE(HasOriginalProcedure(window));
  TVzPlug* plug = nullptr;
  // An uninitialised input module refuses plugs with grNotInitialized.
  EXPECT_EQ(Input()->RequestPlug(VzPlugClass<TVzPlugInput>(), plug), grNotInitialized);
  m_Core.reset();
  os::DestroyWindow(window);
}

TEST_F(InputTest, WithoutATimerInitializationFailsAndReleasesEverything) {
  const os::WindowHandle window = MakeWindow(*m_Core);
  ASSERT_NE(window, os::kNoWindow);
  // A core that is not initialised refuses the timer plug.
  TVzLogCapture log;
  // The core was never initialised here, so the timer refuses the plug; both devices end
  // unacquired and the hook is removed.
  EXPECT_EQ(Input()->Initialize(m_Core.get()), grFail);
  EXPECT_FALSE(Input()->Initialized());
  EXPECT_FALSE(Input()->KeyboardAquired());
  EXPECT_FALSE(Input()->MouseAquired());
  EXPECT_EQ(InputLines(log),
            (std::vector<std::string>{"Initialization Started.",
                                      "(E) Input is unable to connect to Timer."}));
  EXPECT_TRUE(HasOriginalProcedure(window));
  // Having failed, Initialize leaves nothing to finalise, so Finalize reports grRedundantCall.
  EXPECT_EQ(Input()->Finalize(), grRedundantCall);
  m_Core.reset();
  os::DestroyWindow(window);
}

TEST(InputScaling, ClientPointsBecomeBackBufferPixels) {
  struct Case {
    TPoint Pt;
    int ClientW, ClientH, BufferW, BufferH;
    TPoint Expected;
  };
  // Each coordinate is scaled by buffer over client size and rounded half to even: 511 * 1024 /
  // 512 = 1022 and 300 * 300 / 600 = 150. A zero client size leaves the point as it is, and points
  // outside the client area scale like any other.
  const Case cases[] = {
      {{256, 192}, 512, 384, 1024, 768, {512, 384}},
      {{511, 383}, 512, 384, 1024, 768, {1022, 766}},
      {{300, 200}, 600, 400, 300, 200, {150, 100}},
      {{1, 3}, 4, 4, 2, 2, {0, 2}},               // 0.5 and 1.5: ties go to the even neighbour
      {{-10, 5}, 100, 100, 200, 200, {-20, 10}},  // outside the client area
      {{7, 9}, 0, 0, 1024, 768, {7, 9}},          // minimised: nothing to scale by
  };
  for (const Case& c : cases)
    EXPECT_EQ(VzClientToBackBuffer(c.Pt, c.ClientW, c.ClientH, c.BufferW, c.BufferH), c.Expected)
        << c.Pt.X << "," << c.Pt.Y;
}

TEST_F(InputTest, MousePosIsInBackBufferPixelsOfTheClientArea) {
  const os::WindowHandle window =
      os::CreateWindow(0, "Static", "", os::style::Popup | os::style::Visible, 40, 30, 512, 384);
  ASSERT_NE(window, os::kNoWindow);
  m_Core->SetHandle(window);
  // The back buffer is set to twice the 512 by 384 window, so each client pixel maps to two buffer
  // pixels.
  TVzGraphicsInitParams& params = *m_Core->Graphics()->InitParams();
  params.m_Width = 1024;
  params.m_Height = 768;
  params.m_FullScreen = false;
  Start();
  VZ_REQUIRE_GL_CONTEXT();
  ASSERT_TRUE(m_Core->Graphics()->Initialized()) << "no graphics device";
  ASSERT_EQ(m_Core->Graphics()->Params()->m_Width, 1024);
  os::SetWindowPos(window, 40, 30, 512, 384);
  const os::Rect client = os::GetClientScreenRect(window);
  ASSERT_EQ(client.Width(), 512);
  ASSERT_EQ(client.Height(), 384);

  m_Synth.SetCursorPos(client.Left + 100, client.Top + 50);
  // The cursor 100,50 into the client area gives 200,100.
  EXPECT_EQ(m_Plug->MousePos(), (TPoint{200, 100}));
  m_Synth.MoveMouse(156, 142);
  // Moving by 156,142 puts the cursor at 256,192 in the client area, which scales to 512,384.
  EXPECT_EQ(m_Plug->MousePos(), (TPoint{512, 384}));

  m_Core->Finalize();  // not initialised: the cursor's screen position
  // Once finalised, MousePos reports the cursor's screen position unscaled: the client origin plus
  // 256,192.
  EXPECT_EQ(Input()->MousePos(), (TPoint{client.Left + 256, client.Top + 192}));
  m_Core.reset();
  os::DestroyWindow(window);
}

// KeyToChar maps a set-1 scan code to the virtual key of the current layout: both shifts give the
// same key, and 0 or an extended code such as Up gives a zero char.
TEST_F(InputTest, KeyToCharGivesTheLayoutsVirtualKey) {
  Start();
  const struct {
    std::uint8_t Key;
    char Expected;
  } cases[] = {
      {input::key::A, 'A'},
      {input::key::Q, 'Q'},
      {input::key::Escape, '\x1B'},
      {input::key::Space, ' '},
      {input::key::Return, '\r'},
      {input::key::Num1, '1'},
      {0x0B, '0'},
      {input::key::LShift, '\x10'},
      {input::key::RShift, '\x10'},
      {input::key::F1, '\x70'},
      {0x00, '\0'},
      {input::key::Up, '\0'},  // extended codes are no set-1 scan codes
  };
  for (const auto& c : cases) EXPECT_EQ(m_Plug->KeyToChar(c.Key), c.Expected) << int(c.Key);
}

}  // namespace
}  // namespace input_test
