/*
 * Drives the POSIX registry against temporary prefixes and checks both the error codes its calls
 * return and the text that ends up in the store file. A registry can hold changes that are not yet
 * in the file, so the tests flush it or let it go out of scope before they read the file or open a
 * second registry on the same prefix. Fixture tests share one prefix and one registry per test,
 * with two parameterised suites for value formats and damaged stores; the later tests build their
 * own prefix to control what is on disk before the registry is opened. Tests about locks and
 * concurrent writers fork real processes and use pipes to order them.
 */
#include "platform/posix/PosixRegistry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RegTestPrefix.h"
#include "platform/posix/RegFile.h"

using namespace platform;
using namespace platform::posix;

namespace {

// The size is given explicitly because the data holds zero bytes, where a plain C string would
// stop. Callers count the terminating zero themselves: "x\0" is passed with size 2.
std::string Bytes(const char* text, std::size_t size) { return {text, size}; }
const BYTE* Data(const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); }
DWORD Size(const std::string& s) { return static_cast<DWORD>(s.size()); }

// Prefix is declared before Reg because Reg is built from Prefix.Path. Members are destroyed in
// reverse order, so Reg also goes first, while the prefix object still exists.
class PosixRegistryTest : public ::testing::Test {
 protected:
  HKEY Create(HKEY parent, const std::string& path, DWORD* disposition = nullptr) {
    HKEY key = 0;
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void. On failure the
    // returned handle is whatever the call left in key, and the test carries on.
    EXPECT_EQ(Reg.RegCreateKeyExA(parent, path, 0, KeyAllAccess, key, disposition), 0) << path;
    return key;
  }
  LONG Set(HKEY key, const std::string& name, DWORD type, const std::string& data) {
    return Reg.RegSetValueExA(key, name, type, Data(data), Size(data));
  }
  // A value as a second registry object on the same prefix reads it: what the file holds.
  LONG Query(HKEY root, const std::string& path, const std::string& name, DWORD& type, std::string& data) {
    // Without the flush a change still held in Reg would be invisible to the second registry. The
    // result is not checked here; Stored() is the helper that checks it.
    Reg.Flush();
    TPosixRegistry other(Prefix.Path);
    HKEY key = 0;
    // When the key cannot be opened, its error goes straight back and type and data keep the
    // caller's values.
    if (LONG error = other.RegOpenKeyExA(root, path, 0, KeyRead, key)) return error;
    BYTE buffer[4096];
    DWORD size = sizeof buffer;
    LONG error = other.RegQueryValueExA(key, name, &type, buffer, &size);
    // On success size holds the number of bytes read, terminating zero included, so callers
    // compare against data that counts it. On an error data becomes empty.
    data.assign(reinterpret_cast<char*>(buffer), error ? 0 : size);
    other.RegCloseKey(key);
    return error;
  }

  // The store file once this registry's changes are in it.
  std::string Stored() {
    // The flush has to succeed even after refused changes, as in the read-only and damaged-store
    // tests: a refused change must not come back later as a failed flush.
    EXPECT_EQ(Reg.Flush(), 0);
    return Prefix.ReadStore();
  }

  TTempPrefix Prefix;
  TPosixRegistry Reg{Prefix.Path};
};

struct TFormatCase {
  const char* Label;
  DWORD Type;
  std::string Data;
  std::string FileLine;  // how the value stands in the store file
};

class ValueFormatTest : public PosixRegistryTest, public ::testing::WithParamInterface<TFormatCase> {};

// Checks two things for each case: a second registry gives back the same type and bytes, and the
// file holds the expected spelling. The first alone would miss a format that only this program can
// read.
TEST_P(ValueFormatTest, KeepsTypeAndExactBytesThroughTheFile) {
  const TFormatCase& c = GetParam();
  HKEY key = Create(HKeyLocalMachine, "Software\\Formats");
  ASSERT_EQ(Set(key, "V", c.Type, c.Data), 0);
  Reg.RegCloseKey(key);

  DWORD type = 0;
  std::string data;
  ASSERT_EQ(Query(HKeyLocalMachine, "Software\\Formats", "V", type, data), 0);
  EXPECT_EQ(type, c.Type);
  EXPECT_EQ(data, c.Data);
  const std::string file = Stored();
  // The line breaks on both sides make this a whole-line match, so extra text before or after the
  // value fails. For LongBinary only the first line is compared, up to the backslash that
  // continues it.
  EXPECT_NE(file.find("\n" + c.FileLine + "\n"), std::string::npos) << file;
}

// Products above 255 wrap to one byte, so i = 37 gives 259 and is stored as 3. The first file line
// of this value ends at 9a, which is 22 * 7 = 154, the 23rd byte; the rest has to go on
// continuation lines.
std::string LongBinary() {
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>(i * 7);
  return data;
}

