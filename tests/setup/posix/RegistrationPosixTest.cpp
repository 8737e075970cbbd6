// Registration and the proposed directory on the real POSIX services: the registry store of the prefix
// and the Program Manager stand-in reached over its socket.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Texts.h"
#include "platform/posix/DdeWire.h"
#include "support/DefaultDirCases.h"
#include "support/RunBound.h"
#include "support/posix/PosixHarness.h"

using namespace platform;

extern char** environ;

namespace {

// The folder of the stand-in's program, from the build.
const std::string ProgmanDir = PROGMAN_DIR;

// Runs `progman --list` for the prefix and returns what it prints.
std::string ListGroups(const std::string& prefix) {
  std::string cmd = "'" + ProgmanDir + "/progman' --prefix '" + prefix + "' --list 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The stand-in carries the commands out after the hand-over: wait a bounded while for the group.
std::string WaitForGroup(const std::string& prefix, const std::string& needle) {
  std::string listed;
  for (int i = 0; i < 100; ++i) {
    listed = ListGroups(prefix);
    if (listed.find(needle) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return listed;
}

// A Program Manager stand-in that serves the prefix and can be stopped as with Ctrl+Z.
class TStandIn {
 public:
  explicit TStandIn(const std::string& prefix) {
    std::string program = ProgmanDir + "/progman", prefixArg = "--prefix";
    std::string prefixCopy = prefix;
    char* argv[] = {program.data(), prefixArg.data(), prefixCopy.data(), nullptr};
    if (posix_spawn(&FPid, program.c_str(), nullptr, nullptr, argv, environ) != 0) FPid = -1;
  }
  ~TStandIn() {
    if (FPid <= 0) return;
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  pid_t Pid() const { return FPid; }
  // Waits (bounded) until it answers a hello on its socket.
  bool Serving(const std::string& prefix) const {
    for (int i = 0; i < 500; ++i) {
      posix::TDdeFolder folder;
      int socket = folder.Open(prefix, false) ? folder.Connect("PROGMAN", 1000) : -1;
      char kind = 0;
      std::string answer;
      bool served = socket >= 0 && posix::DdeSendFrame(socket, posix::DdeHello, "", 1000) &&
                    posix::DdeReadFrame(socket, kind, answer, 1000) && kind == posix::DdeAck;
      if (socket >= 0) close(socket);
      if (served) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  pid_t FPid = -1;
};

class RegistrationPosixTest : public testing::Test {
 protected:
  medium::TScratch S;
  TCwdGuard Cwd;
  vcl::none::TNoneBackend Backend;

  // One run of the program: shown, the field set, Start pressed.
  void Install(const std::string& dir) {
    TMediumServices services(Backend, S.Prefix());
    TSetupHarness h(services, Backend);
    h.Show();
    h.Form->DirB.SetText(dir);
    h.Form->StartBtn.Click();
    ASSERT_TRUE(h.App.Terminated());
    ASSERT_FALSE(h.Form->Failed);
    EXPECT_EQ(h.Form->DirL.Caption(), std::string(texts::Success));
  }
  std::string Proposed() {
    TMediumServices services(Backend, S.Prefix());
    TSetupHarness h(services, Backend);
    h.Show();
    return h.Form->DirB.Text();
  }
  std::string Value(const std::string& path, const std::string& name, DWORD* typeOut = nullptr) {
    TMediumServices services(Backend, S.Prefix());
    HKEY key = 0;
    if (services.Registry().RegOpenKeyExA(HKeyLocalMachine, path, 0, KeyRead, key) != 0) return "<no key>";
    BYTE buf[512];
    DWORD type = 0, size = sizeof buf;
    LONG r = services.Registry().RegQueryValueExA(key, name, &type, buf, &size);
    services.Registry().RegCloseKey(key);
    if (typeOut) *typeOut = type;
    return r == 0 ? std::string(reinterpret_cast<char*>(buf), size) : "<no value>";
  }
  size_t GroupDialogs() const {
    size_t n = 0;
    for (const auto& b : Backend.Boxes) n += b.Text == std::string(texts::GroupFailed);
    return n;
  }
};

TEST_F(RegistrationPosixTest, ProgramManagerNotRunningIsStartedAndGetsTheGroup) {
  S.WriteMedium();
  TPathGuard path(ProgmanDir + ":/usr/bin:/bin");
  Install("C:\\AMVO");
  EXPECT_EQ(GroupDialogs(), 0u);
  std::string listed = WaitForGroup(S.Prefix(), "amvo.exe");
  EXPECT_NE(listed.find("AMVO"), std::string::npos) << listed;
  // The quotes of the item's command line delimit the argument; the stand-in keeps what they enclose.
  EXPECT_NE(listed.find("AMVO 6\tC:\\AMVO\\amvo.exe"), std::string::npos) << listed;
  DWORD type = 0;
  EXPECT_EQ(Value("Software\\Classes\\.amk", "", &type), std::string("AMVOMap") + '\0');
  EXPECT_EQ(type, RegSz);
  EXPECT_EQ(Value("Software\\Classes\\AMVOMap\\Shell\\open\\command", ""),
            "\"C:\\AMVO\\amvo.exe\" %1" + std::string(1, '\0'));
  EXPECT_EQ(Value("Software\\Amvo\\Amvo", "Language"), std::string("Fran\xE7"
                                                                   "ais") +
                                                           '\0');
}

TEST_F(RegistrationPosixTest, ProgramManagerUnreachableShowsOneDialogAndTheRestIsWritten) {
  S.WriteMedium();
  TPathGuard path("/nonexistent");
  Install("C:\\AMVO");
  EXPECT_EQ(GroupDialogs(), 1u);
  EXPECT_EQ(Backend.Boxes.size(), 1u);
  EXPECT_EQ(Value("Software\\Amvo\\Amvo", "InstallDir"), std::string("C:\\AMVO") + '\0');
  EXPECT_EQ(Value("Software\\Classes\\AMVOMap\\DefaultIcon", ""), std::string("C:\\AMVO\\docicon.ico") + '\0');
}

// A stand-in that holds the service but no longer accepts connections (stopped): every run still ends,
// with the group's report, however many runs have left connections in its queue (the seventh used to
// hang for ever in connect once the queue was full).
TEST_F(RegistrationPosixTest, AStoppedProgramManagerGivesTheGroupReportEveryRun) {
  S.WriteMedium();
  TPathGuard path(ProgmanDir + ":/usr/bin:/bin");
  setenv("PROGMAN_IDLE_SECONDS", "600", 1);
  TStandIn standIn(S.Prefix());
  ASSERT_GT(standIn.Pid(), 0);
  ASSERT_TRUE(standIn.Serving(S.Prefix()));
  // It serves first (the first run gets its group), then it is stopped.
  std::string listed;
  {
    TRunBound bound("the first run, with the stand-in serving", std::chrono::seconds(60));
    Install("C:\\AMVO");
  }
  EXPECT_EQ(GroupDialogs(), 0u);
  listed = WaitForGroup(S.Prefix(), "amvo.exe");
  ASSERT_NE(listed.find("amvo.exe"), std::string::npos) << listed;
  ASSERT_EQ(kill(standIn.Pid(), SIGSTOP), 0);
  for (int run = 1; run <= 8; ++run) {
    TRunBound bound("run " + std::to_string(run) + " with the stand-in stopped", std::chrono::seconds(60));
    Install("C:\\AMVO");
    EXPECT_EQ(GroupDialogs(), static_cast<size_t>(run)) << "run " << run;
  }
  EXPECT_EQ(Backend.Boxes.size(), 8u);
}

TEST_F(RegistrationPosixTest, TheNextRunProposesTheDirectoryOfThisOne) {
  S.WriteMedium();
  TPathGuard path("/nonexistent");
  EXPECT_EQ(Proposed(), "C:\\Program Files\\AMVO");  // a fresh store knows Program Files
  Install("C:\\Cartes AMVO\\");
  EXPECT_EQ(Proposed(), "C:\\Cartes AMVO");
  // Installing again elsewhere overwrites the record and sends the group again.
  Install("C:\\Autre");
  EXPECT_EQ(Proposed(), "C:\\Autre");
}

TEST_F(RegistrationPosixTest, InstallingTwiceKeepsOtherValuesAndSubkeys) {
  S.WriteMedium();
  TPathGuard path(ProgmanDir + ":/usr/bin:/bin");
  Install("C:\\AMVO");
  {
    TMediumServices services(Backend, S.Prefix());
    HKEY key = 0;
    DWORD disposition = 0;
    ASSERT_EQ(services.Registry().RegCreateKeyExA(HKeyClassesRoot, "AMVOMap\\Shell\\print", 0, KeyAllAccess, key,
                                                  &disposition),
              0);
    ASSERT_EQ(services.Registry().RegSetValueExA(key, "", RegSz, reinterpret_cast<const BYTE*>("lpr"), 4), 0);
    services.Registry().RegCloseKey(key);
  }
  Install("C:\\Ailleurs");
  EXPECT_EQ(Value("Software\\Classes\\AMVOMap\\Shell\\print", ""), std::string("lpr") + '\0');
  EXPECT_EQ(Value("Software\\Amvo\\Amvo", "InstallDir"), std::string("C:\\Ailleurs") + '\0');
  EXPECT_EQ(GroupDialogs(), 0u);
  std::string listed = WaitForGroup(S.Prefix(), "C:\\Ailleurs\\amvo.exe");
  EXPECT_NE(listed.find("C:\\Ailleurs\\amvo.exe"), std::string::npos) << listed;
}

// XDG_DATA_HOME for the stand-in a run starts: a folder of this test's own, which no other test's
// stand-in changes; put back afterwards, once the desktop's tools the stand-in started ended (none works
// in the folder any more), so that the scratch goes whole.
class TDataHome {
 public:
  explicit TDataHome(std::string folder) : FFolder(std::move(folder)) {
    if (const char* old = std::getenv("XDG_DATA_HOME")) FOld = old, FHad = true;
    setenv("XDG_DATA_HOME", FFolder.c_str(), 1);
  }
  ~TDataHome() {
    // Quiet for a second: the stand-in starts its tools just after the run's registry writes.
    for (int i = 0, quiet = 0; i < 200 && quiet < 10; ++i) {
      quiet = Busy() ? 0 : quiet + 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FHad ? setenv("XDG_DATA_HOME", FOld.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  }
  const std::string& Folder() const { return FFolder; }

 private:
  bool Busy() const {
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
      std::error_code ec;
      const std::string cwd = std::filesystem::read_symlink(process.path() / "cwd", ec).string();
      if (!ec && cwd.starts_with(FFolder)) return true;
    }
    return false;
  }
  std::string FFolder, FOld;
  bool FHad = false;
};

// The stand-in writes the desktop's files after the run: wait a bounded while for a text in one.
std::string WaitForText(const std::string& hostPath, const std::string& needle) {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text = medium::ReadFile(hostPath);
    if (text.find(needle) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return text;
}

// A whole run with the real stand-in: the group becomes a desktop entry that starts the program through
// Wine, and the document type the run registers afterwards becomes the entry's MIME type; a second run
// elsewhere replaces both.
TEST_F(RegistrationPosixTest, TheDesktopGetsTheGroupAndTheDocumentType) {
  S.WriteMedium();
  TPathGuard path(ProgmanDir + ":/usr/bin:/bin");
  TDataHome home(S.Root() + "/data");
  const std::string& data = home.Folder();
  Install("C:\\Program Files\\AMVO");
  const std::string entry = data + "/applications/amvo-setup/AMVO/AMVO_206.desktop";
  std::string text = WaitForText(entry, "MimeType=application/x-amvomap;");
  EXPECT_NE(text.find("\nName=AMVO 6\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=env WINEPREFIX=" + S.Prefix() +
                      " wine \"C:\\\\\\\\Program Files\\\\\\\\AMVO\\\\\\\\amvo.exe\" %f\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nMimeType=application/x-amvomap;\n"), std::string::npos) << text;
  std::string report;
  if (FILE* p = popen(("desktop-file-validate '" + entry + "' 2>&1").c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) report.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << report;
  }
  EXPECT_EQ(report, "");
  EXPECT_NE(WaitForText(data + "/mime/packages/amvo-setup-amvomap.xml", "*.amk").find("<comment>Carte AMVO</comment>"),
            std::string::npos);

  Install("C:\\Autre");
  text = WaitForText(entry, "Autre");
  EXPECT_NE(text.find("C:\\\\\\\\Autre\\\\\\\\amvo.exe"), std::string::npos) << text;
  EXPECT_EQ(text.find("Program Files"), std::string::npos) << text;
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(data + "/applications"))
    entries += e.path().extension() == ".desktop";
  EXPECT_EQ(entries, 1u);
}

// The stand-in's group file edited into another group's, or damaged: the run's group is made again under
// its own name, with its item, and no group of the name the file held appears.
TEST_F(RegistrationPosixTest, AnEditedOrDamagedGroupFileIsMadeAgain) {
  S.WriteMedium();
  TPathGuard path(ProgmanDir + ":/usr/bin:/bin");
  TDataHome home(S.Root() + "/data");
  for (const std::string& spoiled :
       {std::string("Name=Other\nPath=\nShow=\nItem\nTitle=Old\nCommand=old.exe\nIcon=\n"), std::string("\x01junk\xFF"),
        std::string("Name=AMVO\nPath=\nShow=1\nItem\nTitle=AMVO 6\nCommand=C:\\AMVO")}) {
    std::filesystem::create_directories(S.Prefix() + "/progman");
    medium::WriteFile(S.Prefix() + "/progman/AMVO.grp", spoiled);
    Install("C:\\AMVO");
    EXPECT_EQ(GroupDialogs(), 0u);
    EXPECT_EQ(WaitForGroup(S.Prefix(), "AMVO 6\tC:\\AMVO\\amvo.exe\n"), "AMVO\n  AMVO 6\tC:\\AMVO\\amvo.exe\n")
        << spoiled;
    EXPECT_FALSE(medium::Exists(S.Prefix() + "/progman/OTHER.grp"));
  }
}

class PosixDefaultDirTest : public testing::TestWithParam<defaultdir::TCase> {};

TEST_P(PosixDefaultDirTest, ProposesTheFirstSourceThatReads) {
  const defaultdir::TCase& c = GetParam();
  medium::TScratch s;
  // A store that holds nothing yet: not even the Program Files value a new store starts with.
  medium::WriteFile(s.Prefix() + "/system.reg", "REGEDIT4\n\n");
  vcl::none::TNoneBackend backend;
  TMediumServices services(backend, s.Prefix());
  defaultdir::Store(services.Registry(), c);
  TSetupHarness h(services, backend);
  h.Show();
  EXPECT_EQ(h.Form->DirB.Text(), c.Expected);
  EXPECT_TRUE(backend.Boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Sources, PosixDefaultDirTest, testing::ValuesIn(defaultdir::Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

// A store that refuses writes, over an earlier installation: the files are installed, one report says what
// could not be recorded, and the store and its record are left as they were, so the next run's proposal of
// the old directory comes after the user was told.
struct TRefusingStore {
  const char* Name;
  void (*Spoil)(const std::string& store);
};
void PrintTo(const TRefusingStore& c, std::ostream* os) { *os << c.Name; }

class RefusingStoreTest : public RegistrationPosixTest, public testing::WithParamInterface<TRefusingStore> {};

TEST_P(RefusingStoreTest, OneReportNamesWhatWasNotRecorded) {
  S.WriteMedium();
  TPathGuard path("/nonexistent");
  Install("C:\\Ancien");
  Backend.Boxes.clear();
  const std::string store = S.Prefix() + "/system.reg";
  GetParam().Spoil(store);
  const std::string before = medium::ReadFile(store);
  {
    TMediumServices services(Backend, S.Prefix());
    TSetupHarness h(services, Backend);
    h.Show();
    h.Form->DirB.SetText("C:\\AMVO");
    h.Form->StartBtn.Click();
    EXPECT_TRUE(h.App.Terminated());
    EXPECT_FALSE(h.Form->Failed);
  }
  std::vector<std::string> reports;
  for (const auto& b : Backend.Boxes)
    if (b.Caption == "AMVO") reports.push_back(b.Text);
  EXPECT_EQ(reports, std::vector<std::string>{texts::NothingRecorded.Str()});
  EXPECT_EQ(GroupDialogs(), 1u);  // the group's own dialog stays as it was (no stand-in here)
  EXPECT_EQ(medium::ReadFile(S.HostOfC("C:\\AMVO\\amvo.exe")), medium::SampleContent("amvo.ex_"));
  EXPECT_EQ(medium::ReadFile(store), before);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, RefusingStoreTest,
    testing::Values(TRefusingStore{"ReadOnly", [](const std::string& store) { chmod(store.c_str(), 0444); }},
                    TRefusingStore{"Damaged",
                                   [](const std::string& store) {
                                     medium::WriteFile(store, medium::ReadFile(store) + "this line is no registry\n");
                                   }}),
    [](const auto& info) { return std::string(info.param.Name); });
