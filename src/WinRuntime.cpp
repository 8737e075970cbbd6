// What the C++ run time of INSTALL.EXE needs to start on every Windows from XP on, and to stay small.
#include <windows.h>

#include <cstdlib>

namespace {

// GetTickCount carried over its wrap (every 49.7 days) into 64 bits, for a system without GetTickCount64.
// The count must be read at least once per wrap; the program lives for minutes.
ULONGLONG WINAPI TickCountOver32Bits() {
  static DWORD last = 0;
  static ULONGLONG wraps = 0;
  DWORD now = GetTickCount();
  if (now < last) wraps += 1ULL << 32;
  last = now;
  return wraps + now;
}

// The system's GetTickCount64 where its kernel32 has one (Vista on), GetTickCount extended otherwise.
ULONGLONG WINAPI TickCount64() {
  using TGetTickCount64 = ULONGLONG(WINAPI*)();
  static TGetTickCount64 call = nullptr;
  if (!call) {
    FARPROC system = GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount64");
    call = system ? reinterpret_cast<TGetTickCount64>(reinterpret_cast<void*>(system)) : TickCountOver32Bits;
  }
  return call();
}

}  // namespace

// The thread library under libstdc++ calls GetTickCount64 for its timed waits; imported, it would keep the
// program from starting on Windows XP, whose kernel32 lacks it. Its import slot is defined here instead,
// so the linker takes no import from kernel32 for it.
#if defined(__i386__)
extern "C" ULONGLONG(WINAPI* const GetTickCount64Import)() __asm__("__imp__GetTickCount64@0") = TickCount64;
#else
extern "C" ULONGLONG(WINAPI* const GetTickCount64Import)() __asm__("__imp_GetTickCount64") = TickCount64;
#endif

// An exception that escapes to std::terminate ends the program. The library's own handler would first
// print the exception's demangled type to the standard error, which a GUI program does not have; that
// handler and the demangler it links in are a quarter of the program's size.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
