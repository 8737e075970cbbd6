// Cases only the POSIX layer has: root-proof attributes and permissions, symbolic links, host names with
// no 1252 form, the program's own path, and exact error codes the contract suite leaves open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/Prefix.h"
#include "support/posix/TempPrefix.h"

using namespace platform;
using namespace platform::posix;

namespace {

// Runs the file layer against a real temporary prefix on the host. Each test works in C:\t, which
// SetUp makes as drive_c/t and then enters through the layer. Tests arrange entries with plain
// POSIX calls, act through Windows names, and then compare the returned code, LastError or the
// host's own view with what Windows would give. LastError has to be read straight after the call
// it belongs to. TearDown expects no open handle, so a test must close whatever it opens, searches
// and LZ handles included.
class TFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One test moves the process itself to "/". The folder saved here lets TearDown put it back
    // for later tests in the same process.
    ASSERT_NE(getcwd(FOldCwd, sizeof FOldCwd), nullptr);
    ASSERT_EQ(mkdir(Host("").c_str(), 0777), 0);
    ASSERT_EQ(Fs.SetCurrentDirectoryA("C:\\t"), ErrSuccess);
  }
  void TearDown() override {
    // EXPECT, not ASSERT: a leaked handle is reported, but the line below still restores the
    // process's folder.
    EXPECT_EQ(Fs.OpenHandleCount(), 0u) << "a test left a handle open";
    ASSERT_EQ(chdir(FOldCwd), 0);
  }

  // Host path of a name in the test folder C:\t.
  std::string Host(const std::string& name) const {
    // Takes host spelling: forward slashes, exact case, raw bytes. An empty name gives the test
    // folder itself without a trailing slash; "sub/new" gives <root>/drive_c/t/sub/new.
    return Temp.Root() + "/drive_c/t" + (name.empty() ? "" : "/" + name);
  }
  void File(const std::string& name, const std::string& bytes = "content") {
    ASSERT_TRUE(posix_test::WriteHostFile(Host(name), bytes)) << name;
  }
  void Folder(const std::string& name, mode_t mode = 0777) {
    ASSERT_EQ(mkdir(Host(name).c_str(), 0777), 0) << name;
    // mkdir applies the umask, so 0777 under a umask of 022 would come out as 0755. chmod sets
    // exactly the mode the test asked for.
    ASSERT_EQ(chmod(Host(name).c_str(), mode), 0) << name;
  }
  void ReadOnly(const std::string& name) { ASSERT_EQ(chmod(Host(name).c_str(), 0444), 0) << name; }
  std::string Bytes(const std::string& name) const {
    std::string bytes;
    EXPECT_TRUE(posix_test::ReadHostFile(Host(name), bytes)) << name;
    return bytes;
  }
  bool HostExists(const std::string& name) const {
    // lstat looks at the entry itself, so a dangling link counts as existing. Following links
    // would make the tests on links pass or fail for the wrong reason.
    struct stat st {};
    return lstat(Host(name).c_str(), &st) == 0;
  }
  // Tries a create and returns the code it left. On success the handle is closed at once and the
  // file stays, so a caller can go on to look for it on the host.
  DWORD CreateError(const std::string& name) {
    DWORD error = 0;
    const FileHandle file = Fs.CreateFileA(name, error);
    if (file != InvalidFile) Fs.CloseHandle(file);
    return error;
  }

  // The order of these members matters: Prefix is built from Temp's root and Fs from Prefix. They
  // are destroyed in reverse, so the temporary folder goes last.
  posix_test::TTempPrefix Temp;
  TPrefix Prefix{Temp.Root()};
  TPosixFileSystem Fs{Prefix};
  char FOldCwd[PATH_MAX];
};

