/*
 * Converts text between 1252 bytes and UTF-8 and translates positions between the two forms. The
 * character mapping and the UTF-8 decoding come from platform::cp1252; DecodeAt adds the rule that
 * a broken sequence counts as one byte, which keeps the loops over UTF-8 moving forward.
 */
#include "vcl/fltk/Cp1252.h"

#include "platform/Cp1252.h"

namespace vcl::fltk {

namespace {

using platform::cp1252::AppendUtf8;

char32_t CodePoint(unsigned char b) { return platform::cp1252::ToUnicode(b); }

int ByteOf(char32_t c) { return platform::cp1252::FromUnicode(c); }

// Length of the UTF-8 sequence starting at `i`, and its code point; 1 and U+FFFD when it is broken or
// overlong.
int DecodeAt(const std::string& s, size_t i, char32_t& c) {
  size_t next = i;
  if (!platform::cp1252::DecodeUtf8(s, next, c)) {
    c = 0xFFFD;
    return 1;
  }
  return static_cast<int>(next - i);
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
    // Characters of 1252 lie below U+10000, so three bytes suffice: 'A' takes 1, U+00E9 takes 2
    // and the euro sign, U+20AC, takes 3.
    offset += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
  }
  return offset;
}

int CharsBefore(const std::string& utf8, int utf8Offset) {
  int chars = 0;
  // An offset inside a character counts that character too: offset 1 in a two-byte one gives 1.
  for (size_t i = 0; i < utf8.size() && static_cast<int>(i) < utf8Offset; ++chars) {
    char32_t c = 0;
    i += static_cast<size_t>(DecodeAt(utf8, i, c));
  }
  return chars;
}

}  // namespace vcl::fltk
