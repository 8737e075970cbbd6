// The setup program killed with SIGKILL at random moments of the copy and of registration, over and over
// on one installation: afterwards every target holds its old or its complete new content, and the
// registry store always loads. The windowed program runs on an Xvfb display of the test's own, and Enter
// starts it as a person would. The seed is printed; HARDENING_SEED repeats a run, HARDENING_CRASH_RUNS asks
// for more.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "HardeningSupport.h"
#include "MediumManifest.h"
#include "platform/posix/RegFile.h"
#include "support/Samples.h"
#include "support/posix/Medium.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using hardening::Environment;
using hardening::Spawn;
using hardening::WaitForExit;
using medium::ReadFile;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kScale = 4;  // the sanitized expander is slower: a smaller medium keeps the run short
#else
constexpr size_t kScale = 1;
#endif
constexpr size_t kMiB = 1 << 20;

// 2 to 8 MB per file (a quarter of that under the sanitizers), so that the copy takes long enough for
// random kills to land inside it.
size_t SizeOf(size_t entry) { return (2 + (entry * 5) % 7) * kMiB / kScale; }

unsigned EnvNumber(const char* name, unsigned otherwise) {
  const char* text = std::getenv(name);
  return text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : otherwise;
}

struct TFingerprint {
  size_t Size = 0;
  size_t Hash = 0;
  bool operator==(const TFingerprint&) const = default;
};
TFingerprint FingerprintOf(const std::string& bytes) { return {bytes.size(), std::hash<std::string>{}(bytes)}; }

// What a target holds: 0 nothing, 1 or 2 the complete content of that medium, -1 anything else.
using TState = int;
constexpr TState kMissing = 0, kPartial = -1;

