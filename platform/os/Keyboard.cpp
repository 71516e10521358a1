/*
 * Translates SDL key events into desktop-style virtual-key codes, keeps a held-key table that
 * IsKeyDown reads, and converts typed UTF-8 text to Windows-1252 bytes. The message pump calls
 * VirtualKeyOf and NoteKey for each key event, and the state lives in one function-local KeyState.
 * A press records its virtual key against the scan code, so the matching release undoes exactly
 * that count. MapScanCodeToVirtualKey reaches the same translation from PC set-1 codes by way of a
 * position table. UnicodeToWindows1252 and DecodeUtf8 serve the template Utf8ToWindows1252 in the
 * header.
 */
#include "platform/os/Keyboard.h"

#include <SDL.h>

#include <array>

#include "platform/os/detail/Native.h"
#include "platform/os/detail/OsInternal.h"

namespace os {

namespace {

// Keys by position (US layout); letters and digits follow the layout through the key code.
std::uint32_t VirtualKeyOfScancode(SDL_Scancode Scancode) {
  // Letters by position give their upper-case ASCII code, e.g. SDL_SCANCODE_C gives 'A' + 2 = 'C'.
  if (Scancode >= SDL_SCANCODE_A && Scancode <= SDL_SCANCODE_Z)
    return 'A' + (Scancode - SDL_SCANCODE_A);
  // SDL numbers the digit row 1 to 9 and then 0, so '0' cannot share this range and has its own
  // case below.
  if (Scancode >= SDL_SCANCODE_1 && Scancode <= SDL_SCANCODE_9)
    return '1' + (Scancode - SDL_SCANCODE_1);
  if (Scancode >= SDL_SCANCODE_F1 && Scancode <= SDL_SCANCODE_F12)
    return vk::F1 + (Scancode - SDL_SCANCODE_F1);
  // F13 to F24 continue after F12, e.g. F13 gives vk::F1 + 12 = 0x7C.
  if (Scancode >= SDL_SCANCODE_F13 && Scancode <= SDL_SCANCODE_F24)
    return vk::F1 + 12 + (Scancode - SDL_SCANCODE_F13);
  // The keypad also runs 1 to 9 before 0, so KP_0 is a separate case mapping to vk::Numpad0.
  if (Scancode >= SDL_SCANCODE_KP_1 && Scancode <= SDL_SCANCODE_KP_9)
    return vk::Numpad0 + 1 + (Scancode - SDL_SCANCODE_KP_1);
  switch (Scancode) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_RETURN: return vk::Return;
    case SDL_SCANCODE_ESCAPE: return vk::Escape;
    case SDL_SCANCODE_BACKSPACE: return vk::Back;
    case SDL_SCANCODE_TAB: return vk::Tab;
    case SDL_SCANCODE_SPACE: return vk::Space;
    case SDL_SCANCODE_MINUS: return vk::OemMinus;
    case SDL_SCANCODE_EQUALS: return vk::OemPlus;
    case SDL_SCANCODE_LEFTBRACKET: return vk::Oem4;
    case SDL_SCANCODE_RIGHTBRACKET: return vk::Oem6;
    case SDL_SCANCODE_BACKSLASH: return vk::Oem5;
    // The key next to Enter on non-US boards reports the same virtual key as the US backslash.
    case SDL_SCANCODE_NONUSHASH: return vk::Oem5;
    case SDL_SCANCODE_SEMICOLON: return vk::Oem1;
    case SDL_SCANCODE_APOSTROPHE: return vk::Oem7;
    case SDL_SCANCODE_GRAVE: return vk::Oem3;
    case SDL_SCANCODE_COMMA: return vk::OemComma;
    case SDL_SCANCODE_PERIOD: return vk::OemPeriod;
    case SDL_SCANCODE_SLASH: return vk::Oem2;
    case SDL_SCANCODE_NONUSBACKSLASH: return vk::Oem102;
    case SDL_SCANCODE_CAPSLOCK: return vk::Capital;
    case SDL_SCANCODE_PRINTSCREEN: return vk::Snapshot;
    case SDL_SCANCODE_SCROLLLOCK: return vk::Scroll;
    case SDL_SCANCODE_PAUSE: return vk::Pause;
    case SDL_SCANCODE_INSERT: return vk::Insert;
    case SDL_SCANCODE_HOME: return vk::Home;
    case SDL_SCANCODE_PAGEUP: return vk::Prior;
    case SDL_SCANCODE_DELETE: return vk::Delete;
    case SDL_SCANCODE_END: return vk::End;
    case SDL_SCANCODE_PAGEDOWN: return vk::Next;
    case SDL_SCANCODE_RIGHT: return vk::Right;
    case SDL_SCANCODE_LEFT: return vk::Left;
    case SDL_SCANCODE_DOWN: return vk::Down;
    case SDL_SCANCODE_UP: return vk::Up;
    case SDL_SCANCODE_NUMLOCKCLEAR: return vk::NumLock;
    case SDL_SCANCODE_KP_DIVIDE: return vk::Divide;
    case SDL_SCANCODE_KP_MULTIPLY: return vk::Multiply;
    case SDL_SCANCODE_KP_MINUS: return vk::Subtract;
    case SDL_SCANCODE_KP_PLUS: return vk::Add;
    // Keypad Enter is not told apart from the main Enter.
    case SDL_SCANCODE_KP_ENTER: return vk::Return;
    case SDL_SCANCODE_KP_0: return vk::Numpad0;
    case SDL_SCANCODE_KP_PERIOD: return vk::Decimal;
    case SDL_SCANCODE_APPLICATION: return vk::Apps;
    case SDL_SCANCODE_LCTRL: return vk::LControl;
    case SDL_SCANCODE_LSHIFT: return vk::LShift;
    case SDL_SCANCODE_LALT: return vk::LMenu;
    case SDL_SCANCODE_LGUI: return vk::LWin;
    case SDL_SCANCODE_RCTRL: return vk::RControl;
    case SDL_SCANCODE_RSHIFT: return vk::RShift;
    case SDL_SCANCODE_RALT: return vk::RMenu;
    case SDL_SCANCODE_RGUI: return vk::RWin;
    // 0 means the position has no virtual key; callers treat it as "no key" and post nothing.
    default: return 0;
  }
}

// PC set-1 scan codes 0x00-0x58 by key position (the DirectInput numbering).
// clang-format off
constexpr std::array<SDL_Scancode, 0x59> kSet1ToSdl = {
    SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_1, SDL_SCANCODE_2,            // 00
    SDL_SCANCODE_3, SDL_SCANCODE_4, SDL_SCANCODE_5, SDL_SCANCODE_6,                       // 04
    SDL_SCANCODE_7, SDL_SCANCODE_8, SDL_SCANCODE_9, SDL_SCANCODE_0,                       // 08
    SDL_SCANCODE_MINUS, SDL_SCANCODE_EQUALS, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_TAB,    // 0C
    SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_R,                       // 10
    SDL_SCANCODE_T, SDL_SCANCODE_Y, SDL_SCANCODE_U, SDL_SCANCODE_I,                       // 14
    SDL_SCANCODE_O, SDL_SCANCODE_P, SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_RIGHTBRACKET,  // 18
    SDL_SCANCODE_RETURN, SDL_SCANCODE_LCTRL, SDL_SCANCODE_A, SDL_SCANCODE_S,              // 1C
    SDL_SCANCODE_D, SDL_SCANCODE_F, SDL_SCANCODE_G, SDL_SCANCODE_H,                       // 20
    SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L, SDL_SCANCODE_SEMICOLON,               // 24
    SDL_SCANCODE_APOSTROPHE, SDL_SCANCODE_GRAVE, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_BACKSLASH,
    SDL_SCANCODE_Z, SDL_SCANCODE_X, SDL_SCANCODE_C, SDL_SCANCODE_V,                       // 2C
    SDL_SCANCODE_B, SDL_SCANCODE_N, SDL_SCANCODE_M, SDL_SCANCODE_COMMA,                   // 30
    SDL_SCANCODE_PERIOD, SDL_SCANCODE_SLASH, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_KP_MULTIPLY,
    SDL_SCANCODE_LALT, SDL_SCANCODE_SPACE, SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_F1,        // 38
    SDL_SCANCODE_F2, SDL_SCANCODE_F3, SDL_SCANCODE_F4, SDL_SCANCODE_F5,                   // 3C
    SDL_SCANCODE_F6, SDL_SCANCODE_F7, SDL_SCANCODE_F8, SDL_SCANCODE_F9,                   // 40
    SDL_SCANCODE_F10, SDL_SCANCODE_NUMLOCKCLEAR, SDL_SCANCODE_SCROLLLOCK, SDL_SCANCODE_KP_7,
    SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_9, SDL_SCANCODE_KP_MINUS, SDL_SCANCODE_KP_4,       // 48
    SDL_SCANCODE_KP_5, SDL_SCANCODE_KP_6, SDL_SCANCODE_KP_PLUS, SDL_SCANCODE_KP_1,        // 4C
    SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_3, SDL_SCANCODE_KP_0, SDL_SCANCODE_KP_PERIOD,      // 50
    SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_NONUSBACKSLASH, SDL_SCANCODE_F11,
    SDL_SCANCODE_F12,                                                                     // 58
};
// clang-format on

// The navigation keys of the number pad, as the layout reports them without Num Lock.
std::uint32_t NumpadNavigationKey(SDL_Scancode Scancode) {
  // MapScanCodeToVirtualKey checks this first, so keypad positions always give their navigation
  // keys there, e.g. set-1 0x47 gives SDL_SCANCODE_KP_7 and then vk::Home.
  switch (Scancode) {
    case SDL_SCANCODE_KP_7: return vk::Home;
    case SDL_SCANCODE_KP_8: return vk::Up;
    case SDL_SCANCODE_KP_9: return vk::Prior;
    case SDL_SCANCODE_KP_4: return vk::Left;
    case SDL_SCANCODE_KP_5: return vk::Clear;
    case SDL_SCANCODE_KP_6: return vk::Right;
    case SDL_SCANCODE_KP_1: return vk::End;
    case SDL_SCANCODE_KP_2: return vk::Down;
    case SDL_SCANCODE_KP_3: return vk::Next;
    case SDL_SCANCODE_KP_0: return vk::Insert;
    case SDL_SCANCODE_KP_PERIOD: return vk::Delete;
    // Keys outside the keypad give 0, and the caller falls through to the ordinary translation.
    default: return 0;
  }
}

// Windows-1252 bytes 0x80-0x9F; 0 where the code page has no character.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Held keys by scan code (the virtual key noted at the press, 0 = up) and per virtual key.
struct KeyState {
  // Indexed by SDL scan code, each entry holds the virtual key recorded at the press, or 0 while
  // the key is up.
  std::array<std::uint8_t, SDL_NUM_SCANCODES> ByScancode{};
  // Press counts per virtual key, not flags: holding both Shifts gives vk::Shift a count of 2, so
  // releasing one still leaves it held.
  std::array<std::uint8_t, 256> ByVirtualKey{};
};

// Created on first use and shared by every function in this file.
KeyState& Keys() {
  static KeyState state;
  return state;
}

// Codes 0 and above 0xFF are ignored because ByVirtualKey has 256 entries.
void Count(std::uint32_t VirtualKey, int Delta) {
  if (VirtualKey == 0 || VirtualKey > 0xFF) return;
  KeyState& k = Keys();
  k.ByVirtualKey[VirtualKey] = static_cast<std::uint8_t>(k.ByVirtualKey[VirtualKey] + Delta);
  // A sided key also counts on its generic key, e.g. vk::LShift (0xA0) raises vk::Shift (0x10)
  // too.
  const std::uint32_t generic = detail::GenericVirtualKey(VirtualKey);
  if (generic != VirtualKey)
    k.ByVirtualKey[generic] = static_cast<std::uint8_t>(k.ByVirtualKey[generic] + Delta);
}

}  // namespace

