// The version resource of INSTALL.EXE as the medium carries it, read by the system's own reader
// (version.dll under Wine): what the file's properties and the elevation prompt show.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

// The program of the medium, as Wine names its Unix path.
std::string ProgramPath() {
  std::string path = "Z:" SETUP_MEDIUM_PROGRAM;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

class ProgramVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = ProgramPath();
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_NE(size, 0u) << path << " has no version resource (error " << GetLastError() << ")";
    FBlock.resize(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, FBlock.data()));
  }

  // The value at `query` in the block, or null with its length 0.
  const void* Query(const std::string& query, UINT& length) {
    void* value = nullptr;
    length = 0;
    if (!VerQueryValueA(FBlock.data(), query.c_str(), &value, &length)) return nullptr;
    return value;
  }

  std::vector<unsigned char> FBlock;
};

TEST_F(ProgramVersion, FrenchInCodePage1252Only) {
  UINT length = 0;
  const auto* pairs = static_cast<const WORD*>(Query("\\VarFileInfo\\Translation", length));
  ASSERT_NE(pairs, nullptr);
  ASSERT_EQ(length, 4u) << "one language and code page, not " << length / 4;
  EXPECT_EQ(pairs[0], 0x040C);
  EXPECT_EQ(pairs[1], 1252);
}

// The texts, as the system gives them to a program of code page 1252 (the copyright's sign and accents
// included).
TEST_F(ProgramVersion, TheTextsOfTheFrenchTable) {
  struct TValue {
    const char* Name;
    const char* Text;
  };
  const TValue values[] = {
      {"CompanyName", "Amvo"},
      {"FileDescription", "Installation d'AMVO 6"},
      {"ProductName", "AMVO 6"},
      {"FileVersion", "6.0.0.0"},
      {"ProductVersion", "6.0.0.0"},
      {"LegalCopyright", "\xA9 Amvo. Tous droits r\xE9serv\xE9s."},
      {"OriginalFilename", "INSTALL.EXE"},
  };
  for (const TValue& value : values) {
    UINT length = 0;
    const auto* text = static_cast<const char*>(Query(std::string("\\StringFileInfo\\040C04E4\\") + value.Name, length));
    ASSERT_NE(text, nullptr) << value.Name;
    EXPECT_EQ(std::string(text), value.Text) << value.Name;
  }
}

// The numbers Windows shows beside the texts: 6.0.0.0 both, an application, flags clear, and no date,
// so that two builds of one source stay the same bytes.
TEST_F(ProgramVersion, TheFixedPartIsVersion6WithoutDate) {
  UINT length = 0;
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(Query("\\", length));
  ASSERT_NE(fixed, nullptr);
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00060000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00060000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileDateMS, 0u);
  EXPECT_EQ(fixed->dwFileDateLS, 0u);
}

}  // namespace
