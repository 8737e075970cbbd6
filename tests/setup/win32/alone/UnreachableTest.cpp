// Program Manager unreachable: this program's folder holds no PROGMAN.EXE, so WinExec("PROGMAN", ...)
// goes on to the system's folders, where Wine keeps a progman.exe of its own that serves no DDE topic.
#include <gtest/gtest.h>

#include <algorithm>

#include "setup/win32/SetupWin32Fixture.h"

namespace setupwin {
namespace {

class UnreachableWin32Test : public TSetupWin32Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(wintest::Exists(ProgramFolder() + "PROGMAN.EXE")) << "this test needs a folder without it";
    for (const TProcess& p : Processes("progman.exe")) FBefore.push_back(p.Id);
    TSetupWin32Test::SetUp();
  }
  // What WinExec started (Wine's program manager, which stays until closed) ends with the test.
  void TearDown() override {
    for (const TProcess& p : Processes("progman.exe"))
      if (std::find(FBefore.begin(), FBefore.end(), p.Id) == FBefore.end()) {
        std::cout << "ending " << p.Image << ", started by WinExec\n";
        EndProcess(p.Id);
      }
    TSetupWin32Test::TearDown();
  }

  std::vector<DWORD> FBefore;
};

TEST_F(UnreachableWin32Test, OneDialogAndTheFileTypeAndRecordAreStillWritten) {
  const std::string dir = S / "AMVO";
  Install(dir);
  ASSERT_EQ(Backend.Boxes.size(), 1u);
  EXPECT_EQ(Backend.Boxes[0].Text, GroupFailedText);
  EXPECT_EQ(Backend.Boxes[0].Caption, "Information");
  EXPECT_EQ(Backend.Boxes[0].Type, static_cast<platform::UINT>(MB_OK | MB_ICONINFORMATION));
  EXPECT_EQ(Sz(HKEY_CLASSES_ROOT, ".amk", ""), Z("AMVOMap"));
  EXPECT_EQ(Sz(HKEY_CLASSES_ROOT, "AMVOMap\\DefaultIcon", ""), Z(dir + "\\docicon.ico"));
  EXPECT_EQ(Sz(HKEY_CLASSES_ROOT, "AMVOMap\\Shell\\open\\command", ""), Z("\"" + dir + "\\amvo.exe\" %1"));
  EXPECT_EQ(Sz(HKEY_LOCAL_MACHINE, "Software\\Amvo\\Amvo", "InstallDir"), Z(dir));
  EXPECT_EQ(Sz(HKEY_LOCAL_MACHINE, "Software\\Amvo\\Amvo", "Language"), Z("Fran\xE7"
                                                                          "ais"));
  ExpectInstalled(dir);
  EXPECT_FALSE(wintest::Exists(RecordPath)) << "no server of ours may have been reached";
}

}  // namespace
}  // namespace setupwin
