/*
 * Parses the line-based content text into a tree of TVzContentNode and offers checked accessors
 * over that tree. VzParseContentText splits each line into words with LineWords and hangs each
 * statement under the innermost open block, which it tracks on a stack of pointers;
 * VzReadContentFile feeds it a whole file. Every accessor that finds a missing or malformed value
 * calls Fail, which throws TVzContentError tagged with the node's file and line, so callers read
 * values without checking for errors themselves. The named lookups find a word among the values
 * and read what follows it.
 */
#include "tools/vzcontent/VzContentText.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace {

[[noreturn]] void FailAt(const std::string& File, int Line, const std::string& Message) {
  throw TVzContentError(File + ":" + std::to_string(Line) + ": " + Message);
}

// Splits one line into words; quotes group blanks, "#" outside quotes ends the line.
std::vector<std::string> LineWords(std::string_view Line, const std::string& File, int LineNo) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < Line.size()) {
    const char c = Line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      // A quoted word runs to the next quote, with no escapes, and a "#" inside it is kept; a "b
      // c" # d gives the words a and "b c".
      const auto end = Line.find('"', i + 1);
      if (end == std::string_view::npos) FailAt(File, LineNo, "unclosed quote");
      // A pair of quotes with nothing between them gives an empty word.
      words.emplace_back(Line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      // An unquoted word stops at a blank or "#", but not at a quote, so ab"c stays one word and
      // x#y gives x, with the rest taken as a comment.
      std::size_t end = i;
      while (end < Line.size() && Line[end] != ' ' && Line[end] != '\t' && Line[end] != '\r' &&
             Line[end] != '#')
        ++end;
      words.emplace_back(Line.substr(i, end - i));
      i = end;
    }
  }
  return words;
}

}  // namespace

TVzContentNode VzParseContentText(std::string_view Text, const std::string& FileName) {
  TVzContentNode root;
  root.File = FileName;
  // These pointers stay valid because statements are only appended to the innermost open block,
  // and no node inside that block's Children is on the stack while it grows.
  std::vector<TVzContentNode*> open{&root};
  int lineNo = 0;
  std::size_t pos = 0;
  // The test uses <= so that text after the last newline is parsed as a final line; a text that
  // ends with a newline yields an empty last line, which is skipped.
  while (pos <= Text.size()) {
    auto end = Text.find('\n', pos);
    if (end == std::string_view::npos) end = Text.size();
    const auto line = Text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    auto words = LineWords(line, FileName, lineNo);
    if (words.empty()) continue;
    // "}" closes a block only when it stands alone; "} x" is parsed as an ordinary statement keyed
    // "}".
    if (words.size() == 1 && words[0] == "}") {
      if (open.size() == 1) FailAt(FileName, lineNo, "\"}\" without an open block");
      open.pop_back();
      continue;
    }
    // Quotes are already stripped here, so a quoted "{" also opens a block.
    const bool opensBlock = words.back() == "{";
    if (opensBlock) words.pop_back();
    // A line that holds only "{" reaches this point with no words left.
    if (words.empty()) FailAt(FileName, lineNo, "a block needs a keyword");
    TVzContentNode node;
    node.Key = words[0];
    node.Values.assign(words.begin() + 1, words.end());
    node.File = FileName;
    node.Line = lineNo;
    open.back()->Children.push_back(std::move(node));
    if (opensBlock) open.push_back(&open.back()->Children.back());
  }
  // Only the innermost unclosed block is reported, at its opening line.
  if (open.size() > 1)
    FailAt(FileName, open.back()->Line, "block \"" + open.back()->Key + "\" is never closed");
  return root;
}

