// The start action on the real POSIX services with the target on a small filesystem that really fills up:
// drive D: of the prefix is a tmpfs of 1 MiB in a mount namespace of the test's own.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "HardeningSupport.h"
#include "Texts.h"
#include "support/Samples.h"
#include "support/posix/PosixHarness.h"

using namespace platform;
namespace fs = std::filesystem;
using medium::ReadFile;

namespace {

// 1 MiB holds at most five new files of 192 KiB (960 KiB); a sixth would need 1152 KiB. The older
// files take part of that room as well.
constexpr uint64_t kFilesystemBytes = 1 << 20;
constexpr size_t kNewFileBytes = 192 * 1024;  // a few of them fill what the older install leaves free

class FullDiskTest : public TPosixSetupFixture {
 protected:
  std::string Small;  // host folder of drive D:
  // The form keeps a pointer to this member, which is destroyed before the base class's members,
  // so TearDown drops H first.
  TManifest Manifest;

  void SetUp() override {
    // Set before either skip below: TearDown runs after a skip too, and umount2 then merely fails
    // on a folder that was never mounted.
    Small = S.Root() + "/small";
    fs::create_directories(Small);
    if (std::string why = hardening::EnterPrivateMounts(); !why.empty())
      GTEST_SKIP() << "no mount namespace here, so no small filesystem: " << why;
    if (std::string why = hardening::MountSmallFilesystem(Small, kFilesystemBytes); !why.empty())
      GTEST_SKIP() << "cannot mount a small filesystem here: " << why;
    OpenServices();
    // symlink creates no parent folders, so dosdevices must exist by now. The link makes D: lead
    // to the tmpfs.
    ASSERT_EQ(symlink(Small.c_str(), (S.Prefix() + "/dosdevices/d:").c_str()), 0);
    for (const auto& entry : InstallManifest) {
      const std::string packed = entry.PackedName;
      medium::WriteFile(S.MediumHost() + "/" + packed, medium::Pack(New(packed)));
      // Written after the mount, so the older files use up space on the tmpfs; written earlier,
      // they would be hidden beneath it.
      medium::WriteFile(Target(entry.TargetName), Old(packed));
    }
    HKEY key = 0;
    ASSERT_TRUE(CreateRegKey(Services->Registry(), HKeyLocalMachine, "Software\\Amvo\\Amvo", key));
    // Recorded before the window opens; the test checks that the form proposes this folder.
    ASSERT_TRUE(SetRegString(Services->Registry(), key, "InstallDir", "D:\\AMVO"));
    Services->Registry().RegCloseKey(key);
    OpenWindow(*Services);
    Manifest = samples::ManifestOf([](size_t i) { return New(InstallManifest[i].PackedName); });
    H->Form->Manifest = &Manifest;
    H->Show();
  }
  void TearDown() override {
    H.reset();
    Services.reset();
    if (!Small.empty()) umount2(Small.c_str(), MNT_DETACH);
  }

  static std::string New(const std::string& packed) { return hardening::BulkContent(packed, 2, kNewFileBytes); }
  static std::string Old(const std::string& packed) { return medium::SampleContent(packed, 1); }
  std::string Target(const std::string& name) const {
    // Backslashes become host separators: "a\b" gives Small + "/AMVO/a/b".
    std::string host = Small + "/AMVO/";
    for (char c : name) host += c == '\\' ? '/' : c;
    return host;
  }
  std::string Store() const { return ReadFile(S.Prefix() + "/system.reg"); }
};

TEST_F(FullDiskTest, TheFileThatDoesNotFitIsReportedAndNothingOlderIsLost) {
  // The store already holds InstallDir from SetUp, so the test compares its whole text instead of
  // looking for that name.
  const std::string storeBefore = Store();
  ASSERT_EQ(H->Form->DirB.Text(), "D:\\AMVO");  // the older install is proposed
  H->Form->StartBtn.Click();

  // Must stop the test here, since Boxes[0] is read next.
  ASSERT_EQ(Backend.Boxes.size(), 1u);
  const std::string report = Backend.Boxes[0].Text;
  const std::string head = texts::CannotCreate.Str() + " ";
  ASSERT_EQ(report.rfind(head, 0), 0u) << report;
  const std::string failed = report.substr(head.size());
  // The manifest's size stands for "no such target" until a name matches.
  size_t failedAt = InstallManifest.size();
  for (size_t i = 0; i < InstallManifest.size(); ++i)
    if (failed == InstallManifest[i].TargetName) failedAt = i;
  ASSERT_LT(failedAt, InstallManifest.size()) << "the report names no target: " << report;
  EXPECT_GT(failedAt, 0u) << "the disk was full before the first file: the test proves less than it should";

  // With failedAt 3, entries 0 to 2 must hold version 2, and entry 3 and those after it still
  // version 1.
  for (size_t i = 0; i < InstallManifest.size(); ++i) {
    const std::string packed = InstallManifest[i].PackedName;
    EXPECT_EQ(ReadFile(Target(InstallManifest[i].TargetName)), i < failedAt ? New(packed) : Old(packed))
        << InstallManifest[i].TargetName;
  }
  EXPECT_FALSE(medium::Exists(Target("temp.$$$")));
  EXPECT_EQ(Store(), storeBefore) << "nothing may be registered after a failed copy";
  EXPECT_FALSE(medium::Exists(S.Prefix() + "/progman")) << "no Program Manager group after a failed copy";
  EXPECT_TRUE(H->Form->Failed);
  EXPECT_TRUE(H->App.Terminated());
  EXPECT_EQ(Services->FileSystem().OpenHandleCount(), 0u);
}

}  // namespace
