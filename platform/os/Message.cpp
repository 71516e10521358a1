/*
 * Runs the main thread's message queue in the desktop manner on top of SDL. PeekMessage first runs
 * calls queued for the main thread, then drains SDL events into messages (keys, typed text, mouse
 * moves, window events), then posts due timer messages, and finally takes the oldest message.
 * Messages sit in one mutex-guarded queue in a static MessageState, so posting works from any
 * thread, while the timer list and idle handler are touched only on the main thread. Taking a
 * timer message clears its Pending flag and restarts its period, so each timer has at most one
 * message waiting.
 */
#include "platform/os/Message.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/os/Keyboard.h"
#include "platform/os/Thread.h"
#include "platform/os/detail/Native.h"
#include "platform/os/detail/OsInternal.h"

namespace os {

namespace {

using Clock = std::chrono::steady_clock;

struct Queued {
  Message M;
  // Marks the entries that WithdrawTimerMessages may remove and that PeekMessage reports back to
  // the timer list when taken.
  bool FromTimer = false;  // produced by a timer, which may have only one waiting
};

// FIFO over a vector that keeps its capacity, so a steady message flow allocates nothing.
class MessageQueue {
 public:
  void Push(const Queued& Item) { m_Items.push_back(Item); }
  bool Empty() const { return m_Head == m_Items.size(); }
  Queued& Front() { return m_Items[m_Head]; }
  // Null when nothing is unread, even if consumed entries still fill the vector below m_Head.
  Queued* Back() { return Empty() ? nullptr : &m_Items.back(); }
  // Callers must check Empty first. Once the last item is read, clear keeps the capacity;
  // otherwise the consumed prefix is erased once it reaches 64 and half the vector, e.g. 100 items
  // with m_Head 64 (128 >= 100) drop 64 and move m_Head to 0.
  void Pop() {
    ++m_Head;
    if (m_Head == m_Items.size()) {
      m_Items.clear();
      m_Head = 0;
    } else if (m_Head >= kCompactAt && m_Head * 2 >= m_Items.size()) {
      m_Items.erase(m_Items.begin(), m_Items.begin() + static_cast<std::ptrdiff_t>(m_Head));
      m_Head = 0;
    }
  }
  template <typename Pred>
  void RemoveIf(Pred&& Match) {
    // Only unread items from m_Head on are matched; the consumed prefix is left alone.
    const auto first = m_Items.begin() + static_cast<std::ptrdiff_t>(m_Head);
    m_Items.erase(std::remove_if(first, m_Items.end(), Match), m_Items.end());
    if (Empty()) {
      m_Items.clear();
      m_Head = 0;
    }
  }

