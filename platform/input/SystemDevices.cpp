// The system keyboard and mouse through SDL. The os layer pumps SDL's events; the state queries
// read what that pumping gathered, and an event watch collects what SDL keeps no state for (the
// wheel, focus losses, and presses released again before the next read: a quick tap or click
// between two reads still reads as held once).
#include <SDL.h>

#include <array>
#include <atomic>

#include "platform/input/ScanCodes.h"
#include "platform/input/Source.h"
#include "platform/os/detail/Native.h"

namespace input::detail {

namespace {

class SystemDevices final : public Source {
 public:
  ~SystemDevices() override { StopWatching(); }

  bool HasInputSystem() const override { return true; }
  bool HasDevice(DeviceKind) const override { return true; }
  std::uint32_t FocusLosses() const override { return m_FocusLosses.load(); }

  void ReadKeyboard(KeyboardState& Keys) override {
    Keys.fill(0);
    if (!os::IsVideoUp()) return;
    Watch();
    TakeTappedKeys(Keys);
    int count = 0;
    const Uint8* held = SDL_GetKeyboardState(&count);
    for (int i = 0; i < count; ++i) {
      if (held[i] == 0) continue;
      if (const std::uint8_t code = ScanCodeOfSdl(i)) Keys[code] = 0x80;
    }
  }

  void ReadMouse(MouseState& State) override {
    State = MouseState{};
    if (!os::IsVideoUp()) return;
    Watch();
    SDL_GetRelativeMouseState(&State.X, &State.Y);
    State.Z = m_Wheel.exchange(0);
    const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
    constexpr Uint32 kMasks[4] = {SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK,
                                  SDL_BUTTON_X1MASK};
    const Uint32 clicked = m_ClickedButtons.exchange(0);
    for (std::size_t i = 0; i < 4; ++i)
      State.Buttons[i] = ((buttons | clicked) & kMasks[i]) != 0 ? 0x80 : 0;
  }

  void DiscardEarlierInput(DeviceKind Kind) override {
    if (Kind == DeviceKind::SysKeyboard) {
      for (std::atomic<std::uint64_t>& word : m_TappedKeys) word.store(0);
      return;
    }
    if (os::IsVideoUp()) SDL_GetRelativeMouseState(nullptr, nullptr);
    m_Wheel.store(0);
    m_ClickedButtons.store(0);
  }

  bool CursorPos(int& X, int& Y) override { return os::GetCursorPos(X, Y); }

  void Attach() {
    ++m_Users;
    Watch();
  }

  void Detach() {
    if (m_Users > 0 && --m_Users == 0) StopWatching();
  }

 private:
  // Events exist once the os layer has started video, which may be after the first device.
  void Watch() {
    if (m_Watching || m_Users == 0 || SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
    SDL_AddEventWatch(&SystemDevices::OnEvent, this);
    m_Watching = true;
  }

  void StopWatching() {
    if (!m_Watching) return;
    SDL_DelEventWatch(&SystemDevices::OnEvent, this);
    m_Watching = false;
  }

  void TakeTappedKeys(KeyboardState& Keys) {
    for (std::size_t word = 0; word < m_TappedKeys.size(); ++word) {
      std::uint64_t bits = m_TappedKeys[word].exchange(0);
      for (; bits != 0; bits &= bits - 1)
        Keys[word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))] = 0x80;
    }
  }

  void NoteKeyPress(SDL_Scancode Key) {
    if (const std::uint8_t code = ScanCodeOfSdl(static_cast<int>(Key)))
      m_TappedKeys[code / 64].fetch_or(std::uint64_t{1} << (code % 64));
  }

  // May run on whichever thread queues the event.
  static int OnEvent(void* Self, SDL_Event* Event) {
    auto* self = static_cast<SystemDevices*>(Self);
    if (Event->type == SDL_MOUSEBUTTONDOWN) {
      self->m_ClickedButtons.fetch_or(SDL_BUTTON(Event->button.button));
    } else if (Event->type == SDL_KEYDOWN) {
      self->NoteKeyPress(Event->key.keysym.scancode);
    } else if (Event->type == SDL_MOUSEWHEEL) {
      const int notches =
          Event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -Event->wheel.y : Event->wheel.y;
      self->m_Wheel.fetch_add(notches * kWheelNotch);
    } else if (Event->type == SDL_WINDOWEVENT &&
               Event->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
      self->m_FocusLosses.fetch_add(1);
    }
    return 0;
  }

  int m_Users = 0;
  bool m_Watching = false;
  std::atomic<std::int32_t> m_Wheel{0};
  std::atomic<std::uint32_t> m_FocusLosses{0};
  std::atomic<Uint32> m_ClickedButtons{0};  // SDL button masks pressed since the last read
  std::array<std::atomic<std::uint64_t>, 4> m_TappedKeys{};  // scan codes pressed since then
};

SystemDevices& System() {
  static SystemDevices devices;
  return devices;
}

Source* g_Replacement = nullptr;  // a synthetic source standing in for the devices

}  // namespace

Source& ActiveSource() { return g_Replacement ? *g_Replacement : System(); }

Source* SetActiveSource(Source* Replacement) {
  Source* previous = g_Replacement;
  g_Replacement = Replacement;
  return previous;
}

void AttachSystemDevices() { System().Attach(); }
void DetachSystemDevices() { System().Detach(); }

}  // namespace input::detail
