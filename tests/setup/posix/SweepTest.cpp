// Runs a whole installation once for every N, failing the Nth call to the Windows services, and checks
// what must hold whatever fails: one report at most, in the program's words; every older target keeps its
// old content or holds the complete new one; every handle released exactly once; the window closed
// exactly when the copy phase began.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "Texts.h"
#include "platform/posix/RegFile.h"
#include "platform/posix/Sys.h"
#include "support/FaultServices.h"
#include "support/posix/PosixHarness.h"

using namespace platform;
using medium::ReadFile;
using medium::SampleContent;

namespace {

struct TRunResult {
  bool FailureHappened = false;
};

namespace sys = platform::posix::sys;

// Fails the Nth system call the POSIX layer makes below the services: an open refused, a read or an fsync
// or a rename that meets an I/O error, a close that reports one (the descriptor is gone all the same), and
// a write cut short whose continuation finds the disk full.
struct TSystemFault {
  static inline long Count = 0;
  static inline long FailAt = -1;
  static inline std::string Failed;
  static inline bool CutShort = false;

  static bool Hit(const char* call) {
    if (++Count != FailAt) return false;
    Failed = call;
    return true;
  }
  static int Open(const char* path, int flags, mode_t mode) {
    if (Hit("open")) return errno = EACCES, -1;
    return sys::SystemCalls().Open(path, flags, mode);
  }
  static ssize_t Read(int fd, void* buffer, size_t size) {
    if (Hit("read")) return errno = EIO, -1;
    return sys::SystemCalls().Read(fd, buffer, size);
  }
  static ssize_t Write(int fd, const void* buffer, size_t size) {
    if (CutShort) return CutShort = false, errno = ENOSPC, -1;
    if (Hit("write")) {
      if (size < 2) return errno = ENOSPC, -1;
      CutShort = true;
      return sys::SystemCalls().Write(fd, buffer, size / 2);
    }
    return sys::SystemCalls().Write(fd, buffer, size);
  }
  static int Fsync(int fd) {
    if (Hit("fsync")) return errno = EIO, -1;
    return sys::SystemCalls().Fsync(fd);
  }
  static int Rename(const char* from, const char* to) {
    if (Hit("rename")) return errno = EIO, -1;
    return sys::SystemCalls().Rename(from, to);
  }
  static int Close(int fd) {
    const int rc = sys::SystemCalls().Close(fd);
    if (Hit("close")) return errno = EIO, -1;
    return rc;
  }
};

// Installs the failing calls for one run and puts the system's back afterwards.
class TSystemFaultScope {
 public:
  explicit TSystemFaultScope(long failAt) {
    TSystemFault::Count = 0;
    TSystemFault::FailAt = failAt;
    TSystemFault::Failed.clear();
    TSystemFault::CutShort = false;
    sys::Calls() = {TSystemFault::Open, TSystemFault::Read, TSystemFault::Write, TSystemFault::Fsync,
                    TSystemFault::Rename, TSystemFault::Close};
  }
  ~TSystemFaultScope() { sys::ResetCalls(); }
};

// A value an earlier program left in the store: no failure of this run may lose it.
const char* const kOlderKey = "Software\\Older";

void WriteOlderValue(platform::WinServices& services) {
  HKEY key = 0;
  ASSERT_EQ(services.RegCreateKeyExA(HKeyLocalMachine, kOlderKey, 0, KeyAllAccess, key, nullptr), 0);
  const std::string data = std::string("kept") + '\0';
  ASSERT_EQ(services.RegSetValueExA(key, "Value", RegSz, reinterpret_cast<const BYTE*>(data.data()),
                                    static_cast<DWORD>(data.size())),
            0);
  services.RegCloseKey(key);
}

void ExpectOlderValue(const std::string& prefix) {
  vcl::none::TNoneBackend backend;
  platform::posix::PosixServices services(backend, prefix);
  HKEY key = 0;
  ASSERT_EQ(services.RegOpenKeyExA(HKeyLocalMachine, kOlderKey, 0, KeyRead, key), 0) << "the older key is lost";
  BYTE buffer[16];
  DWORD type = 0, size = sizeof buffer;
  EXPECT_EQ(services.RegQueryValueExA(key, "Value", &type, buffer, &size), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), std::string("kept") + '\0');
  services.RegCloseKey(key);
  std::string text;
  ASSERT_TRUE(medium::Exists(prefix + "/system.reg"));
  text = ReadFile(prefix + "/system.reg");
  platform::posix::TRegStore store;
  EXPECT_TRUE(platform::posix::ParseRegFile(text, store).Clean) << "the store is damaged";
}