namespace detail {

// Letters and digits come from the key code, so they follow the active layout; every other key,
// and an SDLK_UNKNOWN key code, goes by scan-code position.
std::uint32_t VirtualKeyOf(SDL_Scancode Scancode, SDL_Keycode Keycode) {
  if (Keycode >= SDLK_a && Keycode <= SDLK_z) return 'A' + (Keycode - SDLK_a);
  if (Keycode >= SDLK_0 && Keycode <= SDLK_9) return '0' + (Keycode - SDLK_0);
  return VirtualKeyOfScancode(Scancode);
}

// Left and right Shift, Control and Alt fold to their generic codes; any other code is returned
// unchanged.
std::uint32_t GenericVirtualKey(std::uint32_t VirtualKey) {
  switch (VirtualKey) {
    case vk::LShift:
    case vk::RShift: return vk::Shift;
    case vk::LControl:
    case vk::RControl: return vk::Control;
    case vk::LMenu:
    case vk::RMenu: return vk::Menu;
    default: return VirtualKey;
  }
}

// Scan code 0 (unknown) and codes past the table are dropped, so no entry is ever written out of
// range.
void NoteKey(SDL_Scancode Scancode, std::uint32_t VirtualKey, bool Down) {
  if (Scancode <= SDL_SCANCODE_UNKNOWN || Scancode >= SDL_NUM_SCANCODES) return;
  KeyState& k = Keys();
  std::uint8_t& held = k.ByScancode[Scancode];
  // A down event for a key already held (auto-repeat) changes nothing, and a press without a
  // usable virtual key records nothing, so its release is ignored too.
  if (Down && held == 0 && VirtualKey != 0 && VirtualKey <= 0xFF) {
    held = static_cast<std::uint8_t>(VirtualKey);
    Count(held, +1);
  } else if (!Down && held != 0) {
    Count(held, -1);
    held = 0;
  }
}

// Clears both tables at once, dropping every held key without posting releases.
void ReleaseAllKeys() { Keys() = KeyState{}; }

// Text must not be empty, since the lead byte is read unchecked. Length starts at 1, so any
// malformed input consumes exactly one byte.
char32_t DecodeUtf8(std::string_view Text, std::size_t& Length) {
  constexpr char32_t kBad = 0xFFFD;
  Length = 1;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(Text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return lead;
  std::size_t extra = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // Leads 0xC0 and 0xC1 can only start overlong forms, and leads above 0xF4 exceed U+10FFFF, so
  // the else branch rejects them with the stray continuation bytes 0x80 to 0xBF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    return kBad;
  }
  // The sequence needs its lead plus extra bytes; a truncated tail is malformed.
  if (Text.size() <= extra) return kBad;
  for (std::size_t i = 1; i <= extra; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return kBad;
    // Example: C3 A9 gives value 0x03, then (0x03 << 6) | 0x29 = 0xE9 with Length 2.
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF and UTF-16 surrogate
  // halves are all rejected.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kBad;
  Length = extra + 1;
  return value;
}

}  // namespace detail

bool IsKeyDown(std::uint32_t VirtualKey) {
  // Codes above 0xFF are never held, because the counter table has no entry for them.
  return VirtualKey <= 0xFF && Keys().ByVirtualKey[VirtualKey] != 0;
}

std::uint32_t MapScanCodeToVirtualKey(std::uint32_t ScanCode) {
  // Codes past 0x58 have no entry in kSet1ToSdl and give 0.
  if (ScanCode >= kSet1ToSdl.size()) return 0;
  const SDL_Scancode sdl = kSet1ToSdl[ScanCode];
  if (sdl == SDL_SCANCODE_UNKNOWN) return 0;
  if (const std::uint32_t navigation = NumpadNavigationKey(sdl)) return navigation;
  // The layout's key codes exist once video is up; before that the positions stand for US keys.
  const SDL_Keycode key = IsVideoUp() ? SDL_GetKeyFromScancode(sdl) : SDLK_UNKNOWN;
  // Example: set-1 0x2A gives SDL_SCANCODE_LSHIFT, then vk::LShift, then vk::Shift, as 0x36 (right
  // Shift) does.
  return detail::GenericVirtualKey(detail::VirtualKeyOf(sdl, key));
}

std::uint8_t UnicodeToWindows1252(char32_t Character) {
  // ASCII and 0xA0 to 0xFF keep their value as the byte; U+0080 to U+009F match no table entry and
  // come out as '?'.
  if (Character < 0x80 || (Character >= 0xA0 && Character <= 0xFF))
    return static_cast<std::uint8_t>(Character);
  // A match at index i stands for byte 0x80 + i, e.g. the first entry gives 0x80.
  for (std::size_t i = 0; i < kCp1252High.size(); ++i)
    if (kCp1252High[i] != 0 && kCp1252High[i] == Character)
      return static_cast<std::uint8_t>(0x80 + i);
  return '?';
}

}  // namespace os
