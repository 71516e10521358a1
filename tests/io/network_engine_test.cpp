#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/VzNetwork.h"
#include "platform/net/Net.h"
#include "tests/common/VzLogCapture.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPatienceMs = 5000;

bool WaitReadable(int Fd, int TimeoutMs) {
  pollfd entry{Fd, POLLIN, 0};
  return ::poll(&entry, 1, TimeoutMs) == 1;
}

// A listening socket on a free port of 127.0.0.1.
int Listen(std::uint16_t& Port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    ADD_FAILURE() << "cannot listen on 127.0.0.1";
  Port = ntohs(address.sin_port);
  return fd;
}

// A one-connection HTTP server on a thread. It reads the request, sends each reply chunk as its
// own write, and closes. With a late part, it first waits (a while) for the client to close its
// side, then sends the late part.
class TTestServer {
 public:
  struct TScript {
    std::vector<std::string> Chunks;
    std::string Late;
    int AcceptTimeoutMs = kPatienceMs;
  };

  explicit TTestServer(TScript Script) : m_Script(std::move(Script)) {
    m_Listener = Listen(m_Port);
    m_Thread = std::thread([this] { Serve(); });
  }
  ~TTestServer() {
    if (m_Thread.joinable()) m_Thread.join();
    ::close(m_Listener);
  }

  std::uint16_t Port() const { return m_Port; }
  // Waits for the server to finish.
  void Join() {
    if (m_Thread.joinable()) m_Thread.join();
  }
  const std::string& Request() const { return m_Request; }
  bool Connected() const { return m_Connected; }
  bool ClientClosedFirst() const { return m_ClientClosedFirst; }

 private:
  void Serve() {
    if (!WaitReadable(m_Listener, m_Script.AcceptTimeoutMs)) return;
    const int client = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    m_Connected = true;
    ReadRequest(client);
    for (const std::string& chunk : m_Script.Chunks) {
      ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      std::this_thread::sleep_for(10ms);
    }
    if (!m_Script.Late.empty()) {
      char byte;
      m_ClientClosedFirst =
          WaitReadable(client, kPatienceMs) && ::recv(client, &byte, 1, 0) == 0;
      ::send(client, m_Script.Late.data(), m_Script.Late.size(), MSG_NOSIGNAL);
    }
    ::close(client);
  }

  void ReadRequest(int Client) {
    char buffer[512];
    while (m_Request.find("\r\n\r\n") == std::string::npos && WaitReadable(Client, kPatienceMs)) {
      const ssize_t received = ::recv(Client, buffer, sizeof(buffer), 0);
      if (received <= 0) return;
      m_Request.append(buffer, static_cast<std::size_t>(received));
    }
  }

  TScript m_Script;
  int m_Listener = -1;
  std::uint16_t m_Port = 0;
  std::thread m_Thread;
  std::string m_Request;
  std::atomic<bool> m_Connected{false};
  bool m_ClientClosedFirst = false;
};

TTestServer::TScript Script(std::vector<std::string> Chunks, std::string Late = "",
                           int AcceptTimeoutMs = kPatienceMs) {
  return {std::move(Chunks), std::move(Late), AcceptTimeoutMs};
}

std::string Headers() { return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n"; }

std::string Body(std::size_t Size) {
  std::string body;
  for (std::size_t i = 0; i < Size; ++i) body += static_cast<char>('a' + i % 26);
  return body;
}

class NetworkEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Net().Initialize(&m_Core), grOk); }
  void TearDown() override { net::RedirectPort(80, 0); }

  TVzNetwork& Net() { return *m_Core.Network(); }

  // Sends the request to the server instead of port 80.
  void Route(const TTestServer& Server) { net::RedirectPort(80, Server.Port()); }

  TVzCore m_Core;
};

