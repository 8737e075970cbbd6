// The POSIX host: Windows semantics over the host system, and a window on FLTK.
#include "Host.h"

#include "platform/posix/PosixServices.h"
#include "res/Logo.h"
#include "vcl/fltk/FltkBackend.h"

struct THost::TParts {
  TParts() : Services(Backend) {
    Backend.SetIcon(res::IconFile());
    Backend.SetWindowClass("amvo-setup");  // the program's name on the host, as its prefix is named
  }
  vcl::fltk::TFltkBackend Backend;  // first: the services keep a reference to its window services
  platform::posix::TPosixServices Services;
};

THost::THost() : FParts(std::make_unique<TParts>()) {}

THost::~THost() = default;

platform::TServices THost::Services() { return FParts->Services; }

vcl::TBackend& THost::Backend() { return FParts->Backend; }
