// A medium of a publisher's own files (tests/setup/CMakeLists.txt writes them, packs them with
// `lzpack --best` and generates their table as the build does for the program), installed through the
// real Windows services (the system's LZ32) under Wine: every file byte for byte.
#include <gtest/gtest.h>

#include "SetupWin32Fixture.h"

extern const TManifest PublisherManifest;

namespace setupwin {
namespace {

// A folder of the host as Wine shows it, on drive Z:.
std::string OnZ(const std::string& hostPath) {
  std::string path = "Z:";
  for (char c : hostPath) path += c == '/' ? '\\' : c;
  return path;
}

using PublisherWin32Test = TSetupWin32Test;

TEST_F(PublisherWin32Test, AMediumOfAPublishersOwnFilesInstallsByteForByte) {
  const std::string medium = S / "EDITEUR";
  wintest::MakeDirectory(medium);
  for (const TManifestEntry& e : PublisherManifest)
    ASSERT_TRUE(
        CopyFileA((OnZ(PUBLISHER_MEDIUM) + "\\" + e.PackedName).c_str(), (medium + "\\" + e.PackedName).c_str(), FALSE))
        << e.PackedName;
  const std::string dir = S / "AMVO";
  TMediumServices services(Backend, medium + "\\INSTALL.EXE");
  TSetupHarness h(services, Backend);
  h.Form->Manifest = &PublisherManifest;
  h.Show();
  h.Form->DirB.SetText(dir);
  h.Form->StartBtn.Click();
  EXPECT_FALSE(h.Form->Failed);
  EXPECT_EQ(h.Form->DirL.Caption(), SuccessText);
  for (const TManifestEntry& e : PublisherManifest) {
    const std::string expected = wintest::ReadText(OnZ(PUBLISHER_CONTENT) + "\\" + e.TargetName);
    ASSERT_NE(expected, "<missing>") << e.TargetName;
    EXPECT_TRUE(wintest::ReadText(dir + "\\" + e.TargetName) == expected) << e.TargetName;
  }
}

}  // namespace
}  // namespace setupwin
