// Running a command-line tool of the project from a test: its exit code and both output streams,
// and the files a test writes for it.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tool_test {

namespace fs = std::filesystem;
using TBytes = std::vector<std::uint8_t>;

struct TRun {
  int Code = -1;
  std::string Out, Err;
};

// Single-quoted for the shell.
inline std::string Quote(const std::string& S) {
  std::string q = "'";
  for (char c : S) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string ReadText(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline TBytes ReadBytes(const fs::path& Path) {
  const std::string s = ReadText(Path);
  return TBytes(s.begin(), s.end());
}

inline void WriteBytes(const fs::path& Path, const TBytes& Bytes) {
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()),
             static_cast<std::streamsize>(Bytes.size()));
}

// Runs Program with Args; its output streams are caught in files under LogDir (made if missing),
// read and removed.
inline TRun RunTool(const std::string& Program, const std::vector<std::string>& Args,
                    const fs::path& LogDir) {
  std::string cmd = Quote(Program);
  for (const auto& a : Args) cmd += " " + Quote(a);
  fs::create_directories(LogDir);
  const fs::path out = LogDir / "stdout.txt", err = LogDir / "stderr.txt";
  cmd += " >" + Quote(out) + " 2>" + Quote(err);
  const int status = std::system(cmd.c_str());
  TRun r;
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.Out = ReadText(out);
  r.Err = ReadText(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

}  // namespace tool_test
