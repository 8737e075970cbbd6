// The registry services on advapi32, in test keys that each test removes again.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "platform/win32/Win32Services.h"

namespace {

using platform::DWORD;
using TKey = platform::HKEY;  // not HKEY: the <windows.h> root-key macros must see the system's type
using platform::win32::TWin32Services;

// Tests run in parallel processes on one registry: each process has a key of its own.
const std::string TestKey = "Software\\AmvoTest\\P" + std::to_string(GetCurrentProcessId());

// Registry string data as the program writes it: the text's bytes and one zero byte.
std::vector<platform::BYTE> StringData(const std::string& text) {
  // The bytes go in unconverted, and the final zero counts towards the size that callers pass on:
  // "AMVOMap" becomes 8 bytes.
  std::vector<platform::BYTE> data(text.begin(), text.end());
  data.push_back(0);
  return data;
}

// The parameter is the root key, so each TEST_P body runs once under each root listed in the Roots
// instantiation. Setup and cleanup call the system's API directly and do not depend on the
// services being tested.
class RegistryTest : public ::testing::TestWithParam<TKey> {
 protected:
  // A process id can come round again after an interrupted run. A key left under it would make the
  // first create report an existing key. The result is ignored, since normally there is nothing to
  // delete.
  void SetUp() override { RegDeleteTreeA(SystemRoot(), TestKey.c_str()); }
  void TearDown() override {
    // The whole tree goes first, subkeys such as Shell\open\command included, because
    // RegDeleteKeyA refuses a key that still has subkeys.
    RegDeleteTreeA(SystemRoot(), TestKey.c_str());
    RegDeleteKeyA(SystemRoot(), "Software\\AmvoTest");  // only once no other process has a key there
  }

  ::HKEY SystemRoot() const {
    // Every parameter but HKeyCurrentUser maps to the local machine, so a further root in the
    // instantiation needs a case here and in the name generator.
    return GetParam() == platform::HKeyCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  }

  // Creates the test key through the services, skipping the test where the system denies it.
  TKey CreateTestKey(DWORD* disposition = nullptr) {
    TKey key = 0;
    const LONG status = Services.RegCreateKeyExA(GetParam(), TestKey, platform::RegOptionNonVolatile,
                                                 platform::KeyAllAccess, key, disposition);
    // GTEST_SKIP returns from the function it stands in without a value, so it cannot be used
    // here. A result of 0 tells the calling test to skip instead.
    if (status == static_cast<LONG>(platform::ErrAccessDenied)) return 0;
    // ASSERT_EQ would not compile in a function that returns a value. After any other error the
    // failure is recorded and the test goes on.
    EXPECT_EQ(status, 0);
    return key;
  }

  TWin32Services Services;
};

TEST_P(RegistryTest, CreateReportsNewAndExistingKeys) {
  DWORD disposition = 0;
  const TKey key = CreateTestKey(&disposition);
  if (key == 0) GTEST_SKIP() << "no right to create keys under this root";
  EXPECT_EQ(disposition, platform::RegCreatedNewKey);
  EXPECT_EQ(Services.RegCloseKey(key), 0);
  // Closing the handle does not delete the key, so the same call now finds it and the disposition
  // changes from new to existing.
  const TKey again = CreateTestKey(&disposition);
  EXPECT_EQ(disposition, platform::RegOpenedExistingKey);
  EXPECT_EQ(Services.RegCloseKey(again), 0);
}

TEST_P(RegistryTest, StringValuesKeepTheirBytesAndLength) {
  const TKey key = CreateTestKey();
  if (key == 0) GTEST_SKIP() << "no right to create keys under this root";
  // The literal is split because a hex escape takes in every hex digit that follows, and the "a"
  // of "ais" is one. The text is 8 bytes, so 9 are stored.
  const auto francais = StringData("Fran\xE7" "ais");
  ASSERT_EQ(Services.RegSetValueExA(key, "Language", platform::RegSz, francais.data(), francais.size()), 0);
  const auto command = StringData("\"C:\\AMVO\\amvo.exe\" %1");
  ASSERT_EQ(Services.RegSetValueExA(key, "", platform::RegSz, command.data(), command.size()), 0);
  EXPECT_EQ(Services.RegCloseKey(key), 0);

  TKey read = 0;
  ASSERT_EQ(Services.RegOpenKeyExA(GetParam(), TestKey, 0, platform::KeyRead, read), 0);
  DWORD type = 0;
  platform::BYTE buffer[64] = {};
  // The size works both ways: the room in the buffer before the call, the bytes of data after it.
  DWORD size = sizeof buffer;
  ASSERT_EQ(Services.RegQueryValueExA(read, "Language", &type, buffer, &size), 0);
  EXPECT_EQ(type, platform::RegSz);
  ASSERT_EQ(size, 9u);
  // Comparing 9 bytes covers the stored zero as well as the text.
  EXPECT_EQ(std::memcmp(buffer, francais.data(), 9), 0);

  // The first query left 9 here, too little for the 22 bytes of the command, so the full room is
  // set again.
  size = sizeof buffer;
  ASSERT_EQ(Services.RegQueryValueExA(read, "", &type, buffer, &size), 0);  // the default value
  EXPECT_EQ(size, command.size());
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "\"C:\\AMVO\\amvo.exe\" %1");
  EXPECT_EQ(Services.RegCloseKey(read), 0);
}

