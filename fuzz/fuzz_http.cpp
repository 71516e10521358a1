// HTTP replies of any shape, split into receives of any size. The input is a sequence of
// records: two bytes give the size of one receive (values above 1024 stand for a failed
// receive), the bytes after them are its data. The reply assembly must never read past a
// receive's bytes, and what it returns must be a suffix of what arrived.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/io/VzNetwork.h"

namespace {

constexpr int kFailedReceive = -1;

int NextReceiveSize(const std::uint8_t*& Data, const std::uint8_t* End) {
  if (End - Data < 2) return 0;
  const int size = (Data[0] << 8 | Data[1]) & 0x07FF;
  Data += 2;
  if (size > VzHTTPChunkSize) return kFailedReceive;
  return static_cast<int>(std::min<std::ptrdiff_t>(size, End - Data));
}

void Check(bool Condition) {
  if (!Condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::uint8_t* end = Data + Size;
  std::string arrived;
  std::string response = "left from before";
  response.clear();
  for (;;) {
    const int received = NextReceiveSize(Data, end);
    // Exactly the received bytes, so that a read past them is caught.
    std::vector<char> chunk(Data, Data + (received > 0 ? received : 0));
    if (received > 0) Data += received;
    const bool more = VzHTTPAppendChunk(response, chunk.data(), received);
    if (received > 0) arrived.append(chunk.data(), strnlen(chunk.data(), chunk.size()));
    Check(more == (received == VzHTTPChunkSize));
    if (!more) break;
  }
  Check(response == arrived);
  VzHTTPStripHeaders(response);
  Check(response.size() <= arrived.size());
  Check(arrived.compare(arrived.size() - response.size(), response.size(), response) == 0);
  const std::size_t blank = arrived.find("\r\n\r\n");
  Check(blank == std::string::npos ? response == arrived
                                   : response.size() == arrived.size() - blank - 4);
  return 0;
}