// Reads what `fd` gives within `bound`; stops at the end or at the bound.
std::string ReadWithin(int fd, std::chrono::milliseconds bound) {
  std::string text;
  const auto deadline = Clock::now() + bound;
  char buffer[256];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// Runs a short helper program (xdotool) and returns its output, first line only.
std::string Output(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  const pid_t pid = Spawn(argv, env, out[1]);
  close(out[1]);
  std::string text = pid > 0 ? ReadWithin(out[0], std::chrono::seconds(10)) : "";
  close(out[0]);
  if (pid > 0) {
    kill(pid, SIGKILL);  // harmless when it has ended; a helper that hangs must not hold the test
    waitpid(pid, nullptr, 0);
  }
  return text.substr(0, text.find('\n'));
}

// An Xvfb display of the test's own, ended with the test. Without -noreset the server resets when its last
// client goes (each killed program is one) and refuses the next program for that moment.
class TDisplay {
 public:
  TDisplay() {
    int number[2];
    if (pipe2(number, O_CLOEXEC) != 0) return;
    FPid = Spawn({XVFB_PROGRAM, "-noreset", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                 Environment({}), -1, number[1]);
    close(number[1]);
    const std::string text = FPid > 0 ? ReadWithin(number[0], std::chrono::seconds(20)) : "";
    close(number[0]);
    if (!text.empty() && text.back() == '\n') FName = ":" + text.substr(0, text.size() - 1);
  }
  ~TDisplay() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  }
  const std::string& Name() const { return FName; }

 private:
  pid_t FPid = -1;
  std::string FName;
};

class TCrashBench {
 public:
  // Kills, not power cuts, are what this test makes: its folder is a tmpfs where one can be mounted, so that
  // the syncs of every run (which make a loaded disk slow) do not stretch the runs the kills aim at.
  void Prepare(const TDisplay& display) {
    FDisplay = &display;
    if (hardening::EnterPrivateMounts().empty() && hardening::MountSmallFilesystem(S.Root(), 2ull << 30).empty())
      FMounted = true;
    std::cout << "the runs' folder is " << (FMounted ? "a tmpfs" : "on the disk (no tmpfs could be mounted)") << "\n";
    fs::create_directories(S.DriveC() + "/Program Files");
    for (int version : {1, 2}) WriteMedium(version);
  }
  void Unmount() {
    if (FMounted) umount2(S.Root().c_str(), MNT_DETACH);
    FMounted = false;
  }

  const std::string& Root() const { return S.Root(); }
  std::string Target(size_t i) const {
    return S.HostOfC(std::string("C:\\Program Files\\AMVO\\") + InstallManifest[i].TargetName);
  }
  std::string Temp() const { return S.HostOfC("C:\\Program Files\\AMVO\\temp.$$$"); }
  std::string StorePath() const { return S.Prefix() + "/system.reg"; }

  TState StateOf(const std::string& path, size_t entry) const {
    bool exists = false;
    const std::string bytes = ReadFile(path, &exists);
    if (!exists) return kMissing;
    // A size that fits neither medium is partial without reading further.
    const TFingerprint got = bytes.size() == Prints[0][entry].Size || bytes.size() == Prints[1][entry].Size
                                 ? FingerprintOf(bytes)
                                 : TFingerprint{bytes.size(), 0};
    for (int version : {1, 2})
      if (got == Prints[version - 1][entry]) return version;
    return kPartial;
  }

  // Starts the setup program of medium `version` and has it start installing into the proposed
  // C:\Program Files\AMVO: by Enter once its window has the focus. -1 when it could not be started.
  pid_t Start(int version) const {
    const std::vector<std::string> env = Environment({
        "SETUP_PREFIX=" + S.Prefix(),
        "PROGMAN_IDLE_SECONDS=1",  // a stand-in left by a kill goes soon
        "DISPLAY=" + FDisplay->Name(),
        std::string("LSAN_OPTIONS=suppressions=") + LSAN_SUPPRESSIONS,
    });
    const pid_t pid = Spawn({MediumDir(version) + "/setup"}, env);
    if (pid <= 0) return pid;
    if (PressEnterInTheWindow(env)) return pid;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }

  size_t NewSize(size_t entry, int version) const { return Prints[version - 1][entry].Size; }

 private:
  std::string MediumDir(int version) const { return S.Root() + "/medium" + std::to_string(version); }
  void WriteMedium(int version) {
    const std::string dir = MediumDir(version);
    fs::create_directories(dir);
    for (size_t i = 0; i < InstallManifest.size(); ++i) {
      const std::string packed = InstallManifest[i].PackedName;
      const std::string content = hardening::BulkContent(packed, version, SizeOf(i));
      Prints[version - 1][i] = FingerprintOf(content);
      medium::WriteFile(dir + "/" + packed, medium::Pack(content));
    }
    hardening::WriteMediumManifest(dir, samples::ManifestOf([version](size_t i) {
                                     return hardening::BulkContent(InstallManifest[i].PackedName, version, SizeOf(i));
                                   }));
    // The program runs from the medium: its own folder is SourceDir, and Program Manager's stand-in is
    // found beside it.
    fs::copy_file(WINDOWED_SETUP, dir + "/setup");
    fs::copy_file(PROGMAN_PROGRAM, dir + "/progman");
  }

  // Like a person: waits for the window, waits until it has the focus, presses Enter.
  bool PressEnterInTheWindow(const std::vector<std::string>& env) const {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    std::string window;
    while (window.empty() && Clock::now() < deadline) {
      window = Output({XDOTOOL_PROGRAM, "search", "--onlyvisible", "--name", "^AMVO Setup$"}, env);
      if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    while (!window.empty() && Clock::now() < deadline) {
      if (Output({XDOTOOL_PROGRAM, "getwindowfocus"}, env) == window) {
        Output({XDOTOOL_PROGRAM, "key", "Return"}, env);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  medium::TScratch S;
  bool FMounted = false;
  TFingerprint Prints[2][InstallManifest.size()];
  const TDisplay* FDisplay = nullptr;
};

// The install record, if the store holds one; the store must load.
struct TStoreCheck {
  bool Loads = true;
  std::string Problem;
  bool HasRecord = false;
  std::string InstallDir;
};
TStoreCheck CheckStore(const std::string& path) {
  TStoreCheck check;
  bool exists = false;
  const std::string text = ReadFile(path, &exists);
  if (!exists) return check;  // never written yet: a fresh store
  platform::posix::TRegStore store;
  const auto parsed = platform::posix::ParseRegFile(text, store);
  check.Loads = parsed.Clean;
  if (!parsed.Clean) check.Problem = parsed.Problems.front();
  const platform::posix::TRegKey* key = store.Top.FindSubkey("HKEY_LOCAL_MACHINE");
  for (const char* level : {"Software", "Amvo", "Amvo"}) key = key ? key->FindSubkey(level) : nullptr;
  const platform::posix::TRegValue* value = key ? key->FindValue("InstallDir") : nullptr;
  check.HasRecord = value != nullptr;
  if (value) check.InstallDir = value->Data;
  return check;
}

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// True once the last target of the manifest holds the new file (the rename gives it temp.$$$'s inode).
bool LastTargetRenamed(const TCrashBench& bench, ino_t before, int version) {
  const size_t last = InstallManifest.size() - 1;
  struct stat st {};
  return lstat(bench.Target(last).c_str(), &st) == 0 && st.st_ino != before &&
         static_cast<size_t>(st.st_size) == bench.NewSize(last, version);
}

class CrashTest : public testing::Test {
 protected:
  void SetUp() override {
    if (Display.Name().empty()) GTEST_FAIL() << "Xvfb did not start";
    Bench.Prepare(Display);
    std::cout << "the windowed setup program on display " << Display.Name() << "\n";
  }
  void TearDown() override { Bench.Unmount(); }

  TDisplay Display;
  TCrashBench Bench;
  std::vector<TState> States = std::vector<TState>(InstallManifest.size(), kMissing);
  const std::string ExpectedDir = std::string("C:\\Program Files\\AMVO") + '\0';

  // After a run of `version`, each target holds what it held before, or the new content, or is missing
  // with the new content waiting in temp.$$$ (between the two moves of a replacement).
  void CheckTargets(int version, const std::string& context) {
    for (size_t i = 0; i < InstallManifest.size(); ++i) {
      const TState now = Bench.StateOf(Bench.Target(i), i);
      const bool between = now == kMissing && Bench.StateOf(Bench.Temp(), i) == version;
      EXPECT_TRUE(now == States[i] || now == version || between)
          << context << ": " << InstallManifest[i].TargetName << " holds state " << now << " (before: " << States[i]
          << ", new: " << version << ")";
      States[i] = now;
    }
    const TStoreCheck store = CheckStore(Bench.StorePath());
    EXPECT_TRUE(store.Loads) << context << ": the registry store does not load: " << store.Problem;
    if (store.HasRecord) {
      EXPECT_EQ(store.InstallDir, ExpectedDir) << context;
    }
  }
};

TEST_F(CrashTest, KilledAtRandomMomentsTheInstallationIsNeverPartial) {
  const unsigned seed = EnvNumber("HARDENING_SEED", std::random_device{}());
  const unsigned runs = EnvNumber("HARDENING_CRASH_RUNS", 50);
  std::cout << "crash seed " << seed << " (HARDENING_SEED=" << seed << " repeats it), " << runs << " runs\n";
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);

  // One whole run first: it installs medium 1 and tells how long the copy and registration take.
  const ino_t lastBefore = InodeOf(Bench.Target(InstallManifest.size() - 1));
  const auto start = Clock::now();
  const pid_t first = Bench.Start(1);
  ASSERT_GT(first, 0);
  while (!LastTargetRenamed(Bench, lastBefore, 1) && waitpid(first, nullptr, WNOHANG) == 0)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const auto copyTime = Clock::now() - start;
  ASSERT_EQ(WaitForExit(first, std::chrono::seconds(120)), 0);
  const auto registrationTime = Clock::now() - start - copyTime;
  CheckTargets(1, "the whole run");
  for (size_t i = 0; i < InstallManifest.size(); ++i) ASSERT_EQ(States[i], 1) << InstallManifest[i].TargetName;
  ASSERT_TRUE(CheckStore(Bench.StorePath()).HasRecord);

  int inCopy = 0, inRegistration = 0, finished = 0;
  for (unsigned run = 1; run <= runs && !HasFailure(); ++run) {
    const int version = 1 + run % 2;  // media alternate, so every run replaces every file
    // Two runs in three kill anywhere in the copy, the third just after the last file, in registration.
    const bool aimAtRegistration = run % 3 == 0;
    const auto span = aimAtRegistration ? registrationTime : copyTime;
    const auto delay =
        std::chrono::duration_cast<Clock::duration>(span * std::uniform_real_distribution<double>(0.0, 1.0)(random));
    const ino_t before = InodeOf(Bench.Target(InstallManifest.size() - 1));
    const pid_t pid = Bench.Start(version);
    ASSERT_GT(pid, 0);
    const auto started = Clock::now();
    if (aimAtRegistration) {
      while (!LastTargetRenamed(Bench, before, version) && waitpid(pid, nullptr, WNOHANG) == 0 &&
             Clock::now() - started < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const bool killed = WIFSIGNALED(status);
    const std::string context = "run " + std::to_string(run) + " (seed " + std::to_string(seed) + ")";
    CheckTargets(version, context);
    bool allNew = true;
    for (TState s : States) allNew = allNew && s == version;
    if (!killed) ++finished;
    else if (allNew) ++inRegistration;
    else ++inCopy;
  }
  std::cout << inCopy << " kills in the copy, " << inRegistration << " after the last file, " << finished
            << " runs ended before their kill\n";
  EXPECT_GT(inCopy, 0) << "no kill landed in the copy: the test proved nothing there";

  // Whatever the kills left, the next whole run installs everything and records it.
  const int last = 1 + (runs + 1) % 2;
  const pid_t pid = Bench.Start(last);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(120)), 0);
  CheckTargets(last, "the run after the kills");
  for (size_t i = 0; i < InstallManifest.size(); ++i) EXPECT_EQ(States[i], last) << InstallManifest[i].TargetName;
  EXPECT_FALSE(medium::Exists(Bench.Temp()));
  const TStoreCheck store = CheckStore(Bench.StorePath());
  EXPECT_TRUE(store.HasRecord);
  EXPECT_EQ(store.InstallDir, ExpectedDir);
}

}  // namespace
