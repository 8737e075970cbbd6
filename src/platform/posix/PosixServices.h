// The Windows services of the POSIX build: the parts over one prefix, each implementing its own section
// (the file system with the LZ expansion library, the registry store, program start and the DDE transport),
// and the window services of the toolkit backend.
#pragma once

#include <string>

#include "platform/WinServices.h"
#include "platform/posix/PosixDde.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixRegistry.h"
#include "platform/posix/Prefix.h"

namespace platform::posix {

class TPosixServices {
 public:
  // The prefix from SETUP_PREFIX, or its default under the user's data folder.
  explicit TPosixServices(TWindowServices& window);
  TPosixServices(TWindowServices& window, const std::string& prefixRoot);
  TPosixServices(const TPosixServices&) = delete;
  TPosixServices& operator=(const TPosixServices&) = delete;

  TPrefix& Prefix() { return FPrefix; }
  TPosixFileSystem& FileSystem() { return FFiles; }
  TLzService& Lz() { return FFiles.Lz(); }
  TPosixRegistry& Registry() { return FRegistry; }
  TPosixDde& Dde() { return FDde; }

  // The sections as the program takes them.
  operator TServices() { return {FFiles, FFiles.Lz(), FRegistry, FDde, FWindow}; }

 private:
  TWindowServices& FWindow;
  TPrefix FPrefix;
  TPosixFileSystem FFiles;
  TPosixRegistry FRegistry;
  TPosixDde FDde;
};

}  // namespace platform::posix
