// The POSIX side of the contract fixture: the program's own POSIX services on a temporary prefix, scratch
// folders on its drive C:, and host operations for what the services cannot do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "ContractEnv.h"
#include "TempPrefix.h"
#include "platform/WindowServices.h"
#include "platform/posix/PosixServices.h"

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
  platform::posix::PosixServices Services{Window, Temp.Root()};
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

platform::WinServices& Services() { return Env().Services; }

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

bool ReadFileBytes(const std::string& path, std::string& bytes) {
  return posix_test::ReadHostFile(Host(path), bytes);
}

std::string MakeHidden(const std::string& path) {
  const size_t cut = path.rfind('\\');
  const std::string hidden = path.substr(0, cut + 1) + "." + path.substr(cut + 1);
  EXPECT_EQ(std::rename(Host(path).c_str(), Host(hidden).c_str()), 0) << path;
  return hidden;
}

void MakeReadOnly(const std::string& path) {
  struct stat st{};
  const std::string host = Host(path);
  ASSERT_EQ(stat(host.c_str(), &st), 0) << path;
  ASSERT_EQ(chmod(host.c_str(), st.st_mode & 07555), 0) << path;
}

bool DenyTraverse(const std::string& folder) {
  return chmod(Host(folder).c_str(), 0600) == 0;
}

bool IsWine() { return false; }

// The store lives in the temporary prefix, which goes with everything in it.
std::string NewScratchKey() { return "Software\\AmvoContract\\K" + std::to_string(++Env().Scratches); }
void ForgetClassesKey(const std::string&) {}

// The kernel lets root write in a folder whose write bits are clear, and refuses everybody else.
bool HostRefusesReadOnlyFolders() { return geteuid() != 0; }

void SetLastWriteTime(const std::string& path, long long unixSeconds) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(unixSeconds), 0}};
  EXPECT_EQ(utimensat(AT_FDCWD, Host(path).c_str(), times, 0), 0) << path;
}

long long LastWriteTime(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(stat(Host(path).c_str(), &st), 0) << path;
  return st.st_mtim.tv_sec;
}

}  // namespace contract
