// The text form of every content description: one statement per line, a keyword and its values,
// optionally opening a block with "{" that a line "}" closes. "#" starts a comment; values are
// separated by blanks; a value in double quotes may hold blanks.
//
//   bone Spine parent Pelvis at 0 112 0
//   pose 0.25 {
//     Spine rotate 0 0 5
//   }
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/VzMath.h"
#include "tools/vzcontent/VzContent.h"

class TVzContentNode {
 public:
  std::string Key;
  std::vector<std::string> Values;
  std::vector<TVzContentNode> Children;
  std::string File;
  int Line = 0;

  // Values by position, checked: a missing or malformed value is a content error at this line.
  const std::string& Text(std::size_t Index) const;
  float Float(std::size_t Index) const;
  int Int(std::size_t Index) const;
  TVzVec3 Vec3(std::size_t Index) const;  // three floats from Index on

  // The value after a named word ("parent Pelvis" → Word("parent") is "Pelvis"), or Default.
  bool Has(std::string_view Word) const;
  const std::string& After(std::string_view Word) const;
  std::string AfterOr(std::string_view Word, const std::string& Default) const;
  float FloatAfter(std::string_view Word) const;
  float FloatAfterOr(std::string_view Word, float Default) const;
  TVzVec3 Vec3After(std::string_view Word) const;
  TVzVec3 Vec3AfterOr(std::string_view Word, const TVzVec3& Default) const;

  // Children by keyword: the one that must exist, or all of them in order.
  const TVzContentNode& Child(std::string_view ChildKey) const;
  const TVzContentNode* FindChild(std::string_view ChildKey) const;
  std::vector<const TVzContentNode*> ChildrenOf(std::string_view ChildKey) const;

  // Throws TVzContentError "file:line: Message".
  [[noreturn]] void Fail(const std::string& Message) const;

 private:
  std::size_t IndexAfter(std::string_view Word) const;
};

// The statements of a text; the root node has no key and holds the top-level statements.
TVzContentNode VzParseContentText(std::string_view Text, const std::string& FileName);
TVzContentNode VzReadContentFile(const std::filesystem::path& Path);