TEST_P(RegistryTest, QueryTellsTheSizeWhenTheBufferIsTooSmall) {
  const TKey key = CreateTestKey();
  if (key == 0) GTEST_SKIP() << "no right to create keys under this root";
  const auto dir = StringData("C:\\Program Files\\AMVO");
  ASSERT_EQ(Services.RegSetValueExA(key, "InstallDir", platform::RegSz, dir.data(), dir.size()), 0);

  DWORD type = 0;
  platform::BYTE small[4];
  DWORD size = sizeof small;
  // The value takes 22 bytes and the buffer has 4. The call must fail, yet still report the size
  // needed.
  EXPECT_EQ(Services.RegQueryValueExA(key, "InstallDir", &type, small, &size),
            static_cast<LONG>(platform::ErrMoreData));
  EXPECT_EQ(size, dir.size());
  // Without a buffer the call is a plain question for the size and succeeds, even though the size
  // passed in is 0.
  size = 0;
  EXPECT_EQ(Services.RegQueryValueExA(key, "InstallDir", &type, nullptr, &size), 0);
  EXPECT_EQ(size, dir.size());
  EXPECT_EQ(type, platform::RegSz);
  size = sizeof small;
  EXPECT_EQ(Services.RegQueryValueExA(key, "Missing", &type, small, &size),
            static_cast<LONG>(platform::ErrFileNotFound));
  EXPECT_EQ(Services.RegCloseKey(key), 0);
}

TEST_P(RegistryTest, NestedPathsAndMissingKeys) {
  const TKey key = CreateTestKey();
  if (key == 0) GTEST_SKIP() << "no right to create keys under this root";
  TKey command = 0;
  // One call creates all three levels, Shell and open being made on the way to command.
  ASSERT_EQ(Services.RegCreateKeyExA(key, "Shell\\open\\command", 0, platform::KeyAllAccess, command, nullptr),
            0);
  EXPECT_EQ(Services.RegCloseKey(command), 0);
  TKey opened = 0;
  EXPECT_EQ(Services.RegOpenKeyExA(GetParam(), TestKey + "\\Shell\\open\\command", 0,
                                   platform::KeyRead, opened), 0);
  EXPECT_EQ(Services.RegCloseKey(opened), 0);
  // Opening must not create what is missing, unlike the create call above.
  EXPECT_EQ(Services.RegOpenKeyExA(GetParam(), TestKey + "\\Missing", 0, platform::KeyRead, opened),
            static_cast<LONG>(platform::ErrFileNotFound));
  EXPECT_EQ(Services.RegCloseKey(key), 0);
}

INSTANTIATE_TEST_SUITE_P(Roots, RegistryTest,
                         ::testing::Values(platform::HKeyCurrentUser, platform::HKeyLocalMachine),
                         [](const auto& info) {
                           // The name ends up in the test's full name, so it must be unique for
                           // each root and hold only letters, digits or underscores.
                           return info.param == platform::HKeyCurrentUser ? "CurrentUser" : "LocalMachine";
                         });

// The root keys are sign-extended pointers on 64-bit Windows; our constants are their 32-bit values.
TEST(RegistryRoots, ConstantsAreTheSystemValues) {
  // The cast keeps the low 32 bits: on 64-bit Windows HKEY_CURRENT_USER is 0xFFFFFFFF80000001 and
  // becomes 0x80000001.
  EXPECT_EQ(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT)), platform::HKeyClassesRoot);
  EXPECT_EQ(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(HKEY_CURRENT_USER)), platform::HKeyCurrentUser);
  EXPECT_EQ(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(HKEY_LOCAL_MACHINE)), platform::HKeyLocalMachine);
}

// The document type goes under HKEY_CLASSES_ROOT: our constant must reach the system's root of that name.
TEST(RegistryRoots, ClassesRootReachesTheSystemClasses) {
  TWin32Services services;
  const char* const name = ".amktest";
  TKey key = 0;
  const LONG status =
      services.RegCreateKeyExA(platform::HKeyClassesRoot, name, 0, platform::KeyAllAccess, key, nullptr);
  if (status == static_cast<LONG>(platform::ErrAccessDenied)) GTEST_SKIP() << "no right to write classes";
  ASSERT_EQ(status, 0);
  const auto data = StringData("AMVOMap");
  EXPECT_EQ(services.RegSetValueExA(key, "", platform::RegSz, data.data(), data.size()), 0);
  EXPECT_EQ(services.RegCloseKey(key), 0);

  char value[32] = {};
  LONG size = sizeof value;
  // Reading back through the system's own function and root shows where the key really went; the
  // services alone could agree with themselves on a wrong root.
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, name, value, &size), ERROR_SUCCESS);
  EXPECT_STREQ(value, "AMVOMap");
  // There is no fixture here to clean up. The checks since the key was created are EXPECTs, so a
  // failed one still reaches this line.
  RegDeleteTreeA(HKEY_CLASSES_ROOT, name);
}

}  // namespace
