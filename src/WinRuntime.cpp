// What the C++ run time of INSTALL.EXE needs to start on every Windows from XP on, and to stay small.
#include "WinRuntime.h"

#include <windows.h>

#include <cstdarg>
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

namespace winruntime {

// The count must be read at least once per wrap (every 49.7 days); the program lives for minutes.
unsigned long long CarryTickCount(unsigned long now) {
  static unsigned long last = 0;
  static unsigned long long wraps = 0;
  if (now < last) wraps += 1ULL << 32;
  last = now;
  return wraps + now;
}

namespace {
ULONGLONG WINAPI TickCountOver32Bits() { return CarryTickCount(GetTickCount()); }
ULONGLONG WINAPI SystemOrCarriedTickCount() { return TickCount64(); }
}  // namespace

unsigned long long TickCount64() {
  using TGetTickCount64 = ULONGLONG(WINAPI*)();
  static TGetTickCount64 call = nullptr;
  if (!call) {
    FARPROC system = GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount64");
    call = system ? reinterpret_cast<TGetTickCount64>(reinterpret_cast<void*>(system)) : TickCountOver32Bits;
  }
  return call();
}

}  // namespace winruntime

// The thread library under libstdc++ calls GetTickCount64 for its timed waits; imported, it would keep the
// program from starting on Windows XP, whose kernel32 lacks it. Its import slot is defined here instead,
// so the linker takes no import from kernel32 for it.
#if defined(__i386__)
extern "C" ULONGLONG(WINAPI* const GetTickCount64Import)() __asm__("__imp__GetTickCount64@0") =
    winruntime::SystemOrCarriedTickCount;
#else
extern "C" ULONGLONG(WINAPI* const GetTickCount64Import)() __asm__("__imp_GetTickCount64") =
    winruntime::SystemOrCarriedTickCount;
#endif

// An exception that escapes to std::terminate ends the program. The library's own handler would first
// print the exception's demangled type to the standard error, which a GUI program does not have; that
// handler and the demangler it links in are some 75 KB of the program.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// The library's errors, thrown by the inline code of its containers and strings (a string or vector asked
// to grow past its largest size, at() past the end). The library's own throwers build std::length_error
// and its kin, whose message is a reference-counted string: linking them brings in that whole string
// class, the other std::string besides, and what they pull after them, about 70 KB of the program. Thrown
// here instead: an exception with the same message (what()), caught as std::exception as the application
// object catches every error it shows; the allocation and cast errors stay the library's own types.
// Every thrower of the library's set is defined, so that its own is never linked in beside these.
namespace winruntime {

TLibraryError::TLibraryError(const char* format, ...) noexcept {
  va_list arguments;
  va_start(arguments, format);
  FormatLibraryMessage(FWhat, sizeof FWhat, format, arguments);
  va_end(arguments);
}

const char* TLibraryError::what() const noexcept { return FWhat; }

// The conversions the library's messages use: %s, %zu (%lu, %u), %%; anything else is copied as it is.
// The text is cut to the buffer, always ended.
void FormatLibraryMessage(char* out, unsigned size, const char* format, va_list arguments) noexcept {
  if (size == 0) return;
  unsigned at = 0;
  auto put = [&](char c) {
    if (at + 1 < size) out[at++] = c;
  };
  for (const char* p = format ? format : ""; *p; ++p) {
    if (*p != '%') {
      put(*p);
      continue;
    }
    const char* conversion = p + 1;
    if (*conversion == 'z' || *conversion == 'l') ++conversion;
    if (*conversion == 's') {
      const char* text = va_arg(arguments, const char*);
      for (text = text ? text : "(null)"; *text; ++text) put(*text);
    } else if (*conversion == 'u') {
      unsigned long number = va_arg(arguments, unsigned long);
      char digits[24];
      int count = 0;
      do digits[count++] = static_cast<char>('0' + number % 10);
      while ((number /= 10) != 0);
      while (count > 0) put(digits[--count]);
    } else if (*conversion == '%') {
      put('%');
    } else {
      put('%');
      continue;
    }
    p = conversion;
  }
  out[at] = '\0';
}

}  // namespace winruntime

namespace std {
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_bad_exception() { throw bad_exception(); }
void __throw_logic_error(const char* what) { throw winruntime::TLibraryError("%s", what); }
void __throw_domain_error(const char* what) { throw winruntime::TLibraryError("%s", what); }
void __throw_invalid_argument(const char* what) { throw winruntime::TLibraryError("%s", what); }
void __throw_length_error(const char* what) { throw winruntime::TLibraryError("%s", what); }
void __throw_out_of_range(const char* what) { throw winruntime::TLibraryError("%s", what); }
void __throw_runtime_error(const char* what) { throw winruntime::TLibraryError("%s", what); }
void __throw_range_error(const char* what) { throw winruntime::TLibraryError("%s", what); }
void __throw_overflow_error(const char* what) { throw winruntime::TLibraryError("%s", what); }
void __throw_underflow_error(const char* what) { throw winruntime::TLibraryError("%s", what); }
void __throw_out_of_range_fmt(const char* format, ...) {
  winruntime::TLibraryError error("");
  va_list arguments;
  va_start(arguments, format);
  winruntime::FormatLibraryMessage(error.FWhat, sizeof error.FWhat, format, arguments);
  va_end(arguments);
  throw error;
}
}  // namespace std
