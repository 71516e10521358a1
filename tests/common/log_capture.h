// Test helper: records every log line written while it lives.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/VzLog.h"

// One captured line: the text and the source the sink was given; the defaulted == compares both,
// which is what Contains relies on.
struct TVzLogLine {
  std::string Text;
  std::string Source;
  bool operator==(const TVzLogLine&) const = default;
};

class TVzLogCapture {
 public:
  // m_Scope is declared after m_Lock and m_Lines, so it is built only once they exist and
  // destroyed before them.
  TVzLogCapture()
      : m_Scope([this](std::string_view text, std::string_view source) {
          std::lock_guard<std::mutex> guard(m_Lock);
          m_Lines.push_back({std::string(text), std::string(source)});
        }) {}

  // Returns a copy taken under the lock, so callers can read it while other threads keep logging.
  std::vector<TVzLogLine> Lines() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Lines;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const TVzLogLine& line : Lines()) texts.push_back(line.Text);
    return texts;
  }
  // True only when one line matches both the text and the source exactly.
  bool Contains(const std::string& text, const std::string& source) const {
    const auto lines = Lines();
    return std::find(lines.begin(), lines.end(), TVzLogLine{text, source}) != lines.end();
  }
  // Matches on text alone, whatever the source.
  int Count(const std::string& text) const {
    const auto lines = Lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const TVzLogLine& l) { return l.Text == text; }));
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Lines.clear();
  }

 private:
  mutable std::mutex m_Lock;
  std::vector<TVzLogLine> m_Lines;
  TVzLogSinkScope m_Scope;
};
