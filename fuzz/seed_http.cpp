// Writes starting inputs for fuzz_http: a size limit, then replies cut into receives as
// fuzz_http.cpp reads them (two bytes of size, then the data).
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/seed_folder.h"

namespace {

// High byte first, as NextSize in fuzz_http reads it; values above 65535 lose their upper bits.
std::string TwoBytes(std::size_t Value) {
  return {static_cast<char>(Value >> 8 & 0xFF), static_cast<char>(Value & 0xFF)};
}

// Status line, headers and the blank line, padded with "body text" and then cut to exactly Size; a
// Size shorter than the head cuts the head too.
std::string Reply(const std::string& Headers, std::size_t Size) {
  std::string reply = "HTTP/1.0 200 OK\r\n" + Headers + "\r\n";
  while (reply.size() < Size) reply += "body text ";
  reply.resize(Size);
  return reply;
}

void Write(const std::string& Dir, const std::string& Name, std::size_t LimitUnits,
           const std::vector<std::string>& Receives) {
  std::ofstream out(Dir + "/" + Name, std::ios::binary);
  out << TwoBytes(LimitUnits);
  for (const std::string& data : Receives) out << TwoBytes(data.size()) << data;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = VzSeedFolder(argc, argv);
  if (dir.empty()) return 1;
  const std::string plain = Reply("Content-Type: text/plain\r\n", 1500);
  // A limit of 1000 units is 16000 bytes; the 1500-byte reply arrives as 1024 bytes and then 476.
  Write(dir, "two_receives", 1000, {plain.substr(0, 1024), plain.substr(1024)});
  const std::string declared = Reply("Content-Length: 40\r\n", 80);
  // A declared length of 40, with 80 bytes sent in receives of 30 and 50.
  Write(dir, "declared_length", 1000, {declared.substr(0, 30), declared.substr(30)});
  Write(dir, "cut_short", 1000, {Reply("Content-Length: 4000\r\n", 300)});
  Write(dir, "lengths_disagree", 1000,
        {Reply("Content-Length: 5\r\ncontent-length:  6 \r\n", 200)});
  // A limit of 4 units is 64 bytes, far below the 1500-byte reply.
  Write(dir, "over_the_limit", 4, {plain});
  Write(dir, "no_blank_line", 1000, {"HTTP/1.0 204 No Content\r\nServer: x\r\n"});
  std::string zero = Reply("", 1024);
  // The head is 19 bytes, so byte 40 is a NUL inside the body.
  zero[40] = '\0';
  Write(dir, "zero_byte", 1000, {zero, "HTTP/1.0 200 OK\r\n\r\ntail"});
  // A record with size 0 gives one empty receive.
  Write(dir, "empty", 1000, {""});
  return 0;
}