// The tests run as root here, where the kernel would let every write through.
TEST_F(TFsTest, ReadOnlyFileIsHonouredEvenForRoot) {
  File("ro", "kept");
  ReadOnly("ro");
  EXPECT_EQ(CreateError("ro"), ErrAccessDenied);
  EXPECT_LT(Fs.Lz().LZOpenFileA("ro", OfCreate), 0);
  EXPECT_FALSE(Fs.DeleteFileA("ro"));
  EXPECT_EQ(Fs.LastError(), ErrAccessDenied);
  // Checks that the refused creates did not empty the file before failing.
  EXPECT_EQ(Bytes("ro"), "kept");
  TSearchRec rec;
  ASSERT_EQ(Fs.FindFirst("ro", faDirectory, rec), ErrSuccess);
  // Masked, because a file may carry other attribute bits as well; only the read-only one matters
  // here.
  EXPECT_EQ(rec.Attr & faReadOnly, faReadOnly);
  Fs.FindClose(rec);
}

// Windows shows a folder's read-only attribute but never lets it stop entries being made, renamed or
// deleted in it; root may, as an administrator may. (A user the host refuses gets access denied.)
TEST_F(TFsTest, ReadOnlyFolderIsShownButTakesNewEntriesForRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "the host refuses a user other than root to write in the folder";
  Folder("locked", 0777);
  File("loose");
  File("locked/inside");
  ASSERT_EQ(chmod(Host("locked").c_str(), 0555), 0);
  TSearchRec rec;
  ASSERT_EQ(Fs.FindFirst("locked", faDirectory, rec), ErrSuccess);
  EXPECT_EQ(rec.Attr, faDirectory | faReadOnly);
  Fs.FindClose(rec);
  EXPECT_EQ(Fs.CreateDirectoryA("locked\\sub"), ErrSuccess);
  EXPECT_EQ(CreateError("locked\\new"), ErrSuccess);
  // Moves one entry in and the next one out, since a rename changes both the folder it leaves and
  // the one it enters.
  EXPECT_TRUE(Fs.MoveFileA("loose", "locked\\loose"));
  EXPECT_TRUE(Fs.MoveFileA("locked\\inside", "out"));
  EXPECT_TRUE(Fs.DeleteFileA("locked\\new"));
  EXPECT_TRUE(HostExists("locked/sub") && HostExists("locked/loose") && HostExists("out"));
  EXPECT_FALSE(HostExists("locked/new") || HostExists("locked/inside"));
}

// The current folder is the one SetCurrentDirectoryA set, as Windows keeps it: the process's own folder
// changed behind the layer's back leaves relative names where they were.
TEST_F(TFsTest, RelativeNamesResolveAgainstTheFolderSetCurrentDirectorySet) {
  Folder("sub");
  File("sub/here", "set");
  ASSERT_EQ(Fs.SetCurrentDirectoryA("sub"), ErrSuccess);
  // If relative names went through the process's folder, "here" would now be looked up as /here
  // and "new" would be made in the host's root.
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_TRUE(Fs.FileExists("here"));
  EXPECT_EQ(CreateError("new"), ErrSuccess);
  EXPECT_TRUE(HostExists("sub/new"));
  ASSERT_EQ(Fs.SetCurrentDirectoryA(".."), ErrSuccess);
  EXPECT_TRUE(Fs.FileExists("sub\\here"));
}

TEST_F(TFsTest, FolderWithoutSearchRightCannotBeEnteredEvenByRoot) {
  // Mode 0600 has no search bit. The kernel lets root enter a folder regardless, so the refusal
  // has to come from the layer looking at the mode itself.
  Folder("closed", 0600);
  EXPECT_EQ(Fs.SetCurrentDirectoryA("closed"), ErrAccessDenied);
}

TEST_F(TFsTest, CreateNeverWritesThroughASymbolicLink) {
  File("victim", "precious");
  ASSERT_EQ(symlink("victim", Host("link").c_str()), 0);
  // A plain creating open follows a dangling link and makes its target. The last check of this
  // test, that "nowhere" does not exist, catches that.
  ASSERT_EQ(symlink("nowhere", Host("dangling").c_str()), 0);
  EXPECT_EQ(CreateError("link"), ErrAccessDenied);
  EXPECT_EQ(CreateError("dangling"), ErrAccessDenied);
  EXPECT_LT(Fs.Lz().LZOpenFileA("link", OfCreate), 0);
  EXPECT_EQ(Bytes("victim"), "precious");
  EXPECT_FALSE(HostExists("nowhere"));
}

