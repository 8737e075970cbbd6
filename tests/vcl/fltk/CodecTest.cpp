// The FLTK backend's conversions, which need no display: code page 1252 to UTF-8 and back, offsets
// between the two, and the bitmaps and icons of the program decoded into pixels.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Cp1252.h"
#include "res/Logo.h"
#include "vcl/fltk/DibImage.h"
#include "vcl/fltk/TextLines.h"

using namespace vcl::fltk;

TEST(Cp1252, EveryByteGoesToUtf8AndBackUnchanged) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::string utf8 = platform::cp1252::ToUtf8(all);
  EXPECT_EQ(platform::cp1252::FromUtf8Lossy(utf8), all);
}

TEST(Cp1252, CharactersOfBothForms) {
  struct TCase {
    const char* Cp1252;
    const char* Utf8;
  } cases[] = {
      {"R\xE9pertoire", "Répertoire"}, {"\x80", "€"}, {"\x9C\x8C", "œŒ"}, {"\x85", "…"},
      {"C:\\AMVO", "C:\\AMVO"},        {"\xFF", "ÿ"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(platform::cp1252::ToUtf8(c.Cp1252), c.Utf8) << c.Utf8;
    EXPECT_EQ(platform::cp1252::FromUtf8Lossy(c.Utf8), c.Cp1252) << c.Utf8;
  }
}

TEST(Cp1252, WhatTheCodePageCannotHoldBecomesAQuestionMark) {
  EXPECT_EQ(platform::cp1252::FromUtf8Lossy("C:\\Ωmega"), "C:\\?mega");
  EXPECT_EQ(platform::cp1252::FromUtf8Lossy("日本"), "??");
  EXPECT_EQ(platform::cp1252::FromUtf8Lossy("\xF0\x9F\x97\xBA map"), "? map");  // a character beyond the 16-bit plane
}

TEST(Cp1252, BrokenOrOverlongUtf8NeverPassesForAnotherCharacter) {
  // An overlong "/" or "\" must not become a separator of a path.
  EXPECT_EQ(platform::cp1252::FromUtf8Lossy("a\xC0\xAF"
                                            "b"),
            "a??b");
  EXPECT_EQ(platform::cp1252::FromUtf8Lossy("a\xE0\x80\xDC"), "a???");
  EXPECT_EQ(platform::cp1252::FromUtf8Lossy("\xC3"), "?");  // cut short
  EXPECT_EQ(platform::cp1252::FromUtf8Lossy("\xC3"
                                            "A"),
            "?A");  // not a continuation byte
  EXPECT_EQ(platform::cp1252::FromUtf8Lossy("\xFF\xFE"), "??");
}

TEST(Cp1252, OffsetsBetweenTheTwoForms) {
  const std::string text = "R\xE9p\x80x";  // "Rép€x": é takes 2 bytes in UTF-8, € takes 3
  const std::string utf8 = platform::cp1252::ToUtf8(text);
  const int expected[] = {0, 1, 3, 4, 7, 8};
  for (int chars = 0; chars <= 5; ++chars) {
    EXPECT_EQ(platform::cp1252::Utf8OffsetOf(text, chars), expected[chars]) << chars;
    EXPECT_EQ(platform::cp1252::CharsBefore(utf8, expected[chars]), chars) << chars;
  }
  EXPECT_EQ(platform::cp1252::Utf8OffsetOf(text, 99), 8);
}

namespace {

std::vector<std::uint8_t> Pixel(const TRgbaImage& image, int x, int y) {
  auto at = image.Pixels.begin() + (static_cast<std::ptrdiff_t>(y) * image.Width + x) * 4;
  return {at, at + 4};
}

// A bitmap file of 2 x 2 pixels at 4 bits: palette 0 black, 1 red, 2 green, 3 blue; rows bottom-up.
std::vector<std::uint8_t> TinyBitmap(bool topDown) {
  std::vector<std::uint8_t> f = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 14 + 40 + 64, 0, 0, 0};
  auto le32 = [&f](std::int32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
  };
  le32(40), le32(2), le32(topDown ? -2 : 2);
  f.insert(f.end(), {1, 0, 4, 0});
  le32(0), le32(8), le32(0), le32(0), le32(16), le32(0);
  const std::uint8_t colours[4][4] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 4; ++k) f.push_back(i < 4 ? colours[i][k] : 0);
  // First stored row: red, green. Second: blue, black. Each row padded to 4 bytes.
  f.insert(f.end(), {0x12, 0, 0, 0, 0x30, 0, 0, 0});
  return f;
}

}  // namespace

