// The network engine and its plug: the socket library's life and a blocking HTTP/1.0 GET.
#pragma once

#include <string>

#include "engine/core/VzCore.h"
#include "platform/net/Net.h"

class TVzPlugNetwork : public TVzPlug {};

class TVzNetwork : public TVzEngine {
 public:
  TVzNetwork();
  ~TVzNetwork() override;

  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  // GET Params (the path and query, starting with "/") from Host on port 80. Response receives
  // the body; it is left as it was when the request fails.
  TVzResult HTTPRequestGET(const std::string& Host, const std::string& Params,
                           std::string& Response);

  const net::StartupData* SockData() const { return &m_SockData; }

 private:
  net::StartupData m_SockData;
};

// Size of one receive of the reply.
constexpr int VzHTTPChunkSize = 1024;

// Appends one received chunk (up to its first zero byte) to Response; Received is what the
// receive returned (negative for an error). True while the reply goes on, that is while every
// receive fills the whole chunk.
bool VzHTTPAppendChunk(std::string& Response, const char* Chunk, int Received);

// Cuts the status line and headers, up to and including the first empty line; a reply without
// one stays as it is.
void VzHTTPStripHeaders(std::string& Response);

// The text of a socket error number ("Unknown error" for numbers without one).
const char* VzSocketErrorText(int Code);
