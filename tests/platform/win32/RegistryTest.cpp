// The registry services on advapi32: the root keys of the Windows build.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/win32/Win32Services.h"

namespace {

using platform::DWORD;
using TKey = platform::HKEY;  // not HKEY: the <windows.h> root-key macros must see the system's type
using platform::win32::TWin32Services;

// Registry string data as the program writes it: the text's bytes and one zero byte.
std::vector<platform::BYTE> StringData(const std::string& text) {
  std::vector<platform::BYTE> data(text.begin(), text.end());
  data.push_back(0);
  return data;
}

// What the registry services promise (keys made or found, exact bytes, the size of too small a buffer,
// names that ignore case) is stated in the contract suite, for both platforms; here only what is the
// Windows build's own: its root-key constants are the system's.

// The root keys are sign-extended pointers on 64-bit Windows; our constants are their 32-bit values.
TEST(RegistryRoots, ConstantsAreTheSystemValues) {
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
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, name, value, &size), ERROR_SUCCESS);
  EXPECT_STREQ(value, "AMVOMap");
  RegDeleteTreeA(HKEY_CLASSES_ROOT, name);
}

}  // namespace
