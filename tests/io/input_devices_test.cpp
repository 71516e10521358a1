/*
 * Tests the input layer's devices, first against a synthetic keyboard and mouse and then against
 * the system devices fed by SDL events. A device is created from a DirectInput, given a data
 * format and a cooperative level on a window, and only then acquired. Reads made before acquiring,
 * after the focus is lost or with the wrong buffer size are refused, each with its own result. The
 * fixture's SyntheticInput replaces the input source for its lifetime, so the test can set focus,
 * device presence, motion and keys. The last cases check the table from SDL scancodes to the byte
 * codes that index the keyboard state.
 */
#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/input/DirectInput.h"
#include "platform/input/ScanCodes.h"
#include "platform/input/SyntheticInput.h"
#include "platform/os/Message.h"
#include "platform/os/Thread.h"

namespace {

using namespace input;

// A focused window of its own and a synthetic keyboard and mouse.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::SetMainThread();
    // A visible 64×64 popup that must hold the focus, since foreground devices read only while it
    // does.
    m_Window =
        os::CreateWindow(0, "Static", "", os::style::Popup | os::style::Visible, 0, 0, 64, 64);
    ASSERT_NE(m_Window, os::kNoWindow);
    ASSERT_TRUE(os::IsWindowFocused(m_Window));
    ASSERT_EQ(DirectInput::Create(kVersion, m_DI), Ok);
  }

  void TearDown() override {
    // Messages left after the window is destroyed are drained, so none reach the next test.
    os::DestroyWindow(m_Window);
    os::Message message;
    while (os::PeekMessage(message, true)) {
    }
  }

  // Creates a device with the keyboard format for SysKeyboard and the mouse format for any other
  // kind, cooperating with the fixture window but not yet acquired.
  std::unique_ptr<Device> MakeDevice(DeviceKind Kind, std::uint32_t Flags) {
    std::unique_ptr<Device> device;
    EXPECT_EQ(m_DI->CreateDevice(Kind, device), Ok);
    EXPECT_EQ(device->SetDataFormat(Kind == DeviceKind::SysKeyboard ? DataFormat::Keyboard
                                                                    : DataFormat::Mouse),
              Ok);
    EXPECT_EQ(device->SetCooperativeLevel(m_Window, Flags), Ok);
    return device;
  }

  SyntheticInput m_Synth;
  os::WindowHandle m_Window = os::kNoWindow;
  std::unique_ptr<DirectInput> m_DI;
};

// The flags for foreground, nonexclusive use with NoWinKey, shared by the fixture tests and
// DevicesOfOwnWindow.
constexpr std::uint32_t kForeground = coop::Foreground | coop::NonExclusive | coop::NoWinKey;

// Passes the size of the whole keyboard state, the size the keyboard format takes.
Result ReadKeys(Device& D, KeyboardState& Keys) {
  return D.GetDeviceState(sizeof(Keys), Keys.data());
}

TEST_F(DeviceTest, ForegroundDeviceLosesItsInputWithTheFocus) {
  std::unique_ptr<Device> keyboard = MakeDevice(DeviceKind::SysKeyboard, kForeground);
  KeyboardState keys{};
  // An unacquired device refuses reads and polls. Acquire succeeds once and then has no effect,
  // and Poll on an acquired device reports NoEffect.
  EXPECT_EQ(ReadKeys(*keyboard, keys), NotAcquired);
  EXPECT_EQ(keyboard->Poll(), NotAcquired);
  EXPECT_EQ(keyboard->Acquire(), Ok);
  EXPECT_EQ(keyboard->Acquire(), NoEffect);
  EXPECT_EQ(keyboard->Poll(), NoEffect);
  m_Synth.PressKey(key::Escape);
  ASSERT_EQ(ReadKeys(*keyboard, keys), Ok);
  // A held key reads 0x80 and a key not held reads 0.
  EXPECT_EQ(keys[key::Escape], 0x80);
  EXPECT_EQ(keys[key::A], 0);

  m_Synth.SetFocus(m_Window, false);
  // The first read after the focus is lost reports the loss; after that the device is simply
  // unacquired, and Acquire is refused while the window lacks focus.
  EXPECT_EQ(ReadKeys(*keyboard, keys), InputLost);
  EXPECT_EQ(ReadKeys(*keyboard, keys), NotAcquired);
  EXPECT_EQ(keyboard->Acquire(), OtherAppHasPriority);
  EXPECT_EQ(ReadKeys(*keyboard, keys), NotAcquired);

  m_Synth.SetFocus(m_Window, true);
  EXPECT_EQ(ReadKeys(*keyboard, keys), NotAcquired);  // not re-acquired by itself
  EXPECT_EQ(keyboard->Acquire(), Ok);
  EXPECT_EQ(ReadKeys(*keyboard, keys), Ok);

  // Lost and back between two reads: the loss is still reported.
  m_Synth.SetFocus(m_Window, false);
  m_Synth.SetFocus(m_Window, true);
  // Poll reports the loss even though the focus is back when it is called.
  EXPECT_EQ(keyboard->Poll(), InputLost);
  EXPECT_EQ(ReadKeys(*keyboard, keys), NotAcquired);

  EXPECT_EQ(keyboard->Acquire(), Ok);
  // Unacquire returns the device to the unacquired state.
  EXPECT_EQ(keyboard->Unacquire(), Ok);
  EXPECT_EQ(ReadKeys(*keyboard, keys), NotAcquired);
}

