// Blocking TCP sockets with Winsock's start-up, numbering of errors and calls, on POSIX sockets.
// Every call that fails sets the calling thread's last socket error (LastError), as Winsock does.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

// Winsock error numbers this layer produces.
namespace error {
constexpr int Interrupted = 10004;
constexpr int BadFile = 10009;
constexpr int Access = 10013;
constexpr int Fault = 10014;
constexpr int Invalid = 10022;
constexpr int TooManyFiles = 10024;
constexpr int WouldBlock = 10035;
constexpr int InProgress = 10036;
constexpr int Already = 10037;
constexpr int NotSocket = 10038;
constexpr int DestAddrRequired = 10039;
constexpr int MessageSize = 10040;
constexpr int ProtoType = 10041;
constexpr int NoProtoOpt = 10042;
constexpr int ProtoNoSupport = 10043;
constexpr int SocketNoSupport = 10044;
constexpr int OpNotSupported = 10045;
constexpr int PfNoSupport = 10046;
constexpr int AfNoSupport = 10047;
constexpr int AddrInUse = 10048;
constexpr int AddrNotAvail = 10049;
constexpr int NetDown = 10050;
constexpr int NetUnreach = 10051;
constexpr int NetReset = 10052;
constexpr int ConnAborted = 10053;
constexpr int ConnReset = 10054;
constexpr int NoBuffers = 10055;
constexpr int IsConnected = 10056;
constexpr int NotConnected = 10057;
constexpr int Shutdown = 10058;
constexpr int TimedOut = 10060;
constexpr int ConnRefused = 10061;
constexpr int HostDown = 10064;
constexpr int HostUnreach = 10065;
constexpr int VersionNotSupported = 10092;
constexpr int NotInitialised = 10093;
constexpr int HostNotFound = 11001;
constexpr int TryAgain = 11002;
constexpr int NoRecovery = 11003;
constexpr int NoData = 11004;
}  // namespace error

constexpr int kAfInet = 2;
constexpr int kSockStream = 1;
constexpr int kIpProtoTcp = 6;

// What start-up reports, shaped after Winsock's start-up record.
struct StartupData {
  std::uint16_t Version = 0;
  std::uint16_t HighVersion = 0;
  std::string Description;
  std::string SystemStatus;
};

// Requests a version (low byte major, high byte minor); 0 on success, else an error number.
// Versions 1.1 up to 2.2 are served. Every successful start-up needs one Cleanup.
int Startup(std::uint16_t Version, StartupData& Data);
// 0 on success; NotInitialised without a matching start-up.
int Cleanup();

int LastError();
void SetLastError(int Error);

// Winsock's number for a POSIX errno value; values without one come back unchanged.
int ErrorFromErrno(int Errno);
// Winsock's number for a getaddrinfo result.
int ErrorFromResolver(int GaiError, int Errno);

using Ipv4Address = std::array<std::uint8_t, 4>;

struct HostEntry {
  std::string Name;
  std::vector<Ipv4Address> Addresses;
};

// Resolves a host name or dotted address to its IPv4 addresses; false with the last error set.
bool GetHostByName(const std::string& Name, HostEntry& Entry);

// A socket, closed when the object dies.
class Socket {
 public:
  Socket() = default;
  ~Socket() { Close(); }
  Socket(Socket&& Other) noexcept : m_Fd(Other.m_Fd) { Other.m_Fd = -1; }
  Socket& operator=(Socket&& Other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // An invalid socket (with the last error set) when creation fails.
  static Socket Open(int Family, int Type, int Protocol);

  bool Valid() const { return m_Fd >= 0; }
  // Winsock's results: 0 or -1 for Connect and Close, byte counts or -1 for Send and Recv.
  int Connect(const Ipv4Address& Address, std::uint16_t Port);
  int Send(const char* Data, int Size);
  // A receive that waits longer fails with TimedOut; 0 waits without limit.
  int SetReceiveTimeout(std::uint32_t Milliseconds);
  int Recv(char* Buffer, int Size);
  int Close();

 private:
  explicit Socket(int Fd) : m_Fd(Fd) {}
  int m_Fd = -1;
};

// Test hook: connections to port From go to port To instead, so that a test's server on a free
// port of 127.0.0.1 can stand in for a fixed well-known port. To = 0 removes the redirection.
void RedirectPort(std::uint16_t From, std::uint16_t To);

}  // namespace net
