#include "vcl/fltk/Cp1252.h"

namespace vcl::fltk {

namespace {

// 0x80..0x9F: the characters 1252 places there; the five holes keep their C1 code points, as Windows
// maps them, so every byte goes to UTF-8 and back unchanged.
constexpr char32_t High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t CodePoint(unsigned char b) { return b >= 0x80 && b <= 0x9F ? High[b - 0x80] : b; }

int ByteOf(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (High[i] == c) return 0x80 + i;
  return -1;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Length of the UTF-8 sequence starting at `i`, and its code point; 1 and U+FFFD when it is broken or
// overlong (an overlong "/" must not pass for a separator).
int DecodeAt(const std::string& s, size_t i, char32_t& c) {
  auto b = static_cast<unsigned char>(s[i]);
  int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  c = 0xFFFD;
  if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) return 1;
  char32_t v = extra == 0 ? b : static_cast<char32_t>(b & (0x3F >> extra));
  for (int k = 1; k <= extra; ++k) {
    auto cont = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if ((cont & 0xC0) != 0x80) return 1;
    v = (v << 6) | (cont & 0x3F);
  }
  constexpr char32_t Least[4] = {0, 0x80, 0x800, 0x10000};
  if (v < Least[extra]) return 1;
  c = v;
  return 1 + extra;
}

}  // namespace

std::string Cp1252ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char ch : text) AppendUtf8(out, CodePoint(static_cast<unsigned char>(ch)));
  return out;
}

std::string Utf8ToCp1252(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    i += static_cast<size_t>(DecodeAt(utf8, i, c));
    int b = ByteOf(c);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

int Utf8OffsetOf(const std::string& text1252, int chars) {
  int offset = 0;
  for (int i = 0; i < chars && i < static_cast<int>(text1252.size()); ++i) {
    char32_t c = CodePoint(static_cast<unsigned char>(text1252[static_cast<size_t>(i)]));
    offset += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
  }
  return offset;
}

int CharsBefore(const std::string& utf8, int utf8Offset) {
  int chars = 0;
  for (size_t i = 0; i < utf8.size() && static_cast<int>(i) < utf8Offset; ++chars) {
    char32_t c = 0;
    i += static_cast<size_t>(DecodeAt(utf8, i, c));
  }
  return chars;
}

}  // namespace vcl::fltk