TEST_F(DeviceTest, BackgroundDeviceKeepsReadingWithoutFocus) {
  std::unique_ptr<Device> mouse =
      MakeDevice(DeviceKind::SysMouse, coop::Background | coop::NonExclusive);
  // A background device acquires and reads while the window is unfocused.
  m_Synth.SetFocus(m_Window, false);
  ASSERT_EQ(mouse->Acquire(), Ok);
  m_Synth.MoveMouse(3, 4);
  m_Synth.PressButton(2);
  MouseState state;
  ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), Ok);
  // PressButton(2) holds the third button, and the motion reads as 3, 4.
  EXPECT_EQ(state, (MouseState{3, 4, 0, {0, 0, 0x80, 0}}));
  ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), Ok);
  EXPECT_EQ(state, (MouseState{0, 0, 0, {0, 0, 0x80, 0}}));  // motion is taken by the read
}

TEST_F(DeviceTest, MotionBeforeAcquisitionIsNotReported) {
  std::unique_ptr<Device> mouse = MakeDevice(DeviceKind::SysMouse, kForeground);
  // The motion and the wheel turn before Acquire are dropped, so only the -1 made after it shows.
  m_Synth.MoveMouse(10, 10);
  m_Synth.TurnWheel(2);
  ASSERT_EQ(mouse->Acquire(), Ok);
  m_Synth.MoveMouse(-1, 0);
  MouseState state;
  ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), Ok);
  EXPECT_EQ(state, (MouseState{-1, 0, 0, {}}));
}

TEST_F(DeviceTest, RefusesMismatchedFormatsLevelsAndSizes) {
  std::unique_ptr<Device> keyboard;
  ASSERT_EQ(m_DI->CreateDevice(DeviceKind::SysKeyboard, keyboard), Ok);
  EXPECT_EQ(keyboard->Acquire(), InvalidParam);  // no format, no level yet
  EXPECT_EQ(keyboard->SetDataFormat(DataFormat::Mouse), InvalidParam);
  EXPECT_EQ(keyboard->SetDataFormat(DataFormat::Keyboard), Ok);
  // Each of these is refused: Foreground alone lacks an exclusivity flag, NonExclusive alone lacks
  // Foreground or Background, and the last two ask for both flags of a pair.
  for (std::uint32_t flags : {coop::Foreground, coop::NonExclusive,
                              coop::Foreground | coop::Background | coop::NonExclusive,
                              coop::Exclusive | coop::NonExclusive | coop::Foreground})
    EXPECT_EQ(keyboard->SetCooperativeLevel(m_Window, flags), InvalidParam) << flags;
  EXPECT_EQ(keyboard->SetCooperativeLevel(os::kNoWindow, kForeground), InvalidParam);
  EXPECT_EQ(keyboard->SetCooperativeLevel(m_Window, kForeground), Ok);
  ASSERT_EQ(keyboard->Acquire(), Ok);
  EXPECT_EQ(keyboard->SetDataFormat(DataFormat::Keyboard), InvalidParam);  // while acquired
  MouseState wrong;
  // A mouse-sized buffer and a null buffer are both refused for a keyboard.
  EXPECT_EQ(keyboard->GetDeviceState(sizeof(wrong), &wrong), InvalidParam);
  EXPECT_EQ(keyboard->GetDeviceState(256, nullptr), InvalidParam);
}