TEST(NetworkLifeCycleTest, StartsAndStopsTheSocketLibraryWithItsLines) {
  TVzCore core;
  TVzNetwork& network = *core.Network();
  TVzLogCapture log;
  ASSERT_EQ(network.Initialize(&core), grOk);
  EXPECT_EQ(log.Lines(), (std::vector<TVzLogLine>{{"Initialization Started.", "Network"},
                                                 {"Initialization Finished.", "Network"}}));
  EXPECT_EQ(network.SockData()->Version, 0x0101);

  log.Clear();
  ASSERT_EQ(network.Finalize(), grOk);
  EXPECT_EQ(log.Lines(), (std::vector<TVzLogLine>{{"Finalization Started.", "Network"},
                                                 {"Finalization Finished.", "Network"}}));
  EXPECT_EQ(network.Finalize(), grRedundantCall);

  // Without the socket library every request fails with its error text.
  log.Clear();
  std::string response = "kept";
  EXPECT_EQ(network.HTTPRequestGET("127.0.0.1", "/", response), grFail);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                             "(E) HTTPRequestGET error: Successful WSAStartup not yet performed"}));
  EXPECT_EQ(response, "kept");
}

TEST_F(NetworkEngineTest, ReplyInTwoChunksComesBackWholeWithoutHeaders) {
  const std::string reply = Headers() + Body(1500 - Headers().size());
  TTestServer server(Script({reply.substr(0, 1024), reply.substr(1024)}));
  Route(server);

  std::string response = "previous";
  ASSERT_EQ(Net().HTTPRequestGET("127.0.0.1", "/scores?level=1&name=a", response), grOk);
  server.Join();
  EXPECT_EQ(server.Request(), "GET /scores?level=1&name=a HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(response, Body(1500 - Headers().size()));
}

TEST_F(NetworkEngineTest, ShortChunkEndsTheReadEvenIfMoreFollows) {
  const std::string first = Headers() + Body(1024 - Headers().size());
  TTestServer server(Script({first, "second part"}, "late part"));
  Route(server);

  std::string response;
  ASSERT_EQ(Net().HTTPRequestGET("localhost", "/", response), grOk);
  server.Join();
  EXPECT_TRUE(server.ClientClosedFirst());
  EXPECT_EQ(response, Body(1024 - Headers().size()) + "second part");
}

TEST_F(NetworkEngineTest, ChunkTextEndsAtItsFirstZeroByte) {
  std::string first = Headers() + Body(1024 - Headers().size());
  first[Headers().size() + 10] = '\0';
  TTestServer server(Script({first, "tail"}));
  Route(server);

  std::string response;
  ASSERT_EQ(Net().HTTPRequestGET("127.0.0.1", "/", response), grOk);
  EXPECT_EQ(response, Body(10) + "tail");
}

TEST_F(NetworkEngineTest, ReplyWithoutBlankLineOrWithNothingComesBackUnchanged) {
  {
    TTestServer server(Script({"HTTP/1.0 204 No Content\r\nServer: test\r\n"}));
    Route(server);
    std::string response;
    ASSERT_EQ(Net().HTTPRequestGET("127.0.0.1", "/", response), grOk);
    EXPECT_EQ(response, "HTTP/1.0 204 No Content\r\nServer: test\r\n");
  }
  {
    TTestServer server(Script({}));
    Route(server);
    std::string response = "previous";
    ASSERT_EQ(Net().HTTPRequestGET("127.0.0.1", "/", response), grOk);
    EXPECT_EQ(response, "");
  }
}

TEST_F(NetworkEngineTest, UnresolvableHostFailsWithHostNotFound) {
  TVzLogCapture log;
  std::string response = "previous";
  // An empty label is refused by the resolver itself, with no name server asked.
  EXPECT_EQ(Net().HTTPRequestGET("vorz..invalid", "/", response), grFail);
  EXPECT_EQ(log.Lines(), (std::vector<TVzLogLine>{
                             {"(E) HTTPRequestGET error: Host not found", "Network"}}));
  EXPECT_EQ(response, "previous");
}

TEST_F(NetworkEngineTest, RefusedConnectionFailsWithItsText) {
  std::uint16_t port = 0;
  const int fd = Listen(port);
  ::close(fd);  // nobody listens there any more
  net::RedirectPort(80, port);

  TVzLogCapture log;
  std::string response = "previous";
  EXPECT_EQ(Net().HTTPRequestGET("127.0.0.1", "/", response), grFail);
  EXPECT_EQ(log.Lines(), (std::vector<TVzLogLine>{
                             {"(E) HTTPRequestGET error: Connection refused", "Network"}}));
  EXPECT_EQ(response, "previous");
}

struct TInjectionCase {
  const char* Host;
  const char* Params;
  const char* Line;
};

TEST_F(NetworkEngineTest, LineBreaksInParamsOrHostFailBeforeAnythingIsSent) {
  const TInjectionCase cases[] = {
      {"127.0.0.1", "/a HTTP/1.0\r\nX-Injected: 1\r\n\r\nGET /b",
       "(E) HTTPRequestGET error: line break in Params, request not sent"},
      {"127.0.0.1", "/a\nb", "(E) HTTPRequestGET error: line break in Params, request not sent"},
      {"127.0.0.1", "/a\r", "(E) HTTPRequestGET error: line break in Params, request not sent"},
      {"127.0.0.1\r\nX-Injected: 1", "/",
       "(E) HTTPRequestGET error: line break in Host, request not sent"},
  };
  for (const TInjectionCase& c : cases) {
    TTestServer server(Script({Headers() + "body"}, "", 200));
    Route(server);
    TVzLogCapture log;
    std::string response = "previous";
    EXPECT_EQ(Net().HTTPRequestGET(c.Host, c.Params, response), grFail) << c.Params;
    server.Join();
    EXPECT_FALSE(server.Connected()) << c.Params;
    EXPECT_EQ(log.Lines(), (std::vector<TVzLogLine>{{c.Line, "Network"}}));
    EXPECT_EQ(response, "previous");
  }
}

TEST(NetworkErrorTextTest, CodesMapToTheirTextsAndOthersToUnknown) {
  const std::pair<int, const char*> cases[] = {
      {0, "No error"},
      {10004, "Interrupted function call"},
      {10047, "Address family not supported by protocol family"},
      {10061, "Connection refused"},
      {10094, "Graceful shutdown in progress"},
      {11001, "Host not found"},
      {11004, "Valid name, no data record of requested type"},
      {10059, "Unknown error"},  // a gap in the numbering
      {12345, "Unknown error"},
      {-1, "Unknown error"},
  };
  for (const auto& [code, text] : cases) EXPECT_STREQ(VzSocketErrorText(code), text) << code;
}

TEST(NetworkErrorTextTest, PlatformErrorsUseWinsockNumbers) {
  EXPECT_EQ(net::ErrorFromErrno(ECONNREFUSED), 10061);
  EXPECT_EQ(net::ErrorFromErrno(ETIMEDOUT), 10060);
  EXPECT_EQ(net::ErrorFromErrno(ECONNRESET), 10054);
  EXPECT_EQ(net::ErrorFromErrno(EHOSTUNREACH), 10065);
  EXPECT_EQ(net::ErrorFromResolver(EAI_NONAME, 0), 11001);
  EXPECT_EQ(net::ErrorFromResolver(EAI_AGAIN, 0), 11002);
  EXPECT_EQ(net::ErrorFromResolver(EAI_FAIL, 0), 11003);
  EXPECT_EQ(net::ErrorFromResolver(EAI_SYSTEM, EMFILE), 10024);
}

TEST(NetworkReplyTest, ChunkRuleAndHeaderStripping) {
  std::string response;
  const std::string full(VzHTTPChunkSize, 'x');
  EXPECT_TRUE(VzHTTPAppendChunk(response, full.data(), VzHTTPChunkSize));
  EXPECT_FALSE(VzHTTPAppendChunk(response, "abc", 3));
  EXPECT_FALSE(VzHTTPAppendChunk(response, "ignored", 0));
  EXPECT_FALSE(VzHTTPAppendChunk(response, "ignored", -1));
  EXPECT_EQ(response, full + "abc");

  std::string reply = "HTTP/1.0 200 OK\r\n\r\nbody\r\n\r\nmore";
  VzHTTPStripHeaders(reply);
  EXPECT_EQ(reply, "body\r\n\r\nmore");
}

}  // namespace