 private:
  // Keeps short runs from compacting on every Pop.
  static constexpr std::size_t kCompactAt = 64;
  std::vector<Queued> m_Items;
  std::size_t m_Head = 0;
};

struct Timer {
  WindowHandle Window = kNoWindow;
  std::uintptr_t Id = 0;
  Clock::duration Period{};
  Clock::time_point NextDue{};
  // While true, ProduceDueTimers posts nothing more for this timer.
  bool Pending = false;  // its message waits in the queue
};

struct MessageState {
  std::mutex Mutex;  // guards Queue: messages may be posted from any thread
  MessageQueue Queue;
  std::vector<Timer> Timers;                // main thread only
  std::shared_ptr<const IdleHandler> Idle;  // main thread only
  std::atomic<int> QuitCode{0};
};

MessageState& State() {
  static MessageState state;
  return state;
}

// Locks the queue, so this may run on any thread.
void Enqueue(WindowHandle Window, std::uint32_t Id, std::uintptr_t WParam, std::intptr_t LParam,
             bool FromTimer = false) {
  MessageState& s = State();
  std::lock_guard lock(s.Mutex);
  s.Queue.Push({{Window, Id, WParam, LParam}, FromTimer});
}

// The desktop keeps at most one mouse-move waiting: a newer position replaces it.
void EnqueueMouseMove(WindowHandle Window, std::intptr_t LParam) {
  MessageState& s = State();
  std::lock_guard lock(s.Mutex);
  // Only the newest queued message can absorb the move, so a move queued behind another message is
  // appended rather than merged.
  Queued* last = s.Queue.Back();
  if (last && last->M.Id == msg::MouseMove && last->M.Window == Window)
    last->M.LParam = LParam;
  else
    s.Queue.Push({{Window, msg::MouseMove, 0, LParam}, false});
}

// A null Id withdraws the waiting messages of every timer of the window.
void WithdrawTimerMessages(WindowHandle Window, const std::uintptr_t* Id) {
  MessageState& s = State();
  std::lock_guard lock(s.Mutex);
  s.Queue.RemoveIf([&](const Queued& q) {
    return q.FromTimer && q.M.Window == Window && (!Id || q.M.WParam == *Id);
  });
}

// A timer that missed several periods still posts a single message: there is no catch-up.
void ProduceDueTimers() {
  MessageState& s = State();
  if (s.Timers.empty()) return;
  const Clock::time_point now = Clock::now();
  for (Timer& t : s.Timers) {
    if (t.Pending || now < t.NextDue) continue;
    t.Pending = true;
    Enqueue(t.Window, msg::Timer, t.Id, 0, true);
  }
}

// As on the desktop, taking the message restarts the period.
void NoteTimerMessageTaken(const Message& M) {
  // The loop also covers the case where no timer matches any more, e.g. after its window was
  // forgotten.
  for (Timer& t : State().Timers) {
    if (t.Window != M.Window || t.Id != M.WParam) continue;
    t.Pending = false;
    t.NextDue = Clock::now() + t.Period;
  }
}

WindowHandle TargetOf(Uint32 WindowId) {
  const WindowHandle window = WindowFromNativeId(WindowId);
  // Keyboard events for a window id unknown to the registry go to the focused window.
  return window != kNoWindow ? window : detail::FocusedWindow();
}

// Keys that type a control character. SDL reports no text for them, while the desktop's
// character messages carry them (text fields need Backspace and Enter).
std::uint8_t ControlCharacterOf(std::uint32_t VirtualKey) {
  switch (VirtualKey) {
    case vk::Back:
    case vk::Tab:
    case vk::Return:
    case vk::Escape: return static_cast<std::uint8_t>(VirtualKey);
    default: return 0;
  }
}

// The key is noted before its message is queued, so IsKeyDown already reflects it while KeyDown is
// handled. WParam carries the generic virtual key and LParam the SDL scan code.
void TranslateKey(const SDL_KeyboardEvent& Event, bool Down) {
  const std::uint32_t key = detail::VirtualKeyOf(Event.keysym.scancode, Event.keysym.sym);
  detail::NoteKey(Event.keysym.scancode, key, Down);
  // A key without a virtual key updates nothing and posts no message.
  if (key == 0) return;
  const WindowHandle window = TargetOf(Event.windowID);
  Enqueue(window, Down ? msg::KeyDown : msg::KeyUp, detail::GenericVirtualKey(key),
          Event.keysym.scancode);
  // SDL auto-repeat delivers further down events, so holding Backspace posts repeated KeyDown and
  // Char messages.
  if (const std::uint8_t control = ControlCharacterOf(key); Down && control != 0)
    Enqueue(window, msg::Char, control, 0);
}

void TranslateText(const SDL_TextInputEvent& Event) {
  const WindowHandle window = TargetOf(Event.windowID);
  // The search stops at the end of the fixed array when no terminating NUL is present.
  const char* end = std::find(std::begin(Event.text), std::end(Event.text), '\0');
  const std::string_view text(Event.text, static_cast<std::size_t>(end - Event.text));
  // Each decoded character becomes one Char message carrying its Windows-1252 byte, '?' when the
  // code page lacks it.
  Utf8ToWindows1252(text, [&](std::uint8_t Byte) { Enqueue(window, msg::Char, Byte, 0); });
}

void TranslateEvent(const SDL_Event& Event) {
  switch (Event.type) {
    case SDL_WINDOWEVENT: detail::HandleWindowEvent(Event.window); break;
    case SDL_KEYDOWN: TranslateKey(Event.key, true); break;
    case SDL_KEYUP: TranslateKey(Event.key, false); break;
    case SDL_TEXTINPUT: TranslateText(Event.text); break;
    case SDL_MOUSEMOTION: {
      const WindowHandle window = WindowFromNativeId(Event.motion.windowID);
      // Motion in an unknown window is dropped, unlike keys, which fall back to the focused
      // window.
      if (window != kNoWindow)
        EnqueueMouseMove(window, static_cast<std::intptr_t>(
                                     (static_cast<std::uint32_t>(Event.motion.y) & 0xFFFF) << 16 |
                                     (static_cast<std::uint32_t>(Event.motion.x) & 0xFFFF)));
      break;
    }
    // Closing a window arrives per window; SDL's quit comes from SIGINT/SIGTERM only (the
    // last-window hint is off), and ends the program as a quit message would.
    case SDL_QUIT: PostQuitMessage(0); break;
    default: break;
  }
}

}  // namespace

namespace detail {

void PumpWindowSystem() {
  // Before SDL's event subsystem is initialised this does nothing.
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) TranslateEvent(event);
}

void ForgetTimersOf(WindowHandle Window) {
  std::erase_if(State().Timers, [&](const Timer& t) { return t.Window == Window; });
  // Removes the window's timers and any of their messages still waiting in the queue.
  WithdrawTimerMessages(Window, nullptr);
}

}  // namespace detail

