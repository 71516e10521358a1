// HTTP replies of any shape, split into receives of any size. The input starts with two bytes
// that set the size limit (in units of 16 bytes), then a sequence of records: two bytes give the
// size of one receive, the bytes after them are its data. The assembly must never read past a
// receive's bytes nor keep more than the limit, and the body must be what followed the first
// empty line (or everything, without one), never longer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/io/VzNetwork.h"

namespace {

// Two bytes of size; a lone last byte is used up, so that every call makes progress.
std::size_t NextSize(const std::uint8_t*& Data, const std::uint8_t* End) {
  if (End - Data < 2) {
    Data = End;
    return 0;
  }
  const std::size_t size = static_cast<std::size_t>(Data[0] << 8 | Data[1]);
  Data += 2;
  return size;
}

void Check(bool Condition) {
  if (!Condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::uint8_t* end = Data + Size;
  const std::size_t limit = 16 * NextSize(Data, end);
  TVzHTTPReply reply(limit);
  std::string arrived;
  bool withinLimit = true;
  while (Data < end && withinLimit && !reply.Complete()) {
    const std::size_t size =
        std::min<std::size_t>(NextSize(Data, end), static_cast<std::size_t>(end - Data));
    // Exactly the received bytes, so that a read past them is caught.
    const std::vector<char> chunk(Data, Data + size);
    Data += size;
    withinLimit = reply.Add(chunk.data(), chunk.size());
    if (arrived.size() + size <= limit) arrived.append(chunk.data(), chunk.size());
  }
  Check(arrived.size() <= limit);
  Check(!reply.Complete() || reply.Whole());
  const std::string body = reply.Body();
  const std::size_t blank = arrived.find("\r\n\r\n");
  if (blank == std::string::npos) {
    Check(body == arrived);
  } else {
    const std::string after = arrived.substr(blank + 4);
    Check(body.size() <= after.size());
    Check(after.compare(0, body.size(), body) == 0);
    Check(reply.Complete() || body == after);
  }
  return 0;
}
