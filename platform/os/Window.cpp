/*
 * Keeps one process-wide Display, built on first use, that holds registered classes keyed without
 * regard to case, window records keyed by small integer handles, the focused handle and a cursor
 * counter. Hidden windows are only records. Visible ones also own an SDL window, made after the
 * video subsystem is started on demand. Geometry is stored as the outer rectangle, and the client
 * rectangle is derived from it through the style's frame. SDL window events reach
 * HandleWindowEvent, which maps the SDL id back to a handle and posts messages; public calls such
 * as CreateWindow, SetWindowPos and DestroyWindow send theirs at once, so the procedure has run
 * before they return.
 */
#include "platform/os/Window.h"

#include <SDL.h>

#include <strings.h>
#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "platform/os/Message.h"
#include "platform/os/detail/Native.h"
#include "platform/os/detail/OsInternal.h"

namespace os {

namespace {

// ScreenWidth and ScreenHeight return these when video cannot start or the desktop mode reports no
// positive size.
constexpr int kFallbackScreenWidth = 1024;
constexpr int kFallbackScreenHeight = 768;

// Non-client metrics of the desktop's classic theme.
constexpr int kFrameSize = 3;
constexpr int kCaptionTop = 26;  // caption bar and the frame above it
constexpr int kBorderSize = 1;
constexpr int kMenuBarHeight = 20;

struct Frame {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Caption holds both the Border and DlgFrame bits, so the equality test must come first; otherwise
// a captioned window would fall into the DlgFrame case. For example, Caption with a menu gives {3,
// 46, 3, 3}, and a bare Popup gives all zeros.
Frame FrameOf(std::uint32_t Style, bool HasMenu) {
  Frame f;
  if ((Style & style::Caption) == style::Caption) {
    f = {kFrameSize, kCaptionTop, kFrameSize, kFrameSize};
  } else if (Style & style::DlgFrame) {
    f = {kFrameSize, kFrameSize, kFrameSize, kFrameSize};
  } else if (Style & style::Border) {
    f = {kBorderSize, kBorderSize, kBorderSize, kBorderSize};
  }
  if (HasMenu) f.Top += kMenuBarHeight;
  return f;
}

// Captioned windows count as framed, since Caption contains both bits; unframed windows get a
// borderless SDL window.
bool IsFramed(std::uint32_t Style) { return (Style & (style::Border | style::DlgFrame)) != 0; }

// Width goes in the low 16 bits and height in the high 16; for example, 640 x 480 packs to
// 0x01E00280. Values outside 0..65535 keep only their low 16 bits.
std::intptr_t PackSize(int Width, int Height) {
  return static_cast<std::intptr_t>((static_cast<std::uint32_t>(Height) & 0xFFFF) << 16 |
                                    (static_cast<std::uint32_t>(Width) & 0xFFFF));
}

// SDL's video subsystem, started on first need and stopped with the process.
class VideoSubsystem {
 public:
  VideoSubsystem() = default;
  VideoSubsystem(const VideoSubsystem&) = delete;
  VideoSubsystem& operator=(const VideoSubsystem&) = delete;
  ~VideoSubsystem() {
    if (m_Status == Status::Up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Starting is tried only once. After a failure, every later call returns false at once and SDL's
  // error text stays in m_Failure.
  bool Start() {
    if (m_Status == Status::Untried) {
      // Stops SDL from raising its quit event when the last window closes, so closing stays a
      // per-window Close message.
      SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
      m_Status = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? Status::Up : Status::Failed;
      if (m_Status == Status::Failed) m_Failure = SDL_GetError();
    }
    return m_Status == Status::Up;
  }
  bool IsUp() const { return m_Status == Status::Up; }
  const std::string& Failure() const { return m_Failure; }

 private:
  enum class Status { Untried, Up, Failed };
  Status m_Status = Status::Untried;
  std::string m_Failure;
};

struct SdlWindowDeleter {
  void operator()(SDL_Window* Window) const { SDL_DestroyWindow(Window); }
};
using SdlWindowPtr = std::unique_ptr<SDL_Window, SdlWindowDeleter>;

using ProcPtr = std::shared_ptr<const WindowProc>;

const ProcPtr& DefaultProc() {
  static const ProcPtr proc = std::make_shared<const WindowProc>(DefWindowProc);
  return proc;
}

// An empty procedure becomes the shared DefWindowProc, so a record's Proc is never null or empty.
// Sharing the pointer keeps a procedure alive for any holder of ProcOf's copy after SetWindowProc
// replaces it.
ProcPtr ShareProc(WindowProc Proc) {
  return Proc ? std::make_shared<const WindowProc>(std::move(Proc)) : DefaultProc();
}

// i * 257 spreads 0..255 over 0..65535; for example, 128 gives 32896 and 255 gives 65535.
GammaRamp IdentityRamp() {
  GammaRamp ramp{};
  for (int i = 0; i < 256; ++i)
    ramp.Red[i] = ramp.Green[i] = ramp.Blue[i] = static_cast<std::uint16_t>(i * 257);
  return ramp;
}

struct WindowRecord {
  std::string ClassName;
  std::string Title;
  std::uint32_t Style = 0;
  std::uint32_t ExStyle = 0;
  Rect Outer;
  ProcPtr Proc;
  GammaRamp Gamma{};
  bool Minimized = false;
  // Set by DestroyWindow, so a second destroy issued from inside the Destroy message is refused.
  bool Destroying = false;
  SdlWindowPtr Native;  // visible windows only

  // The frame ignores the menu bar. Each far edge is clamped so the width and height are never
  // negative. Outer (0,0,100,50) with Caption gives client (3,26,97,47); a 0 x 0 outer at (10,10)
  // gives client (13,36,13,36).
  Rect Client() const {
    const Frame f = FrameOf(Style, false);
    return {Outer.Left + f.Left, Outer.Top + f.Top,
            std::max(Outer.Left + f.Left, Outer.Right - f.Right),
            std::max(Outer.Top + f.Top, Outer.Bottom - f.Bottom)};
  }
};

// Window class names compare without regard to case, as on the desktop.
struct NoCaseLess {
  // Map ordering and lookup both use this, so finding "static" returns the "Static" entry, and a
  // registration differing only in case counts as a duplicate.
  bool operator()(const std::string& A, const std::string& B) const {
    return strcasecmp(A.c_str(), B.c_str()) < 0;
  }
};

struct RegisteredClass {
  WindowClass Class;
  ProcPtr Proc;
};

constexpr const char* kStaticClass = "Static";

// The window system's process state: everything SDL hands out lives here.
struct Display {
  VideoSubsystem Video;  // declared first: it outlives the windows
  std::map<std::string, RegisteredClass, NoCaseLess> Classes;
  std::unordered_map<WindowHandle, WindowRecord> Windows;
  WindowHandle NextHandle = 1;
  WindowHandle Focus = kNoWindow;
  int CursorCounter = 0;

  // The system class is registered here with the default procedure; UnregisterWindowClass refuses
  // to remove it.
  Display() {
    WindowClass system;
    system.Name = kStaticClass;
    Classes.emplace(system.Name, RegisteredClass{system, DefaultProc()});
  }
};

Display& TheDisplay() {
  static Display display;
  return display;
}

WindowRecord* Find(WindowHandle Window) {
  if (Window == kNoWindow) return nullptr;
  auto& windows = TheDisplay().Windows;
  const auto it = windows.find(Window);
  return it == windows.end() ? nullptr : &it->second;
}

// Skips 0 and any handle still in use, so a wrapped counter never hands out a live handle. At
// 0xFFFFFFFF that value is returned, the counter wraps to 0, and the next call skips to 1.
WindowHandle AllocateHandle() {
  Display& d = TheDisplay();
  while (d.NextHandle == kNoWindow || d.Windows.count(d.NextHandle) != 0) ++d.NextHandle;
  return d.NextHandle++;
}

// While video is down, ShowCursor only counts; EnsureVideo applies the counter when video comes
// up.
void ApplyCursor() {
  if (TheDisplay().Video.IsUp()) SDL_ShowCursor(TheDisplay().CursorCounter >= 0 ? 1 : 0);
}

}  // namespace

void RequestGlWindowAttributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // Drawing goes to framebuffer objects; the window only receives the presented image.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

namespace {

// SDL is given the client rectangle, not the outer one, with each side at least 1 pixel.
SdlWindowPtr CreateNativeWindow(const std::string& Title, std::uint32_t Style, const Rect& Client) {
  const int w = std::max(1, Client.Width());
  const int h = std::max(1, Client.Height());
  Uint32 flags = SDL_WINDOW_SHOWN;
  if (!IsFramed(Style)) flags |= SDL_WINDOW_BORDERLESS;
  // OpenGL windows let the graphics layer attach its context; drivers without GL still get a
  // plain window. EGL fixes a window's surface configuration when the window is made, so the
  // attributes the device's context asks for must be in place already.
  RequestGlWindowAttributes();
  SdlWindowPtr window(
      SDL_CreateWindow(Title.c_str(), Client.Left, Client.Top, w, h, flags | SDL_WINDOW_OPENGL));
  // Retries without SDL_WINDOW_OPENGL for drivers that refuse it.
  if (!window) window.reset(SDL_CreateWindow(Title.c_str(), Client.Left, Client.Top, w, h, flags));
  return window;
}

enum class Delivery { Send, Post };

void Deliver(Delivery How, WindowHandle Window, std::uint32_t Id, std::uintptr_t WParam,
             std::intptr_t LParam) {
  // Send runs the procedure before returning, while Post queues the message for the next pump.
  if (How == Delivery::Send)
    SendMessage(Window, Id, WParam, LParam);
  else
    PostMessage(Window, Id, WParam, LParam);
}

// Activation and keyboard focus move together: the old window hears of it first.
void MoveFocus(WindowHandle To, Delivery How) {
  // Focus is updated before any message, so procedures already see the new owner. Activate carries
  // 0 or 1 in wParam and the other window in lParam; KillFocus and SetFocus carry the other window
  // in wParam.
  Display& d = TheDisplay();
  const WindowHandle from = d.Focus;
  if (from == To) return;
  d.Focus = To;
  // A window that no longer exists is not told it lost focus.
  if (from != kNoWindow && Find(from)) {
    Deliver(How, from, msg::Activate, 0, static_cast<std::intptr_t>(To));
    Deliver(How, from, msg::KillFocus, To, 0);
  }
  if (To != kNoWindow) {
    Deliver(How, To, msg::Activate, 1, static_cast<std::intptr_t>(from));
    Deliver(How, To, msg::SetFocus, from, 0);
  }
}

void SetMinimized(WindowHandle Window, bool Minimized) {
  WindowRecord* w = Find(Window);
  // Repeating the current state is ignored, so no duplicate Size message is posted.
  if (!w || w->Minimized == Minimized) return;
  w->Minimized = Minimized;
  const Rect client = w->Client();
  // wParam is 1 on minimise and 0 on restore, with the packed client size.
  PostMessage(Window, msg::Size, Minimized ? 1 : 0, PackSize(client.Width(), client.Height()));
}

// The window system moved or resized the client area (a user on a desktop, or the echo of our
// own request).
void NoteNativeGeometry(WindowHandle Window, const SDL_WindowEvent& Event) {
  WindowRecord* w = Find(Window);
  if (!w) return;
  const Frame f = FrameOf(w->Style, false);
  const Rect client = w->Client();
  // data1 and data2 are the new client top-left, and the outer rectangle shifts by the same delta.
  // A client at (13,36) moved to (100,100) shifts by (87,64).
  if (Event.event == SDL_WINDOWEVENT_MOVED) {
    const int dx = Event.data1 - client.Left;
    const int dy = Event.data2 - client.Top;
    w->Outer = {w->Outer.Left + dx, w->Outer.Top + dy, w->Outer.Right + dx, w->Outer.Bottom + dy};
    return;
  }
  // SDL windows are at least 1 x 1; that echo of an empty client area is no change.
  if (Event.data1 == std::max(1, client.Width()) && Event.data2 == std::max(1, client.Height()))
    return;
  // Outer is rebuilt as client origin plus new client size plus the right and bottom frame.
  w->Outer.Right = client.Left + Event.data1 + f.Right;
  w->Outer.Bottom = client.Top + Event.data2 + f.Bottom;
  // A size change while minimised updates the record but posts nothing.
  if (!w->Minimized) PostMessage(Window, msg::Size, 0, PackSize(Event.data1, Event.data2));
}

}  // namespace

// --- SDL access for the platform layer -------------------------------------------------------

bool EnsureVideo() {
  Display& d = TheDisplay();
  const bool wasUp = d.Video.IsUp();
  // If starting fails, the cursor counter is left unapplied.
  if (!d.Video.Start()) return false;
  if (!wasUp) ApplyCursor();
  return true;
}

bool IsVideoUp() { return TheDisplay().Video.IsUp(); }

std::string VideoFailure() { return TheDisplay().Video.Failure(); }

SDL_Window* NativeWindow(WindowHandle Window) {
  const WindowRecord* w = Find(Window);
  return w ? w->Native.get() : nullptr;
}

WindowHandle WindowFromNative(SDL_Window* Window) {
  if (!Window) return kNoWindow;
  // This is a linear scan over all windows, as is WindowFromNativeId.
  for (const auto& [handle, record] : TheDisplay().Windows)
    if (record.Native.get() == Window) return handle;
  return kNoWindow;
}

WindowHandle WindowFromNativeId(Uint32 WindowId) {
  if (WindowId == 0) return kNoWindow;
  for (const auto& [handle, record] : TheDisplay().Windows)
    if (record.Native && SDL_GetWindowID(record.Native.get()) == WindowId) return handle;
  return kNoWindow;
}

namespace detail {

std::shared_ptr<const WindowProc> ProcOf(WindowHandle Window) {
  const WindowRecord* w = Find(Window);
  return w ? w->Proc : nullptr;
}

WindowHandle FocusedWindow() { return TheDisplay().Focus; }

void HandleWindowEvent(const SDL_WindowEvent& Event) {
  const WindowHandle window = WindowFromNativeId(Event.windowID);
  if (window == kNoWindow) return;
  switch (Event.event) {
    case SDL_WINDOWEVENT_CLOSE: PostMessage(window, msg::Close, 0, 0); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: MoveFocus(window, Delivery::Post); break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // Losing focus clears it only if this window still held it, so a late event cannot take
      // focus from a newer window.
      if (TheDisplay().Focus == window) MoveFocus(kNoWindow, Delivery::Post);
      break;
    case SDL_WINDOWEVENT_MINIMIZED: SetMinimized(window, true); break;
    case SDL_WINDOWEVENT_RESTORED:
    // Restored and Maximized both mean the window is no longer minimised.
    case SDL_WINDOWEVENT_MAXIMIZED: SetMinimized(window, false); break;
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: NoteNativeGeometry(window, Event); break;
    default: break;
  }
}

}  // namespace detail

// --- Classes ----------------------------------------------------------------------------------

bool RegisterWindowClass(const WindowClass& Class) {
  // try_emplace keeps an existing class untouched and reports false, including a name that differs
  // only in case.
  if (Class.Name.empty()) return false;
  return TheDisplay()
      .Classes.try_emplace(Class.Name, RegisteredClass{Class, ShareProc(Class.Proc)})
      .second;
}

bool UnregisterWindowClass(const std::string& Name) {
  Display& d = TheDisplay();
  const auto it = d.Classes.find(Name);
  // The system class cannot be removed.
  if (it == d.Classes.end() || strcasecmp(Name.c_str(), kStaticClass) == 0) return false;
  // A class stays while windows of it exist, as on the desktop.
  for (const auto& [handle, record] : d.Windows)
    if (strcasecmp(record.ClassName.c_str(), it->first.c_str()) == 0) return false;
  d.Classes.erase(it);
  return true;
}

bool IsWindowClassRegistered(const std::string& Name) {
  return TheDisplay().Classes.count(Name) != 0;
}

// --- Windows ----------------------------------------------------------------------------------

WindowHandle CreateWindow(std::uint32_t ExStyle, const std::string& ClassName,
                          const std::string& Title, std::uint32_t Style, int X, int Y, int Width,
                          int Height) {
  Display& d = TheDisplay();
  const auto cls = d.Classes.find(ClassName);
  if (cls == d.Classes.end()) return kNoWindow;

  WindowRecord record;
  // The record keeps the class name as registered, not as the caller spelled it.
  record.ClassName = cls->second.Class.Name;
  record.Title = Title;
  record.Style = Style;
  record.ExStyle = ExStyle;
  // Negative width or height counts as 0.
  record.Outer = {X, Y, X + std::max(0, Width), Y + std::max(0, Height)};
  record.Proc = cls->second.Proc;
  record.Gamma = IdentityRamp();
  const bool visible = (Style & style::Visible) != 0;
  if (visible) {
    // Hidden windows never touch SDL. A failure here returns before a handle is allocated, so no
    // record is left behind.
    if (!EnsureVideo()) return kNoWindow;
    record.Native = CreateNativeWindow(Title, Style, record.Client());
    if (!record.Native) return kNoWindow;
    GammaRamp& g = record.Gamma;
    // Reads the display's current ramp and falls back to identity when it cannot be read.
    if (SDL_GetWindowGammaRamp(record.Native.get(), g.Red, g.Green, g.Blue) != 0)
      g = IdentityRamp();
  }
  const WindowHandle handle = AllocateHandle();
  d.Windows.emplace(handle, std::move(record));
  // A new visible window comes up active, and its procedure hears of it at once.
  if (visible) MoveFocus(handle, Delivery::Send);
  return handle;
}

bool DestroyWindow(WindowHandle Window) {
  WindowRecord* w = Find(Window);
  if (!w || w->Destroying) return false;
  w->Destroying = true;
  // Whatever the procedure does (or throws), the window is gone afterwards.
  struct Forget {
    WindowHandle Window;
    // This runs at scope exit even if the procedure throws. Erasing the record drops its
    // SdlWindowPtr, which destroys the SDL window.
    ~Forget() {
      Display& d = TheDisplay();
      if (d.Focus == Window) d.Focus = kNoWindow;
      detail::ForgetTimersOf(Window);
      d.Windows.erase(Window);
    }
  } forget{Window};
  // The record still exists here, so the procedure can query the window during Destroy.
  SendMessage(Window, msg::Destroy, 0, 0);
  return true;
}

bool IsWindow(WindowHandle Window) { return Find(Window) != nullptr; }

std::string GetWindowClassName(WindowHandle Window) {
  const WindowRecord* w = Find(Window);
  return w ? w->ClassName : std::string();
}

std::uint32_t GetWindowStyle(WindowHandle Window) {
  const WindowRecord* w = Find(Window);
  return w ? w->Style : 0;
}

Rect GetWindowRect(WindowHandle Window) {
  const WindowRecord* w = Find(Window);
  return w ? w->Outer : Rect{};
}

Rect GetClientRect(WindowHandle Window) {
  const WindowRecord* w = Find(Window);
  if (!w) return {};
  const Rect client = w->Client();
  // The client origin is always (0,0).
  return {0, 0, client.Width(), client.Height()};
}

Rect GetClientScreenRect(WindowHandle Window) {
  const WindowRecord* w = Find(Window);
  return w ? w->Client() : Rect{};
}

bool SetWindowPos(WindowHandle Window, int X, int Y, int Width, int Height) {
  WindowRecord* w = Find(Window);
  if (!w) return false;
  const Rect before = w->Client();
  w->Outer = {X, Y, X + std::max(0, Width), Y + std::max(0, Height)};
  const Rect client = w->Client();
  if (w->Native) {
    // When the window system echoes this move and resize back, NoteNativeGeometry sees no change
    // and posts nothing.
    SDL_SetWindowPosition(w->Native.get(), client.Left, client.Top);
    SDL_SetWindowSize(w->Native.get(), std::max(1, client.Width()), std::max(1, client.Height()));
  }
  // Size is sent at once only when the client size changed; a pure move sends nothing.
  if (client.Width() != before.Width() || client.Height() != before.Height())
    SendMessage(Window, msg::Size, 0, PackSize(client.Width(), client.Height()));
  return true;
}

// Client (0,0,640,480) with Caption and a menu grows to (-3,-46,643,483).
void AdjustWindowRect(Rect& R, std::uint32_t Style, bool HasMenu) {
  const Frame f = FrameOf(Style, HasMenu);
  R.Left -= f.Left;
  R.Top -= f.Top;
  R.Right += f.Right;
  R.Bottom += f.Bottom;
}

bool IsWindowFocused(WindowHandle Window) {
  // When no window is focused, kNoWindow never counts as focused.
  return Window != kNoWindow && TheDisplay().Focus == Window && IsWindow(Window);
}

bool IsWindowMinimized(WindowHandle Window) {
  const WindowRecord* w = Find(Window);
  return w && w->Minimized;
}

bool SetWindowTitle(WindowHandle Window, const std::string& Title) {
  WindowRecord* w = Find(Window);
  if (!w) return false;
  w->Title = Title;
  if (w->Native) SDL_SetWindowTitle(w->Native.get(), Title.c_str());
  return true;
}

std::string GetWindowTitle(WindowHandle Window) {
  const WindowRecord* w = Find(Window);
  return w ? w->Title : std::string();
}

WindowProc GetWindowProc(WindowHandle Window) {
  const WindowRecord* w = Find(Window);
  // Proc is never empty for a known window, so the copy is always callable.
  return w ? *w->Proc : WindowProc();
}

WindowProc SetWindowProc(WindowHandle Window, WindowProc Proc) {
  WindowRecord* w = Find(Window);
  if (!w) return WindowProc();
  // The old procedure is copied before the shared pointer is replaced, so the caller can chain to
  // it.
  WindowProc previous = *w->Proc;
  w->Proc = ShareProc(std::move(Proc));
  return previous;
}

bool GetDeviceGammaRamp(WindowHandle Window, GammaRamp& Ramp) {
  const WindowRecord* w = Find(Window);
  if (!w) return false;
  Ramp = w->Gamma;
  return true;
}

bool SetDeviceGammaRamp(WindowHandle Window, const GammaRamp& Ramp) {
  WindowRecord* w = Find(Window);
  if (!w) return false;
  // The ramp is stored even without an SDL window, so GetDeviceGammaRamp returns it headless.
  w->Gamma = Ramp;
  if (w->Native) SDL_SetWindowGammaRamp(w->Native.get(), Ramp.Red, Ramp.Green, Ramp.Blue);
  return true;
}

bool GetCursorPos(int& X, int& Y) {
  if (!IsVideoUp()) return false;
  int x = 0, y = 0;
  SDL_GetMouseState(&x, &y);
  // With a focus window, the window-relative mouse position is offset by that window's position;
  // otherwise the global position is used.
  if (SDL_Window* focus = SDL_GetMouseFocus()) {
    int left = 0, top = 0;
    SDL_GetWindowPosition(focus, &left, &top);
    X = left + x;
    Y = top + y;
    return true;
  }
  SDL_GetGlobalMouseState(&X, &Y);
  return true;
}

int ScreenWidth() {
  SDL_DisplayMode mode{};
  // Display 0 is the one measured.
  if (EnsureVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0) return mode.w;
  return kFallbackScreenWidth;
}

int ScreenHeight() {
  SDL_DisplayMode mode{};
  if (EnsureVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.h > 0) return mode.h;
  return kFallbackScreenHeight;
}

int ShowCursor(bool Show) {
  Display& d = TheDisplay();
  // The counter may go below zero: two hides from 0 reach -2, and one show gives -1, so the cursor
  // stays hidden.
  d.CursorCounter += Show ? 1 : -1;
  ApplyCursor();
  return d.CursorCounter;
}

// --- Test hooks -------------------------------------------------------------------------------

void SimulateClose(WindowHandle Window) {
  // Posted like the real close event, so it arrives on the next pump.
  if (IsWindow(Window)) PostMessage(Window, msg::Close, 0, 0);
}

void SimulateFocus(WindowHandle Window, bool Focused) {
  if (!IsWindow(Window)) return;
  if (Focused)
    MoveFocus(Window, Delivery::Post);
  else if (TheDisplay().Focus == Window)
    MoveFocus(kNoWindow, Delivery::Post);
}

void SimulateMinimize(WindowHandle Window, bool Minimized) { SetMinimized(Window, Minimized); }

}  // namespace os
