// Code page 1252 <-> UTF-8, the case rule and the parsing of Windows paths.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "platform/Cp1252.h"
#include "platform/posix/Names.h"

using namespace platform;
using namespace platform::posix;

namespace {

std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }

// glibc's own CP1252 converter, an independent table for the 123 bytes 1252 defines.
bool IconvToUtf8(unsigned char b, std::string& out) {
  iconv_t cd = iconv_open("UTF-8", "CP1252");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char in[1] = {static_cast<char>(b)};
  char buf[8];
  char* inp = in;
  char* outp = buf;
  size_t inLeft = 1, outLeft = sizeof buf;
  const bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (ok) out.assign(buf, outp);
  return ok;
}

TEST(Names, EveryDefinedByteConvertsAsGlibcConvertsIt) {
  int compared = 0;
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string expected;
    if (!IconvToUtf8(static_cast<unsigned char>(b), expected)) continue;  // one of the undefined five
    EXPECT_EQ(cp1252::ToUtf8(Byte(b)), expected) << std::hex << b;
    ++compared;
  }
  EXPECT_EQ(compared, 128 - 5);
}

TEST(Names, UndefinedBytesBecomeTheirC1Controls) {
  for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    EXPECT_EQ(cp1252::ToUtf8(Byte(b)), "\xC2" + Byte(b)) << std::hex << b;
  }
}

TEST(Names, SampleBytes) {
  const struct {
    int Byte;
    const char* Utf8;
  } cases[] = {{0x41, "A"},        {0x80, "\xE2\x82\xAC"}, {0x8A, "\xC5\xA0"}, {0x9F, "\xC5\xB8"},
               {0xA0, "\xC2\xA0"}, {0xC9, "\xC3\x89"},     {0xE9, "\xC3\xA9"}, {0xFF, "\xC3\xBF"}};
  for (const auto& c : cases) EXPECT_EQ(cp1252::ToUtf8(Byte(c.Byte)), c.Utf8) << std::hex << c.Byte;
}

TEST(Names, AllBytesRoundTrip) {
  std::string all;
  for (int b = 1; b <= 0xFF; ++b) all += Byte(b);
  std::string back;
  ASSERT_TRUE(cp1252::FromUtf8(cp1252::ToUtf8(all), back));
  EXPECT_EQ(back, all);
}

TEST(Names, HostNamesWithoutA1252FormAreRefused) {
  const char* cases[] = {
      "\xC3",              // cut short
      "\x80",              // a continuation byte alone
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong '/' in three bytes
      "\xED\xA0\x80",      // a surrogate
      "\xCE\xA9",          // Greek Omega: valid, not in 1252
      "\xF0\x9F\x98\x80",  // outside the BMP
      ("a\xFF"
       "b"),  // Latin-1 bytes on the host, not UTF-8
  };
  for (const char* c : cases) {
    std::string out = "unchanged";
    EXPECT_FALSE(cp1252::FromUtf8(c, out)) << c;
    EXPECT_EQ(out, "unchanged");
  }
}

TEST(Names, CaseRule) {
  const struct {
    std::string A, B;
    bool Same;
  } cases[] = {
      {"amvo.exe", "AMVO.EXE", true},
      {"G\xE9ologique", "G\xC9OLOGIQUE", true},        // é É
      {"\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F", true},  // š œ ž ÿ against Š Œ Ž Ÿ
      {"\xF7", "\xD7", false},                         // ÷ and × are no pair
      {"\xDF", "SS", false},                           // ß stays one letter
      {"a", "b", false},
      {"ab", "a", false},
      {"[", "{", false},  // 0x5B and 0x7B differ by 0x20 but are not letters
  };
  for (const auto& c : cases) EXPECT_EQ(cp1252::SameIgnoringCase(c.A, c.B), c.Same) << c.A << " / " << c.B;
}

struct TParseCase {
  std::string Path;
  TPathKind Kind;
  char Drive;
  std::vector<std::string> Parts;
  bool Trailing;
};

// Parses the case's path and holds the result to what the case expects.
TWinPath ExpectParsed(const TParseCase& c) {
  TWinPath p;
  EXPECT_EQ(ParseWinPath(c.Path, p), ErrSuccess) << c.Path;
  EXPECT_EQ(p.Kind, c.Kind) << c.Path;
  EXPECT_EQ(p.Drive, c.Drive) << c.Path;
  EXPECT_EQ(p.Parts, c.Parts) << c.Path;
  EXPECT_EQ(p.TrailingSeparator, c.Trailing) << c.Path;
  return p;
}