// Text ending in a zero is written quoted without that zero, and further zeros stay as \0. Without
// one it falls back to hex(1), each byte widened to two: "abc" gives 61,00,62,00,63,00. A dword
// needs exactly four bytes, low byte first, so 78 56 34 12 reads 12345678 while two bytes become
// hex(4). The C++ literal is split after \xE7 because the following "a" would be taken as another
// hex digit; the file spells it \x00e7 before that same "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueFormatTest,
    ::testing::Values(TFormatCase{"Plain", RegSz, Bytes("C:\\AMVO\0", 8), "\"V\"=\"C:\\\\AMVO\""},
                      TFormatCase{"Francais", RegSz,
                                  Bytes("Fran\xE7"
                                        "ais\0",
                                        9),
                                  "\"V\"=\"Fran\\x00e7ais\""},
                      TFormatCase{"EmptyText", RegSz, Bytes("\0", 1), "\"V\"=\"\""},
                      TFormatCase{"QuoteAndBackslash", RegSz, Bytes("a\"b\\\0", 5), "\"V\"=\"a\\\"b\\\\\""},
                      TFormatCase{"NoZero", RegSz, "abc", "\"V\"=hex(1):61,00,62,00,63,00"},
                      TFormatCase{"NoData", RegSz, "", "\"V\"=hex(1):"},
                      TFormatCase{"ZeroInside", RegSz, Bytes("a\0b\0", 4), "\"V\"=\"a\\0b\""},
                      TFormatCase{"TwoZeros", RegSz, Bytes("ab\0\0", 4), "\"V\"=\"ab\\0\""},
                      TFormatCase{"LineBreak", RegSz, Bytes("a\r\nb\0", 5), "\"V\"=\"a\\r\\nb\""},
                      TFormatCase{"Undefined1252Byte", RegSz, Bytes("\x81\0", 2), "\"V\"=\"\\x81\""},
                      TFormatCase{"Expand", RegExpandSz, Bytes("%WINDIR%\0", 9), "\"V\"=str(2):\"%WINDIR%\""},
                      TFormatCase{"Binary", RegBinary, Bytes("\x01\xFF\0", 3), "\"V\"=hex:01,ff,00"},
                      TFormatCase{"Dword", RegDword, Bytes("\x78\x56\x34\x12", 4), "\"V\"=dword:12345678"},
                      TFormatCase{"ShortDword", RegDword, Bytes("\x01\x02", 2), "\"V\"=hex(4):01,02"},
                      TFormatCase{"MultiSz", RegMultiSz, Bytes("a\0b\0\0", 5), "\"V\"=str(7):\"a\\0b\\0\""},
                      TFormatCase{"OddType", 0x1234u, "x", "\"V\"=hex(1234):78"},
                      TFormatCase{"LongBinary", RegBinary, LongBinary(),
                                  "\"V\"=hex:00,07,0e,15,1c,23,2a,31,38,3f,46,4d,54,5b,62,69,70,77,7e,85,8c,93,9a,\\"}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(PosixRegistryTest, NamesIgnoreCaseAndKeepTheCaseTheyWereCreatedWith) {
  HKEY key = Create(HKeyLocalMachine, "Software\\MixedCase\\\xC9t\xE9");  // "Été"
  ASSERT_EQ(Set(key, "InstallDir", RegSz, Bytes("x\0", 2)), 0);
  ASSERT_EQ(Set(key, "INSTALLDIR", RegSz, Bytes("y\0", 2)), 0);  // the same value
  Reg.RegCloseKey(key);
  DWORD disposition = 0;
  // The path differs in case from the first one, including the two accented letters, so folding
  // only ASCII would create a second key here and report it as new.
  Reg.RegCloseKey(Create(HKeyLocalMachine, "SOFTWARE\\mixedcase\\\xE9T\xC9", &disposition));
  EXPECT_EQ(disposition, RegOpenedExistingKey);

  DWORD type = 0;
  std::string data;
  ASSERT_EQ(Query(HKeyLocalMachine, "software\\MIXEDCASE\\\xC9T\xC9", "installdir", type, data), 0);
  EXPECT_EQ(data, Bytes("y\0", 2));
  std::string file = Stored();
  // The file keeps the spelling of the first creation. The short escapes \xc9 and \xe9 suffice
  // because "t" and "]" follow them, and neither is a hex digit.
  EXPECT_NE(file.find("\n[Software\\\\MixedCase\\\\\\xc9t\\xe9] "), std::string::npos) << file;
  EXPECT_NE(file.find("\n\"InstallDir\"=\"y\"\n"), std::string::npos) << file;
  // The second call spelled the key in capitals; finding that spelling anywhere would mean that
  // opening had renamed the key or added another.
  EXPECT_EQ(file.find("SOFTWARE"), std::string::npos);
}

TEST_F(PosixRegistryTest, ClassesRootIsSoftwareClassesOfTheMachine) {
  HKEY key = Create(HKeyClassesRoot, ".amk");
  ASSERT_EQ(Set(key, "", RegSz, Bytes("AMVOMap\0", 8)), 0);
  Reg.RegCloseKey(key);
  DWORD type = 0;
  std::string data;
  ASSERT_EQ(Query(HKeyLocalMachine, "Software\\Classes\\.amk", "", type, data), 0);
  EXPECT_EQ(data, Bytes("AMVOMap\0", 8));
  const std::string file = Stored();
  const std::size_t at = file.find("\n[Software\\\\Classes\\\\.amk] ");
  ASSERT_NE(at, std::string::npos) << file;
  // Cuts out this key's block, from its heading to the next blank line, so that the two checks
  // below cannot be met by another key. If no blank line follows, the count is large enough to
  // take the rest of the file.
  const std::string block = file.substr(at, file.find("\n\n", at + 1) - at);
  EXPECT_NE(block.find("\n#time="), std::string::npos) << block;
  EXPECT_NE(block.find("\n@=\"AMVOMap\""), std::string::npos) << block;

  // The opposite direction: written through the machine's path, then read through the classes
  // root, with the key name in another case.
  key = Create(HKeyLocalMachine, "Software\\Classes\\AMVOMap");
  ASSERT_EQ(Set(key, "", RegSz, Bytes("Carte AMVO\0", 11)), 0);
  Reg.RegCloseKey(key);
  ASSERT_EQ(Query(HKeyClassesRoot, "amvomap", "", type, data), 0);
  EXPECT_EQ(data, Bytes("Carte AMVO\0", 11));
}

TEST_F(PosixRegistryTest, FreshStoreHoldsProgramFilesDir) {
  DWORD type = 0;
  std::string data;
  ASSERT_EQ(Query(HKeyLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", type, data), 0);
  EXPECT_EQ(type, RegSz);
  EXPECT_EQ(data, Bytes("C:\\Program Files\0", 17));
  // ... and keeps it once the store is written.
  Reg.RegCloseKey(Create(HKeyLocalMachine, "Software\\Amvo"));
  EXPECT_NE(Stored().find("\"ProgramFilesDir\"=\"C:\\\\Program Files\""), std::string::npos);
}

TEST_F(PosixRegistryTest, CreateMakesEveryLevelAndTellsCreatedFromOpened) {
  DWORD disposition = 0;
  Reg.RegCloseKey(Create(HKeyLocalMachine, "Software\\A\\B\\C", &disposition));
  EXPECT_EQ(disposition, RegCreatedNewKey);
  for (const char* level : {"Software\\A", "Software\\A\\B", "Software\\A\\B\\C"}) {
    HKEY key = 0;
    // The temporary registry reads the file without a flush of Reg, so this also relies on the
    // first change being written at once, with its intermediate levels.
    EXPECT_EQ(TPosixRegistry(Prefix.Path).RegOpenKeyExA(HKeyLocalMachine, level, 0, KeyRead, key), 0) << level;
  }
  HKEY a = Create(HKeyLocalMachine, "Software\\A", &disposition);
  EXPECT_EQ(disposition, RegOpenedExistingKey);
  // The path is relative to handle a, so this reaches the Software\A\B\C made above. The next call
  // finds B and adds only D, yet reports a new key, since the disposition speaks of the last
  // level.
  Reg.RegCloseKey(Create(a, "B\\C", &disposition));
  EXPECT_EQ(disposition, RegOpenedExistingKey);
  Reg.RegCloseKey(Create(a, "B\\D", &disposition));
  EXPECT_EQ(disposition, RegCreatedNewKey);
}

TEST_F(PosixRegistryTest, QueryReportsTheNeededSize) {
  HKEY key = Create(HKeyLocalMachine, "Software\\Amvo\\Amvo");
  ASSERT_EQ(Set(key, "InstallDir", RegSz, Bytes("C:\\AMVO\0", 8)), 0);
  BYTE buffer[16] = {};
  // A size of 7 is one byte short of the eight stored, terminating zero included. The call must
  // fail and still put 8 in size, so that a caller can enlarge its buffer and try again.
  DWORD type = 0, size = 7;
  EXPECT_EQ(Reg.RegQueryValueExA(key, "InstallDir", &type, buffer, &size), static_cast<LONG>(ErrMoreData));
  EXPECT_EQ(size, 8u);
  size = 0;
  type = 0;
  EXPECT_EQ(Reg.RegQueryValueExA(key, "InstallDir", &type, nullptr, &size), 0);  // type and size only
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(type, RegSz);
  size = 8;
  EXPECT_EQ(Reg.RegQueryValueExA(key, "InstallDir", &type, buffer, &size), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), Bytes("C:\\AMVO\0", 8));
  // A buffer without a size gives the call no bound to copy within, so it is refused as an invalid
  // parameter.
  EXPECT_EQ(Reg.RegQueryValueExA(key, "InstallDir", &type, buffer, nullptr), static_cast<LONG>(ErrInvalidParameter));
}

// The plain numbers follow one pattern: 2 for a missing key or value, 6 for a handle that was
// never given out or is already closed, 5 for a write that is not allowed. Callers written for
// Windows compare against these values.
TEST_F(PosixRegistryTest, ErrorsAreThoseOfWindows) {
  HKEY key = 0;
  DWORD type = 0, size = 0;
  BYTE buffer[4];
  EXPECT_EQ(Reg.RegOpenKeyExA(HKeyLocalMachine, "Software\\Missing", 0, KeyRead, key), 2);
  EXPECT_EQ(Reg.RegCreateKeyExA(HKeyLocalMachine, "\\Software\\X", 0, KeyAllAccess, key, nullptr),
            static_cast<LONG>(ErrBadPathname));
  EXPECT_EQ(Reg.RegCreateKeyExA(0x4242, "X", 0, KeyAllAccess, key, nullptr), 6);
  EXPECT_EQ(Reg.RegOpenKeyExA(0x4242, "X", 0, KeyRead, key), 6);
  EXPECT_EQ(Reg.RegSetValueExA(0x4242, "X", RegSz, buffer, 1), 6);
  EXPECT_EQ(Reg.RegQueryValueExA(0x4242, "X", &type, buffer, &size), 6);
  EXPECT_EQ(Reg.RegCloseKey(0x4242), 6);
  EXPECT_EQ(Reg.RegSetValueExA(HKeyLocalMachine, "X", RegSz, buffer, 1), 5);  // not on the root itself

  HKEY amvo = Create(HKeyLocalMachine, "Software\\Amvo");
  size = sizeof buffer;
  EXPECT_EQ(Reg.RegQueryValueExA(amvo, "Missing", &type, buffer, &size), 2);
  // Null data with a nonzero size must come back as an error instead of being read through.
  EXPECT_EQ(Reg.RegSetValueExA(amvo, "X", RegSz, nullptr, 4), static_cast<LONG>(platform::ErrNoAccess));
  EXPECT_EQ(Reg.RegCloseKey(amvo), 0);
  EXPECT_EQ(Reg.RegCloseKey(amvo), 6);
  EXPECT_EQ(Reg.RegSetValueExA(amvo, "X", RegSz, buffer, 1), 6);  // a closed handle stays invalid
}

TEST_F(PosixRegistryTest, KeyOpenedForReadingRefusesWrites) {
  Reg.RegCloseKey(Create(HKeyLocalMachine, "Software\\Amvo\\Amvo"));
  HKEY key = 0;
  ASSERT_EQ(Reg.RegOpenKeyExA(HKeyLocalMachine, "Software\\Amvo", 0, KeyRead, key), 0);
  EXPECT_EQ(Set(key, "V", RegSz, Bytes("x\0", 2)), 5);
  HKEY sub = 0;
  EXPECT_EQ(Reg.RegCreateKeyExA(key, "New", 0, KeyAllAccess, sub, nullptr), 5);
  DWORD disposition = 0;
  EXPECT_EQ(Reg.RegCreateKeyExA(key, "Amvo", 0, KeyAllAccess, sub, &disposition), 0);  // opening is reading
  EXPECT_EQ(disposition, RegOpenedExistingKey);
  // Access belongs to the handle and is not inherited from its parent: sub was opened with full
  // access through a read-only key and can be written.
  EXPECT_EQ(Set(sub, "V", RegSz, Bytes("x\0", 2)), 0);
}

// Root may write to a file whatever its mode bits say, so an attempt to open the store for writing
// would not fail for root. The registry has to go by the mode itself for this test to pass under
// any user.
TEST_F(PosixRegistryTest, ReadOnlyStoreRefusesWritesEvenForRoot) {
  HKEY key = Create(HKeyLocalMachine, "Software\\Amvo");
  ASSERT_EQ(Set(key, "Before", RegSz, Bytes("1\0", 2)), 0);
  ASSERT_EQ(Reg.Flush(), 0);  // a change checks the store when it takes the lock
  ASSERT_EQ(chmod(Prefix.Store().c_str(), 0444), 0);
  // Taken after the mode change and with nothing left pending, so the comparison below shows the
  // effect of the two refused calls alone.
  std::string before = Stored();
  HKEY sub = 0;
  EXPECT_EQ(Set(key, "After", RegSz, Bytes("2\0", 2)), 5);
  EXPECT_EQ(Reg.RegCreateKeyExA(key, "New", 0, KeyAllAccess, sub, nullptr), 5);
  EXPECT_EQ(Stored(), before);
  DWORD type = 0;
  std::string data;
  EXPECT_EQ(Query(HKeyLocalMachine, "Software\\Amvo", "Before", type, data), 0);  // reading goes on
}

// Eight processes write 30 values each, 240 in all, spread over three keys by w % 3: writers 0, 3
// and 6 share W0. Value names carry both writer and round, so none overwrites another, and a value
// missing at the end means that one writer saved over another's change.
TEST_F(PosixRegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int Writers = 8, Rounds = 30;
  // Nothing is ever written to this pipe. The children block in read until the last write end is
  // closed, and the end of file then releases them together.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int w = 0; w < Writers; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child inherits a copy of the write end. Left open, it would keep the pipe alive and no
      // child would ever see the end of file.
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);  // all start together when the gate closes
      // Opened after the fork, so each child has its own registry object and nothing is shared but
      // the files in the prefix.
      TPosixRegistry reg(Prefix.Path);
      int failures = 0;
      for (int r = 0; r < Rounds; ++r) {
        HKEY key = 0;
        std::string path = "Software\\Load\\W" + std::to_string(w % 3);
        if (reg.RegCreateKeyExA(HKeyLocalMachine, path, 0, KeyAllAccess, key, nullptr) != 0) ++failures;
        std::string data = std::to_string(w * 1000 + r) + '\0';
        if (reg.RegSetValueExA(key, "V" + std::to_string(w) + "_" + std::to_string(r), RegSz, Data(data), Size(data)) !=
            0)
          ++failures;
        reg.RegCloseKey(key);
      }
      // _exit runs no destructors, so changes still held in reg would be lost without this flush.
      // _exit is used so that the child does not clean up the fixture it shares with the parent or
      // go on running tests.
      if (reg.Flush() != 0) ++failures;
      _exit(failures ? 1 : 0);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  // Every child is waited for before anything is read, so the checks below see the final state of
  // the store.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int w = 0; w < Writers; ++w)
    for (int r = 0; r < Rounds; ++r) {
      DWORD type = 0;
      std::string data;
      std::string name = "V" + std::to_string(w) + "_" + std::to_string(r);
      ASSERT_EQ(Query(HKeyLocalMachine, "Software\\Load\\W" + std::to_string(w % 3), name, type, data), 0) << name;
      EXPECT_EQ(data, std::to_string(w * 1000 + r) + '\0');
    }
}

// A subkey path of `levels` levels named "d".
std::string Levels(std::size_t levels) {
  std::string path = "d";
  for (std::size_t i = 1; i < levels; ++i) path += "\\d";
  return path;
}

// Keys within Windows' limits are made; beyond them the call fails and the store is left as it was.
TEST_F(PosixRegistryTest, KeysStayWithinTheLimitsOfWindows) {
  // The pairs sit on both sides of each limit: names of 255 and 256 characters, depths of 512 and
  // 513. Under the classes root the limit arrives two levels sooner, as 510 + 2 = 512 passes and
  // 511 + 2 = 513 does not.
  struct TCase {
    HKEY Root;
    std::string Path;
    LONG Expected;
  };
  const TCase cases[] = {
      {HKeyLocalMachine, std::string(255, 'k'), 0},
      {HKeyLocalMachine, std::string(256, 'k'), ErrInvalidParameter},
      {HKeyLocalMachine, "Software\\" + std::string(256, 'k') + "\\x", ErrInvalidParameter},
      {HKeyLocalMachine, Levels(512), 0},
      {HKeyLocalMachine, Levels(513), ErrInvalidParameter},
      {HKeyClassesRoot, Levels(510), 0},  // HKEY_CLASSES_ROOT is two levels below the machine's root
      {HKeyClassesRoot, Levels(511), ErrInvalidParameter},
  };
  for (const TCase& c : cases) {
    std::string before = Stored();
    HKEY key = 0;
    EXPECT_EQ(Reg.RegCreateKeyExA(c.Root, c.Path, 0, KeyAllAccess, key, nullptr), c.Expected) << c.Path.size();
    if (c.Expected == 0) {
      EXPECT_EQ(Set(key, "V", RegSz, Bytes("x\0", 2)), 0);  // the deepest key takes values
      Reg.RegCloseKey(key);
    } else {
      // An exact comparison also catches a half-made path: with an overlong name in the middle,
      // the levels before it must not be left behind.
      EXPECT_EQ(Stored(), before);
    }
  }
  // From a handle at the deepest level, one more is refused as well.
  HKEY deepest = 0, key = 0;
  // This key exists because the 512-level case in the loop above created it, so the order of the
  // two parts matters. One more level would be the 513th.
  ASSERT_EQ(Reg.RegOpenKeyExA(HKeyLocalMachine, Levels(512), 0, KeyAllAccess, deepest), 0);
  EXPECT_EQ(Reg.RegCreateKeyExA(deepest, "one more", 0, KeyAllAccess, key, nullptr), ErrInvalidParameter);
  Reg.RegCloseKey(deepest);
  // The store at the limits loads cleanly: a second registry still writes to it.
  ASSERT_EQ(Reg.Flush(), 0);
  TPosixRegistry other(Prefix.Path);
  EXPECT_EQ(other.RegCreateKeyExA(HKeyLocalMachine, "Software\\After", 0, KeyAllAccess, key, nullptr), 0);
  other.RegCloseKey(key);
}

struct TDamageCase {
  const char* Label;
  std::string Text;
};

// A key line `levels` deep below `root`, each level named `name`.
std::string DeepKeyLine(const std::string& root, std::size_t levels, const std::string& name = "a") {
  std::string line = "[" + root;
  for (std::size_t i = 0; i < levels; ++i) line += "\\" + name;
  return line + "]\r\n\"V\"=\"deep\"\r\n";
}

class DamagedStoreTest : public PosixRegistryTest, public ::testing::WithParamInterface<TDamageCase> {};

// A store that cannot be read whole is read as far as it goes and never overwritten.
TEST_P(DamagedStoreTest, ReadsWhatItCanAndRefusesChanges) {
  std::string text =
      std::string("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Good]\r\n\"Kept\"=\"yes\"\r\n\r\n") + GetParam().Text;
  // This case replaces the whole text: behind the valid header added above, it would no longer be
  // a store without one.
  if (std::string(GetParam().Label) == "NoHeader") text = GetParam().Text;
  // (the deep cases used to crash here, in the formatter, or to write a store of a hundred megabytes)
  Prefix.WriteStore(text);
  HKEY key = 0;
  EXPECT_EQ(Reg.RegCreateKeyExA(HKeyLocalMachine, "Software\\New", 0, KeyAllAccess, key, nullptr),
            static_cast<LONG>(platform::ErrRegistryCorrupt));
  // Whether Good can be opened depends on the damage, so these checks are conditional. If it
  // opens, reading must work fully while writing reports corruption, even though the handle was
  // asked for with full access.
  if (Reg.RegOpenKeyExA(HKeyLocalMachine, "Software\\Good", 0, KeyAllAccess, key) == 0) {
    EXPECT_EQ(Set(key, "V", RegSz, Bytes("x\0", 2)), static_cast<LONG>(platform::ErrRegistryCorrupt));
    DWORD type = 0;
    std::string data;
    EXPECT_EQ(Query(HKeyLocalMachine, "Software\\Good", "Kept", type, data), 0);
    EXPECT_EQ(data, Bytes("yes\0", 4));
  }
  EXPECT_EQ(Stored(), text);
}

// Good is left out of the NoHeader case's readable text, while the others follow an intact block.
// Among them are half a hex byte, a continuation with nothing after it, nine digits for a dword
// that holds eight, and a heading without its bracket. The nested cases exceed the depth limit by
// one or by far; under the classes root, 511 levels count as 513.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedStoreTest,
    ::testing::Values(TDamageCase{"NoHeader", "garbage\r\n[HKEY_LOCAL_MACHINE\\Software\\Good]\r\n"},
                      TDamageCase{"CutHex", "[HKEY_LOCAL_MACHINE\\X]\r\n\"A\"=hex:0"},
                      TDamageCase{"TrailingComma", "[HKEY_LOCAL_MACHINE\\X]\r\n\"A\"=hex:01,\\\r\n"},
                      TDamageCase{"UnknownRoot", "[HKEY_NOWHERE\\X]\r\n\"A\"=\"b\"\r\n"},
                      TDamageCase{"OpenString", "[HKEY_LOCAL_MACHINE\\X]\r\n\"A\"=\"b\r\n"},
                      TDamageCase{"BadEscape", "[HKEY_LOCAL_MACHINE\\X]\r\n\"A\"=\"\\n\"\r\n"},
                      TDamageCase{"BadDword", "[HKEY_LOCAL_MACHINE\\X]\r\n\"A\"=dword:123456789\r\n"},
                      TDamageCase{"Deletion", "[-HKEY_LOCAL_MACHINE\\Software\\Good]\r\n"},
                      TDamageCase{"StrayLine", "[HKEY_LOCAL_MACHINE\\X]\r\nwhat is this\r\n"},
                      TDamageCase{"Truncated", "[HKEY_LOCAL_MACHINE\\X"},
                      TDamageCase{"ValueOfTheRoot", "[HKEY_LOCAL_MACHINE]\r\n\"A\"=\"b\"\r\n"},
                      // Deeper than Windows' 512 levels, or a key name over its 255 characters.
                      TDamageCase{"Nested100000", DeepKeyLine("HKEY_LOCAL_MACHINE", 100000)},
                      TDamageCase{"Nested513", DeepKeyLine("HKEY_LOCAL_MACHINE", 513)},
                      TDamageCase{"ClassesNested511", DeepKeyLine("HKEY_CLASSES_ROOT", 511)},
                      TDamageCase{"KeyName256", DeepKeyLine("HKEY_LOCAL_MACHINE", 1, std::string(256, 'n'))}),
    [](const auto& info) { return std::string(info.param.Label); });

}  // namespace

