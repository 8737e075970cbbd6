// What the program block runs on: the Windows services and the window backend of one platform.
// HostPosix.cpp gives the POSIX layer and the FLTK backend; the Windows build gives the real calls.
#pragma once

#include <memory>

#include "platform/WinServices.h"
#include "vcl/Forms.h"

class THost {
 public:
  THost();
  ~THost();
  THost(const THost&) = delete;
  THost& operator=(const THost&) = delete;

  platform::TServices Services();
  vcl::TBackend& Backend();

 private:
  struct TParts;
  std::unique_ptr<TParts> FParts;
};
