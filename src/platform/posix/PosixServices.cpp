#include "platform/posix/PosixServices.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace platform::posix {

std::string OwnProgramFolder() {
  std::vector<char> buffer(4096);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return ".";
  std::string path(buffer.data(), static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

PosixServices::PosixServices(TWindowServices& window) : PosixServices(window, TPrefix::DefaultRoot()) {}

PosixServices::PosixServices(TWindowServices& window, const std::string& prefixRoot)
    : FWindow(window), FPrefix(prefixRoot), FFiles(FPrefix), FRegistry(FPrefix.Root()),
      FDde(FPrefix.Root(), OwnProgramFolder()) {}

bool PosixServices::WinHelpA(HWND, const std::string& file, UINT, std::uintptr_t data) {
  const char* viewer = std::getenv("SETUP_HELP_VIEWER");
  if (!viewer || !*viewer) return false;
  std::string hostFile;
  if (FPrefix.ToHost(file, hostFile) != ErrSuccess) return false;
  std::string context = std::to_string(data);
  // Two forks, so that the viewer outlives us without ever becoming our zombie; exec without a shell.
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (fork() == 0) {
      execlp(viewer, viewer, hostFile.c_str(), context.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform::posix
