// The network engine and its plug: the socket library's life and a blocking HTTP/1.0 GET.
#pragma once

#include <cstddef>
#include <cstdint>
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
  // the body, read until the server closes the connection or the length its headers declare has
  // arrived; it is left as it was when the request fails.
  TVzResult HTTPRequestGET(const std::string& Host, const std::string& Params,
                           std::string& Response);

  const net::StartupData* SockData() const { return &m_SockData; }

  // How long one receive waits for the server before the request fails.
  std::uint32_t ReceiveTimeout() const { return m_ReceiveTimeout; }
  void SetReceiveTimeout(std::uint32_t Milliseconds) { m_ReceiveTimeout = Milliseconds; }
  // The largest reply, headers included, that a request accepts.
  std::size_t MaxReplySize() const { return m_MaxReplySize; }
  void SetMaxReplySize(std::size_t Bytes) { m_MaxReplySize = Bytes; }

 private:
  net::StartupData m_SockData;
  std::uint32_t m_ReceiveTimeout = 10000;
  std::size_t m_MaxReplySize = 64u << 20;
};

// An HTTP reply as it arrives. The end of the stream ends it; so does the arrival of the whole
// body when the headers declare its length (a server may keep the connection open after it).
class TVzHTTPReply {
 public:
  explicit TVzHTTPReply(std::size_t MaxSize) : m_MaxSize(MaxSize) {}

  // Adds the bytes of one receive, zero bytes included. False once the reply, or the length
  // its headers declare, is larger than the limit.
  bool Add(const char* Data, std::size_t Size);
  // The declared body has fully arrived: nothing more needs to be read.
  bool Complete() const;
  // At the end of the stream: false when the declared body was cut short.
  bool Whole() const;
  // The reply less its status line and headers, up to the declared length. A reply without an
  // empty line is returned as it is.
  std::string Body() const;

 private:
  void ReadHeaders(std::size_t SearchFrom);

  std::size_t m_MaxSize;
  std::string m_Bytes;
  std::size_t m_BodyStart = 0;  // 0 until the empty line after the headers has arrived
  std::size_t m_ContentLength = 0;
  bool m_HasContentLength = false;
};

// The text of a socket error number ("Unknown error" for numbers without one).
const char* VzSocketErrorText(int Code);
