// Runs a whole installation once for every N, failing the Nth call to the Windows services, or the Nth
// host call below them (each call of a whole run in turn, whatever its name), or every host call of one
// name, and checks what must hold whatever fails: one report at most, in the program's words; every older target keeps
// its old content or holds the complete new one; every handle released exactly once; the window closed exactly when the
// copy phase began.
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
#include "support/FaultServices.h"
#include "support/posix/PosixHarness.h"
#include "support/posix/SysFaults.h"

using namespace platform;
using medium::ReadFile;
using medium::SampleContent;

namespace {

struct TRunResult {
  bool FailureHappened = false;
};

// A value an earlier program left in the store: no failure of this run may lose it.
const char* const kOlderKey = "Software\\Older";

void WriteOlderValue(platform::TRegistryServices& services) {
  HKEY key = 0;
  ASSERT_EQ(services.RegCreateKeyExA(HKeyLocalMachine, kOlderKey, 0, KeyAllAccess, key, nullptr), 0);
  const std::string data = std::string("kept") + '\0';
  ASSERT_EQ(services.RegSetValueExA(key, "Value", RegSz, reinterpret_cast<const BYTE*>(data.data()),
                                    static_cast<DWORD>(data.size())),
            0);
  services.RegCloseKey(key);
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

// Older files present before the run, by manifest index: one in the folder symbol, or (so that the run
// makes that folder) only beside the program.
const std::map<size_t, std::string> kOlderInSubfolder = {{1, "old program"}, {12, "old town map"}, {16, "old logo"}};
const std::map<size_t, std::string> kOlderBesideTheProgram = {{1, "old program"}, {16, "old logo"}};
// Those of the run under way.
std::map<size_t, std::string> Older = kOlderInSubfolder;
// A temporary file an earlier run left when the power went, beside the program in the second layout: the
// run empties it before it writes (the one truncation a run makes).
const std::string kLeftTemp = "left by a run cut short";

// What one run left behind, read once it is over: what the user was shown, what the folder holds, the
// state of the window and the accounts of the handles.
struct TOutcome {
  bool FailureHappened = false;  // false when the run made fewer calls than the one to fail
  std::string Fault;             // the call that was failed, as the messages name it
  std::string Prefix;
  std::vector<vcl::none::TBoxRecord> Reports;   // error reports, captioned "AMVO"
  std::vector<vcl::none::TBoxRecord> Dialogs;   // information dialogs
  std::vector<vcl::none::TBoxRecord> Displays;  // the error display of an exception that escaped
  std::string Target;  // the target the run was writing when it stopped, from the progress line; or ""
  std::string Packed;  // its packed file
  std::vector<std::optional<std::string>> Targets;  // each manifest target's content, or none
  std::optional<std::string> Temp;                  // the temporary file's content, or none
  bool CopyPhase = false;                           // the field was hidden: the copy had begun
  bool Terminated = false;
  bool Failed = false;
  std::string Progress;  // the progress line at the end
  std::string Leaks;     // handles not released exactly once; "" when all were
};

// --- The invariants: each gives what is wrong with the outcome, or "" when it holds.

std::string AtMostOneReport(const TOutcome& o) {
  const size_t n = o.Reports.size() + o.Displays.size();
  return n <= 1 ? "" : std::to_string(n) + " reports";
}

std::string AtMostOneDialog(const TOutcome& o) {
  return o.Dialogs.size() <= 1 ? "" : std::to_string(o.Dialogs.size()) + " dialogs";
}

// The report names what the run was doing: a folder it could not make, the lock held by another run, a
// registry call, or the entry it was writing.
std::string ReportInTheProgramsWords(const TOutcome& o) {
  if (o.Reports.empty()) return "";
  std::set<std::string> allowed = {
      Cp("Impossible de cr\xC3\xA9"
         "er le r\xC3\xA9pertoire. C:\\AMVO"),
      Cp("Impossible de cr\xC3\xA9"
         "er le r\xC3\xA9pertoire. C:\\AMVO\\symbol"),
      ComposeMessage(texts::InstallRunning, "C:\\AMVO"),  // the lock of the directory refused
      texts::TypeNotRecorded,
      texts::RecordNotWritten,
      texts::NothingRecorded,  // a registry call failed
  };
  if (!o.Packed.empty()) {
    allowed.insert(ComposeMessage(texts::NotFound, o.Packed));
    allowed.insert(ComposeMessage(texts::Damaged, o.Packed));
    allowed.insert(ComposeMessage(texts::CannotCreate, o.Target));
    allowed.insert(ComposeMessage(texts::CannotCreate, "temp.$$$"));
  }
  return allowed.count(o.Reports[0].Text) ? "" : "unexpected text \"" + o.Reports[0].Text + "\"";
}

std::string DialogSaysTheGroupFailed(const TOutcome& o) {
  if (o.Dialogs.empty() || o.Dialogs[0].Text == std::string(texts::GroupFailed)) return "";
  return "unexpected text \"" + o.Dialogs[0].Text + "\"";
}

// A target that is there holds its older content or its complete new one.
std::string EveryTargetOldOrComplete(const TOutcome& o) {
  std::string problems;
  for (size_t i = 0; i < InstallManifest.size(); ++i) {
    if (!o.Targets[i]) continue;
    auto old = Older.find(i);
    if (*o.Targets[i] == SampleContent(InstallManifest[i].PackedName)) continue;
    if (old != Older.end() && *o.Targets[i] == old->second) continue;
    problems += std::string(InstallManifest[i].TargetName) + " holds neither; ";
  }
  return problems;
}

// An older target may be missing only between the two moves, with its complete new content under the
// temporary name.
std::string OlderTargetMissingOnlyBetweenTheMoves(const TOutcome& o) {
  std::string problems;
  for (const auto& [i, content] : Older) {
    if (o.Targets[i]) continue;
    const std::string name = InstallManifest[i].TargetName;
    if (o.Target != name) problems += name + ": an older target vanished; ";
    else if (o.Temp != SampleContent(InstallManifest[i].PackedName)) problems += name + ": not complete in temp.$$$; ";
  }
  return problems;
}

// The temporary file: gone, emptied, as an earlier run left it, or the complete content of the file the run
// was writing.
std::string NoPartialTemporaryFile(const TOutcome& o) {
  if (!o.Temp || o.Temp->empty() || *o.Temp == kLeftTemp) return "";
  if (o.Packed.empty()) return "temp.$$$ holds data while no file was being written";
  return *o.Temp == SampleContent(o.Packed) ? "" : "a partial temp.$$$ for " + o.Packed;
}

// The window closes exactly when the copy phase began; an I/O error that escapes the start action (the
// close of the emptied temporary file) leaves it open behind the error display instead.
std::string WindowClosedExactlyWhenTheCopyBegan(const TOutcome& o) {
  const bool expected = o.CopyPhase && o.Displays.empty();
  if (o.Terminated == expected) return "";
  return std::string(o.Terminated ? "the window closed" : "the window stayed open") + " (copy " +
         (o.CopyPhase ? "begun" : "not begun") + ", " + std::to_string(o.Displays.size()) + " error displays)";
}

std::string ClosedWithoutFailureSaysSuccess(const TOutcome& o) {
  if (!o.Terminated || o.Failed || o.Progress == std::string(texts::Success)) return "";
  return "the progress line says \"" + o.Progress + "\"";
}

std::string NoFailureWithoutAReport(const TOutcome& o) {
  if (!o.Reports.empty() || !o.Displays.empty() || !o.CopyPhase || !o.Failed) return "";
  return "Failed is set and nothing was reported";
}

std::string EveryHandleReleased(const TOutcome& o) { return o.Leaks; }

// The value an earlier program left in the store is there, byte for byte.
std::string OlderRegistryValueKept(const TOutcome& o) {
  vcl::none::TNoneBackend backend;
  platform::posix::TPosixServices services(backend, o.Prefix);
  HKEY key = 0;
  if (services.Registry().RegOpenKeyExA(HKeyLocalMachine, kOlderKey, 0, KeyRead, key) != 0)
    return "the older key is lost";
  BYTE buffer[16];
  DWORD type = 0, size = sizeof buffer;
  const LONG queried = services.Registry().RegQueryValueExA(key, "Value", &type, buffer, &size);
  services.Registry().RegCloseKey(key);
  if (queried != 0) return "the older value cannot be read: " + std::to_string(queried);
  const std::string data(reinterpret_cast<char*>(buffer), size);
  return data == std::string("kept") + '\0' ? "" : "the older value holds \"" + data + "\"";
}

// The store file is there and loads without a problem.
std::string StoreClean(const TOutcome& o) {
  bool exists = false;
  const std::string text = ReadFile(o.Prefix + "/system.reg", &exists);
  if (!exists) return "system.reg is gone";
  platform::posix::TRegStore store;
  const auto parsed = platform::posix::ParseRegFile(text, store);
  return parsed.Clean ? "" : "the store is damaged: " + parsed.Problems.front();
}

using TInvariant = std::string (*)(const TOutcome&);

void Expect(const TOutcome& o, const char* invariant, TInvariant check) {
  const std::string problem = check(o);
  if (!problem.empty()) ADD_FAILURE() << "\"" << invariant << "\" broken " << o.Fault << ": " << problem;
}

// The boxes of the run, sorted by what they are.
void SortBoxes(const vcl::none::TNoneBackend& backend, TOutcome& o) {
  for (const auto& b : backend.Boxes) {
    if (b.Caption == "AMVO") o.Reports.push_back(b);
    else if (b.Caption == "Information") o.Dialogs.push_back(b);
    else o.Displays.push_back(b);
  }
}

// The target being written when the run stopped, read from the progress line, and its packed file.
void ReadProgress(const TSetupFm& form, TOutcome& o) {
  o.Progress = form.DirL.Caption();
  const std::string writing = texts::Writing;
  o.Target = o.Progress.rfind(writing, 0) == 0 ? o.Progress.substr(writing.size()) : "";
  for (const auto& e : InstallManifest)
    if (o.Target == e.TargetName) o.Packed = e.PackedName;
}

// The host path of `name` in the installation folder C:\AMVO.
std::string InFolder(const medium::TScratch& s, const std::string& name) { return s.HostOfC("C:\\AMVO\\" + name); }

void ReadFolder(const medium::TScratch& s, TOutcome& o) {
  for (const auto& e : InstallManifest) {
    bool exists = false;
    std::string content = ReadFile(InFolder(s, e.TargetName), &exists);
    o.Targets.push_back(exists ? std::optional(content) : std::nullopt);
  }
  bool exists = false;
  std::string temp = ReadFile(InFolder(s, "temp.$$$"), &exists);
  if (exists) o.Temp = temp;
}

// Which call a run fails: the Nth of the services, or with `Host` of the host calls below them, or with
// `Host` and a `Name` every host call of that name; over the older files in the folder symbol or, with
// `NewSubfolder`, only beside the program.
struct TFault {
  long FailAt = -1;
  bool Host = false;
  std::string Name;
  bool NewSubfolder = false;
};

// The fault of the run, as the messages name it.
std::string FaultText(const TFault& fault, const std::string& failed) {
  const std::string layout = fault.NewSubfolder ? ", the folder symbol made by the run" : "";
  if (!fault.Name.empty()) {
    if (failed.empty()) return "in a run that made no host call " + fault.Name + layout;
    return "when failing every host call " + fault.Name + layout;
  }
  const std::string calls = fault.Host ? "host call" : "service call";
  if (failed.empty())
    return "in a run where nothing failed (it made fewer than " + std::to_string(fault.FailAt) + " " + calls + "s)";
  return "when failing " + calls + " " + std::to_string(fault.FailAt) + " (" + failed + ")" + layout;
}

// One installation into C:\AMVO, over older files, failing the call `fault` names (with host calls, the
// store holds an older value too).
TOutcome Install(medium::TScratch& s, const TFault& fault) {
  const long failAt = fault.FailAt;
  const bool systemCalls = fault.Host;
  Older = fault.NewSubfolder ? kOlderBesideTheProgram : kOlderInSubfolder;
  s.WriteMedium();
  for (const auto& [i, content] : Older) medium::WriteFile(InFolder(s, InstallManifest[i].TargetName), content);
  if (fault.NewSubfolder) medium::WriteFile(InFolder(s, "temp.$$$"), kLeftTemp);

  vcl::none::TNoneBackend backend;
  TMediumServices posix(backend, s.Prefix());
  if (systemCalls) WriteOlderValue(posix.Registry());
  fault::TFaultServices services(posix);
  services.FailAt = systemCalls ? -1 : failAt;
  TOutcome o;
  o.Prefix = s.Prefix();
  {
    TSetupHarness h(services, backend);
    {
      std::optional<sysfault::TScope> faults;
      if (systemCalls) faults.emplace(failAt, fault.Name);
      h.Show();
      h.Form->DirB.SetText("C:\\AMVO");
      h.Form->StartBtn.Click();
    }
    const std::string failed = systemCalls ? sysfault::State().Failed : services.FailedCall;
    o.FailureHappened = !failed.empty();
    o.Fault = FaultText(fault, failed);
    SortBoxes(backend, o);
    ReadProgress(*h.Form, o);
    o.CopyPhase = !h.Form->DirB.Visible();
    o.Terminated = h.App.Terminated();
    o.Failed = h.Form->Failed;
    ReadFolder(s, o);
  }
  // Counted after the window and the application are gone (the DDE instance with them).
  o.Leaks = services.Leaks();
  return o;
}

TRunResult RunOnce(const TFault& fault) {
  const bool systemCalls = fault.Host;
  TCwdGuard cwd;
  medium::TScratch s;
  const TOutcome o = Install(s, fault);
  Expect(o, "at most one report", AtMostOneReport);
  Expect(o, "at most one dialog", AtMostOneDialog);
  Expect(o, "the report in the program's words", ReportInTheProgramsWords);
  Expect(o, "the dialog says the group failed", DialogSaysTheGroupFailed);
  Expect(o, "every target old or complete", EveryTargetOldOrComplete);
  Expect(o, "an older target missing only between the two moves", OlderTargetMissingOnlyBetweenTheMoves);
  Expect(o, "no partial temporary file", NoPartialTemporaryFile);
  Expect(o, "the window closed exactly when the copy began", WindowClosedExactlyWhenTheCopyBegan);
  Expect(o, "closed without failure, it says success", ClosedWithoutFailureSaysSuccess);
  Expect(o, "no failure without a report", NoFailureWithoutAReport);
  Expect(o, "every handle released", EveryHandleReleased);
  if (systemCalls) {
    Expect(o, "older registry value kept", OlderRegistryValueKept);
    Expect(o, "store clean", StoreClean);
  }
  return TRunResult{o.FailureHappened};
}

TEST(FaultSweep, EveryCallFailingInTurnLosesNothing) {
  // Program Manager is not running and WinExec can start it: every DDE call of registration is made.
  TPathGuard path(std::string(PROGMAN_DIR) + ":/usr/bin:/bin");
  long n = 1;
  for (; n < 2000; ++n) {
    TRunResult r = RunOnce({n, false, {}, false});
    if (testing::Test::HasFailure()) {
      ADD_FAILURE() << "stopped at call " << n;
      break;
    }
    if (!r.FailureHappened) break;  // the run made fewer than n calls: every call has been failed once
  }
  EXPECT_GT(n, 100) << "the sweep covered too few calls to mean anything";
  std::cout << "sweep: " << n - 1 << " runs, each failing one call\n";
}

// The runs of the host-call sweeps: no Program Manager to start (the registration's DDE calls are the
// other sweep's; these are about the files and the store), and hundreds of whole runs, each syncing the
// store several times, in memory where the host has a tmpfs.
class THostSweep : public testing::Test {
 protected:
  void SetUp() override {
    const char* oldTmp = std::getenv("TMPDIR");
    FHadTmp = oldTmp != nullptr;
    if (FHadTmp) FSavedTmp = oldTmp;
    struct stat shm {};
    if (stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0)
      setenv("TMPDIR", "/dev/shm", 1);
  }
  void TearDown() override {
    if (FHadTmp) setenv("TMPDIR", FSavedTmp.c_str(), 1);
    else unsetenv("TMPDIR");
  }

  // The host calls of a whole run where nothing fails, by name in order.
  static std::vector<std::string> CallsOfARun(bool newSubfolder) {
    RunOnce({-1, true, "", newSubfolder});
    return sysfault::State().Names;
  }

  TPathGuard FPath{"/nonexistent"};

 private:
  bool FHadTmp = false;
  std::string FSavedTmp;
};

// The calls whose failure matters most: the installing rename and its fallback's rename, folder creation,
// the delete of an older file, the truncation, the store's temporary file, lock, sync and rename, the
// expander's reads and writes, the names looked up and the folder changed into.
const char* const kKeyCalls[] = {"open",      "read",     "write",   "fsync",     "close",    "rename",
                                 "renameat2", "mkdir",    "unlink",  "ftruncate", "mkostemp", "fchmod",
                                 "flock",     "fstat",    "lstat",   "stat",      "fcntl",    "futimens",
                                 "chdir",     "realpath", "opendir", "readdir"};

// The call at `i` with the names of the calls before it: the same at the same point of the same sequence
// (each of the files goes through the same steps) is the same case. SETUP_SWEEP_EVERY_CALL=1 fails every
// call all the same.
std::vector<std::string> CaseOf(const std::vector<std::string>& calls, size_t i) {
  constexpr size_t kBefore = 12;
  return {calls.begin() + static_cast<ptrdiff_t>(i >= kBefore ? i - kBefore : 0),
          calls.begin() + static_cast<ptrdiff_t>(i + 1)};
}

TEST_F(THostSweep, EveryHostCallOfARunFailingInTurnLosesNothing) {
  const char* every = std::getenv("SETUP_SWEEP_EVERY_CALL");
  const bool everyCall = every != nullptr && std::string(every) == "1";
  for (const bool newSubfolder : {false, true}) {
    const std::vector<std::string> calls = CallsOfARun(newSubfolder);
    ASSERT_FALSE(testing::Test::HasFailure()) << "the run where nothing fails";
    const std::set<std::string> names(calls.begin(), calls.end());
    std::set<std::string> failed;
    std::set<std::vector<std::string>> cases;
    long runs = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (!cases.insert(CaseOf(calls, i)).second && !everyCall) continue;
      TRunResult r = RunOnce({static_cast<long>(i + 1), true, "", newSubfolder});
      ++runs;
      if (testing::Test::HasFailure()) {
        ADD_FAILURE() << "stopped at host call " << i + 1 << ": " << sysfault::State().Failed;
        return;
      }
      EXPECT_TRUE(r.FailureHappened) << "host call " << i + 1 << " (" << calls[i] << ") was not made again";
      failed.insert(sysfault::State().Failed);
    }
    EXPECT_EQ(failed, names) << "every name a run calls was failed";
    if (newSubfolder) {
      for (const char* call : kKeyCalls) EXPECT_TRUE(names.count(call)) << "a run makes no " << call;
    }
    EXPECT_GT(runs, 100) << "the sweep covered too few calls to mean anything";
    std::cout << "host-call sweep: " << runs << " runs of " << calls.size() << " calls, " << names.size() << " names\n";
  }
}

TEST_F(THostSweep, EveryHostCallOfOneNameFailingLosesNothing) {
  for (const bool newSubfolder : {false, true}) {
    const std::vector<std::string> calls = CallsOfARun(newSubfolder);
    const std::set<std::string> names(calls.begin(), calls.end());
    for (const std::string& name : names) {
      TRunResult r = RunOnce({-1, true, name, newSubfolder});
      EXPECT_TRUE(r.FailureHappened) << name;
      if (testing::Test::HasFailure()) {
        ADD_FAILURE() << "stopped at " << name;
        return;
      }
    }
    std::cout << "host-call names failed: " << names.size() << "\n";
  }
}

}  // namespace
