/*
 * Checks the network module's HTTP GET end to end against servers on the loopback address, and
 * also its error texts and the reply parser on its own. Requests to port 80 are redirected by
 * net::RedirectPort, either to a scripted one-connection server on a thread or to python3's
 * http.server serving a temporary folder, and the fixture undoes the redirection after each test.
 * Scripts set how a reply is split into writes, how long the server pauses between writes and
 * whether it keeps the connection open. That lets the tests pin how the body is cut, when reading
 * stops and which failures leave the response untouched.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/VzNetwork.h"
#include "platform/net/Net.h"
#include "tests/common/log_capture.h"

namespace {

using namespace std::chrono_literals;

// Upper bound in milliseconds on each wait of the helpers below, so a misbehaving client ends a
// test instead of hanging it.
constexpr int kPatienceMs = 5000;

// True only when poll reports the descriptor readable within the timeout; a timeout or a poll
// error both give false, and end of stream counts as readable.
bool WaitReadable(int Fd, int TimeoutMs) {
  pollfd entry{Fd, POLLIN, 0};
  return ::poll(&entry, 1, TimeoutMs) == 1;
}

// A listening socket on a free port of 127.0.0.1.
int Listen(std::uint16_t& Port) {
  // Port 0, left by the zeroed address, lets the kernel choose a free port, which getsockname then
  // reads back. On any failure the test is marked failed, but the descriptor and whatever port the
  // address holds are still returned.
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

// A one-connection HTTP server on a thread. It reads the request and sends each reply chunk as
// its own write, pausing between them. Held open, it then waits (a while) for the client to
// close its side before it closes.
class TTestServer {
 public:
  // Aggregate in this order, so a brace list like {{chunks}, true, 10, 200} sets Chunks, HoldOpen,
  // PauseMs and AcceptTimeoutMs.
  struct TScript {
    std::vector<std::string> Chunks;
    bool HoldOpen = false;
    int PauseMs = 10;
    int AcceptTimeoutMs = kPatienceMs;
  };

  // The listener is bound before the thread starts, so Port() is valid as soon as the constructor
  // returns and a client can connect at once.
  explicit TTestServer(TScript Script) : m_Script(std::move(Script)) {
    m_Listener = Listen(m_Port);
    m_Thread = std::thread([this] { Serve(); });
  }
  // Joins first, so destruction waits for Serve to end before the listener closes; when no client
  // ever connects, that wait lasts the whole accept timeout.
  ~TTestServer() {
    if (m_Thread.joinable()) m_Thread.join();
    ::close(m_Listener);
  }

  std::uint16_t Port() const { return m_Port; }
  // Waits for the server to finish.
  void Join() {
    if (m_Thread.joinable()) m_Thread.join();
  }
  // Request and ClientClosedFirst are plain fields written by the server thread; read them only
  // after Join.
  const std::string& Request() const { return m_Request; }
  bool Connected() const { return m_Connected; }
  bool ClientClosedFirst() const { return m_ClientClosedFirst; }

 private:
  void Serve() {
    // No connection within AcceptTimeoutMs ends the server quietly, with Connected still false.
    if (!WaitReadable(m_Listener, m_Script.AcceptTimeoutMs)) return;
    const int client = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    m_Connected = true;
    ReadRequest(client);
    // Each chunk is its own send followed by the pause, so the client sees the reply in separate
    // pieces even with a zero pause. MSG_NOSIGNAL keeps a client that has already closed from
    // raising SIGPIPE.
    for (const std::string& chunk : m_Script.Chunks) {
      ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(m_Script.PauseMs));
    }
    if (m_Script.HoldOpen) {
      char byte;
      // A recv of zero bytes after the socket turns readable means the client closed its side
      // first; a timeout or any received data leaves this false.
      m_ClientClosedFirst = WaitReadable(client, kPatienceMs) && ::recv(client, &byte, 1, 0) == 0;
    }
    ::close(client);
  }

  void ReadRequest(int Client) {
    char buffer[512];
    // Reads until the blank line ending the request headers has arrived, the peer stays silent for
    // kPatienceMs, or the connection ends; bytes after the headers in the same receive are kept
    // too.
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
  // Atomic because Serve sets it on the server thread.
  std::atomic<bool> m_Connected{false};
  bool m_ClientClosedFirst = false;
};

// Only Chunks is set, and the rest keep their defaults: the connection closes after the last
// chunk, pauses last 10 ms and accepting waits kPatienceMs.
TTestServer::TScript Script(std::vector<std::string> Chunks) { return {std::move(Chunks)}; }

std::string Headers() { return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n"; }

std::string HeadersWithLength(std::size_t Length) {
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(Length) + "\r\n\r\n";
}

// Repeats the alphabet, so Body(n) is a prefix of Body(m) for n < m, which lets a body be sent as
// Body(20) followed by Body(26).substr(20).
std::string Body(std::size_t Size) {
  std::string body;
  for (std::size_t i = 0; i < Size; ++i) body += static_cast<char>('a' + i % 26);
  return body;
}

// Every byte value, zero included, over and over.
std::string BinaryBody(std::size_t Size) {
  std::string body(Size, '\0');
  // Multiplying by 7, an odd number, visits all 256 values in each run of 256 indices, and i / 256
  // shifts each run by one: i = 1 gives 7, i = 256 gives 1.
  for (std::size_t i = 0; i < Size; ++i) body[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return body;
}

std::vector<std::string> Pieces(const std::string& Text, std::size_t Size) {
  std::vector<std::string> pieces;
  // The last piece holds the remainder and may be shorter; an empty Text gives no pieces.
  for (std::size_t at = 0; at < Text.size(); at += Size) pieces.push_back(Text.substr(at, Size));
  return pieces;
}

// python3's own HTTP server on a free port of 127.0.0.1, serving a folder. It announces its port
// on its first line of output.
class TPythonServer {
 public:
  // The child's stdout is the write end of a pipe and its stderr goes to /dev/null. -u keeps its
  // output unbuffered so the port line arrives at once, and port 0 lets the server choose a free
  // one. When the pipe or the spawn fails, Port stays 0.
  explicit TPythonServer(const std::string& Folder) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"python3", "-u",        "-m",          "http.server",  "0",
                          "--bind",  "127.0.0.1", "--directory", Folder.c_str(), nullptr};
    if (::posix_spawnp(&m_Pid, "python3", &actions, nullptr, const_cast<char**>(argv), environ) !=
        0)
      m_Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (m_Pid > 0) m_Port = ReadPort(pipe[0]);
    ::close(pipe[0]);
  }
  ~TPythonServer() {
    // SIGTERM and then waitpid, so the child is reaped before the test goes on.
    if (m_Pid <= 0) return;
    ::kill(m_Pid, SIGTERM);
    ::waitpid(m_Pid, nullptr, 0);
  }

  // 0 when the server did not start.
  std::uint16_t Port() const { return m_Port; }

 private:
  // "Serving HTTP on 127.0.0.1 port 41234 (http://127.0.0.1:41234/) ..."
  static std::uint16_t ReadPort(int Fd) {
    std::string line;
    char c;
    // Reads one byte at a time up to the first newline, stopping early on a kPatienceMs silence or
    // on end of stream.
    while (line.find('\n') == std::string::npos && WaitReadable(Fd, kPatienceMs) &&
           ::read(Fd, &c, 1) == 1)
      line += c;
    const std::size_t at = line.find(" port ");
    // std::stoi reads the digits after " port " and stops at the space that follows them.
    return at == std::string::npos ? 0 : static_cast<std::uint16_t>(std::stoi(line.substr(at + 6)));
  }

  pid_t m_Pid = -1;
  std::uint16_t m_Port = 0;
};

class NetworkEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Net().Initialize(&m_Core), grOk); }
  // Undoes the redirection so later tests reach port 80 itself.
  void TearDown() override { net::RedirectPort(80, 0); }

  TVzNetwork& Net() { return *m_Core.Network(); }

  // Sends the request to the server instead of port 80.
  void Route(const TTestServer& Server) { net::RedirectPort(80, Server.Port()); }

  TVzCore m_Core;
};

// Uses its own core rather than the fixture, so the socket library is started and stopped here,
// and each expected log line pairs its text with the Network source.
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
  // With the socket library stopped, the request fails, logs the library's own error text and
  // leaves the response as it was.
  EXPECT_EQ(network.HTTPRequestGET("127.0.0.1", "/", response), grFail);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                             "(E) HTTPRequestGET error: Successful WSAStartup not yet performed"}));
  EXPECT_EQ(response, "kept");
}

TEST_F(NetworkEngineTest, ReplyInTwoChunksComesBackWholeWithoutHeaders) {
  // 1500 bytes in all, split at 1024, so the headers arrive in the first write and the body spans
  // both writes.
  const std::string reply = Headers() + Body(1500 - Headers().size());
  TTestServer server(Script({reply.substr(0, 1024), reply.substr(1024)}));
  Route(server);

  std::string response = "previous";
  ASSERT_EQ(Net().HTTPRequestGET("127.0.0.1", "/scores?level=1&name=a", response), grOk);
  server.Join();
  // The request line carries Params verbatim, followed by Host and Connection: close, and ends
  // with a blank line.
  EXPECT_EQ(server.Request(),
            "GET /scores?level=1&name=a HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  // The headers are stripped, and the earlier content of response is replaced, not appended to.
  EXPECT_EQ(response, Body(1500 - Headers().size()));
}

// However the server splits and paces its writes, the whole body comes back, zero bytes and all.
TEST_F(NetworkEngineTest, ReplyComesBackWholeHoweverItArrives) {
  const std::string big = BinaryBody(300000);
  const struct {
    const char* Name;
    TTestServer::TScript Script;
    std::string Body;
  } cases[] = {
      {"headers, a pause, then the body", {{Headers(), "short body"}, false, 200}, "short body"},
      {"a short first write",
       {{Headers() + Body(10), Body(1014), Body(3000)}},
       Body(10) + Body(1014) + Body(3000)},
      {"zero bytes in the body", {{Headers() + BinaryBody(1024)}}, BinaryBody(1024)},
      {"300,000 bytes in small writes", {Pieces(Headers() + big, 4096), false, 0}, big},
      {"300,000 bytes of declared length",
       {Pieces(HeadersWithLength(big.size()) + big, 65536), false, 0},
       big},
  };
  for (const auto& c : cases) {
    TTestServer server(c.Script);
    Route(server);
    std::string response;
    ASSERT_EQ(Net().HTTPRequestGET("127.0.0.1", "/", response), grOk) << c.Name;
    EXPECT_EQ(response.size(), c.Body.size()) << c.Name;
    // EXPECT_TRUE on == prints no values on a mismatch, so a failure shows only the case name, not
    // the bodies.
    EXPECT_TRUE(response == c.Body) << c.Name;
  }
}

// A server may keep the connection open after the declared body; the request does not wait
// for it, and bytes beyond the declared length are not part of the body.
TEST_F(NetworkEngineTest, DeclaredLengthEndsTheRead) {
  // Declares 26 bytes, sends them across two writes with five more bytes after them, and then
  // holds the connection open.
  TTestServer server({{HeadersWithLength(26), Body(20), Body(26).substr(20) + "extra"}, true});
  Route(server);
  std::string response;
  ASSERT_EQ(Net().HTTPRequestGET("127.0.0.1", "/", response), grOk);
  server.Join();
  // The client closed while the server still held on, so reading ended at the declared length, and
  // the extra bytes were dropped from the body.
  EXPECT_TRUE(server.ClientClosedFirst());
  EXPECT_EQ(response, Body(26));
}

TEST_F(NetworkEngineTest, LostRepliesFailAndLeaveTheResponse) {
  const struct {
    const char* Name;
    TTestServer::TScript Script;
    std::uint32_t Timeout;
    std::size_t MaxSize;
    const char* Line;
  } cases[] = {
      {"closed before the declared length",
       {{HeadersWithLength(100), Body(10)}},
       10000,
       1 << 20,
       "(E) HTTPRequestGET error: reply cut short before its declared length"},
      {"stalled without closing",
       {{Headers(), Body(10)}, true},
       200,
       1 << 20,
       "(E) HTTPRequestGET error: Connection timed out"},
      {"stalled before the headers end",
       {{"HTTP/1.0 200 OK\r\n"}, true},
       200,
       1 << 20,
       "(E) HTTPRequestGET error: Connection timed out"},
      {"larger than the limit",
       {{Headers() + Body(5000)}},
       10000,
       1000,
       "(E) HTTPRequestGET error: reply larger than 1000 bytes"},
      {"declared larger than the limit",
       {{HeadersWithLength(100000)}, true},
       10000,
       1000,
       "(E) HTTPRequestGET error: reply larger than 1000 bytes"},
  };
  for (const auto& c : cases) {
    TTestServer server(c.Script);
    Route(server);
    // Both settings are set again before each case on the fixture's one network object; the
    // stalled cases use 200 ms.
    Net().SetReceiveTimeout(c.Timeout);
    Net().SetMaxReplySize(c.MaxSize);
    TVzLogCapture log;
    std::string response = "previous";
    // Every case fails, logs exactly one line and leaves the earlier response in place. The last
    // case sends only headers and then holds open, so it can fail quickly only because the
    // declared length alone is checked against the limit.
    EXPECT_EQ(Net().HTTPRequestGET("127.0.0.1", "/", response), grFail) << c.Name;
    // A held-open server waits until the client closes, so Join returns soon after the client
    // gives up.
    server.Join();
    EXPECT_EQ(log.Lines(), (std::vector<TVzLogLine>{{c.Line, "Network"}})) << c.Name;
    EXPECT_EQ(response, "previous") << c.Name;
  }
}

// python3's server sends its headers and the file in separate writes, with a declared length.
TEST_F(NetworkEngineTest, FilesFromPythonsServerComeBackWhole) {
  // A folder named after the process id under the temp directory, removed at the end.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vz_http_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::pair<const char*, std::string> files[] = {
      {"small.txt", Body(1500)}, {"large.txt", Body(300000)}, {"data.bin", BinaryBody(200000)}};
  for (const auto& [name, content] : files)
    std::ofstream(folder / name, std::ios::binary) << content;

  {
    // Inside its own block, so the server is stopped before the folder is removed.
    TPythonServer python(folder.string());
    ASSERT_NE(python.Port(), 0) << "python3 -m http.server did not start";
    net::RedirectPort(80, python.Port());
    // Three rounds over a small text, a large text and a binary file, each checked byte for byte.
    for (int run = 0; run < 3; ++run)
      for (const auto& [name, content] : files) {
        std::string response;
        ASSERT_EQ(Net().HTTPRequestGET("127.0.0.1", std::string("/") + name, response), grOk)
            << name;
        EXPECT_EQ(response.size(), content.size()) << name << ", run " << run;
        EXPECT_TRUE(response == content) << name << ", run " << run;
      }
  }
  std::filesystem::remove_all(folder);
}

TEST_F(NetworkEngineTest, ReplyWithoutBlankLineOrWithNothingComesBackUnchanged) {
  {
    // With no blank line there is nothing to strip, so the whole reply comes back, status line
    // included.
    TTestServer server(Script({"HTTP/1.0 204 No Content\r\nServer: test\r\n"}));
    Route(server);
    std::string response;
    ASSERT_EQ(Net().HTTPRequestGET("127.0.0.1", "/", response), grOk);
    EXPECT_EQ(response, "HTTP/1.0 204 No Content\r\nServer: test\r\n");
  }
  {
    // A server that accepts, reads the request and closes without sending anything gives grOk and
    // an empty response.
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
  EXPECT_EQ(log.Lines(),
            (std::vector<TVzLogLine>{{"(E) HTTPRequestGET error: Host not found", "Network"}}));
  EXPECT_EQ(response, "previous");
}

TEST_F(NetworkEngineTest, RefusedConnectionFailsWithItsText) {
  std::uint16_t port = 0;
  // Takes a free port and closes it at once, so connecting to it is refused.
  const int fd = Listen(port);
  ::close(fd);  // nobody listens there any more
  net::RedirectPort(80, port);

  TVzLogCapture log;
  std::string response = "previous";
  EXPECT_EQ(Net().HTTPRequestGET("127.0.0.1", "/", response), grFail);
  EXPECT_EQ(log.Lines(),
            (std::vector<TVzLogLine>{{"(E) HTTPRequestGET error: Connection refused", "Network"}}));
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
    // The server accepts for only 200 ms; Connected staying false shows that the request failed
    // before connecting, whether the CR or LF is in Params or in Host.
    TTestServer server({{Headers() + "body"}, false, 10, 200});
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
  // Codes are Winsock numbers; any code without a text, including a gap inside the range and
  // negative values, gives Unknown error.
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
  // Platform errno and resolver codes become Winsock numbers, so the same texts serve both; for
  // EAI_SYSTEM the number comes from the errno passed with it.
  EXPECT_EQ(net::ErrorFromErrno(ECONNREFUSED), 10061);
  EXPECT_EQ(net::ErrorFromErrno(ETIMEDOUT), 10060);
  EXPECT_EQ(net::ErrorFromErrno(ECONNRESET), 10054);
  EXPECT_EQ(net::ErrorFromErrno(EHOSTUNREACH), 10065);
  EXPECT_EQ(net::ErrorFromResolver(EAI_NONAME, 0), 11001);
  EXPECT_EQ(net::ErrorFromResolver(EAI_AGAIN, 0), 11002);
  EXPECT_EQ(net::ErrorFromResolver(EAI_FAIL, 0), 11003);
  EXPECT_EQ(net::ErrorFromResolver(EAI_SYSTEM, EMFILE), 10024);
}

// The reply is cut after the first empty line and at the declared length, wherever the
// receives split it.
TEST(NetworkReplyTest, HeadersAndDeclaredLengthAcrossAnySplit) {
  // Complete means a single valid declared length has been reached, which is known before the
  // stream ends; Whole means nothing declared is missing at the end of the stream. Equal repeated
  // lengths count once. Lengths that disagree, malformed, negative or empty values, a length on
  // the first line and one after the headers are all ignored, so the body runs to the end of the
  // stream.
  const struct {
    const char* Name;
    std::string Reply;
    bool Complete;  // before the end of the stream
    bool Whole;     // at the end of the stream
    std::string Body;
  } cases[] = {
      {"no length", "HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody\r\n\r\nmore", false, true,
       "body\r\n\r\nmore"},
      {"length", "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody", true, true, "body"},
      {"length in other letters, spaced", "HTTP/1.0 200 OK\r\ncontent-LENGTH:\t 4 \r\n\r\nbodyrest",
       true, true, "body"},
      {"length of nothing", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", true, true, ""},
      {"body cut short", "HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nbody", false, false, "body"},
      {"two equal lengths", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nbody",
       true, true, "bo"},
      {"lengths that disagree",
       "HTTP/1.0 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nbody", false, true,
       "body"},
      {"malformed length", "HTTP/1.0 200 OK\r\nContent-Length: 2x\r\n\r\nbody", false, true,
       "body"},
      {"negative length", "HTTP/1.0 200 OK\r\nContent-Length: -2\r\n\r\nbody", false, true, "body"},
      {"empty length", "HTTP/1.0 200 OK\r\nContent-Length:\r\n\r\nbody", false, true, "body"},
      {"length on the status line", "Content-Length: 2\r\n\r\nbody", false, true, "body"},
      {"length after the headers", "HTTP/1.0 200 OK\r\n\r\nContent-Length: 2\r\n", false, true,
       "Content-Length: 2\r\n"},
      {"no empty line", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n", false, true,
       "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n"},
  };
  for (const auto& c : cases)
    for (std::size_t split = 1; split <= c.Reply.size(); ++split) {
      // A limit of 1,048,576 bytes, far above every reply here, so each Add is expected to
      // succeed.
      TVzHTTPReply reply(1 << 20);
      for (std::size_t at = 0; at < c.Reply.size(); at += split)
        ASSERT_TRUE(reply.Add(c.Reply.data() + at, std::min(split, c.Reply.size() - at))) << c.Name;
      EXPECT_EQ(reply.Complete(), c.Complete) << c.Name << ", split " << split;
      EXPECT_EQ(reply.Whole(), c.Whole) << c.Name << ", split " << split;
      EXPECT_EQ(reply.Body(), c.Body) << c.Name << ", split " << split;
    }
}

TEST(NetworkReplyTest, SizeLimitCoversTheReplyAndItsDeclaredLength) {
  const std::string headers = HeadersWithLength(10);
  // The limit is exactly the headers plus 10: the declared 10 bytes fit, and one byte more makes
  // Add return false.
  TVzHTTPReply fits(headers.size() + 10);
  EXPECT_TRUE(fits.Add(headers.data(), headers.size()));
  EXPECT_TRUE(fits.Add("0123456789", 10));
  EXPECT_FALSE(fits.Add("x", 1));

  TVzHTTPReply declared(headers.size() + 9);
  // One byte short of the declared length, so Add fails on the headers alone, before any body
  // arrives.
  EXPECT_FALSE(declared.Add(headers.data(), headers.size()));
}

}  // namespace
