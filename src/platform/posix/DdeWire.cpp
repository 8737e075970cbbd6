/*
 * Names, opens and serves local stream sockets, and moves length-prefixed frames over them. A
 * service name becomes a file name in DdeSocketName, and TDdeFolder reaches that file through the
 * descriptor FFd, so Open has to succeed before Connect or Listen can. DdeSendFrame and
 * DdeReadFrame each turn their time-out into one deadline that all their waits share.
 * TDdeFrameReader decodes the same layout from bytes already received, without touching a socket.
 */
#include "platform/posix/DdeWire.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/Cp1252.h"
#include "platform/posix/Sys.h"

namespace platform::posix {

// "my app" gives "MY%20APP". A "%" is itself escaped, as "%25", so an escape can't be confused
// with a literal name. The limit of 64 counts the escaped text; the empty result beyond it makes
// Connect and Listen fail.
std::string DdeSocketName(std::string_view service) {
  static const char digits[] = "0123456789ABCDEF";
  std::string name;
  for (char c : cp1252::Upper(service)) {
    // Unsigned, so that the shift below yields an index from 0 to 15 for bytes from 0x80 up: 0xC9
    // becomes "%C9".
    unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b == '-') {
      name += c;
    } else {
      name += '%';
      name += digits[b >> 4];
      name += digits[b & 15];
    }
  }
  return name.size() > 64 ? std::string() : name;
}

// ------------------------------------------------------------------------------------------ TDdeFolder

TDdeFolder::~TDdeFolder() {
  if (FFd >= 0) sys::Close(FFd);
}

