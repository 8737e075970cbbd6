// The sharing rules between processes: a holder's open against every open, delete and rename of another
// process, and a holder that dies. Two file-system objects over one prefix stand for two processes (their
// opens are apart, as two processes' are); the holder that dies is a real child process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/Prefix.h"
#include "support/posix/TempPrefix.h"

using namespace platform;
using namespace platform::posix;

namespace {

enum class TOp { Create, LzRead, LzCreate, Lock, Delete, Move };

const char* Name(TOp op) {
  switch (op) {
    case TOp::Create: return "CreateFileA";
    case TOp::LzRead: return "LZOpenFileA(OF_READ)";
    case TOp::LzCreate: return "LZOpenFileA(OF_CREATE)";
    case TOp::Lock: return "OpenLockFile";
    case TOp::Delete: return "DeleteFileA";
    case TOp::Move: return "MoveFileA";
  }
  return "?";
}

// One open of `name` by `fs`, kept until Close().
class TOpen {
 public:
  TOpen(TPosixFileSystem& fs, TOp op, const std::string& name) : FFs(fs) {
    switch (op) {
      case TOp::Create: FFile = fs.CreateFileA(name, FError); break;
      case TOp::Lock: FFile = fs.OpenLockFile(name, FError); break;
      case TOp::LzRead: FLz = fs.Lz().LZOpenFileA(name, OfRead); break;
      case TOp::LzCreate: FLz = fs.Lz().LZOpenFileA(name, OfCreate); break;
      case TOp::Delete: FError = fs.DeleteFileA(name) ? ErrSuccess : fs.LastError(); break;
      case TOp::Move: FError = fs.MoveFileA(name, name + ".moved") ? ErrSuccess : fs.LastError(); break;
    }
    if (op == TOp::LzRead || op == TOp::LzCreate) FError = FLz >= 0 ? ErrSuccess : fs.LastError();
  }
  ~TOpen() { Close(); }
  void Close() {
    if (FFile != InvalidFile) FFs.CloseHandle(FFile);
    if (FLz >= 0) FFs.Lz().LZClose(FLz);
    FFile = InvalidFile;
    FLz = -1;
  }
  DWORD Error() const { return FError; }

 private:
  TPosixFileSystem& FFs;
  FileHandle FFile = InvalidFile;
  int FLz = -1;
  DWORD FError = ErrSuccess;
};

class TShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(FOldCwd, sizeof FOldCwd), nullptr);
    ASSERT_EQ(mkdir((Temp.Root() + "/drive_c/t").c_str(), 0777), 0);
    ASSERT_EQ(A.SetCurrentDirectoryA("C:\\t"), ErrSuccess);
  }
  void TearDown() override {
    EXPECT_EQ(A.OpenHandleCount(), 0u);
    EXPECT_EQ(B.OpenHandleCount(), 0u);
    ASSERT_EQ(chdir(FOldCwd), 0);
  }
  std::string Host(const std::string& name) const { return Temp.Root() + "/drive_c/t/" + name; }
  void File(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(posix_test::WriteHostFile(Host(name), bytes)) << name;
  }
  bool HostExists(const std::string& name) const {
    struct stat st {};
    return lstat(Host(name).c_str(), &st) == 0;
  }

  posix_test::TTempPrefix Temp;
  TPrefix Prefix{Temp.Root()};
  TPosixFileSystem A{Prefix};  // the holder
  TPosixFileSystem B{Prefix};  // another process
  char FOldCwd[PATH_MAX];
};

// Windows' rule: CreateFileA reads and writes and lets others read; the expansion library opens in
// compatibility mode (others may read and write); the lock file shares nothing; none shares delete.
struct TShareCase {
  TOp Holder;
  TOp Other;
  DWORD Expected;
};
constexpr DWORD Ok = ErrSuccess;
constexpr DWORD Shared = ErrSharingViolation;
const TShareCase kCases[] = {
    {TOp::Create, TOp::Create, Shared},   {TOp::Create, TOp::LzRead, Ok},       {TOp::Create, TOp::LzCreate, Shared},
    {TOp::Create, TOp::Lock, Shared},     {TOp::Create, TOp::Delete, Shared},   {TOp::Create, TOp::Move, Shared},
    {TOp::LzRead, TOp::Create, Ok},       {TOp::LzRead, TOp::LzRead, Ok},       {TOp::LzRead, TOp::LzCreate, Ok},
    {TOp::LzRead, TOp::Lock, Shared},     {TOp::LzRead, TOp::Delete, Shared},   {TOp::LzRead, TOp::Move, Shared},
    {TOp::LzCreate, TOp::Create, Shared}, {TOp::LzCreate, TOp::LzRead, Ok},     {TOp::LzCreate, TOp::LzCreate, Ok},
    {TOp::LzCreate, TOp::Lock, Shared},   {TOp::LzCreate, TOp::Delete, Shared}, {TOp::LzCreate, TOp::Move, Shared},
    {TOp::Lock, TOp::Create, Shared},     {TOp::Lock, TOp::LzRead, Shared},     {TOp::Lock, TOp::LzCreate, Shared},
    {TOp::Lock, TOp::Lock, Shared},       {TOp::Lock, TOp::Delete, Shared},     {TOp::Lock, TOp::Move, Shared},
};