TEST_F(DeviceTest, CreationFollowsWhatTheSystemHas) {
  std::unique_ptr<DirectInput> di;
  // A version that is not accepted leaves the out pointer null.
  EXPECT_EQ(DirectInput::Create(0x0700, di), InvalidParam);
  EXPECT_EQ(di, nullptr);
  // With the mouse marked absent, only the mouse fails to create and its pointer stays null. With
  // the whole input system absent, Create itself fails.
  m_Synth.SetDevicePresent(DeviceKind::SysMouse, false);
  std::unique_ptr<Device> device;
  EXPECT_EQ(m_DI->CreateDevice(DeviceKind::SysMouse, device), DeviceNotRegistered);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(m_DI->CreateDevice(DeviceKind::SysKeyboard, device), Ok);
  m_Synth.SetInputSystemPresent(false);
  EXPECT_EQ(DirectInput::Create(kVersion, di), Unavailable);
}

TEST_F(DeviceTest, CursorFollowsTheSyntheticMouse) {
  m_Synth.SetCursorPos(100, 50);
  // Motion is relative to the position set: 100 − 30 = 70 and 50 + 5 = 55.
  m_Synth.MoveMouse(-30, 5);
  int x = 0, y = 0;
  ASSERT_TRUE(GetCursorPos(x, y));
  EXPECT_EQ(x, 70);
  EXPECT_EQ(y, 55);
}

TEST(SyntheticInputScope, RestoresTheSourceItReplaced) {
  os::SetMainThread();
  SyntheticInput outer;
  outer.SetCursorPos(1, 1);
  {
    // The inner source replaces the outer one while it lives, and the outer one's cursor comes
    // back when it ends.
    SyntheticInput inner;
    inner.SetCursorPos(2, 2);
    int x = 0, y = 0;
    ASSERT_TRUE(GetCursorPos(x, y));
    EXPECT_EQ(x, 2);
  }
  int x = 0, y = 0;
  ASSERT_TRUE(GetCursorPos(x, y));
  EXPECT_EQ(x, 1);
}

// The system keyboard and mouse of a window of their own, formatted and set up, not acquired.
struct DevicesOfOwnWindow {
  // No SyntheticInput is made here, so these devices read the system's input. Ready is set only if
  // the window, the DirectInput and both devices all come up; an early return leaves it false.
  DevicesOfOwnWindow() {
    os::SetMainThread();
    Window = os::CreateWindow(0, "Static", "", os::style::Popup | os::style::Visible, 0, 0, 64, 64);
    if (Window == os::kNoWindow || DirectInput::Create(kVersion, DI) != Ok) return;
    Ready = Open(DeviceKind::SysKeyboard, DataFormat::Keyboard, Keyboard) &&
            Open(DeviceKind::SysMouse, DataFormat::Mouse, Mouse);
  }
  ~DevicesOfOwnWindow() {
    // The devices are released before the window they were set to cooperate with.
    Keyboard.reset();
    Mouse.reset();
    if (Window != os::kNoWindow) os::DestroyWindow(Window);
  }

  bool Open(DeviceKind Kind, DataFormat Format, std::unique_ptr<Device>& Out) {
    // Stops at the first step that fails.
    return DI->CreateDevice(Kind, Out) == Ok && Out->SetDataFormat(Format) == Ok &&
           Out->SetCooperativeLevel(Window, kForeground) == Ok;
  }

  os::WindowHandle Window = os::kNoWindow;
  std::unique_ptr<DirectInput> DI;
  std::unique_ptr<Device> Keyboard, Mouse;
  bool Ready = false;
};

TEST(SystemDevices, ReadNothingHeldHeadless) {
  DevicesOfOwnWindow devices;
  ASSERT_TRUE(devices.Ready);
  ASSERT_EQ(devices.Keyboard->Acquire(), Ok);
  ASSERT_EQ(devices.Mouse->Acquire(), Ok);
  KeyboardState keys;
  // Prefilled with 1s, so a byte the read skipped would show; with nothing held, every byte comes
  // back 0.
  keys.fill(1);
  ASSERT_EQ(ReadKeys(*devices.Keyboard, keys), Ok);
  EXPECT_EQ(keys, KeyboardState{});
  MouseState state{1, 1, 1, {1, 1, 1, 1}};
  ASSERT_EQ(devices.Mouse->GetDeviceState(sizeof(state), &state), Ok);
  EXPECT_EQ(state.Buttons, (std::array<std::uint8_t, 4>{}));
}