TEST(Names, ParsesPaths) {
  using K = TPathKind;
  const std::vector<TParseCase> cases = {
      {"C:\\AMVO\\symbol", K::Absolute, 'C', {"AMVO", "symbol"}, false},
      {"c:/AMVO//symbol/", K::Absolute, 'C', {"AMVO", "symbol"}, true},
      {"C:\\", K::Absolute, 'C', {}, true},
      {"C:AMVO", K::DriveRelative, 'C', {"AMVO"}, false},
      {"C:", K::DriveRelative, 'C', {}, false},
      {"a:b", K::DriveRelative, 'A', {"b"}, false},  // a letter and a colon name a drive
      {"\\AMVO", K::Rooted, 0, {"AMVO"}, false},
      {"symbol\\Plan de ville.amk", K::Relative, 0, {"symbol", "Plan de ville.amk"}, false},
      {"temp.$$$", K::Relative, 0, {"temp.$$$"}, false},
      // The last component loses all final dots and blanks, the others one final dot only.
      {"AMVO. ", K::Relative, 0, {"AMVO"}, false},
      {"a. \\b. .", K::Relative, 0, {"a. ", "b"}, false},
      {"a.\\b", K::Relative, 0, {"a", "b"}, false},
      {"a..\\b", K::Relative, 0, {"a.", "b"}, false},
      {"dir\\...", K::Relative, 0, {"dir"}, true},
      {".\\..\\x", K::Relative, 0, {".", "..", "x"}, false},
      // Four dots or more before a separator lose one and are a name, never the parent.
      {"a\\....\\b", K::Relative, 0, {"a", "...", "b"}, false},
      {"C:\\.....\\AMVO", K::Absolute, 'C', {"....", "AMVO"}, false},
      // The device namespace names a drive's folders too; "\\.\" is parsed as usual.
      {"\\\\.\\C:\\AMVO", K::Absolute, 'C', {"AMVO"}, false},
      {"//./c:/AMVO/x./", K::Absolute, 'C', {"AMVO", "x"}, true},
      {"\\\\.\\C:", K::Absolute, 'C', {}, true},
      {"a\\.", K::Relative, 0, {"a", "."}, false},
      {std::string("cut\0rest", 8), K::Relative, 0, {"cut"}, false},
      {"a\x7F"
       "b",
       K::Relative,
       0,
       {"a\x7F"
        "b"},
       false},
  };
  for (const TParseCase& c : cases) ExpectParsed(c);
}

// "\\?\" turns parsing off: the components are exactly as written, and the path is marked literal (no
// device names); without it nothing is literal.
TEST(Names, ParsesLiteralPaths) {
  using K = TPathKind;
  const std::vector<TParseCase> cases = {
      {"\\\\?\\C:\\AMVO", K::Absolute, 'C', {"AMVO"}, false},
      {"\\\\?\\c:\\AMVO. \\x.", K::Absolute, 'C', {"AMVO. ", "x."}, false},
      {"\\\\?\\C:\\Program Files\\...\\con", K::Absolute, 'C', {"Program Files", "...", "con"}, false},
      {"\\\\?\\C:\\AMVO\\", K::Absolute, 'C', {"AMVO"}, true},
      {"\\\\?\\C:\\", K::Absolute, 'C', {}, true},
  };
  for (const TParseCase& c : cases) EXPECT_TRUE(ExpectParsed(c).Literal) << c.Path;
  for (const char* plain : {"C:\\AMVO", "\\\\.\\C:\\AMVO", "AMVO"}) {
    TWinPath p;
    ASSERT_EQ(ParseWinPath(plain, p), ErrSuccess) << plain;
    EXPECT_FALSE(p.Literal) << plain;
  }
}

TEST(Names, RefusesBadPaths) {
  const struct {
    std::string Path;
    DWORD Error;
  } cases[] = {
      {"", ErrPathNotFound},
      {std::string("\0x", 2), ErrPathNotFound},
      {"a|b", ErrInvalidName},
      {"ab:c", ErrInvalidName},
      {"C:\\a:b", ErrInvalidName},
      {"1:\\a", ErrInvalidName},
      {"C:\\a\\b<\\c", ErrInvalidName},
      {"a\x01", ErrInvalidName},
      {"a\x1F", ErrInvalidName},
      {"a\tb", ErrInvalidName},
      {"\\\\server\\share", ErrBadNetPath},
      {"//server/share", ErrBadNetPath},
      {"\\\\?\\UNC\\server\\share", ErrBadNetPath},
      {"\\\\.\\unc\\server\\share", ErrBadNetPath},
      // Objects of the device namespace that are no drive's folders.
      {"\\\\?\\unix\\home\\setup", ErrPathNotFound},
      {"\\\\.\\pipe\\name", ErrPathNotFound},
      {"\\\\?\\C:AMVO", ErrPathNotFound},
      {"\\\\?\\", ErrPathNotFound},
      // With parsing off, what parsing would have mended is no name.
      {"\\\\?\\C:\\a/b", ErrInvalidName},
      {"\\\\?\\C:/a", ErrInvalidName},
      {"\\\\?\\C:\\a\\\\b", ErrInvalidName},
      {"\\\\?\\C:\\a\\..\\b", ErrInvalidName},
      {"\\\\?\\C:\\.", ErrInvalidName},
      {"\\\\?\\C:\\a|b", ErrInvalidName},
      // Only "." and ".." climb: three dots or more before a separator are no way up, nor a folder's name.
      {"C:\\Program Files\\...\\AMVO", ErrInvalidName},
      {"\\\\.\\C:\\.../b", ErrInvalidName},
  };
  for (const auto& c : cases) {
    TWinPath p;
    EXPECT_EQ(ParseWinPath(c.Path, p), c.Error) << c.Path;
  }
}

}  // namespace
