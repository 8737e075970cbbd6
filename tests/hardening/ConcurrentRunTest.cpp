// Two setup programs started at once into one prefix and one directory, round after round, from media of
// large packed files: afterwards every installed file is byte for byte what its medium holds, or a run
// reported that it failed; a run that reported nothing has left every file right. The headless driver
// writes the text of each message box it shows to its standard output. HARDENING_CONCURRENT_ROUNDS asks for more
// rounds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "HardeningSupport.h"
#include "MediumManifest.h"
#include "Texts.h"
#include "support/Samples.h"
#include "support/posix/Medium.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kScale = 4;  // the sanitized expander is slower
#else
constexpr size_t kScale = 1;
#endif
constexpr size_t kMiB = 1 << 20;

// 1 to 4 MB per file, about 40 MB a medium.
size_t SizeOf(size_t entry) { return (1 + (entry * 3) % 4) * kMiB / kScale; }

struct TRun {
  pid_t Pid = -1;
  std::string Output;                // the host file of its standard output
  std::vector<std::string> Reports;  // the texts of its error reports
};

class TConcurrentBench {
 public:
  TConcurrentBench() {
    fs::create_directories(S.DriveC() + "/Program Files");
    for (int version : {1, 2}) {
      const std::string dir = MediumDir(version);
      fs::create_directories(dir);
      for (size_t i = 0; i < InstallManifest.size(); ++i) {
        const std::string packed = InstallManifest[i].PackedName;
        medium::WriteFile(dir + "/" + packed, medium::Pack(Content(i, version)));
      }
      hardening::WriteMediumManifest(dir,
                                     samples::ManifestOf([this, version](size_t i) { return Content(i, version); }));
      fs::copy_file(HEADLESS_SETUP, dir + "/setup");
      fs::copy_file(PROGMAN_PROGRAM, dir + "/progman");
    }
  }

  std::string Content(size_t entry, int version) const {
    return hardening::BulkContent(InstallManifest[entry].PackedName, version, SizeOf(entry));
  }
  std::string Target(size_t entry) const {
    return S.HostOfC(std::string("C:\\Program Files\\AMVO\\") + InstallManifest[entry].TargetName);
  }

  TRun Start(int version, const std::string& name) const {
    TRun run;
    run.Output = S.Root() + "/" + name + ".out";
    const int out = open(run.Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return run;
    run.Pid = hardening::Spawn({MediumDir(version) + "/setup"},
                               hardening::Environment({"SETUP_PREFIX=" + S.Prefix(), "PROGMAN_IDLE_SECONDS=1"}), out);
    close(out);
    return run;
  }

  static void Collect(TRun& run) {
    std::istringstream lines(medium::ReadFile(run.Output));
    // Every box but the group's own information dialog (no stand-in keeps groups here) is an error report.
    for (std::string line; std::getline(lines, line);)
      if (line != texts::GroupFailed.Str()) run.Reports.push_back(line);
  }

 private:
  std::string MediumDir(int version) const { return S.Root() + "/medium" + std::to_string(version); }
  medium::TScratch S;
};

TEST(ConcurrentRuns, TwoRunsIntoOneFolderNeverLeaveWrongContent) {
  const char* asked = std::getenv("HARDENING_CONCURRENT_ROUNDS");
  const int rounds = asked && *asked ? std::atoi(asked) : 6;
  TConcurrentBench bench;
  const std::string othersRunning = ComposeMessage(texts::InstallRunning, "C:\\Program Files\\AMVO");
  int overlapped = 0;
  for (int round = 1; round <= rounds && !testing::Test::HasFailure(); ++round) {
    const int version = 1 + round % 2;  // media alternate, so every round replaces every file
    SCOPED_TRACE("round " + std::to_string(round) + ", medium " + std::to_string(version));
    TRun a = bench.Start(version, "a");
    TRun b = bench.Start(version, "b");
    ASSERT_GT(a.Pid, 0);
    ASSERT_GT(b.Pid, 0);
    EXPECT_EQ(hardening::WaitForExit(a.Pid, std::chrono::seconds(180)), 0);
    EXPECT_EQ(hardening::WaitForExit(b.Pid, std::chrono::seconds(180)), 0);
    TConcurrentBench::Collect(a);
    TConcurrentBench::Collect(b);
    for (const TRun* run : {&a, &b})
      for (const std::string& text : run->Reports) {
        if (text == othersRunning) ++overlapped;
        std::cout << "round " << round << ": " << (run == &a ? "a" : "b") << " reported \"" << text << "\"\n";
      }

    std::vector<std::string> wrong;
    for (size_t i = 0; i < InstallManifest.size(); ++i) {
      bool exists = false;
      if (medium::ReadFile(bench.Target(i), &exists) != bench.Content(i, version))
        wrong.push_back(std::string(InstallManifest[i].TargetName) + (exists ? " holds other bytes" : " is missing"));
    }
    std::string list;
    for (const std::string& w : wrong) list += "\n  " + w;
    const bool aSaidNothing = a.Reports.empty(), bSaidNothing = b.Reports.empty();
    EXPECT_TRUE(wrong.empty() || !(aSaidNothing || bSaidNothing)) << "a run reported nothing, yet:" << list;
  }
  std::cout << overlapped << " of " << rounds << " rounds found the other run at work\n";
  EXPECT_GT(overlapped, 0) << "the two runs never overlapped: the test proved nothing";
}

}  // namespace
