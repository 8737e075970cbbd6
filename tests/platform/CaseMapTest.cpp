// One case map for names: the program's code page 1252 map, used by the POSIX layer and by the fake
// services alike, so that a test on the fake sees "é" and "É" as the same letter, as Windows does.
#include <gtest/gtest.h>

#include "platform/Cp1252.h"
#include "support/FakeServices.h"
#include "vcl/none/NoneBackend.h"

using namespace platform;

namespace {

TEST(CaseMap, LettersOfBothFormsMapToEachOther) {
  const struct {
    unsigned char Lower, Upper;
  } pairs[] = {{'a', 'A'},   {'z', 'Z'},   {0xE9, 0xC9}, {0xE0, 0xC0}, {0xFE, 0xDE},
               {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F}};
  for (const auto& p : pairs) {
    EXPECT_EQ(cp1252::ToUpper(p.Lower), p.Upper) << int(p.Lower);
    EXPECT_EQ(cp1252::ToLower(p.Upper), p.Lower) << int(p.Upper);
  }
  // No capital in the code page: sharp s, micro sign; the signs between the letters stay as they are.
  for (int c : {0xDF, 0xB5, 0xF7, 0xD7, int('1'), int('\\')}) {
    EXPECT_EQ(cp1252::ToUpper(c), c) << int(c);
    EXPECT_EQ(cp1252::ToLower(c), c) << int(c);
  }
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_EQ(cp1252::ToUpper(cp1252::ToLower(cp1252::ToUpper(b))), cp1252::ToUpper(b)) << c;
  }
}

TEST(CaseMap, TheFakeRegistryIgnoresTheCaseOfAccentedLetters) {
  vcl::none::TNoneBackend backend;
  fake::TFakeServices services(backend);
  HKEY key = 0;
  ASSERT_EQ(services.Registry.RegCreateKeyExA(HKeyLocalMachine, "Software\\Carte G\xE9ologique", 0, KeyAllAccess, key,
                                              nullptr),
            0);
  services.Registry.RegCloseKey(key);
  HKEY found = 0;
  EXPECT_EQ(services.Registry.RegOpenKeyExA(HKeyLocalMachine, "SOFTWARE\\CARTE G\xC9OLOGIQUE", 0, KeyRead, found), 0);
  services.Registry.RegCloseKey(found);
}

}  // namespace
