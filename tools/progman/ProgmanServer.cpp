#include "ProgmanServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <list>

#include "ProgmanCommands.h"
#include "ProgmanDesktop.h"
#include "ProgmanGroups.h"
#include "platform/posix/DdeWire.h"
#include "platform/posix/PosixRegistry.h"

namespace progman {

namespace {

using namespace platform::posix;
using TClock = std::chrono::steady_clock;

constexpr const char* Service = "PROGMAN";
constexpr int ReplyTimeoutMs = 1000;

volatile sig_atomic_t StopRequested = 0;

void OnStopSignal(int) { StopRequested = 1; }

void HandleSignals() {
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

struct TClient {
  int Fd;
  TDdeFrameReader Reader;
  bool Greeted = false;
};

// One instance per prefix: the one that holds the lock file serves, any later one leaves.
int TakeInstanceLock(const TDdeFolder& folder) {
  int fd = openat(folder.Fd(), "PROGMAN.lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -2;
  }
  return fd;
}

// Clients find the service by the path of the prefix: once that no longer leads to our socket folder (the
// prefix was removed or replaced), nobody can reach us any more and serving on would only hold the lock.
bool StillReachable(const std::string& prefix, const TDdeFolder& folder) {
  struct stat byPath {
  }, ours{};
  return stat((prefix + "/dde").c_str(), &byPath) == 0 && fstat(folder.Fd(), &ours) == 0 &&
         byPath.st_ino == ours.st_ino && byPath.st_dev == ours.st_dev;
}

class TServer {
 public:
  TServer(const std::string& prefix, const TDdeFolder& folder, int listener)
      : FPrefix(prefix), FFolder(folder), FGroups(prefix), FDesktop(prefix, DesktopDataHome()), FListener(listener) {}
  void Run(int idleSeconds);

 private:
  void Accept();
  bool Serve(TClient& client);  // false: drop the connection
  bool Frame(TClient& client, char kind, const std::string& payload);
  void ShowOnDesktop();
  void ShowTypesWhenChanged();

  const std::string& FPrefix;
  const TDdeFolder& FFolder;
  TProgmanGroups FGroups;
  TDesktop FDesktop;
  std::string FStoreStamp = "none yet";  // the registry store as last seen: its file, size and time
  int FListener;
  std::list<TClient> FClients;
};

void TServer::Accept() {
  int fd = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  if (!DdePeerIsSameUser(fd)) {  // another user's program gets no conversation
    close(fd);
    return;
  }
  FClients.push_back({fd, {}, false});
}

bool TServer::Frame(TClient& client, char kind, const std::string& payload) {
  if (!client.Greeted) {
    client.Greeted = kind == DdeHello;  // any topic is served
    return client.Greeted && DdeSendFrame(client.Fd, DdeAck, "", ReplyTimeoutMs);
  }
  if (kind != DdeExecute) return false;
  bool allDone = true;
  for (const TProgmanCommand& command : ParseProgmanCommands(payload)) allDone = FGroups.Execute(command) && allDone;
  DdeSendFrame(client.Fd, DdeResult, allDone ? "1" : "0", ReplyTimeoutMs);  // an async client never reads it
  ShowOnDesktop();
  return true;
}

void TServer::ShowOnDesktop() { FDesktop.Sync(FGroups.All(), DocumentTypes(FPrefix)); }

// The setup program registers its document type after it gave us its group: the store changing while we
// serve (or since we last looked) brings the desktop's types in line with it.
void TServer::ShowTypesWhenChanged() {
  // A prefix that was removed has nothing to show any more, and its folder is never made again.
  if (!StillReachable(FPrefix, FFolder)) return;
  struct stat st {};
  std::string stamp = "missing";
  if (stat(TPosixRegistry(FPrefix).StorePath().c_str(), &st) == 0)
    stamp = std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
            "." + std::to_string(st.st_mtim.tv_nsec);
  if (stamp == FStoreStamp) return;
  FStoreStamp = stamp;
  if (stamp != "missing") ShowOnDesktop();  // a store that went (its prefix being removed) changes nothing
}

bool TServer::Serve(TClient& client) {
  char buffer[65536];
  ssize_t n = recv(client.Fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  client.Reader.Append(buffer, static_cast<std::size_t>(n));
  char kind = 0;
  std::string payload;
  while (client.Reader.Next(kind, payload))
    if (!Frame(client, kind, payload) || FGroups.ExitRequested()) return false;
  return !client.Reader.Broken();
}

void TServer::Run(int idleSeconds) {
  auto lastActivity = TClock::now();
  while (!StopRequested && !FGroups.ExitRequested()) {
    ShowTypesWhenChanged();
    FDesktop.Poll();
    std::vector<pollfd> polled{{FListener, POLLIN, 0}};
    for (const TClient& c : FClients) polled.push_back({c.Fd, POLLIN, 0});
    int rc = poll(polled.data(), polled.size(), 200);
    if (rc < 0 && errno != EINTR) break;
    if (rc > 0) lastActivity = TClock::now();
    if (polled[0].revents & POLLIN) Accept();
    auto client = FClients.begin();
    for (std::size_t i = 1; i < polled.size(); ++i) {
      auto current = client++;
      if (polled[i].revents && !Serve(*current)) {
        close(current->Fd);
        FClients.erase(current);
      }
    }
    if (FClients.empty() && TClock::now() - lastActivity >= std::chrono::seconds(idleSeconds)) break;
    if (!StillReachable(FPrefix, FFolder)) break;
  }
  for (TClient& c : FClients) close(c.Fd);
  ShowTypesWhenChanged();
}

}  // namespace

int ServeProgman(const std::string& prefix, int idleSeconds) {
  HandleSignals();
  TDdeFolder folder;
  if (!folder.Open(prefix, true)) return 1;
  int lock = TakeInstanceLock(folder);
  if (lock == -2) return 0;  // another instance serves
  if (lock < 0) return 1;
  int listener = folder.Listen(DdeSocketName(Service));
  if (listener < 0) return 1;
  {
    TServer server(prefix, folder, listener);
    server.Run(idleSeconds);
    // The socket goes before the lock, so a client never finds a socket that nobody will serve again; the
    // desktop's tools are waited for last, when a new instance may already serve.
    folder.Remove(DdeSocketName(Service));
    close(listener);
    close(lock);
  }
  return 0;
}

}  // namespace progman
