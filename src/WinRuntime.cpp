// What the C++ run time of INSTALL.EXE needs to start on every Windows from XP on, and to stay small.
#include "WinRuntime.h"

#include <windows.h>

#include <cstdlib>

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
