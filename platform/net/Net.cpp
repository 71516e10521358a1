/*
 * Serves Winsock-style start-up, error numbers and blocking TCP calls on POSIX sockets. A
 * process-wide start-up count gates name resolution and socket creation. Failures are stored in a
 * per-thread last error: errno values go through ErrorFromErrno and resolver results through
 * ErrorFromResolver. Connect looks up each port in a mutex-guarded redirect table, which
 * RedirectPort fills, before it dials.
 */
#include "platform/net/Net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace net {
namespace {

constexpr std::uint16_t kLowestVersion = 0x0101;   // 1.1
constexpr std::uint16_t kHighestVersion = 0x0202;  // 2.2

std::atomic<int> g_Startups{0};
// Each thread keeps its own last error, so concurrent failures do not overwrite one another.
thread_local int t_LastError = 0;

std::mutex g_RedirectLock;
std::vector<std::pair<std::uint16_t, std::uint16_t>> g_Redirects;

// The low byte is the major version and the high byte the minor, so Ordinal orders by major, then
// minor. For example, 0x0202 gives 2*256+2 = 514, and 0x0101 gives 257.
int Major(std::uint16_t Version) { return Version & 0xFF; }
int Minor(std::uint16_t Version) { return Version >> 8; }
int Ordinal(std::uint16_t Version) { return Major(Version) * 256 + Minor(Version); }

bool Started() {
  if (g_Startups.load() > 0) return true;
  SetLastError(error::NotInitialised);
  return false;
}

// Returns -1 so that callers can return its result directly as a Winsock failure.
int FailWithErrno() {
  SetLastError(ErrorFromErrno(errno));
  return -1;
}

std::uint16_t Destination(std::uint16_t Port) {
  std::lock_guard<std::mutex> guard(g_RedirectLock);
  // RedirectPort keeps at most one entry per source port, so the first match is the only one.
  for (const auto& [from, to] : g_Redirects)
    if (from == Port) return to;
  return Port;
}

}  // namespace

int Startup(std::uint16_t Version, StartupData& Data) {
  // This call returns the error rather than setting the last error. A request above 2.2 is granted
  // as 2.2: 0x0303 has ordinal 771 > 514. A request such as 0x0102 (2.1, ordinal 513) is granted
  // as asked.
  if (Ordinal(Version) < Ordinal(kLowestVersion)) return error::VersionNotSupported;
  Data.Version = Ordinal(Version) < Ordinal(kHighestVersion) ? Version : kHighestVersion;
  Data.HighVersion = kHighestVersion;
  Data.Description = "Vorz sockets on POSIX";
  Data.SystemStatus = "Running";
  ++g_Startups;
  return 0;
}

int Cleanup() {
  int count = g_Startups.load();
  // Decrements only while the count is positive; a failed exchange reloads count, and the loop
  // retries. On exit, count holds the value before the decrement, or 0 when there was nothing to
  // clean up.
  while (count > 0 && !g_Startups.compare_exchange_weak(count, count - 1)) {
  }
  if (count > 0) return 0;
  SetLastError(error::NotInitialised);
  return error::NotInitialised;
}

int LastError() { return t_LastError; }
void SetLastError(int Error) { t_LastError = Error; }

int ErrorFromErrno(int Errno) {
  switch (Errno) {
    case 0: return 0;
    case EINTR: return error::Interrupted;
    case EBADF: return error::BadFile;
    case EACCES:
    case EPERM: return error::Access;
    case EFAULT: return error::Fault;
    case EINVAL: return error::Invalid;
    case EMFILE:
    case ENFILE: return error::TooManyFiles;
    case EAGAIN: return error::WouldBlock;
    case EINPROGRESS: return error::InProgress;
    case EALREADY: return error::Already;
    case ENOTSOCK: return error::NotSocket;
    case EDESTADDRREQ: return error::DestAddrRequired;
    case EMSGSIZE: return error::MessageSize;
    case EPROTOTYPE: return error::ProtoType;
    case ENOPROTOOPT: return error::NoProtoOpt;
    case EPROTONOSUPPORT: return error::ProtoNoSupport;
    case ESOCKTNOSUPPORT: return error::SocketNoSupport;
    case EOPNOTSUPP: return error::OpNotSupported;
    case EPFNOSUPPORT: return error::PfNoSupport;
    case EAFNOSUPPORT: return error::AfNoSupport;
    case EADDRINUSE: return error::AddrInUse;
    case EADDRNOTAVAIL: return error::AddrNotAvail;
    case ENETDOWN: return error::NetDown;
    case ENETUNREACH: return error::NetUnreach;
    case ENETRESET: return error::NetReset;
    case ECONNABORTED: return error::ConnAborted;
    case ECONNRESET:
    case EPIPE: return error::ConnReset;
    case ENOBUFS:
    case ENOMEM: return error::NoBuffers;
    case EISCONN: return error::IsConnected;
    case ENOTCONN: return error::NotConnected;
    case ESHUTDOWN: return error::Shutdown;
    case ETIMEDOUT: return error::TimedOut;
    case ECONNREFUSED: return error::ConnRefused;
    case EHOSTDOWN: return error::HostDown;
    case EHOSTUNREACH: return error::HostUnreach;
    // Errno values outside the list are returned unchanged, and EPIPE and ENOMEM fold into
    // ConnReset and NoBuffers.
    default: return Errno;
  }
}

