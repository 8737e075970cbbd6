// The POSIX side of the contract fixture: the program's own POSIX services on a temporary prefix, scratch
// folders on its drive C:, and host operations for what the services cannot do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/ContractEnv.h"
#include "platform/posix/DdeWire.h"
#include "platform/posix/PosixServices.h"
#include "support/posix/TempPrefix.h"

namespace contract {

namespace {

// No window is under contract: a box is answered at once, as a user pressing OK.
class TNoWindow : public platform::TWindowServices {
 public:
  int MessageBoxA(platform::HWND, const std::string&, const std::string&, platform::UINT) override {
    return platform::IdOk;
  }
  bool UpdateWindow(platform::HWND) override { return true; }
};

struct TEnv {
  posix_test::TTempPrefix Temp;
  TNoWindow Window;
  platform::posix::TPosixServices Services{Window, Temp.Root()};
  int Scratches = 0;
};

TEnv& Env() {
  static TEnv env;
  return env;
}

std::string Host(const std::string& path) {
  std::string host;
  EXPECT_EQ(Env().Services.Prefix().ToHost(path, host), platform::ErrSuccess) << path;
  return host;
}

}  // namespace

platform::TServices Services() { return Env().Services; }

std::string NewScratchFolder() {
  const std::string root = Env().Temp.Root() + "/drive_c/scratch";
  mkdir(root.c_str(), 0777);
  const std::string name = "t" + std::to_string(++Env().Scratches);
  EXPECT_EQ(mkdir((root + "/" + name).c_str(), 0777), 0);
  return "C:\\scratch\\" + name;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  EXPECT_TRUE(posix_test::WriteHostFile(Host(path), bytes)) << path;
}

bool ReadFileBytes(const std::string& path, std::string& bytes) { return posix_test::ReadHostFile(Host(path), bytes); }

std::string MakeHidden(const std::string& path) {
  const size_t cut = path.rfind('\\');
  const std::string hidden = path.substr(0, cut + 1) + "." + path.substr(cut + 1);
  EXPECT_EQ(std::rename(Host(path).c_str(), Host(hidden).c_str()), 0) << path;
  return hidden;
}

void MakeReadOnly(const std::string& path) {
  struct stat st {};
  const std::string host = Host(path);
  ASSERT_EQ(stat(host.c_str(), &st), 0) << path;
  ASSERT_EQ(chmod(host.c_str(), st.st_mode & 07555), 0) << path;
}

bool DenyTraverse(const std::string& folder) { return chmod(Host(folder).c_str(), 0600) == 0; }

bool IsWine() { return false; }

// The store lives in the temporary prefix, which goes with everything in it.
std::string NewScratchKey() { return "Software\\AmvoContract\\K" + std::to_string(++Env().Scratches); }
void ForgetClassesKey(const std::string&) {}

namespace {

// A server on the layer's own wire, in a thread: the hello answered with an ack, the first execute kept.
class TPosixDdeServer : public TDdeServer {
 public:
  explicit TPosixDdeServer(const std::string& service) : FName(platform::posix::DdeSocketName(service)) {
    if (FFolder.Open(Env().Temp.Root(), true)) FListener = FFolder.Listen(FName);
    if (FListener >= 0) FThread = std::thread([this] { Serve(); });
  }
  ~TPosixDdeServer() override {
    if (FListener >= 0) {
      shutdown(FListener, SHUT_RDWR);
      FThread.join();
      close(FListener);
      FFolder.Remove(FName);
    }
  }
  bool Serving() const override { return FListener >= 0; }
  bool WaitForExecute(std::string& bytes) override {
    std::unique_lock<std::mutex> lock(FMutex);
    if (!FDone.wait_for(lock, std::chrono::seconds(10), [this] { return FReceived; })) return false;
    bytes = FCommand;
    return true;
  }

 private:
  void Serve() {
    pollfd wait{FListener, POLLIN, 0};
    if (poll(&wait, 1, 10000) <= 0) return;
    const int client = accept(FListener, nullptr, nullptr);
    if (client < 0) return;
    char kind = 0;
    std::string payload;
    if (platform::posix::DdeReadFrame(client, kind, payload, 5000) && kind == platform::posix::DdeHello &&
        platform::posix::DdeSendFrame(client, platform::posix::DdeAck, "", 5000) &&
        platform::posix::DdeReadFrame(client, kind, payload, 5000) && kind == platform::posix::DdeExecute) {
      std::lock_guard<std::mutex> lock(FMutex);
      FCommand = payload;
      FReceived = true;
      FDone.notify_all();
    }
    close(client);
  }

  std::string FName;
  platform::posix::TDdeFolder FFolder;
  int FListener = -1;
  std::thread FThread;
  std::mutex FMutex;
  std::condition_variable FDone;
  bool FReceived = false;
  std::string FCommand;
};

}  // namespace

std::unique_ptr<TDdeServer> StartDdeServer(const std::string& service) {
  return std::make_unique<TPosixDdeServer>(service);
}

// The kernel lets root write in a folder whose write bits are clear, and refuses everybody else.
bool HostRefusesReadOnlyFolders() { return geteuid() != 0; }

void SetLastWriteTime(const std::string& path, long long unixSeconds) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(unixSeconds), 0}};
  EXPECT_EQ(utimensat(AT_FDCWD, Host(path).c_str(), times, 0), 0) << path;
}

long long LastWriteTime(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(Host(path).c_str(), &st), 0) << path;
  return st.st_mtim.tv_sec;
}

}  // namespace contract
