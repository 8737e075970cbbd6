// The program's texts at the edge of Windows: they are code page 1252 inside, whatever the system's own
// code page (1251, 932, UTF-8, ...), and every call that takes or gives a text is a W call, so that the
// system's code page never changes a text, a name or a registry value.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace platform::win32 {

// A UTF-16 text for the W calls, ending in a zero unit. Not std::wstring: that would link the run time's
// whole second string class into the program for this one use.
class TWideText {
 public:
  TWideText() : FUnits(1, L'\0') {}
  // `length` units to fill through Data(), and the zero after them.
  explicit TWideText(std::size_t length) : FUnits(length + 1, L'\0') {}
  explicit TWideText(std::wstring_view text) : FUnits(text.size() + 1, L'\0') {
    std::copy(text.begin(), text.end(), FUnits.begin());
  }
  wchar_t* Data() { return FUnits.data(); }
  const wchar_t* c_str() const { return FUnits.data(); }
  int Length() const { return static_cast<int>(FUnits.size()) - 1; }
  std::wstring_view View() const { return {FUnits.data(), FUnits.size() - 1}; }
  bool operator==(const TWideText& other) const { return FUnits == other.FUnits; }

 private:
  std::vector<wchar_t> FUnits;
};

// A 1252 text as UTF-16, by the system's own table for code page 1252: every byte becomes one character.
TWideText Wide(std::string_view text);

// A UTF-16 text from the system as 1252: each character the code page cannot hold becomes one '?', as on
// the Linux build (never a look-alike: "Д" is no "D"); a pair of surrogates is one character. `exact`,
// when given, tells whether every character was kept.
std::string Narrow(std::wstring_view text, bool* exact = nullptr);

// The count of characters, as Narrow counts them, in the first `units` UTF-16 units of `text`.
int CharsBefore(std::wstring_view text, int units);

}  // namespace platform::win32