int ErrorFromResolver(int GaiError, int Errno) {
  switch (GaiError) {
    case 0: return 0;
    case EAI_NONAME: return error::HostNotFound;
    case EAI_AGAIN: return error::TryAgain;
    case EAI_FAIL: return error::NoRecovery;
#ifdef EAI_NODATA
    // The guards exist because not every system defines these codes; both map to NoData. An
    // unknown result maps to NoRecovery.
    case EAI_NODATA: return error::NoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return error::NoData;
#endif
    case EAI_FAMILY: return error::AfNoSupport;
    case EAI_MEMORY: return error::NoBuffers;
    // EAI_SYSTEM means the real cause is in errno, which is why the caller passes errno in.
    case EAI_SYSTEM: return ErrorFromErrno(Errno);
    default: return error::NoRecovery;
  }
}

bool GetHostByName(const std::string& Name, HostEntry& Entry) {
  if (!Started()) return false;
  // A name with a NUL inside would be resolved as its prefix.
  if (Name.find('\0') != std::string::npos) {
    SetLastError(error::HostNotFound);
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Fixing one socket type keeps getaddrinfo from listing each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  const int result = getaddrinfo(Name.c_str(), nullptr, &hints, &list);
  if (result != 0) {
    SetLastError(ErrorFromResolver(result, errno));
    return false;
  }
  HostEntry entry;
  // Only the first result carries the canonical name; without one, the name as given is kept.
  entry.Name = list->ai_canonname != nullptr ? list->ai_canonname : Name;
  for (const addrinfo* info = list; info != nullptr; info = info->ai_next) {
    if (info->ai_family != AF_INET || info->ai_addr == nullptr) continue;
    Ipv4Address address;
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(info->ai_addr);
    std::memcpy(address.data(), &ipv4->sin_addr, address.size());
    entry.Addresses.push_back(address);
  }
  freeaddrinfo(list);
  if (entry.Addresses.empty()) {
    SetLastError(error::NoData);
    return false;
  }
  // Entry is written only on success and is left untouched by every failure above.
  Entry = std::move(entry);
  return true;
}

Socket& Socket::operator=(Socket&& Other) noexcept {
  if (this != &Other) {
    // Any socket this object already holds is closed before it takes the other's descriptor. The
    // self check keeps a self-move from closing its own socket.
    Close();
    m_Fd = std::exchange(Other.m_Fd, -1);
  }
  return *this;
}

Socket Socket::Open(int Family, int Type, int Protocol) {
  if (!Started()) return Socket();
  if (Family != kAfInet) {
    SetLastError(error::AfNoSupport);
    return Socket();
  }
  if (Type != kSockStream) {
    SetLastError(error::SocketNoSupport);
    return Socket();
  }
  if (Protocol != 0 && Protocol != kIpProtoTcp) {
    SetLastError(error::ProtoNoSupport);
    return Socket();
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  // On failure, fd is negative, so the returned Socket is invalid, and the last error is already
  // set.
  if (fd < 0) FailWithErrno();
  return Socket(fd);
}

int Socket::Connect(const Ipv4Address& Address, std::uint16_t Port) {
  if (!Valid()) {
    SetLastError(error::NotSocket);
    return -1;
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  // The port goes through the redirect table before conversion to network byte order.
  target.sin_port = htons(Destination(Port));
  std::memcpy(&target.sin_addr, Address.data(), Address.size());
  int result;
  do {
    result = ::connect(m_Fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : FailWithErrno();
}

int Socket::Send(const char* Data, int Size) {
  if (!Valid()) {
    SetLastError(error::NotSocket);
    return -1;
  }
  if (Size < 0) {
    SetLastError(error::Invalid);
    return -1;
  }
  // A peer that has gone must not raise SIGPIPE in the process; it is an error result here.
  const ssize_t sent = ::send(m_Fd, Data, static_cast<std::size_t>(Size), MSG_NOSIGNAL);
  // A short count is possible for a blocking send, so callers must check how much was sent.
  return sent < 0 ? FailWithErrno() : static_cast<int>(sent);
}

int Socket::SetReceiveTimeout(std::uint32_t Milliseconds) {
  if (!Valid()) {
    SetLastError(error::NotSocket);
    return -1;
  }
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(Milliseconds / 1000);
  // Splits milliseconds into seconds and microseconds: 2500 gives 2 s and 500000 µs, and 0 gives a
  // zero timeval, which SO_RCVTIMEO treats as no limit.
  limit.tv_usec = static_cast<suseconds_t>(Milliseconds % 1000 * 1000);
  return ::setsockopt(m_Fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)) == 0 ? 0
                                                                                 : FailWithErrno();
}

int Socket::Recv(char* Buffer, int Size) {
  if (!Valid()) {
    SetLastError(error::NotSocket);
    return -1;
  }
  if (Size < 0) {
    SetLastError(error::Invalid);
    return -1;
  }
  ssize_t received;
  do {
    received = ::recv(m_Fd, Buffer, static_cast<std::size_t>(Size), 0);
  } while (received < 0 && errno == EINTR);
  // The socket blocks, so "try again" means its receive timeout ran out.
  if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    SetLastError(error::TimedOut);
    return -1;
  }
  // A return of 0 is the peer's orderly shutdown, not an error.
  return received < 0 ? FailWithErrno() : static_cast<int>(received);
}

int Socket::Close() {
  if (!Valid()) return 0;
  // The descriptor is cleared before close, so a failing close still leaves the socket invalid,
  // and a second Close returns 0.
  const int fd = std::exchange(m_Fd, -1);
  return ::close(fd) == 0 ? 0 : FailWithErrno();
}

void RedirectPort(std::uint16_t From, std::uint16_t To) {
  std::lock_guard<std::mutex> guard(g_RedirectLock);
  std::erase_if(g_Redirects, [From](const auto& entry) { return entry.first == From; });
  // Erasing first keeps one entry per source port; To = 0 leaves the port unredirected.
  if (To != 0) g_Redirects.emplace_back(From, To);
}

}  // namespace net