std::string Cp(const std::string& utf8Latin1) {
  std::string out;
  for (size_t i = 0; i < utf8Latin1.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8Latin1[i]);
    if (c == 0xC3 && i + 1 < utf8Latin1.size()) {
      out += static_cast<char>(static_cast<unsigned char>(utf8Latin1[++i]) + 0x40);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Older files present before the run, by manifest index.
const std::map<size_t, std::string> Older = {{1, "old program"}, {12, "old town map"}, {16, "old logo"}};

// `failAt` numbers the calls to the services, or with `systemCalls` the system calls below them.
TRunResult RunOnce(long failAt, bool systemCalls = false) {
  TRunResult result;
  TCwdGuard cwd;
  medium::TScratch s;
  s.WriteMedium();
  auto host = [&](size_t i) { return s.HostOfC(std::string("C:\\AMVO\\") + InstallManifest[i].TargetName); };
  for (const auto& [i, content] : Older) medium::WriteFile(host(i), content);

  vcl::none::TNoneBackend backend;
  TMediumServices posix(backend, s.Prefix());
  if (systemCalls) WriteOlderValue(posix);
  fault::TFaultServices services(posix);
  services.FailAt = systemCalls ? -1 : failAt;
  {
    TSetupHarness h(services, backend);
    {
      std::optional<TSystemFaultScope> faults;
      if (systemCalls) faults.emplace(failAt);
      h.Show();
      h.Form->DirB.SetText("C:\\AMVO");
      h.Form->StartBtn.Click();
    }
    const std::string failed = systemCalls ? TSystemFault::Failed : services.FailedCall;
    result.FailureHappened = !failed.empty();
    SCOPED_TRACE("failed call " + std::to_string(failAt) + ": " + failed);

    // One report at most, and in the program's words for the entry that was being written.
    std::vector<vcl::none::TBoxRecord> reports, displays, dialogs;
    for (const auto& b : backend.Boxes) {
      if (b.Caption == "AMVO") reports.push_back(b);
      else if (b.Caption == "Information") dialogs.push_back(b);
      else displays.push_back(b);
    }
    EXPECT_LE(reports.size() + displays.size(), 1u);
    EXPECT_LE(dialogs.size(), 1u);
    std::string progress = h.Form->DirL.Caption();
    std::string writing = texts::Writing;
    std::string target = progress.rfind(writing, 0) == 0 ? progress.substr(writing.size()) : "";
    std::string packed;
    for (const auto& e : InstallManifest)
      if (target == e.TargetName) packed = e.PackedName;
    if (!reports.empty()) {
      std::set<std::string> allowed = {
          Cp("Impossible de cr\xC3\xA9" "er le r\xC3\xA9pertoire. C:\\AMVO"),
          Cp("Impossible de cr\xC3\xA9" "er le r\xC3\xA9pertoire. C:\\AMVO\\symbol"),
          ComposeMessage(texts::InstallRunning, "C:\\AMVO"),  // the lock of the directory refused
          texts::TypeNotRecorded, texts::RecordNotWritten, texts::NothingRecorded,  // a registry call failed
      };
      if (!packed.empty()) {
        allowed.insert(ComposeMessage(texts::NotFound, packed));
        allowed.insert(ComposeMessage(texts::Damaged, packed));
        allowed.insert(ComposeMessage(texts::CannotCreate, target));
        allowed.insert(ComposeMessage(texts::CannotCreate, "temp.$$$"));
      }
      EXPECT_TRUE(allowed.count(reports[0].Text)) << reports[0].Text;
    }
    if (!dialogs.empty()) {
      EXPECT_EQ(dialogs[0].Text, std::string(texts::GroupFailed));
    }

    // Every target holds its old content or its complete new one; a missing older target is allowed
    // only between the two moves, with its complete new content under the temporary name.
    std::string temp = s.HostOfC("C:\\AMVO\\temp.$$$");
    bool tempExists = false;
    std::string tempContent = ReadFile(temp, &tempExists);
    for (size_t i = 0; i < InstallManifest.size(); ++i) {
      bool exists = false;
      std::string content = ReadFile(host(i), &exists);
      std::string fresh = SampleContent(InstallManifest[i].PackedName);
      auto old = Older.find(i);
      if (exists) {
        EXPECT_TRUE(content == fresh || (old != Older.end() && content == old->second)) << InstallManifest[i].TargetName;
      } else if (old != Older.end()) {
        EXPECT_EQ(target, InstallManifest[i].TargetName) << "an older target vanished";
        EXPECT_TRUE(tempExists && tempContent == fresh) << InstallManifest[i].TargetName;
      }
    }
    // The temporary file: gone, emptied, or the complete content of the file the run was writing.
    if (tempExists && !tempContent.empty()) {
      EXPECT_FALSE(packed.empty());
      if (!packed.empty()) {
        EXPECT_EQ(tempContent, SampleContent(packed)) << "a partial temporary file";
      }
    }

    // The window closes exactly when the copy phase began; an I/O error that escapes the start action
    // (the close of the emptied temporary file) leaves it open behind the error display instead.
    bool copyPhase = !h.Form->DirB.Visible();
    EXPECT_EQ(h.App.Terminated(), copyPhase && displays.empty());
    if (h.App.Terminated() && !h.Form->Failed) {
      EXPECT_EQ(h.Form->DirL.Caption(), std::string(texts::Success));
    }
    if (reports.empty() && displays.empty() && copyPhase) {
      EXPECT_FALSE(h.Form->Failed);
    }
  }
  // Released after the window and the application are gone (the DDE instance with them).
  EXPECT_TRUE(services.AllReleased()) << services.Leaks() << " after failing " << services.FailedCall;
  if (systemCalls) ExpectOlderValue(s.Prefix());
  return result;
}

TEST(FaultSweep, EveryCallFailingInTurnLosesNothing) {
  // Program Manager is not running and WinExec can start it: every DDE call of registration is made.
  PathGuard path(std::string(PROGMAN_DIR) + ":/usr/bin:/bin");
  long n = 1;
  for (; n < 2000; ++n) {
    TRunResult r = RunOnce(n);
    if (testing::Test::HasFailure()) {
      ADD_FAILURE() << "stopped at call " << n;
      break;
    }
    if (!r.FailureHappened) break;  // the run made fewer than n calls: every call has been failed once
  }
  EXPECT_GT(n, 100) << "the sweep covered too few calls to mean anything";
  std::cout << "sweep: " << n - 1 << " runs, each failing one call\n";
}

TEST(FaultSweep, EverySystemCallFailingInTurnLosesNothing) {
  // No Program Manager to start: the registration's DDE calls are the other sweep's; this one is about
  // the files and the store.
  PathGuard path("/nonexistent");
  // Hundreds of whole runs, each syncing the store several times: in memory where the host has a tmpfs.
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp != nullptr ? oldTmp : "";
  struct stat shm{};
  if (stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
  std::set<std::string> kinds;
  long n = 1;
  for (; n < 5000; ++n) {
    TRunResult r = RunOnce(n, true);
    if (testing::Test::HasFailure()) {
      ADD_FAILURE() << "stopped at system call " << n << ": " << TSystemFault::Failed;
      break;
    }
    if (!r.FailureHappened) break;
    kinds.insert(TSystemFault::Failed);
  }
  // The store's own fsync and rename and the expander's reads and writes were among the failed calls.
  for (const char* call : {"open", "read", "write", "fsync", "rename", "close"}) EXPECT_TRUE(kinds.count(call)) << call;
  EXPECT_GT(n, 100) << "the sweep covered too few calls to mean anything";
  std::cout << "system-call sweep: " << n - 1 << " runs, each failing one call\n";
  if (oldTmp != nullptr) setenv("TMPDIR", savedTmp.c_str(), 1);
  else unsetenv("TMPDIR");
}

}  // namespace