// The store and its lock are opened without waiting and only as regular files: a FIFO in the place of
// either (nobody will ever write to it) is refused at once, and never replaced by the store.
TEST(PosixRegistryStoreFile, AFifoInThePlaceOfTheStoreOrItsLockIsRefusedWithoutWaiting) {
  for (const char* name : {"system.reg", "system.reg.lock"}) {
    SCOPED_TRACE(name);
    TTempPrefix prefix;
    const std::string fifo = prefix.Path + "/" + name;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    TPosixRegistry reg(prefix.Path);
    HKEY key = 0;
    EXPECT_NE(reg.RegCreateKeyExA(HKeyLocalMachine, "Software\\Amvo\\Amvo", 0, KeyAllAccess, key, nullptr), 0);
    // Reading is only checked with the FIFO in the store's own place. With the FIFO as the lock,
    // the test asserts nothing but the refused change.
    if (std::string(name) == "system.reg") {
      EXPECT_NE(reg.RegOpenKeyExA(HKeyLocalMachine, "Software", 0, KeyRead, key), 0);
    }
    struct stat st {};
    // Looks at the path itself: a store saved through a temporary file and a rename would have put
    // a regular file here.
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  }
}

namespace {

// The program's registration, row by row: the file type under HKEY_CLASSES_ROOT, then the install record.
void Register(TPosixRegistry& reg, const std::string& dir) {
  auto set = [&reg](HKEY key, const std::string& name, const std::string& text) {
    // The terminating zero is added here and counted in the size, so the values are stored as
    // ordinary quoted strings.
    const std::string data = text + '\0';
    EXPECT_EQ(reg.RegSetValueExA(key, name, RegSz, Data(data), Size(data)), 0) << name;
  };
  auto create = [&reg](HKEY parent, const std::string& name) {
    HKEY key = 0;
    EXPECT_EQ(reg.RegCreateKeyExA(parent, name, 0, KeyAllAccess, key, nullptr), 0) << name;
    return key;
  };
  HKEY ext = create(HKeyClassesRoot, ".amk");
  set(ext, "", "AMVOMap");
  reg.RegCloseKey(ext);
  HKEY cls = create(HKeyClassesRoot, "AMVOMap");
  set(cls, "", "Carte AMVO");
  HKEY icon = create(cls, "DefaultIcon");
  set(icon, "", dir + "\\docicon.ico");
  reg.RegCloseKey(icon);
  HKEY shell = create(cls, "Shell"), open = create(shell, "open"), cmd = create(open, "command");
  set(cmd, "", "\"" + dir + "\\amvo.exe\" %1");
  for (HKEY key : {cmd, open, shell, cls}) reg.RegCloseKey(key);
  HKEY software = create(HKeyLocalMachine, "Software\\Amvo"), amvo = create(software, "Amvo");
  set(amvo, "InstallDir", dir);
  set(amvo, "Version", "6.0");
  set(amvo, "Language",
      "Fran\xE7"
      "ais");
  reg.RegCloseKey(amvo);
  reg.RegCloseKey(software);
}

// Opens a new registry for each call, so the answer comes from the file and not from the state of
// the registry that wrote it. Expected strings must count the terminating zero; the two bracketed
// texts tell a missing key from a missing value in a failure message.
std::string ValueOf(const std::string& prefix, HKEY root, const std::string& path, const std::string& name) {
  TPosixRegistry reg(prefix);
  HKEY key = 0;
  if (reg.RegOpenKeyExA(root, path, 0, KeyRead, key) != 0) return "<no key>";
  BYTE buffer[512];
  DWORD type = 0, size = sizeof buffer;
  LONG error = reg.RegQueryValueExA(key, name, &type, buffer, &size);
  reg.RegCloseKey(key);
  return error ? "<no value>" : std::string(reinterpret_cast<char*>(buffer), size);
}

// A store the size of a real Wine prefix's (about 3 MB) is rewritten twice by a registration at most, and
// keeps all it held.
TEST(PosixRegistryCost, ARegistrationRewritesTheStoreTwiceAtMost) {
  TTempPrefix prefix;
  {
    TRegStore big = FreshRegStore();
    bool created = false;
    // Spreads 15000 keys over 97 parents, each key with a string and 60 bytes of binary data. The
    // store is built in memory and formatted once, so preparing it costs no registry rewrites.
    for (int k = 0; k < 15000; ++k) {
      TRegKey& key = big.Machine()
                         .ProvideSubkey(std::string_view("Software"), created)
                         .ProvideSubkey(std::string_view("Bulk" + std::to_string(k % 97)), created)
                         .ProvideSubkey(std::string_view("Key" + std::to_string(k)), created);
      key.SetValue(std::string_view("Path"), RegSz, WideData(std::string("C:\\windows\\system32\\some.dll") + '\0'));
      key.SetValue(std::string_view("Data"), RegBinary, std::string(60, static_cast<char>(k)));
    }
    prefix.WriteStore(FormatRegFile(big));
  }
  // Guards the test itself: with a small store the rewrite limits below would say little about
  // cost.
  ASSERT_GT(prefix.ReadStore().size(), 2000000u);
  TPosixRegistry reg(prefix.Path);
  Register(reg, "C:\\AMVO");
  // Registering makes fifteen calls that change the store. Only the first may write it; the others
  // must be gathered until the flush, which accounts for the second rewrite allowed below.
  EXPECT_LE(reg.Rewrites(), 1u) << "the first change is written at once";
  EXPECT_EQ(reg.Flush(), 0);
  EXPECT_LE(reg.Rewrites(), 2u);
  EXPECT_EQ(ValueOf(prefix.Path, HKeyLocalMachine, "Software\\Amvo\\Amvo", "InstallDir"), std::string("C:\\AMVO\0", 8));
  EXPECT_EQ(ValueOf(prefix.Path, HKeyClassesRoot, "AMVOMap\\Shell\\open\\command", ""),
            std::string("\"C:\\AMVO\\amvo.exe\" %1\0", 22));
  // A key near the end of the bulk data, to show that the rewrite kept it all the way through.
  // 14981 % 97 is 43, so it lies under Bulk43.
  EXPECT_EQ(ValueOf(prefix.Path, HKeyLocalMachine, "Software\\Bulk" + std::to_string(14981 % 97) + "\\Key14981",
                    "Path"),
            std::string("C:\\windows\\system32\\some.dll\0", 29));
}

// A 64-bit prefix is seen as the 32-bit program sees 64-bit Windows: the record goes to Wow6432Node,
// ProgramFilesDir is the 32-bit one, the file type goes to the shared Software\Classes.
TEST(PosixRegistryView, A64BitPrefixIsSeenAsThe32BitProgramSeesIt) {
  TTempPrefix prefix;
  // The #arch line marks the prefix as 64-bit. The two ProgramFilesDir values differ, so the read
  // below tells which branch was used.
  prefix.WriteStore(
      "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1797649798\n#time=1dd8f666e1666fe\n"
      "\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n\n"
      "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1797649798\n#time=1dd8f666e1666fe\n"
      "\"ProgramFilesDir\"=\"C:\\\\Program Files (x86)\"\n");
  EXPECT_EQ(ValueOf(prefix.Path, HKeyLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir"),
            std::string("C:\\Program Files (x86)\0", 23));
  {
    // The inner scope destroys the registry before the file is read, and the pending changes must
    // be in the file by then.
    TPosixRegistry reg(prefix.Path);
    Register(reg, "C:\\Program Files (x86)\\AMVO");
  }
  const std::string file = prefix.ReadStore();
  EXPECT_NE(file.find("\n[Software\\\\Wow6432Node\\\\Amvo\\\\Amvo] "), std::string::npos) << file;
  // The absence matters as much as the presence above: a record written to both branches would
  // pass the first check.
  EXPECT_EQ(file.find("\n[Software\\\\Amvo\\\\Amvo] "), std::string::npos) << file;
  EXPECT_NE(file.find("\n[Software\\\\Classes\\\\.amk] "), std::string::npos) << file;
  EXPECT_NE(file.find("\n[Software\\\\Classes\\\\AMVOMap\\\\Shell\\\\open\\\\command] "), std::string::npos) << file;
  EXPECT_EQ(ValueOf(prefix.Path, HKeyLocalMachine, "Software\\Amvo\\Amvo", "InstallDir"),
            std::string("C:\\Program Files (x86)\\AMVO\0", 28));
}

// Another process holding the store's lock and not letting go: the change waits a bounded time, then
// fails, and nothing is written.
TEST(PosixRegistryLock, AnotherProcessHoldingTheLockMakesChangesFailAfterABoundedWait) {
  TTempPrefix prefix;
  TPosixRegistry reg(prefix.Path);
  // The holder writes its byte only after flock has succeeded, so once the parent has read it the
  // lock is known to be taken and the timing can start.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    int fd = open(reg.LockPath().c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  // The limit is a static member shared by every registry in this process, so it is shortened to
  // 300 ms for this test and put back at the end.
  const int saved = TPosixRegistry::LockWaitMs;
  TPosixRegistry::LockWaitMs = 300;
  const auto start = std::chrono::steady_clock::now();
  HKEY key = 0;
  EXPECT_EQ(reg.RegCreateKeyExA(HKeyLocalMachine, "Software\\Amvo", 0, KeyAllAccess, key, nullptr),
            static_cast<LONG>(ErrSharingViolation));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  // Five seconds is generous slack for a loaded machine; the lower bound is the exact one, showing
  // that the call did wait and did not give up at once.
  EXPECT_LT(waited, std::chrono::seconds(5));
  kill(holder, SIGKILL);
  // The kernel drops the lock when the holder's descriptors close. Waiting for the process makes
  // sure that has happened before the retry.
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(reg.RegCreateKeyExA(HKeyLocalMachine, "Software\\Amvo", 0, KeyAllAccess, key, nullptr), 0)
      << "the lock is free again once its holder has gone";
  TPosixRegistry::LockWaitMs = saved;
  close(ready[0]);
  close(ready[1]);
}

// A writer killed while it wrote leaves its temporary copy; the next writer under the lock removes it.
TEST(PosixRegistryStoreFile, StaleTemporaryCopiesAreRemovedByTheNextWriter) {
  TTempPrefix prefix;
  for (const char* name : {".system.reg.Ab12Cd", ".system.reg.XyZ789"}) {
    std::ofstream(prefix.Path + "/" + name) << std::string(100000, 'x');
  }
  // Shares the prefix of the stale copies, but its ending has seven characters and a hyphen where
  // theirs have six letters and digits. It must survive, so cleaning up by prefix alone would
  // fail.
  std::ofstream(prefix.Path + "/.system.reg.keep-me") << "not ours";
  TPosixRegistry reg(prefix.Path);
  HKEY key = 0;
  ASSERT_EQ(reg.RegCreateKeyExA(HKeyLocalMachine, "Software\\Amvo", 0, KeyAllAccess, key, nullptr), 0);
  struct stat st {};
  EXPECT_NE(stat((prefix.Path + "/.system.reg.XyZ789").c_str(), &st), 0);
  EXPECT_NE(stat((prefix.Path + "/.system.reg.Ab12Cd").c_str(), &st), 0);
  EXPECT_EQ(stat((prefix.Path + "/.system.reg.keep-me").c_str(), &st), 0);
}

// A running wineserver as the store sees it: another process holding the record lock of its server
// folder's "lock" file, until Release() or the end of the scope.
class TServerLock {
 public:
  explicit TServerLock(const std::string& lock) {
    int ready[2];
    if (pipe(ready) != 0) return;
    FHolder = fork();
    if (FHolder == 0) {
      int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
      // Zeroed fields leave the start and length at 0, and a length of 0 means up to the end of
      // the file, however far it grows. The whole file is therefore locked.
      struct flock hold {};
      hold.l_type = F_WRLCK;
      hold.l_whence = SEEK_SET;
      if (fd < 0 || fcntl(fd, F_SETLK, &hold) != 0) _exit(1);
      (void)!write(ready[1], "x", 1);
      pause();
      _exit(0);
    }
    // With the parent's write end closed, a child that exits before it has the lock turns the read
    // into an end of file, and FHeld stays false instead of the constructor blocking.
    close(ready[1]);
    char c;
    FHeld = FHolder > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
  }
  ~TServerLock() { Release(); }
  // Two copies would hold the same process id, and both would kill and wait for it.
  TServerLock(const TServerLock&) = delete;
  TServerLock& operator=(const TServerLock&) = delete;
  bool Held() const { return FHeld; }
  void Release() {
    // The check matters beyond tidiness: kill with -1 signals every process the user may signal.
    // FHolder is -1 before the fork, after a failed one and after a release, so calling Release()
    // again, as the destructor does, has no effect.
    if (FHolder > 0) {
      kill(FHolder, SIGKILL);
      waitpid(FHolder, nullptr, 0);
    }
    FHolder = -1;
    FHeld = false;
  }

 private:
  pid_t FHolder = -1;
  bool FHeld = false;
};

// While a wineserver serves the prefix (its lock held in the server folder Wine makes for the prefix's
// device and inode), no change is written behind its back; a server that has gone leaves its folder.
TEST(PosixRegistryWine, NoChangeWhileAWineserverServesThePrefix) {
  TTempPrefix prefix;
  struct stat st {};
  ASSERT_EQ(stat(prefix.Path.c_str(), &st), 0);
  // Wine's folder is shared with every Wine of the user: made as Wine makes it (0700, the user's alone) and
  // gone afterwards when this test made it; the server's folder of this prefix is the test's own.
  const std::string wineFolder = "/tmp/.wine-" + std::to_string(getuid());
  // True only if this call created the folder; if it already existed, mkdir fails and the folder
  // is left in place at the end.
  const bool madeWineFolder = mkdir(wineFolder.c_str(), 0700) == 0;
  char folder[128];
  std::snprintf(folder, sizeof folder, "%s/server-%llx-%llx", wineFolder.c_str(),
                static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
  // An existing folder is accepted, since device and inode numbers are reused and an earlier run
  // may have left one with the same name.
  ASSERT_TRUE(mkdir(folder, 0700) == 0 || errno == EEXIST) << folder;
  TServerLock server(std::string(folder) + "/lock");
  ASSERT_TRUE(server.Held());
  EXPECT_TRUE(platform::posix::WineServerServes(prefix.Path));
  {
    TPosixRegistry reg(prefix.Path);
    HKEY key = 0;
    EXPECT_EQ(reg.RegCreateKeyExA(HKeyLocalMachine, "Software\\Amvo", 0, KeyAllAccess, key, nullptr),
              static_cast<LONG>(ErrSharingViolation));
  }
  EXPECT_NE(stat((prefix.Path + "/system.reg").c_str(), &st), 0) << "nothing written";
  server.Release();
  // The folder and its lock file are still there, so the answer must come from whether the lock is
  // held and not from whether the files exist.
  EXPECT_FALSE(platform::posix::WineServerServes(prefix.Path));
  {
    TPosixRegistry reg(prefix.Path);
    HKEY key = 0;
    EXPECT_EQ(reg.RegCreateKeyExA(HKeyLocalMachine, "Software\\Amvo", 0, KeyAllAccess, key, nullptr), 0);
  }
  std::filesystem::remove_all(folder);
  std::error_code ignored;
  if (madeWineFolder) std::filesystem::remove(wineFolder, ignored);  // only when empty: Wine may use it meanwhile
}

// Debian's Wine makes the server's folder under TMPDIR (/tmp when unset) and names it in the prefix's file
// "wineserver": a server is seen whether it was started with the user's TMPDIR or with /tmp, whatever TMPDIR
// the program itself has.
TEST(PosixRegistryWine, TheServerFolderThePrefixNamesIsLookedForUnderTmpdirAndTmp) {
  TTempPrefix prefix;
  TTempPrefix userTmp;  // the user's TMPDIR
  const char* oldTmp = std::getenv("TMPDIR");
  // Copied because the setenv below may invalidate the text oldTmp points to. Afterwards oldTmp
  // serves only to tell an unset variable from a set one.
  const std::string savedTmp = oldTmp != nullptr ? oldTmp : "";
  setenv("TMPDIR", userTmp.Path.c_str(), 1);
  struct stat st {};
  ASSERT_EQ(stat(prefix.Path.c_str(), &st), 0);
  char server[64];
  std::snprintf(server, sizeof server, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::string inTmp = "/tmp/wine-XXXXXX";
  ASSERT_NE(mkdtemp(inTmp.data()), nullptr);
  // The first folder lies under the TMPDIR set above and the second directly in /tmp, so a search
  // of only one of the two places fails one of the passes.
  for (const std::string& folder : {userTmp.Path + "/wine-AbC123", inTmp}) {
    SCOPED_TRACE(folder);
    // Only the last part of the path is written, so the reader must find the parent folder by
    // itself. The temporary stream closes at the end of the statement, and the file is complete
    // before it is looked at.
    std::ofstream(prefix.Path + "/wineserver") << std::filesystem::path(folder).filename().string();
    std::filesystem::create_directories(folder + "/" + server);
    TServerLock lock(folder + "/" + server + "/lock");
    EXPECT_TRUE(lock.Held());
    EXPECT_TRUE(WineServerServes(prefix.Path));
    lock.Release();
    EXPECT_FALSE(WineServerServes(prefix.Path)) << "a server that has gone leaves its folder";
  }
  std::filesystem::remove_all(inTmp);
  // An unset variable is removed again instead of being set to an empty string, since later tests
  // run in the same process.
  oldTmp != nullptr ? setenv("TMPDIR", savedTmp.c_str(), 1) : unsetenv("TMPDIR");
}

// A store of the earlier REGEDIT4 form is read, and saved in Wine's form at the first change.
TEST(PosixRegistryStoreFile, AnOldStoreIsMigratedToWinesForm) {
  TTempPrefix prefix;
  prefix.WriteStore("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER]\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Amvo\\Amvo]\r\n\"InstallDir\"=\"D:\\\\Cartes\"\r\n\r\n");
  // Reads the old form before any change is made; the value differs from the one registered below,
  // so the last check cannot be met by the old data.
  EXPECT_EQ(ValueOf(prefix.Path, HKeyLocalMachine, "Software\\Amvo\\Amvo", "InstallDir"),
            std::string("D:\\Cartes\0", 10));
  {
    TPosixRegistry reg(prefix.Path);
    Register(reg, "C:\\AMVO");
  }
  const std::string file = prefix.ReadStore();
  EXPECT_TRUE(file.starts_with("WINE REGISTRY Version 2\n")) << file;
  TRegStore store;
  // Parsing the result again shows that the saved file is whole in the new form, beyond just
  // having the right first line.
  EXPECT_TRUE(ParseRegFile(file, store).Clean);
  EXPECT_EQ(ValueOf(prefix.Path, HKeyLocalMachine, "Software\\Amvo\\Amvo", "InstallDir"), std::string("C:\\AMVO\0", 8));
}

}  // namespace
