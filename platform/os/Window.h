// Windows with class names, styles and rectangles, shaped after what the engine's window code
// expects of a desktop window system. Handles are small integers; 0 is "no window", and a handle
// of a destroyed window is simply unknown (calls on it fail, nothing crashes).
// Visible windows are windows of the window system; hidden ones (utility and message windows)
// exist only here and work without a display. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace os {

using WindowHandle = std::uint32_t;
constexpr WindowHandle kNoWindow = 0;

// Window procedure: (window, message, wParam, lParam) -> result.
using WindowProc =
    std::function<std::intptr_t(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t)>;

// Style bits, with the values the engine's code quotes.
namespace style {
constexpr std::uint32_t Popup = 0x80000000u;
constexpr std::uint32_t Visible = 0x10000000u;
constexpr std::uint32_t Caption = 0x00C00000u;  // border + dialog frame
constexpr std::uint32_t Border = 0x00800000u;
constexpr std::uint32_t DlgFrame = 0x00400000u;
constexpr std::uint32_t SysMenu = 0x00080000u;
constexpr std::uint32_t MinimizeBox = 0x00020000u;
constexpr std::uint32_t MaximizeBox = 0x00010000u;
constexpr std::uint32_t PopupWindow = Popup | Border | SysMenu;
}  // namespace style

// Class style bits.
namespace class_style {
constexpr std::uint32_t VRedraw = 0x0001;
constexpr std::uint32_t HRedraw = 0x0002;
constexpr std::uint32_t DblClks = 0x0008;
constexpr std::uint32_t OwnDC = 0x0020;
}  // namespace class_style

struct Rect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const Rect&) const = default;
};

struct WindowClass {
  std::string Name;
  std::uint32_t Style = 0;
  WindowProc Proc;   // empty: DefWindowProc
  std::string Icon;  // resource name; informational only
  bool ArrowCursor = true;
};

// The system class "Static" always exists. Registering a name that exists fails (false).
bool RegisterWindowClass(const WindowClass& Class);
bool UnregisterWindowClass(const std::string& Name);
bool IsWindowClassRegistered(const std::string& Name);

// Returns kNoWindow when the class is unknown or the window system is unavailable.
WindowHandle CreateWindow(std::uint32_t ExStyle, const std::string& ClassName,
                          const std::string& Title, std::uint32_t Style, int X, int Y, int Width,
                          int Height);
// Delivers the destroy message to the window's procedure, then the handle is gone.
bool DestroyWindow(WindowHandle Window);
bool IsWindow(WindowHandle Window);

std::string GetWindowClassName(WindowHandle Window);
std::uint32_t GetWindowStyle(WindowHandle Window);
Rect GetWindowRect(WindowHandle Window);  // outer rectangle in screen coordinates
Rect GetClientRect(WindowHandle Window);  // (0, 0, width, height) of the client area
// Client rectangle in screen coordinates.
Rect GetClientScreenRect(WindowHandle Window);
// Moves and sizes the outer rectangle (a negative size counts as 0).
bool SetWindowPos(WindowHandle Window, int X, int Y, int Width, int Height);
// Grows a client rectangle to the window rectangle of a window with that style. A caption takes
// 26 pixels at the top and a 3-pixel frame elsewhere, a frame without caption 3 pixels all round,
// a plain border 1 pixel, a menu bar another 20 at the top; a bare pop-up has no border.
void AdjustWindowRect(Rect& R, std::uint32_t Style, bool HasMenu);
bool IsWindowFocused(WindowHandle Window);
bool IsWindowMinimized(WindowHandle Window);
bool SetWindowTitle(WindowHandle Window, const std::string& Title);
std::string GetWindowTitle(WindowHandle Window);

// The procedure that receives the window's messages: the class's procedure until replaced.
// Set returns the previous one (never empty: a window without its own calls DefWindowProc), so a
// hook can chain to it. Both return an empty procedure for an unknown window.
WindowProc GetWindowProc(WindowHandle Window);
WindowProc SetWindowProc(WindowHandle Window, WindowProc Proc);

// Gamma ramp of the display the window is on, 256 entries per channel (identity: i * 257).
// The ramp set last is remembered per window and read back, also where the display cannot
// apply it (headless).
struct GammaRamp {
  std::uint16_t Red[256], Green[256], Blue[256];
};
bool GetDeviceGammaRamp(WindowHandle Window, GammaRamp& Ramp);
bool SetDeviceGammaRamp(WindowHandle Window, const GammaRamp& Ramp);

// Cursor position in screen coordinates; false when unknown.
bool GetCursorPos(int& X, int& Y);

// Size of the primary display; 1024 x 768 when the window system reports none.
int ScreenWidth();
int ScreenHeight();

// Returns the new display counter, as the desktop call does: the cursor shows while it is >= 0.
int ShowCursor(bool Show);

// Test hooks: a user closing, focusing, unfocusing or minimising a window.
void SimulateClose(WindowHandle Window);
void SimulateFocus(WindowHandle Window, bool Focused);
void SimulateMinimize(WindowHandle Window, bool Minimized);

}  // namespace os
