// The wire of the POSIX DDE transport, shared by the client (TPosixDde) and the servers (tools/progman).
//
// A service is a local stream socket <prefix>/dde/<SERVICE>, its name upcased as DDE compares service names;
// a connection is a conversation. Every message is a frame: a 4-byte little-endian length, then that many
// bytes: one kind byte and the payload. The client opens with a hello frame holding the topic; the server
// answers with an ack and then takes execute frames, each answered by a result frame (which an asynchronous
// client does not wait for). Both sides check that the other runs as the same user.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::posix {

inline constexpr char DdeHello = 'H';
inline constexpr char DdeAck = 'A';
inline constexpr char DdeExecute = 'X';
inline constexpr char DdeResult = 'R';
inline constexpr std::uint32_t DdeMaxFrame = 1u << 20;  // a longer frame ends the conversation

// The socket's file name for a service: upcased 1252, every byte outside [A-Z0-9_-] written %XX, so no
// name can leave the folder. Empty when the service name is empty or too long for a socket address.
std::string DdeSocketName(std::string_view service);

// The folder of the service sockets, opened as a path descriptor so that socket addresses stay short
// (/proc/self/fd/N/NAME) whatever the length of the prefix. `create` makes it (mode 0700) when missing.
class TDdeFolder {
 public:
  TDdeFolder() = default;
  ~TDdeFolder();
  TDdeFolder(const TDdeFolder&) = delete;
  TDdeFolder& operator=(const TDdeFolder&) = delete;

  bool Open(const std::string& prefix, bool create);
  // A connected socket to the service, or -1 (nobody serves it, or the folder is not open). The connect
  // waits at most `timeoutMs` for room in the service's queue of connections (a stopped or wedged server
  // lets it fill); 0 does not wait. On -1, errno tells why: EAGAIN for a server whose queue stayed full.
  int Connect(const std::string& socketName, int timeoutMs) const;
  // A listening socket bound to the name (an old socket file of that name is replaced), or -1.
  int Listen(const std::string& socketName) const;
  void Remove(const std::string& socketName) const;
  int Fd() const { return FFd; }

 private:
  std::string Address(const std::string& socketName) const;
  int FFd = -1;
};

// The uid check of both ends: the peer must be the user this process runs as.
bool DdeSameUser(uid_t peer, uid_t self);
bool DdePeerIsSameUser(int socket);

// One whole frame out, within `timeoutMs`; false when the peer is gone or too slow.
bool DdeSendFrame(int socket, char kind, std::string_view payload, int timeoutMs);
// One whole frame in, within `timeoutMs`; false on end, error, time-out or an oversized frame.
bool DdeReadFrame(int socket, char& kind, std::string& payload, int timeoutMs);

// Frames out of a byte stream that arrives in pieces (the server's poll loop).
class TDdeFrameReader {
 public:
  void Append(const char* data, std::size_t size) { FBuffer.append(data, size); }
  // The next whole frame, if one is there. Broken() when the stream announced an oversized frame.
  bool Next(char& kind, std::string& payload);
  bool Broken() const { return FBroken; }

 private:
  std::string FBuffer;
  bool FBroken = false;
};

}  // namespace platform::posix
