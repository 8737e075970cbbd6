#include "platform/posix/PosixServices.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/posix/PosixStart.h"

namespace platform::posix {

TPosixServices::TPosixServices(TWindowServices& window) : TPosixServices(window, TPrefix::DefaultRoot()) {}

TPosixServices::TPosixServices(TWindowServices& window, const std::string& prefixRoot)
    : FWindow(window), FPrefix(prefixRoot), FFiles(FPrefix), FRegistry(FPrefix.Root()),
      FDde(FPrefix.Root(), OwnProgramFolder()) {
  // A write past the file-size limit (ulimit -f) fails with EFBIG, as a write to a full disk fails, and is
  // reported as one; the signal's default would end the program without a word. Started programs get the
  // default back.
  signal(SIGXFSZ, SIG_IGN);
}

bool TPosixServices::WinHelpA(HWND, const std::string& file, UINT, std::uintptr_t data) {
  const char* viewer = std::getenv("SETUP_HELP_VIEWER");
  if (!viewer || !*viewer) return false;
  std::string hostFile;
  if (FPrefix.ToHost(file, hostFile) != ErrSuccess) return false;
  FRegistry.Flush();
  pid_t pid = 0;
  if (StartProgram(pid, viewer, {viewer, hostFile, std::to_string(data)}, OwnEnvironment()) != 0) return false;
  ReapWhenDone(pid);
  return true;
}

}  // namespace platform::posix
