// The setup program under a file-size limit (ulimit -f) below what it writes: a write past the limit fails
// as on a full disk, so the program reports it and ends as usual (exit 0), never killed by the signal the
// limit raises. Below an installed file: "Impossible de créer amvo.exe" and no temp.$$$ left; below the
// registry store while the files fit: the files are installed, the registration report says what was not
// recorded, and no copy of the store is left beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "HardeningSupport.h"
#include "MediumManifest.h"
#include "SetupMn.h"
#include "Texts.h"
#include "platform/posix/PosixServices.h"
#include "support/Samples.h"
#include "support/posix/Medium.h"
#include "vcl/none/NoneBackend.h"

using namespace platform;
namespace fs = std::filesystem;
using medium::Exists;
using medium::ReadFile;

namespace {

constexpr rlim_t kLimit = 96 * 1024;

struct TLimitedRun {
  int Status = -1;  // the exit status; 128 + the signal's number when one ended it; -1 not started or hung
  std::string Printed;
};

// Runs <folder>/setup under RLIMIT_FSIZE `limit` with the prefix, no Program Manager on the PATH; what it
// printed is one line per message box.
TLimitedRun RunLimited(const std::string& folder, const std::string& prefix, rlim_t limit) {
  const std::string program = folder + "/setup";
  fs::copy_file(HEADLESS_SETUP, program, fs::copy_options::overwrite_existing);
  std::vector<std::string> env = hardening::Environment({"SETUP_PREFIX=" + prefix, "PATH=/nonexistent"});
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  TLimitedRun run;
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  const pid_t pid = fork();  // the limit is set between fork and exec, which posix_spawn cannot do
  if (pid == 0) {
    const rlimit lim{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0 || dup2(out[1], 1) < 0) _exit(126);
    signal(SIGXFSZ, SIG_DFL);  // as a shell with `ulimit -f` hands it over
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return run;
  }
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) run.Printed.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  run.Status = hardening::WaitForExit(pid, std::chrono::seconds(120));
  return run;
}

std::string Line(const std::string& text) { return text + "\n"; }

class FileSizeLimitTest : public testing::Test {
 protected:
  void SetUp() override {
    // The writes of this process must fail too rather than end it, should one pass a limit.
    signal(SIGXFSZ, SIG_IGN);
  }
  std::string Target(const std::string& name) const { return S.HostOfC("C:\\Program Files\\AMVO\\" + name); }
  // The files of the prefix folder itself of `bytes` or more, but the store.
  std::vector<std::string> LargeFilesBesideTheStore(uintmax_t bytes) const {
    std::vector<std::string> large;
    for (const auto& entry : fs::directory_iterator(S.Prefix())) {
      if (entry.is_regular_file() && entry.path().filename() != "system.reg" && entry.file_size() >= bytes)
        large.push_back(entry.path().filename());
    }
    return large;
  }
  medium::TScratch S;
};

TEST_F(FileSizeLimitTest, BelowAnInstalledFileTheWriteFailsAsOnAFullDisk) {
  S.WriteMedium();
  const std::string big = hardening::BulkContent("amvo.ex_", 1, 2 * kLimit);
  medium::WriteFile(S.MediumHost() + "/amvo.ex_", medium::Pack(big));
  hardening::WriteMediumManifest(S.MediumHost(), samples::ManifestOf([&big](size_t entry) {
                                   return entry == 1 ? big : medium::SampleContent(InstallManifest[entry].PackedName);
                                 }));
  const TLimitedRun run = RunLimited(S.MediumHost(), S.Prefix(), kLimit);
  EXPECT_EQ(run.Status, 0) << "the program must end by itself, not by the limit's signal";
  EXPECT_EQ(run.Printed, Line(texts::CannotCreate.Str() + " amvo.exe"));
  EXPECT_TRUE(ReadFile(Target("startup.dat")) == medium::SampleContent("startup.da_")) << "installed before";
  EXPECT_FALSE(Exists(Target("amvo.exe")));
  EXPECT_FALSE(Exists(Target("temp.$$$"))) << "the part the limit let through is removed";
  EXPECT_FALSE(Exists(Target("docicon.ico")));
  EXPECT_TRUE(!Exists(S.Prefix() + "/system.reg") ||
              ReadFile(S.Prefix() + "/system.reg").find("InstallDir") == std::string::npos)
      << "nothing is registered after a failed copy";
}

TEST_F(FileSizeLimitTest, BelowTheStoreTheFilesAreInstalledAndTheRegistrationReported) {
  S.WriteMedium();
  hardening::WriteMediumManifest(S.MediumHost(), samples::SampleManifest());
  const std::string ballast(2 * kLimit, 'b');
  {
    // A store larger than the limit: a value the program does not know, which must survive as it is.
    vcl::none::TNoneBackend backend;
    platform::posix::TPosixServices services(backend, S.Prefix());
    HKEY key = 0;
    ASSERT_EQ(services.Registry().RegCreateKeyExA(HKeyLocalMachine, "Software\\Ballast", 0, KeyAllAccess, key, nullptr),
              0);
    ASSERT_EQ(services.Registry().RegSetValueExA(key, "Data", RegSz, reinterpret_cast<const BYTE*>(ballast.c_str()),
                                                 static_cast<DWORD>(ballast.size() + 1)),
              0);
    services.Registry().RegCloseKey(key);
  }
  const std::string storeBefore = ReadFile(S.Prefix() + "/system.reg");
  ASSERT_GT(storeBefore.size(), kLimit);
  const TLimitedRun run = RunLimited(S.MediumHost(), S.Prefix(), kLimit);
  EXPECT_EQ(run.Status, 0) << "the program must end by itself, not by the limit's signal";
  EXPECT_EQ(run.Printed, Line(texts::GroupFailed.Str()) + Line(texts::NothingRecorded.Str()));
  for (const TManifestEntry& entry : InstallManifest)
    EXPECT_TRUE(ReadFile(Target(entry.TargetName)) == medium::SampleContent(entry.PackedName)) << entry.TargetName;
  EXPECT_EQ(ReadFile(S.Prefix() + "/system.reg"), storeBefore) << "the store is kept whole";
  EXPECT_EQ(LargeFilesBesideTheStore(kLimit / 2), std::vector<std::string>{}) << "no copy of the store left";
}

}  // namespace