TEST_F(TFsTest, DanglingLinkIsAFileThatCanBeDeleted) {
  ASSERT_EQ(symlink("nowhere", Host("dangling").c_str()), 0);
  EXPECT_TRUE(Fs.FileExists("dangling"));
  ASSERT_EQ(symlink("nowhere", Host("dangling2").c_str()), 0);
  // Deleting acts on the link itself; there is no target to act on.
  EXPECT_TRUE(Fs.DeleteFileA("dangling2"));
  EXPECT_FALSE(HostExists("dangling2"));
}

TEST_F(TFsTest, OnlyRegularFilesOpenForReading) {
  ASSERT_EQ(mkfifo(Host("fifo").c_str(), 0666), 0);  // opening it must not block
  ASSERT_EQ(symlink("/dev/zero", Host("device").c_str()), 0);
  File("real", "data");
  ASSERT_EQ(symlink("real", Host("to-real").c_str()), 0);
  // A plain read-only open of a fifo waits until a writer appears, so an implementation using one
  // would hang here instead of failing.
  EXPECT_EQ(Fs.Lz().LZOpenFileA("fifo", OfRead), LzErrorBadInHandle);
  EXPECT_EQ(Fs.Lz().LZOpenFileA("device", OfRead), LzErrorBadInHandle);
  EXPECT_EQ(Fs.Lz().LZOpenFileA("Z:\\dev\\null", OfRead), LzErrorBadInHandle);
  const int in = Fs.Lz().LZOpenFileA("to-real", OfRead);
  EXPECT_GE(in, 0) << "a link to a regular file reads that file";
  Fs.Lz().LZClose(in);
  EXPECT_EQ(CreateError("fifo"), ErrAccessDenied);
}

TEST_F(TFsTest, HiddenFileIsNotReplaced) {
  // Windows: CREATE_ALWAYS with FILE_ATTRIBUTE_NORMAL refuses an existing hidden file.
  File(".hidden", "kept");
  EXPECT_EQ(CreateError(".hidden"), ErrAccessDenied);
  EXPECT_EQ(Bytes(".hidden"), "kept");
  EXPECT_EQ(CreateError(".new"), ErrSuccess) << "a new hidden name is fine";
}

TEST_F(TFsTest, SearchMaskDecidesAboutHiddenEntries) {
  Folder(".hdir");
  File("plain");
  TSearchRec rec;
  // Without faHidden in the mask a dot name is treated as no match. The record's handle is then 0,
  // so there is nothing to close.
  EXPECT_EQ(Fs.FindFirst(".hdir", faDirectory, rec), ErrNoMoreFiles);
  EXPECT_EQ(rec.Handle, 0u);
  ASSERT_EQ(Fs.FindFirst(".hdir", faDirectory | faHidden, rec), ErrSuccess);
  EXPECT_EQ(rec.Attr, faDirectory | faHidden);
  Fs.FindClose(rec);
  EXPECT_EQ(Fs.FindFirst(".hdir", 0, rec), ErrNoMoreFiles);
  // A mask of 0 still finds ordinary files; it leaves out only the special kinds, such as the
  // folder above.
  ASSERT_EQ(Fs.FindFirst("plain", 0, rec), ErrSuccess);
  EXPECT_EQ(rec.Attr, faArchive);
  Fs.FindClose(rec);
}

