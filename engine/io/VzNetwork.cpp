/*
 * Sends one HTTP/1.0 GET request and returns the reply body, once the network engine has started
 * the socket library. HTTPRequestGET refuses line breaks in its arguments, resolves the host,
 * connects on port 80, sends the request and lets ReceiveReply feed chunks into a TVzHTTPReply
 * until the reply is complete, the server closes or the size cap is passed. TVzHTTPReply keeps the
 * raw bytes, finds the blank line ending the headers and reads Content-Length, which decides where
 * the body ends.
 */
#include "engine/io/VzNetwork.h"

#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

#include "engine/core/VzLog.h"

namespace {

constexpr char kSource[] = "Network";
constexpr std::uint16_t kSocketVersion = 0x0101;
constexpr std::uint16_t kHttpPort = 80;
constexpr std::size_t kReceiveSize = 16384;
constexpr char kBlankLine[] = "\r\n\r\n";

struct TSocketErrorText {
  int Code;
  const char* Text;
};

constexpr TSocketErrorText kSocketErrorTexts[] = {
    {0, "No error"},
    {10004, "Interrupted function call"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Resource temporarily unavailable"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Cannot assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Cannot send after socket shutdown"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10067, "Too many processes"},
    {10091, "Network subsystem is unavailable"},
    {10092, "WINSOCK.DLL version out of range"},
    {10093, "Successful WSAStartup not yet performed"},
    {10094, "Graceful shutdown in progress"},
    {11001, "Host not found"},
    {11002, "Non-authoritative host not found"},
    {11003, "This is a non-recoverable error"},
    {11004, "Valid name, no data record of requested type"},
};

TVzResult FailWithSocketError() {
  VzWriteLog(std::string("(E) HTTPRequestGET error: ") + VzSocketErrorText(net::LastError()),
             kSource);
  return grFail;
}

bool HasLineBreak(const std::string& Text) {
  return Text.find_first_of("\r\n") != std::string::npos;
}

// A CR or LF in either part would end the request line or the Host header early and let the
// caller's text add header lines of its own.
bool RefuseLineBreaks(const std::string& Host, const std::string& Params) {
  const char* part = HasLineBreak(Params) ? "Params" : HasLineBreak(Host) ? "Host" : nullptr;
  if (part == nullptr) return false;
  VzWriteLog(std::string("(E) HTTPRequestGET error: line break in ") + part + ", request not sent",
             kSource);
  return true;
}

TVzResult FailWith(const std::string& Reason) {
  VzWriteLog("(E) HTTPRequestGET error: " + Reason, kSource);
  return grFail;
}

// Reads until the server closes the connection or the declared body has arrived.
TVzResult ReceiveReply(net::Socket& Socket, TVzHTTPReply& Reply, std::size_t MaxSize) {
  std::array<char, kReceiveSize> chunk;
  // A reply without a usable Content-Length is never Complete, so the loop then ends only at
  // close, error or the cap.
  while (!Reply.Complete()) {
    const int received = Socket.Recv(chunk.data(), static_cast<int>(chunk.size()));
    if (received < 0) return FailWithSocketError();
    if (received == 0)
      return Reply.Whole() ? grOk : FailWith("reply cut short before its declared length");
    // Add fails both when the bytes would pass the cap and when the headers declare a body that
    // could not fit under it.
    if (!Reply.Add(chunk.data(), static_cast<std::size_t>(received)))
      return FailWith("reply larger than " + std::to_string(MaxSize) + " bytes");
  }
  return grOk;
}

bool IsBlank(char C) { return C == ' ' || C == '\t'; }

std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
  return Text;
}

bool StartsWithNoCase(std::string_view Text, std::string_view Prefix) {
  if (Text.size() < Prefix.size()) return false;
  for (std::size_t i = 0; i < Prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(Text[i])) != Prefix[i]) return false;
  return true;
}

// The length a "Content-Length" header line declares; nothing for other lines and for values
// that are not plain decimal numbers.
std::optional<std::size_t> DeclaredLength(std::string_view Line) {
  constexpr std::string_view kName = "content-length:";
  if (!StartsWithNoCase(Line, kName)) return std::nullopt;
  const std::string_view value = Trimmed(Line.substr(kName.size()));
  std::size_t length = 0;
  // from_chars takes no sign and reports out_of_range on overflow, so "-1", "+5" and a value too
  // large for size_t all give nothing.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (value.empty() || error != std::errc() || end != value.data() + value.size())
    return std::nullopt;
  return length;
}

}  // namespace

const char* VzSocketErrorText(int Code) {
  for (const TSocketErrorText& entry : kSocketErrorTexts)
    if (entry.Code == Code) return entry.Text;
  return "Unknown error";
}

