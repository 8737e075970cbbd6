#include "platform/posix/Names.h"

#include <array>
#include <cstring>

namespace platform::posix {

namespace {

// 0x80..0x9F of code page 1252; the undefined bytes map to the C1 control of the same value.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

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

// Decodes one UTF-8 character at `i`, refusing overlong forms, surrogates and truncated sequences.
bool DecodeUtf8(std::string_view s, size_t& i, char32_t& c) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int extra = 0;
  char32_t min = 0;
  if (b0 < 0x80) { c = b0; ++i; return true; }
  if ((b0 & 0xE0) == 0xC0) { extra = 1; c = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { extra = 2; c = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { extra = 3; c = b0 & 0x07; min = 0x10000; }
  else return false;
  if (i + extra >= s.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  i += extra + 1;
  return true;
}

bool UnicodeToCp1252(char32_t c, unsigned char& b) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) { b = static_cast<unsigned char>(c); return true; }
  for (size_t k = 0; k < kHighControls.size(); ++k) {
    if (kHighControls[k] == c) { b = static_cast<unsigned char>(0x80 + k); return true; }
  }
  return false;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsInvalidNameChar(unsigned char c) {
  return (c >= 1 && c <= 31) || std::strchr("<>:\"|?*", c) != nullptr;
}

// Windows trims a component that a separator follows by one final dot, and the last component of a path
// by all its final dots and blanks ("a. " names "a"; "a. \b" keeps the blank).
std::string TrimComponent(std::string_view raw, bool isLast) {
  if (raw == "." || raw == "..") return std::string(raw);
  size_t n = raw.size();
  if (isLast) {
    while (n > 0 && (raw[n - 1] == '.' || raw[n - 1] == ' ')) --n;
  } else if (n > 0 && raw[n - 1] == '.') {
    --n;
  }
  return std::string(raw.substr(0, n));
}

bool HasDrivePrefix(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' &&
         ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

}  // namespace

char32_t Cp1252ToUnicode(unsigned char c) {
  if (c >= 0x80 && c <= 0x9F) return kHighControls[c - 0x80];
  return c;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char ch : text) AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(ch)));
  return out;
}

bool Utf8ToCp1252(std::string_view utf8, std::string& text) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    unsigned char b = 0;
    if (!DecodeUtf8(utf8, i, c) || !UnicodeToCp1252(c, b)) return false;
    out += static_cast<char>(b);
  }
  text = std::move(out);
  return true;
}

unsigned char UpperCp1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;  // à..þ, not the division sign
  switch (c) {
    case 0x9A: return 0x8A;  // š
    case 0x9C: return 0x8C;  // œ
    case 0x9E: return 0x8E;  // ž
    case 0xFF: return 0x9F;  // ÿ
    default: return c;
  }
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperCp1252(static_cast<unsigned char>(a[i])) != UpperCp1252(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

DWORD ParseWinPath(std::string_view path, TWinPath& result) {
  path = path.substr(0, path.find('\0'));
  if (path.empty()) return ErrPathNotFound;
  TWinPath parsed;
  if (HasDrivePrefix(path)) {
    parsed.Drive = static_cast<char>(UpperCp1252(static_cast<unsigned char>(path[0])));
    path.remove_prefix(2);
    parsed.Kind = !path.empty() && IsSeparator(path[0]) ? TPathKind::Absolute : TPathKind::DriveRelative;
  } else if (IsSeparator(path[0])) {
    if (path.size() >= 2 && IsSeparator(path[1])) return ErrBadNetPath;
    parsed.Kind = TPathKind::Rooted;
  }
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view raw = path.substr(start, end - start);
    const bool isLast = end == path.size();
    for (char ch : raw) {
      if (IsInvalidNameChar(static_cast<unsigned char>(ch))) return ErrInvalidName;
    }
    std::string part = TrimComponent(raw, isLast);
    const bool vanished = part.empty() && !raw.empty();
    if (!part.empty()) parsed.Parts.push_back(std::move(part));
    if (isLast) parsed.TrailingSeparator = vanished || (raw.empty() && end > 0);
    start = end + 1;
  }
  result = std::move(parsed);
  return ErrSuccess;
}

}  // namespace platform::posix
