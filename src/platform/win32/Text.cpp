/*
 * Converts between the program's 1252 bytes and UTF-16, one unit for each byte on the way in. On
 * the way out, Narrow() and CharsBefore() pair surrogates by the same rule, so a unit offset can
 * be turned into an offset in the narrowed text.
 */
#include <windows.h>

#include "platform/win32/Text.h"

#include "platform/Cp1252.h"

namespace platform::win32 {

namespace {
constexpr UINT CodePage = 1252;
bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
}  // namespace

static_assert(sizeof(wchar_t) == 2, "the W calls take UTF-16");

TWideText Wide(std::string_view text) {
  // MultiByteToWideChar reports failure for a length of 0, so empty text is answered here.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  TWideText wide(text.size());  // one UTF-16 unit per byte: 1252 has no character beyond them
  if (::MultiByteToWideChar(CodePage, 0, text.data(), size, wide.Data(), size) != size) {
    // The system always carries the table of 1252; should it fail, the program's own gives the same result.
    for (std::size_t i = 0; i < text.size(); ++i)
      wide.Data()[i] = static_cast<wchar_t>(cp1252::ToUnicode(static_cast<unsigned char>(text[i])));
  }
  return wide;
}

std::string Narrow(std::wstring_view text, bool* exact) {
  std::string out;
  out.reserve(text.size());
  bool kept = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    // Skips the low half while `c` keeps the high one, so a pair gives a single '?', as does a
    // lone surrogate.
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
    const int b = IsHighSurrogate(c) || IsLowSurrogate(c) ? -1 : cp1252::FromUnicode(static_cast<char32_t>(c));
    kept = kept && b >= 0;
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  if (exact != nullptr) *exact = kept;
  return out;
}

int CharsBefore(std::wstring_view text, int units) {
  int chars = 0;
  // For "A", a surrogate pair and "B", `units` of 1, 2, 3 and 4 give 1, 2, 2 and 3: a pair counts
  // at its high half.
  for (int i = 0; i < units && i < static_cast<int>(text.size()); ++i)
    if (!(IsLowSurrogate(text[i]) && i > 0 && IsHighSurrogate(text[i - 1]))) ++chars;
  return chars;
}

}  // namespace platform::win32
