/*
 * Replaces the system keyboard and mouse with scripted state for as long as a SyntheticInput
 * lives. The constructor installs a State as the active source and keeps the source it replaced.
 * The destructor puts that source back, so instances nest and must be destroyed in reverse order
 * of creation. The public setters only change State's fields. The engine sees those fields through
 * the Source interface on its next read, and a mouse read takes the accumulated motion and wheel.
 * Typed text goes through SDL's event queue in chunks, or is posted as character messages when SDL
 * cannot take it.
 */
#include "platform/input/SyntheticInput.h"

#include <SDL.h>

#include <cstring>

#include "platform/input/Source.h"
#include "platform/os/Keyboard.h"
#include "platform/os/Message.h"
#include "platform/os/detail/Native.h"

namespace input {

namespace {

constexpr std::uint8_t kHeld = 0x80;
// One byte of the event's text array is left for the terminating NUL; PushTextEvent zero-fills the
// event, so the copied chunk stays terminated.
constexpr std::size_t kTextEventBytes = sizeof(SDL_TextInputEvent::text) - 1;

// The longest prefix that fits one text event without splitting a character.
std::size_t TextChunkLength(std::string_view Text) {
  if (Text.size() <= kTextEventBytes) return Text.size();
  // Backs off while the first excluded byte is a UTF-8 continuation byte (10xxxxxx), so the cut
  // falls before a lead byte. With N bytes allowed, a two-byte character at N-1 puts its second
  // byte at N, and the chunk shrinks to N-1. The length > 1 guard keeps a chunk non-empty even in
  // malformed text, so TypeText always advances.
  std::size_t length = kTextEventBytes;
  while (length > 1 && (static_cast<unsigned char>(Text[length]) & 0xC0) == 0x80) --length;
  return length;
}

bool PushTextEvent(SDL_Window* Native, std::string_view Chunk) {
  SDL_Event event{};
  event.text.type = SDL_TEXTINPUT;
  event.text.timestamp = SDL_GetTicks();
  event.text.windowID = SDL_GetWindowID(Native);
  std::memcpy(event.text.text, Chunk.data(), Chunk.size());
  // False when SDL does not queue the event, which makes TypeText post the chunk as character
  // messages instead.
  return SDL_PushEvent(&event) == 1;
}

// What the window system would make of the text, for windows without an SDL window.
void PostCharacters(os::WindowHandle Window, std::string_view Chunk) {
  os::Utf8ToWindows1252(
      Chunk, [&](std::uint8_t Byte) { os::PostMessage(Window, os::msg::Char, Byte, 0); });
}

}  // namespace

// Serves as both the active Source and the storage the public setters write.
class SyntheticInput::State final : public detail::Source {
 public:
  bool HasInputSystem() const override { return InputSystem; }
  bool HasDevice(DeviceKind Kind) const override {
    // Any kind other than the keyboard answers with the mouse flag.
    return Kind == DeviceKind::SysKeyboard ? Keyboard : Mouse;
  }
  std::uint32_t FocusLosses() const override { return Losses; }
  void ReadKeyboard(KeyboardState& Out) override { Out = Keys; }
  void ReadMouse(MouseState& Out) override {
    Out = Pending;
    // A read consumes motion and wheel; buttons stay as they are until ReleaseButton.
    DiscardMouseMotion();
  }
  void DiscardEarlierInput(DeviceKind Kind) override {
    if (Kind == DeviceKind::SysMouse) DiscardMouseMotion();
  }
  void DiscardMouseMotion() { Pending.X = Pending.Y = Pending.Z = 0; }
  bool CursorPos(int& X, int& Y) override {
    X = CursorX;
    Y = CursorY;
    return true;
  }

  bool InputSystem = true;
  bool Keyboard = true;
  bool Mouse = true;
  std::uint32_t Losses = 0;
  KeyboardState Keys{};
  MouseState Pending;  // motion since the last read, and the buttons held
  int CursorX = 0;
  int CursorY = 0;
  // The source that was active before this one, restored by the destructor.
  detail::Source* Previous = nullptr;
};

SyntheticInput::SyntheticInput() : m_State(std::make_unique<State>()) {
  m_State->Previous = detail::SetActiveSource(m_State.get());
}

SyntheticInput::~SyntheticInput() { detail::SetActiveSource(m_State->Previous); }

void SyntheticInput::PressKey(std::uint8_t ScanCode) { m_State->Keys[ScanCode] = kHeld; }
void SyntheticInput::ReleaseKey(std::uint8_t ScanCode) { m_State->Keys[ScanCode] = 0; }
bool SyntheticInput::KeyHeld(std::uint8_t ScanCode) const { return m_State->Keys[ScanCode] != 0; }

void SyntheticInput::MoveMouse(int DeltaX, int DeltaY) {
  m_State->Pending.X += DeltaX;
  m_State->Pending.Y += DeltaY;
  // Motion is reported on the next read and also moves the cursor, while SetCursorPos moves only
  // the cursor.
  m_State->CursorX += DeltaX;
  m_State->CursorY += DeltaY;
}

void SyntheticInput::SetCursorPos(int X, int Y) {
  m_State->CursorX = X;
  m_State->CursorY = Y;
}

// Turns add up until the next read: 2 and then -1 notches read as one notch.
void SyntheticInput::TurnWheel(int Notches) { m_State->Pending.Z += Notches * kWheelNotch; }

void SyntheticInput::PressButton(std::uint8_t Button) {
  if (Button < m_State->Pending.Buttons.size()) m_State->Pending.Buttons[Button] = kHeld;
}

void SyntheticInput::ReleaseButton(std::uint8_t Button) {
  if (Button < m_State->Pending.Buttons.size()) m_State->Pending.Buttons[Button] = 0;
}

void SyntheticInput::SetFocus(os::WindowHandle Window, bool Focused) {
  // A loss is counted only when the os layer reports the window focused before the change, as the
  // system devices count only real focus-lost events.
  if (!Focused && os::IsWindowFocused(Window)) ++m_State->Losses;
  os::SimulateFocus(Window, Focused);
}

// Through SDL's event queue where the window has an SDL window, so the text takes the path
// typed text takes; the os layer pumps it into character messages.
void SyntheticInput::TypeText(os::WindowHandle Window, std::string_view Text) {
  SDL_Window* native = os::NativeWindow(Window);
  while (!Text.empty()) {
    const std::string_view chunk = Text.substr(0, TextChunkLength(Text));
    // The chunk is taken from the front each time, so text reaches the window in order whichever
    // path each chunk takes.
    if (native == nullptr || !PushTextEvent(native, chunk)) PostCharacters(Window, chunk);
    Text.remove_prefix(chunk.size());
  }
}

void SyntheticInput::SetInputSystemPresent(bool Present) { m_State->InputSystem = Present; }

void SyntheticInput::SetDevicePresent(DeviceKind Kind, bool Present) {
  (Kind == DeviceKind::SysKeyboard ? m_State->Keyboard : m_State->Mouse) = Present;
}

}  // namespace input
