// Wine's regedit and reg as an independent reader of the store file: import it into a fresh Wine prefix
// and compare what reg query reports with what was written.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "RegTestPrefix.h"
#include "platform/posix/PosixRegistry.h"

using namespace platform;
using platform::posix::TPosixRegistry;

namespace {

std::string RunShell(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  std::array<char, 4096> buffer;
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  pclose(pipe);
  return output;
}

class RegWineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Store = new TTempPrefix;
    Wine = new TTempPrefix;
    TPosixRegistry reg(Store->Path);
    auto set = [&reg](HKEY root, const std::string& path, const std::string& name, DWORD type,
                      const std::string& data) {
      HKEY key = 0;
      reg.RegCreateKeyExA(root, path, 0, KeyAllAccess, key, nullptr);
      reg.RegSetValueExA(key, name, type, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
      reg.RegCloseKey(key);
    };
    set(HKeyClassesRoot, ".amk", "", RegSz, std::string("AMVOMap\0", 8));
    set(HKeyClassesRoot, "AMVOMap\\Shell\\open\\command", "", RegSz, std::string("\"C:\\AMVO\\amvo.exe\" %1\0", 22));
    set(HKeyLocalMachine, "Software\\Amvo\\Amvo", "Language", RegSz,
        std::string("Fran\xE7"
                    "ais\0",
                    9));
    set(HKeyLocalMachine, "Software\\Amvo\\Amvo", "NoZero", RegSz, "abc");
    set(HKeyLocalMachine, "Software\\Amvo\\Amvo", "Quote", RegSz, std::string("a\"b\\c\0", 7));
    set(HKeyLocalMachine, "Software\\Amvo\\Amvo", "Expand", RegExpandSz, std::string("%WINDIR%\\x\0", 11));
    set(HKeyLocalMachine, "Software\\Amvo\\Amvo", "Bin", RegBinary, std::string("\x01\xAB\0", 3));
    set(HKeyLocalMachine, "Software\\Amvo\\Amvo", "Num", RegDword, std::string("\x2A\0\0\0", 4));
    std::string env = "WINEPREFIX='" + Wine->Path + "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' ";
    Imported = std::system((env + "wine regedit /S 'Z:" + Store->Store() + "' >/dev/null 2>&1").c_str()) == 0;
    Env = new std::string(env);
  }
  static void TearDownTestSuite() {
    if (Env) RunShell(*Env + "wineserver -k 2>/dev/null");
    delete Store;
    delete Wine;
    delete Env;
  }
  void SetUp() override { ASSERT_TRUE(Imported) << "wine regedit /S failed"; }
  // The line of reg query for one value: "    <name>    <type>    <data>".
  static std::string Query(const std::string& key, const std::string& name) {
    std::string out = RunShell(*Env + "wine reg query '" + key + "' " + (name.empty() ? "/ve" : "/v " + name) +
                               " 2>/dev/null | tr -d '\\r' | grep -a REG_");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    std::size_t start = out.find_first_not_of(' ');
    return start == std::string::npos ? out : out.substr(start);
  }

  static inline TTempPrefix* Store = nullptr;
  static inline TTempPrefix* Wine = nullptr;
  static inline std::string* Env = nullptr;
  static inline bool Imported = false;
};

TEST_F(RegWineTest, StringsAsWritten) {
  EXPECT_EQ(Query("HKCR\\.amk", ""), "(Default)    REG_SZ    AMVOMap");
  EXPECT_EQ(Query("HKLM\\Software\\Classes\\AMVOMap\\Shell\\open\\command", ""),
            "(Default)    REG_SZ    \"C:\\AMVO\\amvo.exe\" %1");
  EXPECT_EQ(Query("HKLM\\Software\\Amvo\\Amvo", "Quote"), "Quote    REG_SZ    a\"b\\c");
  EXPECT_EQ(Query("HKLM\\Software\\Amvo\\Amvo", "NoZero"), "NoZero    REG_SZ    abc");
  EXPECT_EQ(Query("HKLM\\Software\\Amvo\\Amvo", "Expand"), "Expand    REG_EXPAND_SZ    %WINDIR%\\x");
}

TEST_F(RegWineTest, CodePage1252Text) {
  // reg writes to a pipe in the OEM code page (437 or 850), where ç is 0x87.
  EXPECT_EQ(Query("HKLM\\Software\\Amvo\\Amvo", "Language"), "Language    REG_SZ    Fran\x87"
                                                             "ais");
}

TEST_F(RegWineTest, BinaryAndDword) {
  EXPECT_EQ(Query("HKLM\\Software\\Amvo\\Amvo", "Bin"), "Bin    REG_BINARY    01AB00");
  EXPECT_EQ(Query("HKLM\\Software\\Amvo\\Amvo", "Num"), "Num    REG_DWORD    0x2a");
}

TEST_F(RegWineTest, ProgramFilesDirOfTheFreshStore) {
  EXPECT_EQ(Query("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir"),
            "ProgramFilesDir    REG_SZ    C:\\Program Files");
}

}  // namespace
