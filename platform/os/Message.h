// The per-process message queue of the main thread. Window-system events (close, focus, typed
// text, …) become messages here; timers set on windows produce timer messages when due.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/os/Window.h"

namespace os {

namespace msg {
constexpr std::uint32_t Null = 0x0000;
constexpr std::uint32_t Destroy = 0x0002;
constexpr std::uint32_t Size = 0x0005;
constexpr std::uint32_t Activate = 0x0006;
constexpr std::uint32_t SetFocus = 0x0007;
constexpr std::uint32_t KillFocus = 0x0008;
constexpr std::uint32_t Close = 0x0010;
constexpr std::uint32_t Quit = 0x0012;
constexpr std::uint32_t KeyDown = 0x0100;
constexpr std::uint32_t KeyUp = 0x0101;
constexpr std::uint32_t Char = 0x0102;
constexpr std::uint32_t Timer = 0x0113;
constexpr std::uint32_t MouseMove = 0x0200;
constexpr std::uint32_t User = 0x0400;
}  // namespace msg

struct Message {
  WindowHandle Window = kNoWindow;
  std::uint32_t Id = msg::Null;
  std::uintptr_t WParam = 0;
  std::intptr_t LParam = 0;
};

// Pumps the window system, runs queued main-thread calls, fires due timers; then takes the
// oldest message into Out (removing it when Remove). Never blocks. When the queue is empty
// the idle handler (if any) runs once and false is returned.
bool PeekMessage(Message& Out, bool Remove);
// Turns key messages into character messages where the key typed text.
void TranslateMessage(const Message& M);
// Calls the procedure of the message's window; messages without a window go nowhere.
std::intptr_t DispatchMessage(const Message& M);
// Calls the window's procedure directly (the message does not enter the queue).
std::intptr_t SendMessage(WindowHandle Window, std::uint32_t Id, std::uintptr_t WParam,
                          std::intptr_t LParam);
// Appends a message to the queue; safe from any thread. Window 0 posts a message for no window.
bool PostMessage(WindowHandle Window, std::uint32_t Id, std::uintptr_t WParam,
                 std::intptr_t LParam);
void PostQuitMessage(int ExitCode);
// Default handling: Close destroys the window; everything else returns 0.
std::intptr_t DefWindowProc(WindowHandle Window, std::uint32_t Id, std::uintptr_t WParam,
                            std::intptr_t LParam);

// A timer posts one Timer message (WParam = Id) to the window each time its period has
// elapsed and the queue is pumped; identical (window, Id) pairs replace each other. At most one
// Timer message per timer waits in the queue; the period restarts when it is taken.
// Periods below 1 ms count as 1 ms. KillTimer also withdraws the timer's waiting message.
bool SetTimer(WindowHandle Window, std::uintptr_t Id, std::uint32_t PeriodMs);
bool KillTimer(WindowHandle Window, std::uintptr_t Id);

// The host application's idle processing: the handler runs whenever PeekMessage finds the queue
// empty. Set returns the previous handler so callers can chain and restore it.
using IdleHandler = std::function<void()>;
IdleHandler SetIdleHandler(IdleHandler Handler);
IdleHandler GetIdleHandler();

// Exit code carried by the last quit message, for the loop's owner.
int QuitExitCode();

}  // namespace os
