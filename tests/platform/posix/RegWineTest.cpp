// Wine as an independent reader and writer of the store: a prefix made by wineboot is the layer's
// prefix; what the layer writes into Wine's own system.reg is read by `wine reg query` in the 32-bit view
// (the one the Windows program has), every key Wine wrote is still there for `regedit /E`, and while a
// wineserver serves the prefix nothing is written behind its back. One prefix for the whole suite.
//
// Its Wine is kept to the prefix, so that nothing outside it changes the result: no display (on one, Wine
// brings up its display keys and may keep a desktop process, and with it the server that `wineserver -w`
// waits for, as it did after INSTALL.EXE in the twin scenario), no menu builder (at every start it writes
// the desktop's folders that the other tests share).
// The keys compared before and after are those Wine keeps in its file: the volatile ones (Hardware,
// the video keys) are made anew by Wine at each start, and a start under load may export before they are.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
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
    Wine = new TTempPrefix;
    Env = new std::string("env -u DISPLAY WINEPREFIX='" + Wine->Path +
                          "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d' ");
    const std::string log = Wine->Path + ".boot.log";
    const int status = std::system((*Env + "wineboot -i >'" + log + "' 2>&1 && " + *Env + "wineserver -w").c_str());
    Booted = status == 0 && std::filesystem::exists(Wine->Store());
    BootReport = new std::string("status " + std::to_string(status) + ", " +
                                 (std::filesystem::exists(Wine->Store()) ? "a" : "no") +
                                 " system.reg; wineboot said: " + RunShell("tail -c 2000 '" + log + "'"));
    std::filesystem::remove(log);
    if (!Booted) return;
    // The keys Wine keeps in its file that two starts export alike (Wine makes some anew at each start,
    // the display's under a fresh GUID).
    KeysBefore = new std::set<std::string>;
    const std::set<std::string> first = ExportedKeys(), second = ExportedKeys(), stored = StoredKeys();
    for (const std::string& key : first)
      if (second.count(key) && stored.count(key)) KeysBefore->insert(key);
    TPosixRegistry reg(Wine->Path);
    auto set = [&reg](HKEY root, const std::string& path, const std::string& name, DWORD type,
                      const std::string& data) {
      HKEY key = 0;
      reg.RegCreateKeyExA(root, path, 0, KeyAllAccess, key, nullptr);
      reg.RegSetValueExA(key, name, type, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
      reg.RegCloseKey(key);
    };
    set(HKeyClassesRoot, ".amk", "", RegSz, std::string("AMVOMap\0", 8));
    set(HKeyClassesRoot, "AMVOMap\\Shell\\open\\command", "", RegSz,
        std::string("\"C:\\Program Files (x86)\\AMVO\\amvo.exe\" %1\0", 42));
    set(HKeyLocalMachine, "Software\\Amvo\\Amvo", "InstallDir", RegSz,
        std::string("C:\\Program Files (x86)\\AMVO\0", 28));
    set(HKeyLocalMachine, "Software\\Amvo\\Amvo", "Language", RegSz,
        std::string("Fran\xE7"
                    "ais\0",
                    9));
    set(HKeyLocalMachine, "Software\\Amvo\\Amvo", "NoZero", RegSz, "abc");
    set(HKeyLocalMachine, "Software\\Amvo\\Amvo", "Quote", RegSz, std::string("a\"b\\c\0", 7));
    set(HKeyLocalMachine, "Software\\Amvo\\Amvo", "Expand", RegExpandSz, std::string("%WINDIR%\\x\0", 11));
    set(HKeyLocalMachine, "Software\\Amvo\\Amvo", "Bin", RegBinary, std::string("\x01\xAB\0", 3));
    set(HKeyLocalMachine, "Software\\Amvo\\Amvo", "Num", RegDword, std::string("\x2A\0\0\0", 4));
    Written = reg.Flush() == 0;
    // What the proposal of the next run reads, through the same view.
    HKEY key = 0;
    BYTE buffer[256];
    DWORD type = 0, size = sizeof buffer;
    if (reg.RegOpenKeyExA(HKeyLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KeyRead, key) == 0 &&
        reg.RegQueryValueExA(key, "ProgramFilesDir", &type, buffer, &size) == 0)
      ProgramFiles = new std::string(reinterpret_cast<char*>(buffer), size);
  }
  static void TearDownTestSuite() {
    if (Env) RunShell(*Env + "wineserver -k 2>/dev/null");
    delete Wine;
    delete Env;
    delete KeysBefore;
    delete ProgramFiles;
    delete BootReport;
  }
  void SetUp() override {
    ASSERT_TRUE(Booted) << "wineboot made no prefix: " << *BootReport;
    ASSERT_TRUE(Written) << "the store was not written";
  }
  // The line of reg query for one value in the 32-bit view: "<name>    <type>    <data>".
  static std::string Query(const std::string& key, const std::string& name) {
    std::string out = RunShell(*Env + "wine reg query '" + key + "' " + (name.empty() ? "/ve" : "/v " + name) +
                               " /reg:32 2>/dev/null | tr -d '\\r' | grep -a REG_");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    std::size_t start = out.find_first_not_of(' ');
    return start == std::string::npos ? out : out.substr(start);
  }
  // Every key of HKEY_LOCAL_MACHINE as regedit exports it (in the 32-bit view, regedit's own).
  static std::set<std::string> ExportedKeys() {
    const std::string file = Wine->Path + "/export.reg";
    RunShell(*Env + "wine regedit /E 'Z:" + file + "' HKEY_LOCAL_MACHINE >/dev/null 2>&1; " + *Env + "wineserver -w");
    std::istringstream lines(RunShell("iconv -f UTF-16 -t UTF-8 '" + file + "' | tr -d '\\r' | grep -a '^\\['"));
    std::set<std::string> keys;
    for (std::string line; std::getline(lines, line);) keys.insert(line);
    std::filesystem::remove(file);
    return keys;
  }

  // The keys of Wine's own system.reg, named as regedit exports them: "[HKEY_LOCAL_MACHINE\Software]" for
  // the line "[Software] 1234". A name holding another escape (outside ASCII) matches no exported key and
  // so drops out of the comparison; a new prefix has none.
  static std::set<std::string> StoredKeys() {
    std::istringstream lines(Wine->ReadStore());
    std::set<std::string> keys;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t end = line.rfind("] ");
      if (line.empty() || line[0] != '[' || end == std::string::npos) continue;
      std::string name;
      for (std::size_t i = 1; i < end; ++i) {
        name += line[i];
        if (line[i] == '\\' && line[i + 1] == '\\') ++i;
      }
      keys.insert("[HKEY_LOCAL_MACHINE\\" + name + "]");
    }
    return keys;
  }

  static inline TTempPrefix* Wine = nullptr;
  static inline std::string* BootReport = nullptr;
  static inline std::string* Env = nullptr;
  static inline std::set<std::string>* KeysBefore = nullptr;
  static inline std::string* ProgramFiles = nullptr;
  static inline bool Booted = false;
  static inline bool Written = false;
};

