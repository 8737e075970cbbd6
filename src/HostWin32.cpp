// The Windows host: the real system calls, and the window on the system's own controls.
#include "Host.h"

#include <windows.h>

#include "platform/win32/Win32Services.h"
#include "vcl/win32/Win32Backend.h"

struct THost::TParts {
  platform::win32::TWin32Services Services;
  vcl::win32::TWin32Backend Backend;
};

namespace {

// A DLL the system itself loads by name for the program from now on (what a window or a service needs
// beyond the program's imports) comes from the system folder, never from beside the program: Windows 8
// on, and Windows 7 and Vista with their update, have the call; the program's own LZ32 is loaded by its
// full path on every Windows.
void LoadDllsFromTheSystemOnly() {
  using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
  const FARPROC call = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
  if (call) reinterpret_cast<TSetDefaultDllDirectories>(reinterpret_cast<void*>(call))(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

THost::THost() : FParts((LoadDllsFromTheSystemOnly(), std::make_unique<TParts>())) {}

THost::~THost() = default;

platform::TServices THost::Services() { return FParts->Services; }

vcl::TBackend& THost::Backend() { return FParts->Backend; }
