// The setup program run from a medium in a host folder whose name a Windows path cannot carry ("cd."
// would be read as "cd", "a\b" as "a" and "b"): it must never install the files of the folder such a
// name leads to. It reports the first file as not found and installs nothing; a name Windows keeps as it
// is ("cd " inside a path) installs from its own folder. Also: a relative prefix.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "MediumManifest.h"
#include "SetupMn.h"
#include "platform/posix/Prefix.h"
#include "support/RunBound.h"
#include "support/Samples.h"
#include "support/posix/Medium.h"

extern char** environ;

namespace fs = std::filesystem;
using medium::Exists;
using medium::ReadFile;

namespace {

void WriteMediumInto(const std::string& folder, int version) {
  fs::create_directories(folder);
  for (const TManifestEntry& entry : InstallManifest)
    medium::WriteFile(folder + "/" + entry.PackedName, medium::Pack(medium::SampleContent(entry.PackedName, version)));
  hardening::WriteMediumManifest(folder, samples::SampleManifest(version));
}

// Runs <folder>/setup with the prefix, from the current folder `cwd` (none: this process's); returns what
// it printed (one line per message box).
std::string RunSetupIn(const std::string& folder, const std::string& prefix, const std::string& cwd = "") {
  fs::copy_file(HEADLESS_SETUP, folder + "/setup", fs::copy_options::overwrite_existing);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "SETUP_PREFIX=", 13) != 0 && std::strncmp(*e, "PATH=", 5) != 0) env.emplace_back(*e);
  env.push_back("SETUP_PREFIX=" + prefix);
  env.push_back("PATH=/nonexistent");  // no Program Manager: its notice is the one other line
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = folder + "/setup";
  char* argv[] = {program.data(), nullptr};
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "<no pipe>";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  if (error == 0) {
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "<ended with status " + std::to_string(status) + ">";
  }
  close(out[0]);
  return error == 0 ? text : "<not started>";
}

struct TFolderCase {
  const char* Label;
  const char* Folder;  // where the medium is, below the scratch folder
  const char* Decoy;   // where a mapping that drops or splits names would lead
  bool Installs;
};
void PrintTo(const TFolderCase& c, std::ostream* os) { *os << c.Label; }

class MediumFolderTest : public testing::TestWithParam<TFolderCase> {};

TEST_P(MediumFolderTest, FilesComeFromTheMediumFolderOrNowhere) {
  const TFolderCase& c = GetParam();
  medium::TScratch s;
  WriteMediumInto(s.Root() + "/" + c.Folder, 1);
  WriteMediumInto(s.Root() + "/" + c.Decoy, 2);
  std::string printed;
  {
    TRunBound bound(std::string("setup from ") + c.Folder, std::chrono::seconds(120));
    printed = RunSetupIn(s.Root() + "/" + c.Folder, s.Prefix());
  }
  const std::string groupNotice = "Impossible de cr\xE9"
                                  "er le groupe de programme.\n";
  auto target = [&s](const TManifestEntry& entry) {
    return s.HostOfC(std::string("C:\\Program Files\\AMVO\\") + entry.TargetName);
  };
  if (c.Installs) {
    EXPECT_EQ(printed, groupNotice);
    for (const TManifestEntry& entry : InstallManifest)
      EXPECT_TRUE(ReadFile(target(entry)) == medium::SampleContent(entry.PackedName, 1)) << entry.TargetName;
  } else {
    // The program's own folder has no Windows name: its files are not found, and nothing else is read.
    EXPECT_EQ(printed, std::string("amvo.ex_ Fichier non trouv\xE9.\n"));
    for (const TManifestEntry& entry : InstallManifest) EXPECT_FALSE(Exists(target(entry))) << entry.TargetName;
    EXPECT_FALSE(Exists(s.Prefix() + "/system.reg") &&
                 ReadFile(s.Prefix() + "/system.reg").find("InstallDir") != std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MediumFolderTest,
                         testing::Values(TFolderCase{"TrailingDot", "x/cd.", "x/cd", false},
                                         TFolderCase{"TwoTrailingDots", "x/cd..", "x/cd.", false},
                                         TFolderCase{"Backslash", "x/a\\b", "x/a/b", false},
                                         TFolderCase{"BlankInside", "x/cd ", "x/cd", true}),
                         [](const auto& info) { return std::string(info.param.Label); });

// A prefix without the drive Z: (a Wine user's fenced prefix): no drive leads to the program's own folder,
// so its path has no Windows name. Its files are not found there, and those that lie in the target (the
// current folder of the run, where an empty folder name would look) are never installed in their place.
TEST(FencedPrefixTest, WithoutADriveToTheMediumNothingIsInstalledFromElsewhere) {
  medium::TScratch s;
  { platform::posix::TPrefix made(s.Prefix()); }
  ASSERT_EQ(unlink((s.Prefix() + "/dosdevices/z:").c_str()), 0);
  WriteMediumInto(s.Root() + "/outside", 1);
  const std::string target = s.HostOfC("C:\\Program Files\\AMVO");
  WriteMediumInto(target, 2);
  medium::WriteFile(target + "/startup.da_", medium::Pack(medium::SampleContent("startup.da_", 2)));
  std::string printed;
  {
    TRunBound bound("setup in a prefix without Z:", std::chrono::seconds(120));
    printed = RunSetupIn(s.Root() + "/outside", s.Prefix());
  }
  EXPECT_EQ(printed, std::string("amvo.ex_ Fichier non trouv\xE9.\n"));
  for (const TManifestEntry& entry : InstallManifest)
    EXPECT_FALSE(Exists(s.HostOfC(std::string("C:\\Program Files\\AMVO\\") + entry.TargetName))) << entry.TargetName;
  EXPECT_FALSE(Exists(target + "/startup.dat"));
  EXPECT_FALSE(Exists(target + "/temp.$$$"));
}

// A relative prefix ("rel", ".") names a folder against the folder setup was started in; the run changes
// into the target, and every drive must still be found (it used to end in "amvo.ex_ Fichier non trouvé.").
class RelativePrefixTest : public testing::TestWithParam<const char*> {};

TEST_P(RelativePrefixTest, InstallsIntoThePrefixNamedAtStart) {
  medium::TScratch s;
  const std::string medium = s.Root() + "/medium", cwd = s.Root() + "/work";
  WriteMediumInto(medium, 1);
  fs::create_directories(cwd);
  std::string printed;
  {
    TRunBound bound(std::string("setup with the prefix ") + GetParam(), std::chrono::seconds(120));
    printed = RunSetupIn(medium, GetParam(), cwd);
  }
  EXPECT_EQ(printed, "Impossible de cr\xE9"
                     "er le groupe de programme.\n");
  const std::string target = cwd + "/" + GetParam() + "/drive_c/Program Files/AMVO/";
  EXPECT_TRUE(ReadFile(target + "amvo.exe") == medium::SampleContent("amvo.ex_", 1));
  EXPECT_NE(ReadFile(cwd + "/" + GetParam() + "/system.reg").find("InstallDir"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Prefixes, RelativePrefixTest, testing::Values("rel", ".", "./nested/rel/"),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
