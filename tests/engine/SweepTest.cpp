// Runs a whole installation once for every N, failing the Nth call to the Windows services, and checks
// what must hold whatever fails: one report at most, in the program's words; every older target keeps its
// old content or holds the complete new one; every handle released exactly once; the window closed
// exactly when the copy phase began.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "Texts.h"
#include "support/FaultServices.h"
#include "support/PosixHarness.h"

using namespace platform;
using medium::ReadFile;
using medium::SampleContent;

namespace {

struct TRunResult {
  bool FailureHappened = false;
};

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

TRunResult RunOnce(long failAt) {
  TRunResult result;
  TCwdGuard cwd;
  medium::TScratch s;
  s.WriteMedium();
  auto host = [&](size_t i) { return s.HostOfC(std::string("C:\\AMVO\\") + InstallManifest[i].TargetName); };
  for (const auto& [i, content] : Older) medium::WriteFile(host(i), content);

  vcl::none::TNoneBackend backend;
  TMediumServices posix(backend, s.Prefix());
  fault::TFaultServices services(posix);
  services.FailAt = failAt;
  {
    TSetupHarness h(services, backend);
    h.Show();
    h.Form->DirB.SetText("C:\\AMVO");
    h.Form->StartBtn.Click();
    result.FailureHappened = !services.FailedCall.empty();
    SCOPED_TRACE("failed call " + std::to_string(failAt) + ": " + services.FailedCall);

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

}  // namespace
