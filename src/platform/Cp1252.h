// Code page 1252, in one place: its table to Unicode, the UTF-8 codec for every host boundary of the
// program (file names, registry and DDE texts, toolkit labels) and for the program's own texts at compile
// time, and the two case maps by which Windows compares names (file, registry key and value, DDE string
// and Program Manager group names alike).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::cp1252 {

// 0x80..0x9F: the characters 1252 places there; the five undefined bytes keep their C1 code points, as
// Windows maps them, so that every byte goes to UTF-8 and back unchanged.
inline constexpr char32_t High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char32_t ToUnicode(unsigned char b) { return b >= 0x80 && b <= 0x9F ? High[b - 0x80] : b; }

// The 1252 byte of a character, or -1 when the code page has none.
constexpr int FromUnicode(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (High[i] == c) return 0x80 + i;
  return -1;
}

constexpr void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 character at `i` and moves past it. Refuses overlong forms (an overlong "/" must not
// pass for a separator), surrogates and truncated sequences; `i` is then unchanged.
constexpr bool DecodeUtf8(std::string_view s, std::size_t& i, char32_t& c) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t extra = 0;
  char32_t min = 0, v = 0;
  if (b0 < 0x80) {
    c = b0;
    ++i;
    return true;
  }
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, v = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, v = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, v = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  if (i + extra >= s.size()) return false;
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    v = (v << 6) | (b & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  c = v;
  i += extra + 1;
  return true;
}

// The upper-case form Windows compares names in: the simple mapping of the character where 1252 holds
// both forms (not ß, whose capital it lacks, nor µ, whose capital is Greek).
constexpr unsigned char ToUpper(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);  // à..þ, not ÷
  switch (c) {
    case 0x9A: return 0x8A;  // š
    case 0x9C: return 0x8C;  // œ
    case 0x9E: return 0x8E;  // ž
    case 0xFF: return 0x9F;  // ÿ
    default: return c;
  }
}

// The lower-case form: the inverse of ToUpper on every letter that has both forms.
constexpr unsigned char ToLower(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);  // À..Þ, not ×
  switch (c) {
    case 0x8A: return 0x9A;  // Š
    case 0x8C: return 0x9C;  // Œ
    case 0x8E: return 0x9E;  // Ž
    case 0x9F: return 0xFF;  // Ÿ
    default: return c;
  }
}

inline std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(ToUpper(static_cast<unsigned char>(c)));
  return out;
}

inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToUpper(static_cast<unsigned char>(a[i])) != ToUpper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// A 1252 text as UTF-8: every byte becomes one character, so the conversion never fails.
inline std::string ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char ch : text) AppendUtf8(out, ToUnicode(static_cast<unsigned char>(ch)));
  return out;
}

// A UTF-8 text as 1252. False when the text is not valid UTF-8 or holds a character 1252 cannot carry.
inline bool FromUtf8(std::string_view utf8, std::string& text) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    if (!DecodeUtf8(utf8, i, c)) return false;
    const int b = FromUnicode(c);
    if (b < 0) return false;
    out += static_cast<char>(b);
  }
  text = std::move(out);
  return true;
}

// For text a person typed: a character 1252 cannot hold, and a broken UTF-8 sequence, become '?'.
inline std::string FromUtf8Lossy(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    if (!DecodeUtf8(utf8, i, c)) {
      c = 0xFFFD;
      ++i;
    }
    const int b = FromUnicode(c);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

// Offsets between the two forms of one text: a count of 1252 characters and a UTF-8 byte offset.
inline int Utf8OffsetOf(std::string_view text1252, int chars) {
  int offset = 0;
  for (int i = 0; i < chars && i < static_cast<int>(text1252.size()); ++i) {
    const char32_t c = ToUnicode(static_cast<unsigned char>(text1252[static_cast<std::size_t>(i)]));
    offset += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
  }
  return offset;
}

inline int CharsBefore(std::string_view utf8, int utf8Offset) {
  int chars = 0;
  for (std::size_t i = 0; i < utf8.size() && static_cast<int>(i) < utf8Offset; ++chars) {
    char32_t c = 0;
    if (!DecodeUtf8(utf8, i, c)) ++i;
  }
  return chars;
}

}  // namespace platform::cp1252
