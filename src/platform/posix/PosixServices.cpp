#include "platform/posix/PosixServices.h"

#include <csignal>
#include <string>

#include "platform/posix/PosixStart.h"

namespace platform::posix {

TPosixServices::TPosixServices(TWindowServices& window) : TPosixServices(window, TPrefix::DefaultRoot()) {}

// A started program may read the registry: the changes still in memory go to the store first.
TPosixServices::TPosixServices(TWindowServices& window, const std::string& prefixRoot)
    : FWindow(window), FPrefix(prefixRoot), FFiles(FPrefix), FRegistry(FPrefix.Root()),
      FDde(FPrefix, OwnProgramFolder(), [this] { FRegistry.Flush(); }) {
  // A write past the file-size limit (ulimit -f) fails with EFBIG, as a write to a full disk fails, and is
  // reported as one; the signal's default would end the program without a word. Started programs get the
  // default back.
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform::posix
