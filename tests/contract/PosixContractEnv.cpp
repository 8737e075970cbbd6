// The POSIX side of the contract fixture: a temporary prefix, scratch folders on its drive C:, and host
// operations for what the services cannot do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "ContractEnv.h"
#include "PosixContractServices.h"
#include "TempPrefix.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/Prefix.h"

namespace contract {

namespace {

struct TEnv {
  posix_test::TTempPrefix Temp;
  platform::posix::TPrefix Prefix{Temp.Root()};
  platform::posix::TPosixFileSystem Fs{Prefix};
  std::unique_ptr<platform::WinServices> Services = MakePosixContractServices(Fs);
  int Scratches = 0;
};

TEnv& Env() {
  static TEnv env;
  return env;
}

std::string Host(const std::string& path) {
  std::string host;
  EXPECT_EQ(Env().Prefix.ToHost(path, host), platform::ErrSuccess) << path;
  return host;
}

}  // namespace

platform::WinServices& Services() { return *Env().Services; }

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

}  // namespace contract