bool TDdeFolder::Open(const std::string& prefix, bool create) {
  std::string folder = prefix + "/dde";
  // Makes one level only: the prefix must exist already. A folder that is already there is no
  // error.
  if (create && sys::Mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // With O_NOFOLLOW and O_DIRECTORY, a symbolic link or a plain file in the folder's place makes
  // the open fail.
  FFd = sys::Open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return FFd >= 0;
}

std::string TDdeFolder::Address(const std::string& socketName) const {
  return "/proc/self/fd/" + std::to_string(FFd) + "/" + socketName;
}

namespace {

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // Refusing an equal length too leaves at least one zero byte from the memset as the terminator.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

}  // namespace

int TDdeFolder::Connect(const std::string& socketName, int timeoutMs) const {
  sockaddr_un address;
  if (FFd < 0 || socketName.empty() || !FillAddress(Address(socketName), address)) {
    // No system call has failed at this point, so errno is set by hand for the caller who reads it
    // after -1.
    errno = ENOENT;
    return -1;
  }
  int fd = sys::Socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (timeoutMs <= 0 ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  // A local stream connect waits for room in the server's backlog for as long as the send time-out: with
  // one set, a server that stopped accepting costs a bounded wait, then EAGAIN.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int rc = -1;
  for (;;) {
    if (timeoutMs > 0) {
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      // A zero SO_SNDTIMEO means no time-out at all, so a used-up wait must end here and not reach
      // setsockopt. The rest is computed anew after each EINTR, so signals don't prolong the wait.
      if (left.count() <= 0) {
        errno = EAGAIN;
        break;
      }
      timeval bound{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
      if (sys::Setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound) != 0) break;
    }
    rc = sys::Connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (rc == 0 || errno != EINTR) break;
  }
  if (rc != 0) {
    // Close may change errno, and the caller needs the reason the connect failed.
    int error = errno;
    sys::Close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int TDdeFolder::Listen(const std::string& socketName) const {
  sockaddr_un address;
  if (FFd < 0 || socketName.empty() || !FillAddress(Address(socketName), address)) return -1;
  // Bind fails with EADDRINUSE while a file of that name exists, even one left by a server that
  // has ended.
  Remove(socketName);
  int fd = sys::Socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (sys::Bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || sys::Listen(fd, 16) != 0) {
    sys::Close(fd);
    return -1;
  }
  return fd;
}

void TDdeFolder::Remove(const std::string& socketName) const {
  if (FFd >= 0 && !socketName.empty()) sys::Unlinkat(FFd, socketName.c_str(), 0);
}

// --------------------------------------------------------------------------------------------- peers

bool DdeSameUser(uid_t peer, uid_t self) { return peer == self; }

// The kernel supplies the peer's uid, not the peer's messages. A failed query counts as another
// user.
bool DdePeerIsSameUser(int socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (sys::Getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
    return false;
  return DdeSameUser(credentials.uid, sys::Geteuid());
}

// -------------------------------------------------------------------------------------------- frames

namespace {

using TClock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time-out as waiting forever.
int MsLeft(TClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// True also on a hang-up or socket error; the send or receive that follows then reports it. Past
// the deadline it still polls once with 0, so a socket that is ready is still used.
bool WaitFor(int socket, short events, TClock::time_point deadline) {
  for (;;) {
    pollfd p{socket, events, 0};
    int rc = sys::Poll(&p, 1, MsLeft(deadline));
    if (rc > 0) return true;
    if (rc == 0 || errno != EINTR) return false;
  }
}

bool SendAll(int socket, std::string_view bytes, TClock::time_point deadline) {
  while (!bytes.empty()) {
    if (!WaitFor(socket, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE. MSG_DONTWAIT keeps a
    // large send from blocking past the deadline once poll has reported some room; what wasn't
    // taken goes round the loop again.
    ssize_t n = sys::Send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool ReceiveAll(int socket, char* into, std::size_t size, TClock::time_point deadline) {
  while (size > 0) {
    if (!WaitFor(socket, POLLIN, deadline)) return false;
    ssize_t n = sys::Recv(socket, into, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means the peer closed its end, here before the requested bytes were complete.
    if (n <= 0) return false;
    into += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::uint32_t LittleEndian(const char* b) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[3])) << 24;
}

}  // namespace

bool DdeSendFrame(int socket, char kind, std::string_view payload, int timeoutMs) {
  if (payload.size() + 1 > DdeMaxFrame) return false;
  // The length counts the kind byte but not itself: payload "abc" is sent as 04 00 00 00, the
  // kind, then the three bytes.
  std::uint32_t length = static_cast<std::uint32_t>(payload.size() + 1);
  std::string frame;
  for (int i = 0; i < 4; ++i) frame += static_cast<char>((length >> (8 * i)) & 0xFF);
  frame += kind;
  frame.append(payload);
  return SendAll(socket, frame, TClock::now() + std::chrono::milliseconds(timeoutMs));
}

bool DdeReadFrame(int socket, char& kind, std::string& payload, int timeoutMs) {
  auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  char header[5];
  if (!ReceiveAll(socket, header, 4, deadline)) return false;
  std::uint32_t length = LittleEndian(header);
  // Checked before the resize, so a peer can't demand a huge buffer, and length - 1 can't wrap
  // round from zero.
  if (length == 0 || length > DdeMaxFrame || !ReceiveAll(socket, header + 4, 1, deadline)) return false;
  kind = header[4];
  payload.resize(length - 1);
  return ReceiveAll(socket, payload.data(), payload.size(), deadline);
}

// One Append may complete several frames, so a caller has to repeat this until it returns false to
// get them all.
bool TDdeFrameReader::Next(char& kind, std::string& payload) {
  if (FBroken || FBuffer.size() < 4) return false;
  std::uint32_t length = LittleEndian(FBuffer.data());
  if (length == 0 || length > DdeMaxFrame) {
    // Without a usable length the start of the next frame can't be found, so the reader stays
    // broken for good.
    FBroken = true;
    return false;
  }
  // An incomplete frame stays in the buffer, and kind and payload are left untouched, until a
  // later Append brings the rest.
  if (FBuffer.size() < 4 + static_cast<std::size_t>(length)) return false;
  kind = FBuffer[4];
  payload.assign(FBuffer, 5, length - 1);
  FBuffer.erase(0, 4 + length);
  return true;
}

}  // namespace platform::posix