bool TVzHTTPReply::Add(const char* Data, std::size_t Size) {
  // Written as a subtraction so it cannot overflow: every accepted Add keeps the stored size at or
  // below the cap.
  if (Size > m_MaxSize - m_Bytes.size()) return false;
  // Backing up three bytes finds a blank line split across chunks, as when one chunk ends with
  // "\r\n\r" and the next starts with "\n".
  const std::size_t searchFrom = m_Bytes.size() >= 3 ? m_Bytes.size() - 3 : 0;
  m_Bytes.append(Data, Size);
  if (m_BodyStart == 0) ReadHeaders(searchFrom);
  // A declared body larger than the room left after the headers is refused at once, before it
  // arrives; the body start never exceeds the stored size, so the subtraction stays in range.
  return !m_HasContentLength || m_ContentLength <= m_MaxSize - m_BodyStart;
}

// Once the empty line has arrived: where the body starts and the length the headers declare.
// Lengths that disagree with each other are ignored, as is a malformed one: the end of the
// stream then ends the body.
void TVzHTTPReply::ReadHeaders(std::size_t SearchFrom) {
  const std::size_t blank = m_Bytes.find(kBlankLine, SearchFrom);
  if (blank == std::string::npos) return;
  m_BodyStart = blank + 4;
  // The view keeps the last header's CRLF so every header line ends with one. Example: for
  // "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello" the blank line is at 34, the body starts
  // at 38 and the view holds 36 bytes.
  const std::string_view headers(m_Bytes.data(), blank + 2);
  std::optional<std::size_t> declared;
  bool disagree = false;
  // Starting after the first CRLF skips the status line; each step takes the text up to the next
  // CRLF, which the view always ends with.
  for (std::size_t line = headers.find("\r\n") + 2; line < headers.size();) {
    const std::size_t next = headers.find("\r\n", line);
    if (const auto length = DeclaredLength(headers.substr(line, next - line))) {
      // A repeated header with the same value is accepted; any differing value marks the lengths
      // as disagreeing for the rest of the scan.
      disagree = disagree || (declared && *declared != *length);
      declared = length;
    }
    line = next + 2;
  }
  m_HasContentLength = declared.has_value() && !disagree;
  m_ContentLength = m_HasContentLength ? *declared : 0;
}

bool TVzHTTPReply::Complete() const {
  // Counts only bytes after the body start; bytes past the declared length also complete the
  // reply.
  return m_HasContentLength && m_Bytes.size() - m_BodyStart >= m_ContentLength;
}

bool TVzHTTPReply::Whole() const { return !m_HasContentLength || Complete(); }

std::string TVzHTTPReply::Body() const {
  // Without a blank line the whole received text, headers included, is returned; with a declared
  // length, bytes past it are cut off.
  if (m_BodyStart == 0) return m_Bytes;
  return m_Bytes.substr(m_BodyStart, m_HasContentLength ? m_ContentLength : std::string::npos);
}

TVzNetwork::TVzNetwork() { m_PlugClass = VzPlugClass<TVzPlugNetwork>(); }

TVzNetwork::~TVzNetwork() { TVzNetwork::Finalize(); }

TVzResult TVzNetwork::Initialize(TVzCore* VzCore) {
  TVzResult result = TVzEngine::Initialize(VzCore);
  if (VzResFail(result)) return result;
  VzWriteLog("Initialization Started.", kSource);
  if (net::Startup(kSocketVersion, m_SockData) != 0) {
    m_Initialized = false;
    result = grFail;
  }
  VzWriteLog("Initialization Finished.", kSource);
  return result;
}

TVzResult TVzNetwork::Finalize() {
  const TVzResult result = TVzEngine::Finalize();
  if (VzResFail(result)) return result;
  VzWriteLog("Finalization Started.", kSource);
  net::Cleanup();
  VzWriteLog("Finalization Finished.", kSource);
  return grOk;
}

TVzResult TVzNetwork::HTTPRequestGET(const std::string& Host, const std::string& Params,
                                     std::string& Response) {
  // Nothing is resolved or sent when either argument contains a CR or LF.
  if (RefuseLineBreaks(Host, Params)) return grFail;

  net::HostEntry entry;
  if (!net::GetHostByName(Host, entry)) return FailWithSocketError();

  net::Socket socket = net::Socket::Open(net::kAfInet, net::kSockStream, net::kIpProtoTcp);
  if (!socket.Valid()) return FailWithSocketError();

  // Only the first resolved address is tried, always on port 80.
  if (socket.Connect(entry.Addresses.front(), kHttpPort) != 0) {
    const TVzResult result = FailWithSocketError();
    socket.Close();
    return result;
  }

  if (socket.SetReceiveTimeout(m_ReceiveTimeout) != 0) return FailWithSocketError();

  // The end of the stream ends a reply without a declared length, so the server must close.
  const std::string request =
      "GET " + Params + " HTTP/1.0\r\nHost: " + Host + "\r\nConnection: close\r\n\r\n";
  socket.Send(request.data(), static_cast<int>(request.size()));

  TVzHTTPReply reply(m_MaxReplySize);
  // The socket is closed whatever ReceiveReply returned; Response is written only on success, so a
  // failure leaves it as it was.
  const TVzResult result = ReceiveReply(socket, reply, m_MaxReplySize);
  socket.Close();
  if (VzResFail(result)) return result;
  Response = reply.Body();
  return grOk;
}