TEST_F(RegWineTest, TheRecordAndTheTypeAsAThirtyTwoBitProgramReadsThem) {
  EXPECT_EQ(Query("HKLM\\Software\\Amvo\\Amvo", "InstallDir"), "InstallDir    REG_SZ    C:\\Program Files (x86)\\AMVO");
  EXPECT_EQ(Query("HKCR\\.amk", ""), "(Default)    REG_SZ    AMVOMap");
  EXPECT_EQ(Query("HKCR\\AMVOMap\\Shell\\open\\command", ""),
            "(Default)    REG_SZ    \"C:\\Program Files (x86)\\AMVO\\amvo.exe\" %1");
  // The 64-bit view has no record: it went where the 32-bit program reads it.
  EXPECT_EQ(RunShell(*Env + "wine reg query 'HKLM\\Software\\Amvo\\Amvo' /reg:64 2>/dev/null | grep -a REG_"), "");
}

TEST_F(RegWineTest, StringsAsWritten) {
  EXPECT_EQ(Query("HKLM\\Software\\Amvo\\Amvo", "Quote"), "Quote    REG_SZ    a\"b\\c");
  EXPECT_EQ(Query("HKLM\\Software\\Amvo\\Amvo", "NoZero"), "NoZero    REG_SZ    abc");
  EXPECT_EQ(Query("HKLM\\Software\\Amvo\\Amvo", "Expand"), "Expand    REG_EXPAND_SZ    %WINDIR%\\x");
  // reg writes to a pipe in the OEM code page (437 or 850), where ç is 0x87.
  EXPECT_EQ(Query("HKLM\\Software\\Amvo\\Amvo", "Language"), "Language    REG_SZ    Fran\x87"
                                                             "ais");
}

TEST_F(RegWineTest, BinaryAndDword) {
  EXPECT_EQ(Query("HKLM\\Software\\Amvo\\Amvo", "Bin"), "Bin    REG_BINARY    01AB00");
  EXPECT_EQ(Query("HKLM\\Software\\Amvo\\Amvo", "Num"), "Num    REG_DWORD    0x2a");
}

TEST_F(RegWineTest, TheProposalReadsTheThirtyTwoBitProgramFiles) {
  ASSERT_NE(ProgramFiles, nullptr);
  EXPECT_EQ(*ProgramFiles, std::string("C:\\Program Files (x86)\0", 23));
}

TEST_F(RegWineTest, EveryKeyWineWroteIsKept) {
  ASSERT_NE(KeysBefore, nullptr);
  ASSERT_GT(KeysBefore->size(), 1000u);
  const std::set<std::string> after = ExportedKeys();
  std::size_t missing = 0;
  for (const std::string& key : *KeysBefore)
    if (!after.count(key) && ++missing <= 5) ADD_FAILURE() << "lost: " << key;
  EXPECT_EQ(missing, 0u);
  // regedit is a 32-bit program here: it sees the record where the setup program put it.
  EXPECT_TRUE(after.count("[HKEY_LOCAL_MACHINE\\Software\\Amvo\\Amvo]"));
}

// A wineserver keeps the registry in memory and writes it back when it ends: while one serves the
// prefix, a change is refused and the file is left alone.
TEST_F(RegWineTest, NothingIsWrittenWhileAWineserverServesThePrefix) {
  ASSERT_EQ(std::system((*Env + "wineserver -p 60").c_str()), 0);
  ASSERT_TRUE(platform::posix::WineServerServes(Wine->Path));
  const std::string before = Wine->ReadStore();
  {
    TPosixRegistry reg(Wine->Path);
    HKEY key = 0;
    EXPECT_EQ(reg.RegCreateKeyExA(HKeyLocalMachine, "Software\\Amvo\\Later", 0, KeyAllAccess, key, nullptr),
              static_cast<LONG>(ErrSharingViolation));
  }
  EXPECT_EQ(Wine->ReadStore(), before);
  RunShell(*Env + "wineserver -k 2>/dev/null; " + *Env + "wineserver -w");
  EXPECT_FALSE(platform::posix::WineServerServes(Wine->Path));
}

}  // namespace
