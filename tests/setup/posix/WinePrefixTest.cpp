// The whole start action on the real POSIX services in a prefix made by Wine itself, 64-bit and 32-bit,
// with Wine reading back what the run left: the program acts there as the Windows program would (the
// 32-bit view of a 64-bit prefix), and Wine's `reg` finds the record and the document type. Both prefixes
// are made once, side by side, for the whole program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Texts.h"
#include "support/posix/PosixHarness.h"

using namespace platform;

namespace {

std::string RunShell(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

struct TWinePrefix {
  const char* Arch;
  const char* ProgramFiles;  // what the proposal reads there
  std::string DriveFolder;   // that folder on the host, below drive_c
};

// Wine kept to the prefix, as in platform.posix.RegWineTest: no display, no menu builder.
std::string Env(const medium::TScratch& s) {
  return "env -u DISPLAY WINEPREFIX='" + s.Prefix() +
         "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d' ";
}

class WinePrefixTest : public testing::TestWithParam<TWinePrefix> {
 protected:
  static void SetUpTestSuite() {
    Win64 = new medium::TScratch;
    Win32 = new medium::TScratch;
    // Both made at once: wineboot takes most of this program's time.
    const std::string boot = "(WINEARCH=win64 " + Env(*Win64) + "wineboot -i && " + Env(*Win64) +
                             "wineserver -w) >/dev/null 2>&1 & (WINEARCH=win32 " + Env(*Win32) + "wineboot -i && " +
                             Env(*Win32) + "wineserver -w) >/dev/null 2>&1 & wait";
    std::system(boot.c_str());
  }
  static void TearDownTestSuite() {
    for (medium::TScratch* s : {Win64, Win32}) RunShell(Env(*s) + "wineserver -k 2>/dev/null");
    delete Win64;
    delete Win32;
  }
  static medium::TScratch& Scratch(const TWinePrefix& p) { return std::string(p.Arch) == "win64" ? *Win64 : *Win32; }
  static std::string Query(const medium::TScratch& s, const std::string& key, const std::string& value) {
    std::string out = RunShell(Env(s) + "wine reg query '" + key + "' " + (value.empty() ? "/ve" : "/v " + value) +
                               " /reg:32 2>/dev/null | tr -d '\\r' | grep -a REG_SZ");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    std::size_t at = out.find("REG_SZ    ");
    return at == std::string::npos ? "<" + out + ">" : out.substr(at + 10);
  }

  static inline medium::TScratch* Win64 = nullptr;
  static inline medium::TScratch* Win32 = nullptr;
};

TEST_P(WinePrefixTest, TheProgramInstallsAsTheWindowsProgramWouldAndWineReadsTheRecord) {
  const TWinePrefix& p = GetParam();
  medium::TScratch& s = Scratch(p);
  ASSERT_NE(RunShell("grep -c '^#arch=" + std::string(p.Arch) + "$' '" + s.Prefix() + "/system.reg'"), "0\n")
      << "wineboot made no " << p.Arch << " prefix";
  const std::string before = medium::ReadFile(s.Prefix() + "/system.reg");
  s.WriteMedium();
  TCwdGuard cwd;
  vcl::none::TNoneBackend backend;
  const std::string proposed = std::string(p.ProgramFiles) + "\\AMVO";
  {
    TPathGuard path("/nonexistent");  // no Program Manager: its dialog is the only box
    TMediumServices services(backend, s.Prefix());
    TSetupHarness h(services, backend);
    h.Show();
    EXPECT_EQ(h.Form->DirB.Text(), proposed);
    h.Form->StartBtn.Click();
    EXPECT_TRUE(h.App.Terminated());
    EXPECT_EQ(h.Form->DirL.Caption(), std::string(texts::Success));
  }
  for (const auto& box : backend.Boxes) EXPECT_NE(box.Caption, "AMVO") << box.Text;  // no registration report
  EXPECT_TRUE(medium::Exists(s.DriveC() + "/" + p.DriveFolder + "/AMVO/amvo.exe"));

  EXPECT_EQ(Query(s, "HKLM\\Software\\Amvo\\Amvo", "InstallDir"), proposed);
  EXPECT_EQ(Query(s, "HKLM\\Software\\Amvo\\Amvo", "Version"), "6.0");
  EXPECT_EQ(Query(s, "HKCR\\.amk", ""), "AMVOMap");
  EXPECT_EQ(Query(s, "HKCR\\AMVOMap", ""), "Carte AMVO");
  EXPECT_EQ(Query(s, "HKCR\\AMVOMap\\Shell\\open\\command", ""), "\"" + proposed + "\\amvo.exe\" %1");
  EXPECT_EQ(Query(s, "HKCR\\AMVOMap\\DefaultIcon", ""), proposed + "\\docicon.ico");
  // Wine started on the prefix and ended again, its store is still one the program reads: the next run
  // proposes the same folder.
  RunShell(Env(s) + "wineserver -w");
  {
    vcl::none::TNoneBackend again;
    TMediumServices services(again, s.Prefix());
    TSetupHarness h(services, again);
    h.Show();
    EXPECT_EQ(h.Form->DirB.Text(), proposed);
  }
  EXPECT_GT(medium::ReadFile(s.Prefix() + "/system.reg").size(), before.size());

  // While a wineserver serves the prefix, a run installs its files and reports that nothing was recorded;
  // the store the server will write back is left alone.
  ASSERT_EQ(std::system((Env(s) + "wineserver -p 60").c_str()), 0);
  const std::string served = medium::ReadFile(s.Prefix() + "/system.reg");
  {
    TPathGuard path("/nonexistent");
    vcl::none::TNoneBackend during;
    TMediumServices services(during, s.Prefix());
    TSetupHarness h(services, during);
    h.Show();
    h.Form->DirB.SetText("C:\\Ailleurs");
    h.Form->StartBtn.Click();
    EXPECT_TRUE(h.App.Terminated());
    std::vector<std::string> reports;
    for (const auto& box : during.Boxes)
      if (box.Caption == "AMVO") reports.push_back(box.Text);
    EXPECT_EQ(reports, std::vector<std::string>{texts::NothingRecorded.Str()});
  }
  EXPECT_TRUE(medium::Exists(s.DriveC() + "/Ailleurs/amvo.exe"));
  EXPECT_EQ(medium::ReadFile(s.Prefix() + "/system.reg"), served);
  RunShell(Env(s) + "wineserver -k 2>/dev/null; " + Env(s) + "wineserver -w");
  EXPECT_EQ(Query(s, "HKLM\\Software\\Amvo\\Amvo", "InstallDir"), proposed) << "the first run's record is kept";
}

INSTANTIATE_TEST_SUITE_P(Prefixes, WinePrefixTest,
                         testing::Values(TWinePrefix{"win64", "C:\\Program Files (x86)", "Program Files (x86)"},
                                         TWinePrefix{"win32", "C:\\Program Files", "Program Files"}),
                         [](const auto& info) { return std::string(info.param.Arch); });

}  // namespace
