// Writes starting inputs for fuzz_http: replies cut into receives as fuzz_http.cpp reads them
// (two bytes of size, then the data).
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/SeedFolder.h"

namespace {

std::string Receive(const std::string& Data) {
  std::string record;
  record += static_cast<char>(Data.size() >> 8);
  record += static_cast<char>(Data.size() & 0xFF);
  return record + Data;
}

std::string Reply(std::size_t BodySize) {
  std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
  while (reply.size() < BodySize) reply += "body text ";
  reply.resize(BodySize);
  return reply;
}

void Write(const std::string& Dir, const std::string& Name,
           const std::vector<std::string>& Receives) {
  std::ofstream out(Dir + "/" + Name, std::ios::binary);
  for (const std::string& data : Receives) out << Receive(data);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = VzSeedFolder(argc, argv);
  if (dir.empty()) return 1;
  const std::string long_reply = Reply(1500);
  Write(dir, "two_receives", {long_reply.substr(0, 1024), long_reply.substr(1024)});
  Write(dir, "one_short", {Reply(300)});
  Write(dir, "no_blank_line", {"HTTP/1.0 204 No Content\r\nServer: x\r\n"});
  std::string zero = Reply(1024);
  zero[40] = '\0';
  Write(dir, "zero_byte", {zero, "HTTP/1.0 200 OK\r\n\r\ntail"});
  Write(dir, "empty", {""});
  return 0;
}