TEST_F(TFsTest, InvalidNamesGiveErrorInvalidName) {
  // The name is judged before the path is walked: folder x does not exist, yet the quote in its
  // second part gives ErrInvalidName, not ErrPathNotFound. "ab:c" has its colon beyond the drive
  // position, and \x01 is a control character.
  for (const char* bad : {"a|b", "ab:c", "a*", "a?b", "x\\a\"b\\c", "a\x01"}) {
    TSearchRec rec;
    EXPECT_EQ(Fs.FindFirst(bad, faDirectory, rec), ErrInvalidName) << bad;
    EXPECT_EQ(Fs.CreateDirectoryA(bad), ErrInvalidName) << bad;
    EXPECT_EQ(CreateError(bad), ErrInvalidName) << bad;
    EXPECT_FALSE(Fs.DeleteFileA(bad));
    EXPECT_EQ(Fs.LastError(), ErrInvalidName) << bad;
  }
  EXPECT_EQ(Fs.SetCurrentDirectoryA(""), ErrInvalidName);
  EXPECT_EQ(Fs.CreateDirectoryA(""), ErrPathNotFound);
}

TEST_F(TFsTest, ErrorCodesOfMissingEntries) {
  File("file");
  EXPECT_FALSE(Fs.DeleteFileA("absent"));
  EXPECT_EQ(Fs.LastError(), ErrFileNotFound);
  // A missing last part is ErrFileNotFound, while a missing folder on the way is ErrPathNotFound.
  // Below, a file standing where a folder is needed counts as the latter.
  EXPECT_FALSE(Fs.DeleteFileA("absent\\x"));
  EXPECT_EQ(Fs.LastError(), ErrPathNotFound);
  EXPECT_FALSE(Fs.MoveFileA("absent", "x"));
  EXPECT_EQ(Fs.LastError(), ErrFileNotFound);
  EXPECT_FALSE(Fs.MoveFileA("file", "absent\\x"));
  EXPECT_EQ(Fs.LastError(), ErrPathNotFound);
  EXPECT_EQ(Fs.SetCurrentDirectoryA("file\\x"), ErrPathNotFound);
  EXPECT_EQ(CreateError("file\\x"), ErrPathNotFound);
  EXPECT_EQ(CreateError("file\\"), ErrInvalidName);
  EXPECT_EQ(Fs.CloseHandle(12345), ErrInvalidHandle);
}

TEST_F(TFsTest, DeleteAndRenameRefuseAFileThisLayerHoldsOpen) {
  DWORD error = 0;
  const FileHandle file = Fs.CreateFileA("held", error);
  ASSERT_NE(file, InvalidFile);
  // POSIX would allow both unlink and rename on an open file, so the layer must check its own open
  // handles first. Once the handle is closed, the same calls succeed.
  EXPECT_FALSE(Fs.DeleteFileA("held"));
  EXPECT_EQ(Fs.LastError(), ErrSharingViolation);
  EXPECT_FALSE(Fs.MoveFileA("held", "moved"));
  EXPECT_EQ(Fs.LastError(), ErrSharingViolation);
  EXPECT_EQ(CreateError("held"), ErrSharingViolation);
  EXPECT_EQ(Fs.CloseHandle(file), ErrSuccess);
  EXPECT_TRUE(Fs.MoveFileA("held", "moved"));
  EXPECT_TRUE(Fs.DeleteFileA("moved"));
}

TEST_F(TFsTest, RenameKeepsTheTargetAndReportsAlreadyExists) {
  File("temp.$$$", "new");
  File("target", "old");
  // The host's rename silently replaces an existing target, so the layer has to refuse before that
  // can happen.
  EXPECT_FALSE(Fs.MoveFileA("temp.$$$", "target"));
  EXPECT_EQ(Fs.LastError(), ErrAlreadyExists);
  EXPECT_EQ(Bytes("target"), "old");
}

TEST_F(TFsTest, RenameChangingOnlyTheCaseRenames) {
  File("amvo.exe", "x");
  // A lookup that ignores case finds the source itself under the new name. That must not count as
  // an existing target, or the rename would end in ErrAlreadyExists.
  EXPECT_TRUE(Fs.MoveFileA("amvo.exe", "AMVO.EXE"));
  EXPECT_TRUE(HostExists("AMVO.EXE"));
  EXPECT_FALSE(HostExists("amvo.exe"));
}