bool PeekMessage(Message& Out, bool Remove) {
  CheckSynchronize();
  detail::PumpWindowSystem();
  ProduceDueTimers();
  MessageState& s = State();
  bool found = false;
  bool timerTaken = false;
  {
    std::lock_guard lock(s.Mutex);
    if (!s.Queue.Empty()) {
      found = true;
      Out = s.Queue.Front().M;
      // Peeking without Remove leaves a timer message waiting, so its timer stays Pending.
      if (Remove) {
        timerTaken = s.Queue.Front().FromTimer;
        s.Queue.Pop();
      }
    }
  }
  // Runs after the lock is released, as the timer list belongs to the main thread and not to the
  // mutex.
  if (timerTaken) NoteTimerMessageTaken(Out);
  if (!found) {
    // The shared_ptr copy keeps the handler alive even if it calls SetIdleHandler while running.
    if (const std::shared_ptr<const IdleHandler> idle = s.Idle) (*idle)();
  }
  return found;
}

void TranslateMessage(const Message&) {
  // Typed text and control keys already arrive as Char messages from the window system.
}

std::intptr_t DispatchMessage(const Message& M) {
  return M.Window == kNoWindow ? 0 : SendMessage(M.Window, M.Id, M.WParam, M.LParam);
}

std::intptr_t SendMessage(WindowHandle Window, std::uint32_t Id, std::uintptr_t WParam,
                          std::intptr_t LParam) {
  // Held by value: the procedure may replace itself or destroy its window while it runs.
  const std::shared_ptr<const WindowProc> proc = detail::ProcOf(Window);
  return proc ? (*proc)(Window, Id, WParam, LParam) : 0;
}

bool PostMessage(WindowHandle Window, std::uint32_t Id, std::uintptr_t WParam,
                 std::intptr_t LParam) {
  // The window registry belongs to the main thread; posts from elsewhere are checked when the
  // message is dispatched.
  if (Window != kNoWindow && IsMainThread() && !IsWindow(Window)) return false;
  Enqueue(Window, Id, WParam, LParam);
  return true;
}

void PostQuitMessage(int ExitCode) {
  // The code is stored before the message is queued, so QuitExitCode already holds it when Quit is
  // taken. A window of kNoWindow means DispatchMessage sends it nowhere.
  State().QuitCode.store(ExitCode);
  Enqueue(kNoWindow, msg::Quit, static_cast<std::uintptr_t>(ExitCode), 0);
}

std::intptr_t DefWindowProc(WindowHandle Window, std::uint32_t Id, std::uintptr_t, std::intptr_t) {
  if (Id == msg::Close) DestroyWindow(Window);
  return 0;
}

bool SetTimer(WindowHandle Window, std::uintptr_t Id, std::uint32_t PeriodMs) {
  if (!IsWindow(Window)) return false;
  // A period of 0 becomes 1 ms.
  const Clock::duration period = std::chrono::milliseconds(std::max<std::uint32_t>(PeriodMs, 1));
  const Clock::time_point due = Clock::now() + period;
  auto& timers = State().Timers;
  const auto it = std::find_if(timers.begin(), timers.end(),
                               [&](const Timer& t) { return t.Window == Window && t.Id == Id; });
  // Setting an existing (window, Id) pair only restarts its period; a message already waiting
  // stays, and Pending is kept.
  if (it != timers.end()) {
    it->Period = period;
    it->NextDue = due;
  } else {
    timers.push_back({Window, Id, period, due, false});
  }
  return true;
}

bool KillTimer(WindowHandle Window, std::uintptr_t Id) {
  auto& timers = State().Timers;
  const auto it = std::find_if(timers.begin(), timers.end(),
                               [&](const Timer& t) { return t.Window == Window && t.Id == Id; });
  if (it == timers.end()) return false;
  timers.erase(it);
  WithdrawTimerMessages(Window, &Id);
  return true;
}

IdleHandler SetIdleHandler(IdleHandler Handler) {
  MessageState& s = State();
  IdleHandler previous = s.Idle ? *s.Idle : IdleHandler();
  // An empty function is stored as null, so PeekMessage then skips the idle call.
  s.Idle = Handler ? std::make_shared<const IdleHandler>(std::move(Handler)) : nullptr;
  return previous;
}

IdleHandler GetIdleHandler() {
  const MessageState& s = State();
  return s.Idle ? *s.Idle : IdleHandler();
}

int QuitExitCode() { return State().QuitCode.load(); }

}  // namespace os