TEST_F(TShareTest, AnotherProcessMeetsTheHoldersSharingRules) {
  for (const TShareCase& c : kCases) {
    SCOPED_TRACE(std::string(Name(c.Holder)) + " held, then " + Name(c.Other));
    File("f", "content");
    {
      TOpen holder(A, c.Holder, "f");
      ASSERT_EQ(holder.Error(), ErrSuccess);
      TOpen other(B, c.Other, "f");
      EXPECT_EQ(other.Error(), c.Expected);
      if (c.Expected == Shared) {
        EXPECT_TRUE(HostExists("f")) << "a refused delete or rename took the file away";
        std::string bytes;
        ASSERT_TRUE(posix_test::ReadHostFile(Host("f"), bytes));
        // A refused open never empties the file (the holders that create have emptied it themselves).
        const bool emptiedByHolder = c.Holder == TOp::Create || c.Holder == TOp::LzCreate;
        if (!emptiedByHolder) {
          EXPECT_EQ(bytes, "content");
        }
      }
    }
    // Once the holder has closed, the other's operation goes through.
    if (HostExists("f")) {
      TOpen later(B, c.Other, "f");
      EXPECT_EQ(later.Error(), ErrSuccess);
    }
    unlink(Host("f").c_str());
    unlink(Host("f.moved").c_str());
  }
}

TEST_F(TShareTest, TheRenameOfTheFinishedFileWaitsForNoOneElse) {
  // Run A has written temp.$$$ and closed it; run B holds it open (it began writing its own): A's rename
  // into place is refused, so B's bytes never land under A's target name.
  File("temp.$$$", "");
  const int b = B.Lz().LZOpenFileA("temp.$$$", OfCreate);
  ASSERT_GE(b, 0);
  EXPECT_FALSE(A.MoveFileA("temp.$$$", "amvo.exe"));
  EXPECT_EQ(A.LastError(), ErrSharingViolation);
  EXPECT_FALSE(HostExists("amvo.exe"));
  B.Lz().LZClose(b);
  EXPECT_TRUE(A.MoveFileA("temp.$$$", "amvo.exe"));
}

TEST_F(TShareTest, TheLockFileGoesWithItsHolder) {
  DWORD error = 0;
  const FileHandle lock = A.OpenLockFile("setup.$$$", error);
  ASSERT_NE(lock, InvalidFile) << error;
  EXPECT_TRUE(HostExists("setup.$$$"));
  EXPECT_EQ(A.CloseHandle(lock), ErrSuccess);
  EXPECT_FALSE(HostExists("setup.$$$"));
}

// A child process holds the file and is killed: its hold ends with it, as a crashed program's does on
// Windows, and nothing it held stays locked.
TEST_F(TShareTest, AHolderThatDiesHoldsNothing) {
  for (const TOp op : {TOp::Create, TOp::Lock}) {
    SCOPED_TRACE(Name(op));
    File("f", "content");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TPosixFileSystem own(Prefix);
      TOpen held(own, op, "f");
      const char answer = held.Error() == ErrSuccess ? 'y' : 'n';
      if (write(ready[1], &answer, 1) != 1) _exit(2);
      for (;;) pause();
    }
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    ASSERT_EQ(answer, 'y');
    DWORD error = 0;
    EXPECT_EQ(B.OpenLockFile("f", error), InvalidFile);
    EXPECT_EQ(error, ErrSharingViolation);
    EXPECT_FALSE(B.DeleteFileA("f"));
    EXPECT_EQ(B.LastError(), ErrSharingViolation);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // A lock file its holder could not delete stays behind, and is taken over.
    const FileHandle lock = B.OpenLockFile("f", error);
    EXPECT_NE(lock, InvalidFile) << error;
    if (lock != InvalidFile) B.CloseHandle(lock);
    unlink(Host("f").c_str());
  }
}

}  // namespace