TEST_F(TFsTest, FolderCannotMoveIntoItself) {
  Folder("a");
  EXPECT_FALSE(Fs.MoveFileA("a", "a\\b"));
  EXPECT_TRUE(HostExists("a"));
  Folder("c");
  EXPECT_TRUE(Fs.MoveFileA("c", "a\\c")) << "a folder may move into another one";
}

TEST_F(TFsTest, NewNamesAreCreatedAsGivenInUtf8) {
  EXPECT_EQ(CreateError("NeW.TxT"), ErrSuccess);
  EXPECT_TRUE(HostExists("NeW.TxT"));
  // The 1252 bytes are converted for the host: E9 becomes C3 A9, and 80, the euro sign, becomes E2
  // 82 AC.
  EXPECT_EQ(Fs.CreateDirectoryA("G\xE9ologie\x80"), ErrSuccess);
  EXPECT_TRUE(HostExists("G\xC3\xA9ologie\xE2\x82\xAC"));
}

TEST_F(TFsTest, CaseInsensitiveLookupPrefersTheExactName) {
  File("Map", "mixed");
  File("MAP", "upper");
  TSearchRec rec;
  ASSERT_EQ(Fs.FindFirst("Map", faDirectory, rec), ErrSuccess);
  EXPECT_EQ(rec.Name, "Map");
  Fs.FindClose(rec);
  // Both entries match "map" when case is ignored. "MAP" wins because 'A' (41 hex) sorts before
  // 'a' (61 hex).
  ASSERT_EQ(Fs.FindFirst("map", faDirectory, rec), ErrSuccess);
  EXPECT_EQ(rec.Name, "MAP") << "without an exact match, the first in byte order";
  Fs.FindClose(rec);
}

