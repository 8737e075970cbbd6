// The install manifest is written once (tools/medium/Manifest.cmake: UTF-8, "/" between folders); the build
// packs the medium from it and generates the program's table from it (code page 1252, "\" between folders,
// each file's length and SHA-256 read from the content folder). The program's table must say what the
// manifest and the content say, entry by entry: a name that differs is a file the medium lacks, a digest
// that differs refuses a good medium.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "SetupMn.h"
#include "platform/Cp1252.h"
#include "platform/Sha256.h"

namespace {

struct TMediumEntry {
  const char* PackedName;
  const char* TargetName;
};

// Written by the build from tools/medium/Manifest.cmake.
const TMediumEntry MediumManifest[] = {
#include "MediumManifest.inc"
};

// A name of the medium's table as the program holds it: code page 1252, "\" between folders. A character
// the code page lacks, or bytes that are not UTF-8, come out as "?", which no name of the program holds.
std::string ProgramName(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    if (!platform::cp1252::DecodeUtf8(utf8, i, c)) {
      out += '?';
      ++i;
      continue;
    }
    const int b = platform::cp1252::FromUnicode(c);
    out += c == U'/' ? '\\' : b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

TEST(Manifest, TheNamesOfTheMediumAreThoseOfTheProgram) {
  EXPECT_EQ(ProgramName("symbol/Carte G\xC3\xA9ologique.amk"), "symbol\\Carte G\xE9ologique.amk");
  EXPECT_EQ(ProgramName("\xE2\x82\xAC"), "\x80");  // the euro sign, 0x80 in the code page
  EXPECT_EQ(ProgramName("\xE2\x86\x92"), "?");     // an arrow: no byte of the code page
}

TEST(Manifest, TheMediumIsMadeFromTheProgramsTableInItsOrder) {
  ASSERT_EQ(std::size(MediumManifest), InstallManifest.size());
  for (std::size_t i = 0; i < InstallManifest.size(); ++i) {
    EXPECT_EQ(std::string(MediumManifest[i].PackedName), InstallManifest[i].PackedName) << "entry " << i;
    EXPECT_EQ(ProgramName(MediumManifest[i].TargetName), InstallManifest[i].TargetName) << "entry " << i;
  }
}

#ifndef _WIN32
// The content folder's files (the sample content unless the build was given another) against the lengths
// and digests the program carries, the digests made here by the platform's own SHA-256.
TEST(Manifest, TheProgramCarriesTheLengthAndDigestOfEveryContentFile) {
  for (std::size_t i = 0; i < InstallManifest.size(); ++i) {
    std::ifstream in(std::string(MEDIUM_CONTENT_DIR) + "/" + MediumManifest[i].TargetName, std::ios::binary);
    ASSERT_TRUE(in) << MediumManifest[i].TargetName;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    platform::TSha256 digest{};
    ASSERT_TRUE(platform::Sha256(bytes.str(), digest));
    EXPECT_EQ(InstallManifest[i].Length, bytes.str().size()) << MediumManifest[i].TargetName;
    EXPECT_EQ(platform::HexOf(InstallManifest[i].Sha256), platform::HexOf(digest)) << MediumManifest[i].TargetName;
  }
}
#endif

}  // namespace
