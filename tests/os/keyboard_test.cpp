/*
 * Checks the character and key conversions of the keyboard layer. Single code points become
 * Windows-1252 bytes, UTF-8 text becomes a run of such bytes handed to a callback, and scan codes
 * become virtual keys. Anything without a mapping comes back as '?' for characters and 0 for keys.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/Keyboard.h"

namespace {

// Characters that Windows-1252 places in its 0x80–0x9F block map there. Code points in that block
// that the code page leaves unassigned, and anything else without a slot, give '?'.
TEST(KeyboardTest, UnicodeToWindows1252) {
  const std::pair<char32_t, std::uint8_t> cases[] = {
      {U'A', 'A'},  {0x7F, 0x7F}, {0xA0, 0xA0}, {U'é', 0xE9}, {U'ÿ', 0xFF},
      {U'€', 0x80}, {U'‚', 0x82}, {U'Š', 0x8A}, {U'™', 0x99}, {U'Ÿ', 0x9F},
      {0x81, '?'},  {0x9D, '?'},  {0x100, '?'}, {U'Ω', '?'},  {0x1F600, '?'},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(os::UnicodeToWindows1252(in), out) << std::hex << static_cast<std::uint32_t>(in);
}

// Each malformed sequence yields one '?' for every byte it spans: the overlong pair gives two, the
// surrogate three, the four-byte value four. The byte after a bad one is decoded afresh. The
// embedded NUL passes through, so the text's length ends it, not a terminator.
TEST(KeyboardTest, Utf8ToWindows1252SurvivesMalformedText) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xE9"},
      {"\xE2\x82\xAC"
       "5",
       "\x80"
       "5"},
      {"\xC3", "?"},  // truncated
      {"\xFF"
       "a",
       "?a"},                        // never a lead byte
      {"\xC0\xAF", "??"},            // overlong
      {"\xED\xA0\x80", "???"},       // a surrogate
      {"\xF4\x90\x80\x80", "????"},  // beyond U+10FFFF
      {"\xE2\x82", "??"},            // cut inside
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [in, out] : cases) {
    std::string got;
    os::Utf8ToWindows1252(in, [&](std::uint8_t b) { got.push_back(static_cast<char>(b)); });
    EXPECT_EQ(got, out);
  }
}

// Both Shift scan codes give Shift. The two codes after the gap following 68 give F1 + 10 and F1 +
// 11. Zero, codes in the gaps and anything past the table give 0.
TEST(KeyboardTest, ScanCodesMapToVirtualKeys) {
  // clang-format off
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {1, os::vk::Escape}, {2, '1'},          {11, '0'},           {14, os::vk::Back},
      {16, 'Q'},           {28, os::vk::Return}, {29, os::vk::Control}, {30, 'A'},
      {42, os::vk::Shift}, {54, os::vk::Shift},  {44, 'Z'},           {56, os::vk::Menu},
      {57, os::vk::Space}, {59, os::vk::F1},     {68, os::vk::F1 + 9}, {87, os::vk::F1 + 10},
      {88, os::vk::F1 + 11}, {72, os::vk::Up},   {0, 0},               {0x54, 0},
      {0x59, 0},           {0xC8, 0},            {100000, 0},
  };
  // clang-format on
  for (const auto& [scan, key] : cases) EXPECT_EQ(os::MapScanCodeToVirtualKey(scan), key) << scan;
}

}  // namespace