// A name leads where the host's folders lead now, whatever it led to before: a folder moved, replaced,
// renamed in another case or swapped for a link, on both the full and the relative way.
TEST_F(TFsTest, NamesFollowFoldersTheHostChanged) {
  // OldThere speaks of the file f made before the change, NewThere of the file g made by the
  // commands. The case rename keeps both, as A\B still finds A/b. The link's target is relative to
  // A, so ../other is C:\t\other.
  const struct {
    const char* What;
    const char* Commands;  // run in C:\t after the first lookups
    bool OldThere, NewThere;
  } cases[] = {
      {"folder moved, a new one made", "mv A/B old && mkdir A/B && echo n > A/B/g", false, true},
      {"folder on the way moved, new ones made", "mv A old && mkdir -p A/B && echo n > A/B/g", false, true},
      {"folder renamed in another case", "mv A/B A/b && echo n > A/b/g", true, true},
      {"folder swapped for a link", "mv A/B old && mkdir other && echo n > other/g && ln -s ../other A/B", false, true},
      {"folder removed", "rm -r A/B", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_EQ(system(("rm -rf '" + Host("") + "'/* && mkdir -p '" + Host("A/B") + "'").c_str()), 0);
    File("A/B/f", "old");
    ASSERT_EQ(Fs.SetCurrentDirectoryA("C:\\t\\A\\B"), ErrSuccess);
    // These lookups give the layer a chance to remember the folders, and also that g is missing.
    // Any answer kept past the host's change then shows up as wrong below.
    ASSERT_TRUE(Fs.FileExists("C:\\t\\A\\B\\f"));
    ASSERT_TRUE(Fs.FileExists("f"));
    ASSERT_FALSE(Fs.FileExists("g"));
    ASSERT_EQ(system(("cd '" + Host("") + "' && " + c.Commands).c_str()), 0);
    EXPECT_EQ(Fs.FileExists("C:\\t\\A\\B\\f"), c.OldThere);
    EXPECT_EQ(Fs.FileExists("f"), c.OldThere);
    EXPECT_EQ(Fs.FileExists("C:\\t\\A\\B\\g"), c.NewThere);
    EXPECT_EQ(Fs.FileExists("g"), c.NewThere);
    // A file made now lands in the folder the name leads to.
    if (c.NewThere) {
      EXPECT_EQ(CreateError("h"), ErrSuccess);
      EXPECT_FALSE(HostExists("old/h"));
    }
  }
  ASSERT_EQ(Fs.SetCurrentDirectoryA("C:\\t"), ErrSuccess);
}

// A device is no folder, even where the host has a folder of its name; a literal path has no devices.
TEST_F(TFsTest, ADeviceNameOnTheWayLeadsToNoFolder) {
  Folder("CON");
  File("CON/f");
  Folder("nul.txt");
  File("nul.txt/f");
  // An extension does not stop a name from being a device: nul.txt is treated like CON, on the
  // relative and the full way.
  for (const char* name : {"CON\\f", "C:\\t\\CON\\f", "nul.txt\\f", "C:\\t\\nul.txt\\f"}) {
    EXPECT_FALSE(Fs.FileExists(name)) << name;
    EXPECT_EQ(CreateError(name), ErrPathNotFound) << name;
  }
  EXPECT_TRUE(Fs.FileExists("\\\\?\\C:\\t\\CON\\f"));
  EXPECT_EQ(Bytes("CON/f"), "content");
}

TEST_F(TFsTest, HostNamesWithoutA1252FormMatchNothing) {
  File("\xCE\xA9.txt");  // Ω
  File("\xFF.txt");      // not UTF-8
  EXPECT_FALSE(Fs.FileExists("\xFF.txt")) << "1252 y-diaeresis is C3 BF on the host, not FF";
  EXPECT_FALSE(Fs.FileExists("?.txt"));
  EXPECT_FALSE(Fs.FileExists("O.txt"));
  // The name becomes C3 BF on the host, so a new file is made. The host file with the raw byte FF
  // must not be taken for it, which the last line checks by its content.
  EXPECT_EQ(CreateError("\xFF.TXT"), ErrSuccess);
  EXPECT_TRUE(HostExists("\xC3\xBF.TXT"));
  EXPECT_EQ(Bytes("\xFF.txt"), "content");
}

TEST_F(TFsTest, DotDotNeverLeavesTheDrive) {
  // Steps above the root of the drive are dropped, so the file lands in drive_c itself. Followed
  // on the host, the first ".." would already reach the prefix's root.
  EXPECT_EQ(CreateError("C:\\..\\..\\escape"), ErrSuccess);
  struct stat st {};
  EXPECT_EQ(lstat((Temp.Root() + "/drive_c/escape").c_str(), &st), 0);
  EXPECT_NE(lstat((Temp.Root() + "/escape").c_str(), &st), 0);
}

TEST_F(TFsTest, OwnProgramPathIsTheHostPathOnDriveZ) {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  // readlink does not end the text with a zero, so its length is passed on. A program at /a/b is
  // expected as Z:\a\b.
  std::string expected = "Z:" + std::string(exe, static_cast<size_t>(n));
  for (char& ch : expected) ch = ch == '/' ? '\\' : ch;
  EXPECT_EQ(Fs.GetModuleFileNameA(), expected);
}

TEST_F(TFsTest, OwnProgramPathUsesTheLongestDrive) {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  std::string host(exe, static_cast<size_t>(n));
  const std::string folder = host.substr(0, host.rfind('/'));
  // Now both Z: and M: lead to the program, and the drive with the longer host path wins:
  // /x/y/prog is M:\prog, not Z:\x\y\prog. Fs already exists when the link is made, so a drive
  // added later must still be seen.
  ASSERT_EQ(symlink(folder.c_str(), (Temp.Root() + "/dosdevices/m:").c_str()), 0);
  EXPECT_EQ(Fs.GetModuleFileNameA(), "M:\\" + host.substr(host.rfind('/') + 1));
}

}  // namespace