// A click or a key tap pressed and released between two reads (the events of one pump) reads as
// held once, as a buffered device would deliver it; presses before the acquisition do not.
TEST(SystemDevices, APressReleasedBeforeTheReadIsReadOnceAndNotBeforeAcquisition) {
  DevicesOfOwnWindow devices;
  ASSERT_TRUE(devices.Ready);
  Device& keyboard = *devices.Keyboard;
  Device& mouse = *devices.Mouse;

  // Pushes a left-button down and up and a space key down and up into SDL's queue, then pumps
  // every message, so each press is already released before any read.
  const auto pressAndRelease = [] {
    SDL_Event event{};
    for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      event = SDL_Event{};
      event.type = type;
      event.button.button = SDL_BUTTON_LEFT;
      ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
      event = SDL_Event{};
      event.type = type;
      event.key.keysym.scancode = SDL_SCANCODE_SPACE;
      ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    os::Message message;
    while (os::PeekMessage(message, true)) {
    }
  };
  const auto read = [&](MouseState& State, KeyboardState& Keys) {
    ASSERT_EQ(mouse.GetDeviceState(sizeof(State), &State), Ok);
    ASSERT_EQ(ReadKeys(keyboard, Keys), Ok);
  };
  // 0x39 is 57, the code the scan-code cases below give SDL_SCANCODE_SPACE.
  constexpr std::uint8_t kSpace = 0x39;
  MouseState state{};
  KeyboardState keys{};

  pressAndRelease();  // before the devices are acquired: forgotten
  ASSERT_EQ(keyboard.Acquire(), Ok);
  ASSERT_EQ(mouse.Acquire(), Ok);
  read(state, keys);
  EXPECT_EQ(state.Buttons[0], 0);
  EXPECT_EQ(keys[kSpace], 0);

  pressAndRelease();
  read(state, keys);
  EXPECT_EQ(state.Buttons[0], 0x80);
  EXPECT_EQ(state.Buttons[1], 0);
  EXPECT_EQ(keys[kSpace], 0x80);
  // Only the space key reads as held.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), 0x80), 1);
  // The next read, with no new events, shows both released.
  read(state, keys);
  EXPECT_EQ(state.Buttons[0], 0);
  EXPECT_EQ(keys[kSpace], 0);
}

TEST(ScanCodes, WindowSystemKeysMapToSetOneCodes) {
  const struct {
    SDL_Scancode Sdl;
    std::uint8_t Code;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, 1},  {SDL_SCANCODE_1, 2},           {SDL_SCANCODE_0, 11},
      {SDL_SCANCODE_Q, 16},      {SDL_SCANCODE_A, 30},          {SDL_SCANCODE_LSHIFT, 42},
      {SDL_SCANCODE_RSHIFT, 54}, {SDL_SCANCODE_SPACE, 57},      {SDL_SCANCODE_F1, 59},
      {SDL_SCANCODE_F12, 88},    {SDL_SCANCODE_KP_0, 82},       {SDL_SCANCODE_KP_ENTER, 156},
      {SDL_SCANCODE_RCTRL, 157}, {SDL_SCANCODE_KP_DIVIDE, 181}, {SDL_SCANCODE_RALT, 184},
      {SDL_SCANCODE_UP, 200},    {SDL_SCANCODE_LEFT, 203},      {SDL_SCANCODE_RIGHT, 205},
      {SDL_SCANCODE_DOWN, 208},  {SDL_SCANCODE_DELETE, 211},    {SDL_SCANCODE_LGUI, 219},
      {SDL_SCANCODE_UNKNOWN, 0}, {SDL_SCANCODE_F24, 0},
  };
  // Unknown and unmapped keys give 0.
  for (const auto& c : cases) EXPECT_EQ(ScanCodeOfSdl(c.Sdl), c.Code) << int(c.Sdl);
  // Values outside SDL's scancode range, whether below it or at SDL_NUM_SCANCODES, also give 0.
  EXPECT_EQ(ScanCodeOfSdl(-1), 0);
  EXPECT_EQ(ScanCodeOfSdl(SDL_NUM_SCANCODES), 0);
}

}  // namespace
