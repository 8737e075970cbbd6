// What the C++ run time of INSTALL.EXE needs to start on every Windows from XP on (WinRuntime.cpp).
#pragma once

#include <cstdarg>
#include <exception>

namespace winruntime {

// The 32-bit millisecond count `now` carried over its wraps into 64 bits: `now` plus 2^32 for every time
// the count has gone back since the first call. GetTickCount64 on a system whose kernel32 lacks it.
unsigned long long CarryTickCount(unsigned long now);

// GetTickCount64: the system's where its kernel32 has one (Vista on), GetTickCount carried otherwise.
unsigned long long TickCount64();

// What the program throws where the library would throw std::length_error, std::out_of_range and their
// kin: an exception whose what() is the library's message, formatted (see WinRuntime.cpp).
class TLibraryError : public std::exception {
 public:
  explicit TLibraryError(const char* format, ...) noexcept;
  const char* what() const noexcept override;
  char FWhat[160];
};

// printf's %s, %zu, %lu, %u and %% of `format` into `out` (`size` bytes, always ended, cut to fit).
void FormatLibraryMessage(char* out, unsigned size, const char* format, va_list arguments) noexcept;

}  // namespace winruntime
