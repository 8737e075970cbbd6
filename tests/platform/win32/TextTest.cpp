// The program's 1252 texts at the W calls (platform/win32/Text.h): the system's table of 1252 against the
// program's own, and what a text from the system that 1252 cannot hold becomes, the same as on Linux.
#include <gtest/gtest.h>

#include <string>

#include "platform/Cp1252.h"
#include "platform/win32/Text.h"

namespace {

using platform::win32::CharsBefore;
using platform::win32::Narrow;
using platform::win32::Wide;

// Every byte is one character, the one the program's table gives (its undefined bytes included), and
// comes back unchanged.
TEST(Win32Text, EveryByteGoesToUtf16AndBackUnchanged) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const auto wide = Wide(all);
  ASSERT_EQ(wide.Length(), 255);
  for (int b = 1; b < 256; ++b)
    EXPECT_EQ(static_cast<char32_t>(wide.c_str()[b - 1]), platform::cp1252::ToUnicode(static_cast<unsigned char>(b)))
        << "byte " << b;
  EXPECT_EQ(wide.c_str()[255], L'\0');
  EXPECT_EQ(Narrow(wide.View()), all);
  EXPECT_EQ(Wide("").Length(), 0);
}

// Never a look-alike ("Donnees" for "Données" typed on a system without é would install elsewhere
// silently): one '?' per character, a character beyond the 16-bit plane (two units) included, as the
// Linux build's conversion gives.
TEST(Win32Text, WhatTheCodePageCannotHoldBecomesOneQuestionMark) {
  struct TCase {
    std::wstring System;
    std::string Program;
  } cases[] = {
      {L"C:\\Donn\u00E9es", "C:\\Donn\xE9"
                            "es"},
      {L"C:\\\u0414\u043E\u043C", "C:\\???"},
      {L"\u65E5\u672C", "??"},
      {L"\u0152uvre \u20AC", "\x8Cuvre \x80"},
      {std::wstring(L"\xD83D\xDDFA map"), "? map"},  // one character in two units
      {std::wstring(L"a\xDC00"
                    L"b"),
       "a?b"},  // a lone surrogate
  };
  for (const TCase& c : cases) EXPECT_EQ(Narrow(c.System), c.Program) << c.Program;
  EXPECT_EQ(Narrow(L"C:\\\u0414\u043E\u043C"), platform::cp1252::FromUtf8Lossy("C:\\Дом"));
}

TEST(Win32Text, CaretCountsCharactersNotUnits) {
  const std::wstring text = L"a\xD83D\xDDFA"
                            L"b";
  EXPECT_EQ(CharsBefore(text, 1), 1);
  EXPECT_EQ(CharsBefore(text, 3), 2);
  EXPECT_EQ(CharsBefore(text, 4), 3);
  EXPECT_EQ(CharsBefore(text, 99), 3);
}

}  // namespace
