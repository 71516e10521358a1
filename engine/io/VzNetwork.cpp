#include "engine/io/VzNetwork.h"

#include <cstring>

#include "engine/core/VzLog.h"

namespace {

constexpr char kSource[] = "Network";
constexpr std::uint16_t kSocketVersion = 0x0101;
constexpr std::uint16_t kHttpPort = 80;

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
  VzWriteLog(std::string("(E) HTTPRequestGET error: line break in ") + part +
                 ", request not sent",
             kSource);
  return true;
}

void ReceiveReply(net::Socket& Socket, std::string& Response) {
  char chunk[VzHTTPChunkSize];
  Response.clear();
  while (VzHTTPAppendChunk(Response, chunk, Socket.Recv(chunk, VzHTTPChunkSize))) {
  }
}

}  // namespace

const char* VzSocketErrorText(int Code) {
  for (const TSocketErrorText& entry : kSocketErrorTexts)
    if (entry.Code == Code) return entry.Text;
  return "Unknown error";
}

bool VzHTTPAppendChunk(std::string& Response, const char* Chunk, int Received) {
  if (Received <= 0) return false;
  const std::size_t size = static_cast<std::size_t>(Received);
  const void* zero = std::memchr(Chunk, '\0', size);
  Response.append(Chunk, zero != nullptr ? static_cast<const char*>(zero) - Chunk : size);
  return Received == VzHTTPChunkSize;
}

void VzHTTPStripHeaders(std::string& Response) {
  const std::size_t blank = Response.find("\r\n\r\n");
  if (blank != std::string::npos) Response.erase(0, blank + 4);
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
  if (RefuseLineBreaks(Host, Params)) return grFail;

  net::HostEntry entry;
  if (!net::GetHostByName(Host, entry)) return FailWithSocketError();

  net::Socket socket = net::Socket::Open(net::kAfInet, net::kSockStream, net::kIpProtoTcp);
  if (!socket.Valid()) return FailWithSocketError();

  if (socket.Connect(entry.Addresses.front(), kHttpPort) != 0) {
    const TVzResult result = FailWithSocketError();
    socket.Close();
    return result;
  }

  const std::string request = "GET " + Params + " HTTP/1.0\r\nHost: " + Host + "\r\n\r\n";
  socket.Send(request.data(), static_cast<int>(request.size()));

  ReceiveReply(socket, Response);
  socket.Close();

  VzHTTPStripHeaders(Response);
  return grOk;
}
