// The Windows host: the real system calls, and the window on the system's own controls.
#include "Host.h"

#include "platform/win32/Win32Services.h"
#include "vcl/win32/Win32Backend.h"

struct THost::TParts {
  platform::win32::TWin32Services Services;
  vcl::win32::TWin32Backend Backend;
};

THost::THost() : FParts(std::make_unique<TParts>()) {}

THost::~THost() = default;

platform::WinServices& THost::Services() { return FParts->Services; }

vcl::TBackend& THost::Backend() { return FParts->Backend; }
