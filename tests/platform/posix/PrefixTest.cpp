// The prefix folder: its creation, its drive table and the mapping of paths both ways.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/Prefix.h"
#include "support/posix/TempPrefix.h"

using namespace platform;
using namespace platform::posix;

namespace {

std::string Real(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) != nullptr ? buf : "";
}

std::string LinkText(const std::string& path) {
  char buf[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// Sets or clears an environment variable for one test, giving the old value back afterwards.
class TEnvVar {
 public:
  TEnvVar(const char* name, const char* value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    value != nullptr ? setenv(name, value, 1) : unsetenv(name);
  }
  ~TEnvVar() { FOld ? setenv(FName, FOld->c_str(), 1) : unsetenv(FName); }

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

class TPrefixTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(getcwd(FOldCwd, sizeof FOldCwd), nullptr); }
  void TearDown() override { ASSERT_EQ(chdir(FOldCwd), 0); }

  std::string Root() const { return Temp.Root() + "/p"; }
  std::string DriveC() const { return Real(Root() + "/drive_c"); }

  posix_test::TTempPrefix Temp;
  char FOldCwd[PATH_MAX];
};

TEST_F(TPrefixTest, NewPrefixGetsDriveCAndZ) {
  const TPrefix prefix(Root());
  ASSERT_TRUE(prefix.Ready());
  struct stat st {};
  ASSERT_EQ(stat((Root() + "/drive_c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(LinkText(Root() + "/dosdevices/c:"), "../drive_c");
  EXPECT_EQ(LinkText(Root() + "/dosdevices/z:"), "/");
  std::string root;
  ASSERT_EQ(prefix.DriveRoot('C', root), ErrSuccess);
  EXPECT_EQ(root, DriveC());
  ASSERT_EQ(prefix.DriveRoot('z', root), ErrSuccess);
  EXPECT_EQ(root, "/");
}

TEST_F(TPrefixTest, AnExistingDriveTableIsLeftAsItIs) {
  ASSERT_EQ(mkdir(Root().c_str(), 0777), 0);
  ASSERT_EQ(mkdir((Root() + "/dosdevices").c_str(), 0777), 0);
  ASSERT_EQ(symlink(Temp.Root().c_str(), (Root() + "/dosdevices/d:").c_str()), 0);
  const TPrefix prefix(Root());
  std::string root;
  EXPECT_EQ(prefix.DriveRoot('C', root), ErrPathNotFound);
  EXPECT_EQ(prefix.DriveRoot('D', root), ErrSuccess);
  EXPECT_EQ(root, Real(Temp.Root()));
}

TEST_F(TPrefixTest, UnmappedDrivesArePathNotFound) {
  TPrefix prefix(Root());
  ASSERT_EQ(symlink("../nowhere", (Root() + "/dosdevices/e:").c_str()), 0);
  ASSERT_TRUE(posix_test::WriteHostFile(Root() + "/file", "x"));
  ASSERT_EQ(symlink("../file", (Root() + "/dosdevices/f:").c_str()), 0);
  std::string root;
  for (char drive : {'Q', 'E', 'F', '1'}) EXPECT_EQ(prefix.DriveRoot(drive, root), ErrPathNotFound) << drive;
  TPosixFileSystem fs(prefix);
  TSearchRec rec;
  EXPECT_EQ(fs.FindFirst("Q:\\AMVO", faDirectory, rec), ErrPathNotFound);
  EXPECT_EQ(fs.CreateDirectoryA("Q:\\AMVO"), ErrPathNotFound);
  EXPECT_EQ(fs.SetCurrentDirectoryA("E:\\"), ErrPathNotFound);
  EXPECT_EQ(fs.Lz().LZOpenFileA("Q:\\amvo.ex_", OfRead), LzErrorBadInHandle);
}

// The drive table is read once, but a link that leads elsewhere now, a link removed and a drive added are
// seen at the next lookup.
TEST_F(TPrefixTest, TheDriveTableFollowsItsLinksAfterTheFirstLookup) {
  const TPrefix prefix(Root());
  ASSERT_EQ(mkdir((Temp.Root() + "/other").c_str(), 0777), 0);
  std::string root;
  ASSERT_EQ(prefix.DriveRoot('C', root), ErrSuccess);
  ASSERT_EQ(root, DriveC());
  const std::string c = Root() + "/dosdevices/c:";
  ASSERT_EQ(unlink(c.c_str()), 0);
  ASSERT_EQ(symlink("../../other", c.c_str()), 0);
  ASSERT_EQ(prefix.DriveRoot('C', root), ErrSuccess);
  EXPECT_EQ(root, Real(Temp.Root() + "/other")) << "a link that leads elsewhere";
  ASSERT_EQ(unlink(c.c_str()), 0);
  EXPECT_EQ(prefix.DriveRoot('C', root), ErrPathNotFound) << "a link removed";
  ASSERT_EQ(symlink("../drive_c", (Root() + "/dosdevices/d:").c_str()), 0);
  ASSERT_EQ(prefix.DriveRoot('D', root), ErrSuccess) << "a drive added";
  EXPECT_EQ(root, DriveC());
  std::string host;
  ASSERT_EQ(prefix.ToHost("D:\\x", host), ErrSuccess);
  EXPECT_EQ(host, DriveC() + "/x");
}

// A relative prefix names its folder against the current folder at start-up, and keeps naming it after the
// process has changed into another folder (as the start action does).
TEST_F(TPrefixTest, ARelativePrefixIsMadeAbsoluteAtStart) {
  const std::string base = Real(Temp.Root());
  const struct {
    const char* Given;
    std::string Expected;
  } cases[] = {
      {"rel", base + "/rel"},
      {".", base},
      {"./rel/", base + "/rel"},
      {"rel/./x//", base + "/rel/x"},
      {"rel/../up", base + "/rel/../up"},  // ".." is left to the system, which follows links
  };
  for (const auto& t : cases) {
    ASSERT_EQ(chdir(base.c_str()), 0);
    const TPrefix prefix(t.Given);
    EXPECT_EQ(prefix.Root(), t.Expected) << t.Given;
    ASSERT_EQ(chdir("/"), 0);
    std::string root;
    ASSERT_EQ(prefix.DriveRoot('C', root), ErrSuccess) << t.Given;
    EXPECT_EQ(root, Real(t.Expected + "/drive_c")) << t.Given;
  }
}

TEST_F(TPrefixTest, DefaultRootFollowsTheEnvironment) {
  {
    TEnvVar prefix("SETUP_PREFIX", "/srv/setup");
    TEnvVar wine("WINEPREFIX", "/home/someone/.wine");
    EXPECT_EQ(TPrefix::DefaultRoot(), "/srv/setup");  // named for this program: it wins
  }
  TEnvVar prefix("SETUP_PREFIX", nullptr);
  {
    TEnvVar wine("WINEPREFIX", "/home/someone/.wine-amvo");  // where the Windows program would install
    EXPECT_EQ(TPrefix::DefaultRoot(), "/home/someone/.wine-amvo");
  }
  TEnvVar wine("WINEPREFIX", "");
  TEnvVar home("HOME", "/home/someone");
  {
    TEnvVar data("XDG_DATA_HOME", "/data");
    EXPECT_EQ(TPrefix::DefaultRoot(), "/data/amvo-setup");
  }
  {
    TEnvVar data("XDG_DATA_HOME", "relative/data");  // not absolute: ignored, as XDG says
    EXPECT_EQ(TPrefix::DefaultRoot(), "/home/someone/.local/share/amvo-setup");
  }
  TEnvVar data("XDG_DATA_HOME", "");
  EXPECT_EQ(TPrefix::DefaultRoot(), "/home/someone/.local/share/amvo-setup");
}

TEST_F(TPrefixTest, WindowsPathsMapToHostPaths) {
  const TPrefix prefix(Root());
  ASSERT_EQ(mkdir((Root() + "/drive_c/cwd").c_str(), 0777), 0);
  ASSERT_EQ(chdir((Root() + "/drive_c/cwd").c_str()), 0);
  const std::string c = DriveC();
  const struct {
    std::string Win, Host;
  } cases[] = {
      {"C:\\AMVO\\symbol", c + "/AMVO/symbol"},
      {"c:/AMVO/", c + "/AMVO"},
      {"C:\\", c},
      {"AMVO", c + "/cwd/AMVO"},
      {"C:AMVO", c + "/cwd/AMVO"},  // drive-relative on the current drive: against the current folder
      {"Z:AMVO", "/AMVO"},          // on another drive: against its root
      {"\\AMVO", c + "/AMVO"},      // rooted: on the current drive
      {"..\\x", c + "/x"},
      {"C:\\..\\..\\..\\etc", c + "/etc"},  // never above the drive root
      {"..\\..\\..\\..", c},
      {"Z:\\tmp\\a", "/tmp/a"},
      {"C:\\Carte G\xE9ologique.amk", c + "/Carte G\xC3\xA9ologique.amk"},
  };
  for (const auto& t : cases) {
    std::string host;
    ASSERT_EQ(prefix.ToHost(t.Win, host), ErrSuccess) << t.Win;
    EXPECT_EQ(host, t.Host) << t.Win;
  }
}

TEST_F(TPrefixTest, HostPathsMapBackThroughTheLongestDrive) {
  const TPrefix prefix(Root());
  ASSERT_EQ(mkdir((Root() + "/drive_c/deep").c_str(), 0777), 0);
  ASSERT_EQ(symlink("../drive_c/deep", (Root() + "/dosdevices/d:").c_str()), 0);
  const std::string c = DriveC();
  const struct {
    std::string Host, Win;
  } cases[] = {
      {c, "C:\\"},
      {c + "/AMVO/amvo.exe", "C:\\AMVO\\amvo.exe"},
      {c + "/deep", "D:\\"},
      {c + "/deep/x", "D:\\x"},
      {c + "/deeper", "C:\\deeper"},  // a drive holds only paths below it, not every name it begins
      {"/", "Z:\\"},
      {"/usr/bin", "Z:\\usr\\bin"},
      {c + "/G\xC3\xA9ologie", "C:\\G\xE9ologie"},
  };
  for (const auto& t : cases) {
    std::string win;
    EXPECT_TRUE(prefix.ToWindows(t.Host, win)) << t.Host;
    EXPECT_EQ(win, t.Win) << t.Host;
  }
  std::string win;
  EXPECT_FALSE(prefix.ToWindows(c + "/bad\xFFname/x", win));
  EXPECT_EQ(win, "C:\\?\\x");
}

// A host name that a Windows path cannot carry unchanged has no Windows name: mapping it would lead back to
// another folder ("cd." to "cd"). It shows as '?', which no Windows path holds; names Windows keeps as
// they are map both ways.
TEST_F(TPrefixTest, HostNamesMapToWindowsOnlyWhenTheyMapBack) {
  const TPrefix prefix(Root());
  const std::string c = DriveC();
  const struct {
    std::string Host;
    bool Mapped;
    std::string Win;
  } cases[] = {
      {c + "/cd./setup", false, "C:\\?\\setup"},
      {c + "/cd../setup", false, "C:\\?\\setup"},
      {c + "/x/cd.", false, "C:\\x\\?"},
      {c + "/x/cd ", false, "C:\\x\\?"},           // a last name loses its final blanks ...
      {c + "/cd /setup", true, "C:\\cd \\setup"},  // ... a name inside a path keeps them
      {c + "/a\\b/setup", false, "C:\\?\\setup"},
      {c + "/./setup", false, "C:\\?\\setup"},
      {c + "/x/../setup", false, "C:\\x\\?\\setup"},
      {c + "/x//setup", false, "C:\\x\\?\\setup"},
      {c + "/x/", false, "C:\\x\\?"},
      {c + "/", false, "C:\\?"},  // not the drive's root itself, which has no final separator
      {c + "/what?", false, "C:\\?"},
      {c + "/a:b", false, "C:\\?"},
      {c + "/tab\there", false, "C:\\?"},
      {c + "/.hidden/setup", true, "C:\\.hidden\\setup"},
      {c + "/a.b/c d", true, "C:\\a.b\\c d"},
      {c + "/.../setup", false, "C:\\?\\setup"},                // three dots before a separator are refused
      {c + "/..../setup", false, "C:\\?\\setup"},               // four lose one
      {"relative/path", false, "\\\\?\\unix\\relative\\path"},  // on no drive
  };
  for (const auto& t : cases) {
    std::string win;
    EXPECT_EQ(prefix.ToWindows(t.Host, win), t.Mapped) << t.Host;
    EXPECT_EQ(win, t.Win) << t.Host;
    std::string back;
    if (t.Mapped) {
      ASSERT_EQ(prefix.ToHost(win, back), ErrSuccess) << win;
      EXPECT_EQ(back, t.Host);
    } else if (!win.empty()) {
      EXPECT_NE(prefix.ToHost(win, back), ErrSuccess) << win << " leads to " << back;
    }
  }
}

TEST_F(TPrefixTest, WithoutDriveZOutsidePathsHaveNoWindowsName) {
  const TPrefix prefix(Root());
  ASSERT_EQ(unlink((Root() + "/dosdevices/z:").c_str()), 0);
  std::string win;
  EXPECT_FALSE(prefix.ToWindows("/usr/bin", win));
  // Never empty (a name looked up in the current folder), and never found.
  EXPECT_EQ(win, "\\\\?\\unix\\usr\\bin");
  std::string host;
  EXPECT_NE(prefix.ToHost(win, host), ErrSuccess);
  EXPECT_NE(prefix.ToHost(win + "\\amvo.ex_", host), ErrSuccess);
  ASSERT_EQ(chdir("/usr"), 0);
  EXPECT_EQ(prefix.ToHost("relative", host), ErrPathNotFound);  // the current folder is on no drive
}

}  // namespace