TEST(Dib, RowsAreStoredBottomUpUnlessTheHeightIsNegative) {
  TRgbaImage up, down;
  ASSERT_TRUE(DecodeBitmapFile(TinyBitmap(false), up));
  ASSERT_TRUE(DecodeBitmapFile(TinyBitmap(true), down));
  using P = std::vector<std::uint8_t>;
  EXPECT_EQ(Pixel(up, 0, 1), (P{255, 0, 0, 255}));  // the first stored row is the bottom one
  EXPECT_EQ(Pixel(up, 1, 1), (P{0, 255, 0, 255}));
  EXPECT_EQ(Pixel(up, 0, 0), (P{0, 0, 255, 255}));
  EXPECT_EQ(Pixel(up, 1, 0), (P{0, 0, 0, 255}));
  EXPECT_EQ(Pixel(down, 0, 0), (P{255, 0, 0, 255}));
  EXPECT_EQ(Pixel(down, 0, 1), (P{0, 0, 255, 255}));
}

TEST(Dib, ACutOrForeignFileIsRefusedNotReadPastItsEnd) {
  std::vector<std::uint8_t> good = TinyBitmap(false);
  TRgbaImage image;
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(DecodeBitmapFile(cut, image)) << n << " bytes";
    EXPECT_EQ(image.Width, 0);
  }
  std::vector<std::uint8_t> rle = good;
  rle[14 + 16] = 2;  // BI_RLE4
  EXPECT_FALSE(DecodeBitmapFile(rle, image));
  std::vector<std::uint8_t> huge = good;
  huge[14 + 4 + 3] = 0x40;  // a width of a billion pixels
  EXPECT_FALSE(DecodeBitmapFile(huge, image));
}

TEST(Dib, TheLogoIs227By97InTheStandardPalette) {
  const auto& bmp = res::LogoBitmap();
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp[28], 4) << "bits per pixel";
  EXPECT_EQ(bmp[30], 0) << "compression";
  TRgbaImage logo;
  ASSERT_TRUE(DecodeBitmapFile(bmp, logo));
  EXPECT_EQ(logo.Width, 227);
  EXPECT_EQ(logo.Height, 97);
  // Every pixel is one of the sixteen standard colours.
  const std::vector<std::vector<std::uint8_t>> palette = {
      {0, 0, 0, 255},       {128, 0, 0, 255},   {0, 128, 0, 255},   {128, 128, 0, 255},
      {0, 0, 128, 255},     {128, 0, 128, 255}, {0, 128, 128, 255}, {192, 192, 192, 255},
      {128, 128, 128, 255}, {255, 0, 0, 255},   {0, 255, 0, 255},   {255, 255, 0, 255},
      {0, 0, 255, 255},     {255, 0, 255, 255}, {0, 255, 255, 255}, {255, 255, 255, 255}};
  for (int y = 0; y < logo.Height; ++y)
    for (int x = 0; x < logo.Width; ++x) {
      auto p = Pixel(logo, x, y);
      ASSERT_NE(std::find(palette.begin(), palette.end(), p), palette.end()) << x << "," << y;
    }
}

TEST(Dib, TheIconHoldsA32And16PixelPictureWithTransparentCorners) {
  std::vector<TRgbaImage> icons = DecodeIconFile(res::IconFile());
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0].Width, 32);
  EXPECT_EQ(icons[0].Height, 32);
  EXPECT_EQ(icons[1].Width, 16);
  EXPECT_EQ(icons[1].Height, 16);
  for (const TRgbaImage& icon : icons) {
    EXPECT_EQ(Pixel(icon, 0, 0)[3], 0) << "top left of " << icon.Width;
    EXPECT_EQ(Pixel(icon, icon.Width / 2, icon.Height - 4)[3], 255) << "the sheet of " << icon.Width;
  }
}

namespace {

// Ten pixels a character, counted in UTF-8 characters.
double TenPerChar(const std::string& s) {
  double n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) n += 10;
  return n;
}

}  // namespace

