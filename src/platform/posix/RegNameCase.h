// Case folding of code page 1252 names, as Windows upcases them when it compares registry key and value
// names, DDE string handles and Program Manager group names: the same rule as file names.
#pragma once

#include <string>
#include <string_view>

#include "platform/posix/Names.h"

namespace platform::posix {

inline unsigned char Upcase1252(unsigned char c) { return UpperCp1252(c); }

inline std::string Upcase1252(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(UpperCp1252(static_cast<unsigned char>(c)));
  return result;
}

inline bool SameName1252(std::string_view a, std::string_view b) { return SameNameIgnoringCase(a, b); }

}  // namespace platform::posix