TVzContentNode VzReadContentFile(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw TVzContentError(Path.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  // Only the file name, not the whole path, goes into node File and so into error messages.
  return VzParseContentText(text.str(), Path.filename().string());
}

void TVzContentNode::Fail(const std::string& Message) const { FailAt(File, Line, Message); }

const std::string& TVzContentNode::Text(std::size_t Index) const {
  // Index counts from zero, so the message asks for Index + 1 values.
  if (Index >= Values.size())
    Fail("\"" + Key + "\" needs at least " + std::to_string(Index + 1) + " values");
  return Values[Index];
}

float TVzContentNode::Float(std::size_t Index) const {
  const auto& text = Text(Index);
  float value = 0;
  // from_chars ignores the locale and rejects a leading "+" or blank; the end test rejects
  // trailing text such as "1.5x", and isfinite rejects "inf" and "nan", which from_chars accepts.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    Fail("\"" + text + "\" is not a number");
  return value;
}

int TVzContentNode::Int(std::size_t Index) const {
  const auto& text = Text(Index);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An out-of-range value gives result_out_of_range, and "2.0" stops at the dot and fails the end
  // test.
  if (error != std::errc() || end != text.data() + text.size())
    Fail("\"" + text + "\" is not a whole number");
  return value;
}

TVzVec3 TVzContentNode::Vec3(std::size_t Index) const {
  return {Float(Index), Float(Index + 1), Float(Index + 2)};
}

// Returns the position just past the first match, so 0 is free to mean absent; later matches of
// the same word are never seen.
std::size_t TVzContentNode::IndexAfter(std::string_view Word) const {
  for (std::size_t i = 0; i < Values.size(); ++i)
    if (Values[i] == Word) return i + 1;
  return 0;
}

bool TVzContentNode::Has(std::string_view Word) const { return IndexAfter(Word) != 0; }

const std::string& TVzContentNode::After(std::string_view Word) const {
  const auto i = IndexAfter(Word);
  // When Word is the last value, i equals Values.size() and Text fails with its "needs at least"
  // message.
  if (i == 0) Fail("\"" + Key + "\" needs \"" + std::string(Word) + "\"");
  return Text(i);
}

std::string TVzContentNode::AfterOr(std::string_view Word, const std::string& Default) const {
  // Returns by value because Default may be a temporary.
  return Has(Word) ? After(Word) : Default;
}

float TVzContentNode::FloatAfter(std::string_view Word) const {
  const auto i = IndexAfter(Word);
  if (i == 0) Fail("\"" + Key + "\" needs \"" + std::string(Word) + "\"");
  return Float(i);
}

float TVzContentNode::FloatAfterOr(std::string_view Word, float Default) const {
  return Has(Word) ? FloatAfter(Word) : Default;
}

TVzVec3 TVzContentNode::Vec3After(std::string_view Word) const {
  const auto i = IndexAfter(Word);
  if (i == 0) Fail("\"" + Key + "\" needs \"" + std::string(Word) + "\"");
  return Vec3(i);
}

TVzVec3 TVzContentNode::Vec3AfterOr(std::string_view Word, const TVzVec3& Default) const {
  return Has(Word) ? Vec3After(Word) : Default;
}

// Returns the first child with the key; later ones are reachable only through ChildrenOf.
const TVzContentNode* TVzContentNode::FindChild(std::string_view ChildKey) const {
  for (const auto& child : Children)
    if (child.Key == ChildKey) return &child;
  return nullptr;
}

const TVzContentNode& TVzContentNode::Child(std::string_view ChildKey) const {
  const auto* child = FindChild(ChildKey);
  // The root has an empty key, so for top-level statements the " in" part is left out.
  if (!child)
    Fail("\"" + std::string(ChildKey) + "\" is missing" +
         (Key.empty() ? "" : " in \"" + Key + "\""));
  return *child;
}

std::vector<const TVzContentNode*> TVzContentNode::ChildrenOf(std::string_view ChildKey) const {
  std::vector<const TVzContentNode*> found;
  for (const auto& child : Children)
    if (child.Key == ChildKey) found.push_back(&child);
  return found;
}
