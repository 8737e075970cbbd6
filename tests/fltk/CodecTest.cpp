// The FLTK backend's conversions, which need no display: code page 1252 to UTF-8 and back, offsets
// between the two, and the bitmaps and icons of the program decoded into pixels.
#include <gtest/gtest.h>

#include <algorithm>

#include "res/Logo.h"
#include "vcl/fltk/Cp1252.h"
#include "vcl/fltk/DibImage.h"

using namespace vcl::fltk;

TEST(Cp1252, EveryByteGoesToUtf8AndBackUnchanged) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::string utf8 = Cp1252ToUtf8(all);
  EXPECT_EQ(Utf8ToCp1252(utf8), all);
}

TEST(Cp1252, CharactersOfBothForms) {
  struct TCase {
    const char* Cp1252;
    const char* Utf8;
  } cases[] = {
      {"R\xE9pertoire", "Répertoire"},
      {"\x80", "€"},
      {"\x9C\x8C", "œŒ"},
      {"\x85", "…"},
      {"C:\\AMVO", "C:\\AMVO"},
      {"\xFF", "ÿ"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.Cp1252), c.Utf8) << c.Utf8;
    EXPECT_EQ(Utf8ToCp1252(c.Utf8), c.Cp1252) << c.Utf8;
  }
}

TEST(Cp1252, WhatTheCodePageCannotHoldBecomesAQuestionMark) {
  EXPECT_EQ(Utf8ToCp1252("C:\\Ωmega"), "C:\\?mega");
  EXPECT_EQ(Utf8ToCp1252("日本"), "??");
  EXPECT_EQ(Utf8ToCp1252("\xF0\x9F\x97\xBA map"), "? map");  // a character beyond the 16-bit plane
}

TEST(Cp1252, BrokenOrOverlongUtf8NeverPassesForAnotherCharacter) {
  // An overlong "/" or "\" must not become a separator of a path.
  EXPECT_EQ(Utf8ToCp1252("a\xC0\xAF" "b"), "a??b");
  EXPECT_EQ(Utf8ToCp1252("a\xE0\x80\xDC"), "a???");
  EXPECT_EQ(Utf8ToCp1252("\xC3"), "?");          // cut short
  EXPECT_EQ(Utf8ToCp1252("\xC3" "A"), "?A");     // not a continuation byte
  EXPECT_EQ(Utf8ToCp1252("\xFF\xFE"), "??");
}

TEST(Cp1252, OffsetsBetweenTheTwoForms) {
  const std::string text = "R\xE9p\x80x";  // "Rép€x": é takes 2 bytes in UTF-8, € takes 3
  const std::string utf8 = Cp1252ToUtf8(text);
  const int expected[] = {0, 1, 3, 4, 7, 8};
  for (int chars = 0; chars <= 5; ++chars) {
    EXPECT_EQ(Utf8OffsetOf(text, chars), expected[chars]) << chars;
    EXPECT_EQ(CharsBefore(utf8, expected[chars]), chars) << chars;
  }
  EXPECT_EQ(Utf8OffsetOf(text, 99), 8);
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
