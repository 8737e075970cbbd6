// The host-call table: a call failed by its name, once or on every call, a fault hook that sees each call's
// name, and the system's calls back after a reset.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <string>
#include <string_view>

#include "platform/posix/Sys.h"
#include "support/posix/TempPrefix.h"

namespace sys = platform::posix::sys;

namespace {

// Runs the host-call wrappers on a real temporary folder and checks the result, errno and what is
// left on disk. Faults come in by name through FailCall, from a hook that answers with an error
// number or 0, or by replacing an entry of the table. These settings outlive a test, so TearDown
// clears the hook and the table before the next one starts.
class TSysTable : public testing::Test {
 protected:
  void TearDown() override {
    sys::SetFaultHook(nullptr);
    sys::ResetCalls();
  }
  std::string Folder(const char* name) const { return FPrefix.Root() + "/" + name; }
  // Asks the system's stat directly, so a fault set on the table cannot change the answer; a
  // missing path gives false.
  static bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  posix_test::TTempPrefix FPrefix;
};

TEST_F(TSysTable, EveryEntryHasANameOfItsOwn) {
  const auto& names = sys::CallNames();
  // The set drops duplicates, so equal sizes mean that no name occurs twice.
  const std::set<std::string_view> distinct(names.begin(), names.end());
  EXPECT_EQ(distinct.size(), names.size());
  for (const char* name : {"open", "mkdir", "unlink", "renameat2", "mkostemp", "flock", "fcntl", "socket",
                           "posix_spawnp", "waitpid", "realpath", "readdir"})
    EXPECT_TRUE(distinct.count(name)) << name;
}

TEST_F(TSysTable, AnUnknownNameIsRefused) {
  EXPECT_FALSE(sys::FailCall("mkdirat", EIO));
  EXPECT_EQ(sys::Mkdir(Folder("a").c_str(), 0777), 0);
}

TEST_F(TSysTable, ACallFailedOnceFailsTheNextCallOnly) {
  ASSERT_TRUE(sys::FailCall("mkdir", EACCES, true));
  // Cleared so that EACCES below can only come from the failed call.
  errno = 0;
  EXPECT_EQ(sys::Mkdir(Folder("a").c_str(), 0777), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_FALSE(IsFolder(Folder("a")));
  EXPECT_EQ(sys::Mkdir(Folder("a").c_str(), 0777), 0);
  EXPECT_TRUE(IsFolder(Folder("a")));
}

TEST_F(TSysTable, ACallFailedForGoodFailsUntilTheReset) {
  ASSERT_TRUE(sys::FailCall("mkdir", ENOSPC));
  EXPECT_EQ(sys::Mkdir(Folder("a").c_str(), 0777), -1);
  EXPECT_EQ(sys::Mkdir(Folder("b").c_str(), 0777), -1);
  EXPECT_EQ(errno, ENOSPC);
  // Other calls go on: a stat of the prefix itself.
  struct stat st {};
  EXPECT_EQ(sys::Stat(FPrefix.Root().c_str(), st), 0);
  sys::ResetCalls();
  EXPECT_EQ(sys::Mkdir(Folder("a").c_str(), 0777), 0);
}

TEST_F(TSysTable, ACallThatReportsItsFailureByItsResultReturnsTheError) {
  ASSERT_TRUE(sys::FailCall("posix_spawnp", EAGAIN));
  pid_t pid = 0;
  char name[] = "true";
  char* argv[] = {name, nullptr};
  char* envp[] = {nullptr};
  // This call returns the error number itself, not -1 with errno; the pid still at 0 shows that no
  // child was reported.
  EXPECT_EQ(sys::PosixSpawnp(pid, "true", nullptr, nullptr, argv, envp), EAGAIN);
  EXPECT_EQ(pid, 0);
}

TEST_F(TSysTable, TheHookSeesEachCallByNameAndCanFailIt) {
  // Static because the hook's lambda captures nothing.
  static std::string seen;
  sys::SetFaultHook([](std::string_view name) -> int {
    seen += std::string(name) + " ";
    return name == "rmdir" || name == "lstat" ? ENOTDIR : 0;
  });
  struct stat st {};
  EXPECT_EQ(sys::Mkdir(Folder("a").c_str(), 0777), 0);
  EXPECT_EQ(sys::Lstat(Folder("a").c_str(), st), -1);
  EXPECT_EQ(errno, ENOTDIR);
  sys::SetFaultHook(nullptr);
  EXPECT_EQ(sys::Lstat(Folder("a").c_str(), st), 0);
  // The hook let mkdir through with 0 and failed lstat; the second Lstat ran without it and left
  // no entry.
  EXPECT_EQ(seen, "mkdir lstat ");
}

TEST_F(TSysTable, AReplacedEntryIsCalledAndTheSystemsComesBack) {
  static int calls = 0;
  sys::Calls().Mkdir = [](const char*, mode_t) -> int {
    ++calls;
    return errno = EROFS, -1;
  };
  EXPECT_EQ(sys::Mkdir(Folder("a").c_str(), 0777), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(calls, 1);
  sys::ResetCalls();
  EXPECT_EQ(sys::Mkdir(Folder("a").c_str(), 0777), 0);
  EXPECT_EQ(calls, 1);
}

TEST_F(TSysTable, TheRenameThatNeverReplacesLeavesAnExistingName) {
  ASSERT_EQ(sys::Mkdir(Folder("a").c_str(), 0777), 0);
  ASSERT_EQ(sys::Mkdir(Folder("b").c_str(), 0777), 0);
  // A plain rename would replace b, an empty folder, so EEXIST shows that the existing name was
  // respected.
  EXPECT_EQ(sys::RenameNoReplace(Folder("a").c_str(), Folder("b").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  // Succeeds only if the refused rename left a in place.
  EXPECT_EQ(sys::RenameNoReplace(Folder("a").c_str(), Folder("c").c_str()), 0);
  EXPECT_TRUE(IsFolder(Folder("c")));
}

}  // namespace
