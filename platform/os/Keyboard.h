// Virtual-key codes and the keyboard queries built on them: the asynchronous key state, the
// layout's scan-code to virtual-key mapping, and the 8-bit text of typed characters.
#pragma once

#include <cstdint>
#include <string_view>

namespace os {

// Virtual-key codes, with the desktop's values. Letters and digits are their upper-case ASCII
// codes ('A' = 0x41, '0' = 0x30).
namespace vk {
constexpr std::uint32_t Back = 0x08;
constexpr std::uint32_t Tab = 0x09;
constexpr std::uint32_t Clear = 0x0C;
constexpr std::uint32_t Return = 0x0D;
constexpr std::uint32_t Shift = 0x10;
constexpr std::uint32_t Control = 0x11;
constexpr std::uint32_t Menu = 0x12;  // Alt
constexpr std::uint32_t Pause = 0x13;
constexpr std::uint32_t Capital = 0x14;
constexpr std::uint32_t Escape = 0x1B;
constexpr std::uint32_t Space = 0x20;
constexpr std::uint32_t Prior = 0x21;  // Page Up
constexpr std::uint32_t Next = 0x22;   // Page Down
constexpr std::uint32_t End = 0x23;
constexpr std::uint32_t Home = 0x24;
constexpr std::uint32_t Left = 0x25;
constexpr std::uint32_t Up = 0x26;
constexpr std::uint32_t Right = 0x27;
constexpr std::uint32_t Down = 0x28;
constexpr std::uint32_t Snapshot = 0x2C;
constexpr std::uint32_t Insert = 0x2D;
constexpr std::uint32_t Delete = 0x2E;
constexpr std::uint32_t LWin = 0x5B;
constexpr std::uint32_t RWin = 0x5C;
constexpr std::uint32_t Apps = 0x5D;
constexpr std::uint32_t Numpad0 = 0x60;  // … Numpad9 = 0x69
constexpr std::uint32_t Multiply = 0x6A;
constexpr std::uint32_t Add = 0x6B;
constexpr std::uint32_t Subtract = 0x6D;
constexpr std::uint32_t Decimal = 0x6E;
constexpr std::uint32_t Divide = 0x6F;
constexpr std::uint32_t F1 = 0x70;  // … F24 = 0x87
constexpr std::uint32_t NumLock = 0x90;
constexpr std::uint32_t Scroll = 0x91;
constexpr std::uint32_t LShift = 0xA0;
constexpr std::uint32_t RShift = 0xA1;
constexpr std::uint32_t LControl = 0xA2;
constexpr std::uint32_t RControl = 0xA3;
constexpr std::uint32_t LMenu = 0xA4;
constexpr std::uint32_t RMenu = 0xA5;
constexpr std::uint32_t Oem1 = 0xBA;       // ;
constexpr std::uint32_t OemPlus = 0xBB;    // =
constexpr std::uint32_t OemComma = 0xBC;   // ,
constexpr std::uint32_t OemMinus = 0xBD;   // -
constexpr std::uint32_t OemPeriod = 0xBE;  // .
constexpr std::uint32_t Oem2 = 0xBF;       // /
constexpr std::uint32_t Oem3 = 0xC0;       // `
constexpr std::uint32_t Oem4 = 0xDB;       // [
constexpr std::uint32_t Oem5 = 0xDC;       // backslash
constexpr std::uint32_t Oem6 = 0xDD;       // ]
constexpr std::uint32_t Oem7 = 0xDE;       // '
constexpr std::uint32_t Oem102 = 0xE2;     // the extra key left of Z
}  // namespace vk

// Whether the key is held, from the key events pumped so far. Shift, Control and Menu are held
// while either side is; unknown codes are never held. Main thread only.
bool IsKeyDown(std::uint32_t VirtualKey);

// The virtual key that the keyboard layout puts on a PC (set 1) scan code, as the DirectInput
// key numbers are; left and right keys are not told apart (42 and 54 both give Shift). 0 when the
// code has no key.
std::uint32_t MapScanCodeToVirtualKey(std::uint32_t ScanCode);

// The Windows-1252 byte of a Unicode character; '?' for characters that code page lacks.
std::uint8_t UnicodeToWindows1252(char32_t Character);

// Decodes UTF-8 text and calls Emit with each character's Windows-1252 byte in order. A
// malformed sequence yields one '?' and decoding resumes at the next byte.
template <typename EmitFn>
void Utf8ToWindows1252(std::string_view Text, EmitFn&& Emit);

namespace detail {
// One decoded character and the bytes it took (at least 1); U+FFFD for a malformed sequence.
char32_t DecodeUtf8(std::string_view Text, std::size_t& Length);
}  // namespace detail

template <typename EmitFn>
void Utf8ToWindows1252(std::string_view Text, EmitFn&& Emit) {
  while (!Text.empty()) {
    std::size_t length = 1;
    Emit(UnicodeToWindows1252(detail::DecodeUtf8(Text, length)));
    Text.remove_prefix(length);
  }
}

}  // namespace os