TEST(TextLines, BreakAtBlanksElseInsideTheName) {
  struct TCase {
    const char* Name;
    std::string Text;
    int MaxWidth;
    std::vector<std::string> Lines;
  };
  const TCase cases[] = {
      {"fits", "Fichier non trouv\u00e9.", 400, {"Fichier non trouv\u00e9."}},
      {"at the last blank that fits", "aaa bbb ccc", 70, {"aaa bbb", "ccc"}},
      {"a blank just past the width", "aaa bbb ccc", 30, {"aaa", "bbb", "ccc"}},
      {"inside a name with no blank", "C:\\abcdefghijklmnop", 100, {"C:\\abcdefg", "hijklmnop"}},
      {"a long name after words",
       "Impossible de cr C:\\xxxxxxxxxxxx",
       100,
       {"Impossible", "de cr", "C:\\xxxxxxx", "xxxxx"}},
      {"never inside a character", "\u00e9\u00e9\u00e9\u00e9\u00e9", 20, {"\u00e9\u00e9", "\u00e9\u00e9", "\u00e9"}},
      {"a character wider than the line", "abc", 5, {"a", "b", "c"}},
      {"line feeds", "a\n\nb", 100, {"a", "", "b"}},
      {"empty", "", 100, {""}},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> lines = BreakLines(c.Text, c.MaxWidth, TenPerChar);
    EXPECT_EQ(lines, c.Lines) << c.Name;
  }
}

TEST(TextLines, ALongDirectoryFitsItsWidthAndLosesNothing) {
  std::string dir = "C:\\";
  for (int i = 0; i < 27; ++i) dir += "R\u00e9pertoire";
  std::string text = "Impossible de cr\u00e9er le r\u00e9pertoire. " + dir;
  std::vector<std::string> lines = BreakLines(text, 420, TenPerChar);
  ASSERT_GT(lines.size(), 6u);
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_LE(TenPerChar(line), 420) << line;
    joined += line;
  }
  // The sentence ends the first line, the name fills the others: only the blank between them is gone.
  EXPECT_EQ(lines[0], "Impossible de cr\u00e9er le r\u00e9pertoire.");
  EXPECT_EQ(joined, "Impossible de cr\u00e9er le r\u00e9pertoire." + dir);
}

TEST(TextLines, WhatTheHeightCannotHoldEndsInAnEllipsis) {
  std::vector<std::string> lines = {"aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc", "dddddddddd"};
  EXPECT_EQ(KeepLines(lines, 4, 100, TenPerChar), lines);
  std::vector<std::string> kept = KeepLines(lines, 2, 100, TenPerChar);
  EXPECT_EQ(kept, (std::vector<std::string>{"aaaaaaaaaa", "bbbbbbbbb\u2026"}));
  EXPECT_LE(TenPerChar(kept.back()), 100);
}

// The logo at the scaled layout's sizes: every pixel of the picture is a block of whole pixels, read at
// the centre of its block, and a size between two blocks gives each pixel one or the other of them.
TEST(Dib, ScaledNearestMakesEachPixelABlock) {
  TRgbaImage logo;
  ASSERT_TRUE(DecodeBitmapFile(res::LogoBitmap(), logo));
  struct TSize {
    int W, H;
  };
  for (TSize size : {TSize{227, 97}, TSize{341, 146}, TSize{454, 194}, TSize{419, 179}}) {
    TRgbaImage scaled = ScaledNearest(logo, size.W, size.H);
    ASSERT_EQ(scaled.Width, size.W);
    ASSERT_EQ(scaled.Height, size.H);
    ASSERT_EQ(scaled.Pixels.size(), static_cast<size_t>(size.W) * size.H * 4);
    int wrong = 0;
    for (int y = 0; y < logo.Height; ++y)
      for (int x = 0; x < logo.Width; ++x) {
        int cx = (2 * x + 1) * size.W / (2 * logo.Width), cy = (2 * y + 1) * size.H / (2 * logo.Height);
        if (Pixel(scaled, cx, cy) != Pixel(logo, x, y)) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << size.W << " x " << size.H;
    // Blocks are whole: at twice the size each pixel covers exactly its 2 x 2 square.
    if (size.W == 2 * logo.Width && size.H == 2 * logo.Height) {
      for (int y = 0; y < size.H; ++y)
        for (int x = 0; x < size.W; ++x) ASSERT_EQ(Pixel(scaled, x, y), Pixel(logo, x / 2, y / 2)) << x << "," << y;
    }
  }
  EXPECT_TRUE(ScaledNearest(logo, 0, 10).Pixels.empty());
}
