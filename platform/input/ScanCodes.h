// Keyboard scan codes as DirectInput numbers them (PC set 1, extended keys with bit 7 set), and
// their mapping from the window system's key positions.
#pragma once

#include <cstdint>

namespace input {

namespace key {
constexpr std::uint8_t Escape = 0x01;
constexpr std::uint8_t Num1 = 0x02;  // … Num9 = 0x0A, Num0 = 0x0B
constexpr std::uint8_t Back = 0x0E;
constexpr std::uint8_t Tab = 0x0F;
constexpr std::uint8_t Q = 0x10;
constexpr std::uint8_t W = 0x11;
constexpr std::uint8_t E = 0x12;
constexpr std::uint8_t Return = 0x1C;
constexpr std::uint8_t LControl = 0x1D;
constexpr std::uint8_t A = 0x1E;
constexpr std::uint8_t S = 0x1F;
constexpr std::uint8_t D = 0x20;
constexpr std::uint8_t LShift = 0x2A;
constexpr std::uint8_t Z = 0x2C;
constexpr std::uint8_t B = 0x30;
constexpr std::uint8_t RShift = 0x36;
constexpr std::uint8_t LMenu = 0x38;
constexpr std::uint8_t Space = 0x39;
constexpr std::uint8_t F1 = 0x3B;
constexpr std::uint8_t NumpadEnter = 0x9C;
constexpr std::uint8_t RControl = 0x9D;
constexpr std::uint8_t RMenu = 0xB8;
constexpr std::uint8_t Home = 0xC7;
constexpr std::uint8_t Up = 0xC8;
constexpr std::uint8_t Left = 0xCB;
constexpr std::uint8_t Right = 0xCD;
constexpr std::uint8_t Down = 0xD0;
constexpr std::uint8_t Delete = 0xD3;
}  // namespace key

// The scan code of an SDL key position (an SDL_Scancode value); 0 for keys without one.
std::uint8_t ScanCodeOfSdl(int SdlScancode);

}  // namespace input
