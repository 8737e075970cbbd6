// Case folding of code page 1252 names, as Windows upcases them when it compares registry key and value
// names, DDE string handles and Program Manager group names.
#pragma once

#include <string>
#include <string_view>

namespace platform::posix {

// The upper-case partner of one 1252 byte; bytes without one (digits, signs, ß, µ, ...) stay as they are.
constexpr unsigned char Upcase1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);  // à..þ
  switch (c) {
    case 0x9A: return 0x8A;  // š
    case 0x9C: return 0x8C;  // œ
    case 0x9E: return 0x8E;  // ž
    case 0xFF: return 0x9F;  // ÿ
    default: return c;
  }
}

inline std::string Upcase1252(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(Upcase1252(static_cast<unsigned char>(c)));
  return result;
}

inline bool SameName1252(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upcase1252(static_cast<unsigned char>(a[i])) != Upcase1252(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace platform::posix
