// A medium of a publisher's own files (tests/setup/CMakeLists.txt writes them, packs them with
// `lzpack --best` and generates their table as the build does for the program): the start action on the
// real POSIX services installs every file byte for byte; the sample medium is refused by that table.
#include <gtest/gtest.h>

#include <filesystem>

#include "Texts.h"
#include "support/posix/PosixHarness.h"

extern const TManifest PublisherManifest;

namespace {

namespace fs = std::filesystem;
using medium::ReadFile;

class PublisherMediumTest : public TPosixSetupFixture {
 protected:
  void SetUp() override {
    OpenWindow(OpenServices());
    F().Manifest = &PublisherManifest;
    H->Show();
  }
  // A content file's host path: its target name with "/" and UTF-8 below the publisher's folder.
  static std::string Content(const TManifestEntry& e) {
    std::string path = PUBLISHER_CONTENT;
    path += '/';
    for (const char c : std::string(e.TargetName)) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '\\') {
        path += '/';
      } else if (u >= 0xA0) {  // the Latin-1 half of code page 1252
        path += static_cast<char>(0xC0 | (u >> 6));
        path += static_cast<char>(0x80 | (u & 0x3F));
      } else {
        path += c;
      }
    }
    return path;
  }
  std::vector<std::string> Reports() const {
    std::vector<std::string> out;
    for (const auto& b : Backend.Boxes)
      if (b.Caption == texts::ReportCaption.Str()) out.push_back(b.Text);
    return out;
  }
};

TEST_F(PublisherMediumTest, InstallsEveryFileByteForByte) {
  fs::create_directories(S.MediumHost());
  for (const TManifestEntry& e : PublisherManifest)
    fs::copy_file(std::string(PUBLISHER_MEDIUM) + "/" + e.PackedName, S.MediumHost() + "/" + e.PackedName);
  F().DirB.SetText("C:\\AMVO");
  F().StartBtn.Click();
  EXPECT_TRUE(Reports().empty()) << Reports().front();
  EXPECT_EQ(F().DirL.Caption(), texts::Success.Str());
  bool sawEmpty = false;
  for (const TManifestEntry& e : PublisherManifest) {
    bool exists = false;
    const std::string expected = ReadFile(Content(e), &exists);
    ASSERT_TRUE(exists) << Content(e);
    EXPECT_TRUE(ReadFile(T(e.TargetName)) == expected) << e.TargetName;
    sawEmpty = sawEmpty || expected.empty();
  }
  EXPECT_TRUE(sawEmpty) << "the publisher's content has an empty file";
}

TEST_F(PublisherMediumTest, TheSampleMediumIsNotThePublishers) {
  S.WriteMedium();
  F().DirB.SetText("C:\\AMVO");
  F().StartBtn.Click();
  EXPECT_EQ(Reports(), std::vector<std::string>{ComposeMessage(texts::Damaged, "startup.da_")});
  EXPECT_FALSE(medium::Exists(T("startup.dat")));
  EXPECT_FALSE(medium::Exists(T("temp.$$$")));
}

}  // namespace
