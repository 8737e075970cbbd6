// One run of the setup program after another on the real Windows services: a medium written by the test
// in a scratch folder, installed into another folder of it, with the registry of the system (Wine's, of
// this suite's own prefix) and the processes WinExec starts.
#pragma once

#include <gtest/gtest.h>

#include "SetupWin32Env.h"

namespace setupwin {

inline const std::string SuccessText = "Installation r\xE9ussie.";
inline const std::string GroupFailedText = "Impossible de cr\xE9"
                                           "er le groupe de programme.";

// The Program Manager command text for a target directory, with its terminating zero.
inline std::string GroupCommand(const std::string& dir) {
  return "[CreateGroup(AMVO)][AddItem(\"" + dir + "\\amvo.exe\",\"AMVO 6\")][Reload(AMVO)][ShowGroup(AMVO,1)]\r\n" +
         std::string(1, '\0');
}

inline std::string Z(const std::string& text) { return text + '\0'; }

class TSetupWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveRegistration();
    ASSERT_FALSE(ProgramManagerAnswers()) << "a Program Manager left by someone else answers";
    wintest::MakeDirectory(Medium);
    WriteMedium(Medium);
    SetEnvironmentVariableA("AMVO_PROGMAN_RECORD", RecordPath.c_str());
    SetEnvironmentVariableA("AMVO_PROGMAN_IDLE_MS", "1000");
  }
  void TearDown() override {
    RemoveRegistration();
    SetEnvironmentVariableA("AMVO_PROGMAN_RECORD", nullptr);
  }

  // One run of the program: shown, the field set, Start pressed; the run must reach its end.
  void Install(const std::string& dir) {
    TMediumServices services(Backend, Medium + "\\INSTALL.EXE");
    TSetupHarness h(services, Backend);
    h.Show();
    h.Form->DirB.SetText(dir);
    h.Form->StartBtn.Click();
    ASSERT_TRUE(h.App.Terminated()) << "the run stopped before the copy phase";
    ASSERT_FALSE(h.Form->Failed);
    EXPECT_EQ(h.Form->DirL.Caption(), SuccessText);
  }

  // What a new run of the program proposes in its field.
  std::string Proposed() {
    TMediumServices services(Backend, Medium + "\\INSTALL.EXE");
    TSetupHarness h(services, Backend);
    h.Show();
    return h.Form->DirB.Text();
  }

  // Every manifest file under `dir` holds exactly the content packed on the medium.
  void ExpectInstalled(const std::string& dir, int version = 1) {
    for (const TManifestEntry& entry : InstallManifest)
      EXPECT_EQ(wintest::ReadText(dir + "\\" + entry.TargetName), SampleContent(entry.PackedName, version))
          << entry.TargetName;
    EXPECT_FALSE(wintest::Exists(dir + "\\temp.$$$"));
  }

  std::string Sz(HKEY root, const std::string& path, const std::string& name) {
    const auto value = ReadValue(root, path, name);
    if (!value) return "<missing>";
    EXPECT_EQ(value->Type, static_cast<DWORD>(REG_SZ)) << path << " " << name;
    return value->Bytes;
  }

  size_t Dialogs(const std::string& text) const {
    size_t n = 0;
    for (const auto& box : Backend.Boxes) n += box.Text == text;
    return n;
  }

  wintest::TScratch S;
  const std::string Medium = S / "MEDIUM";
  const std::string RecordPath = S / "progman.rec";
  vcl::none::TNoneBackend Backend;
};

}  // namespace setupwin
