// progman: the Program Manager of the POSIX build. Run without arguments (as WinExec("PROGMAN") does) it
// serves the "PROGMAN" DDE service of the prefix named by SETUP_PREFIX (the setup program's default prefix
// when it is not set); with --list it prints the groups.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ProgmanGroups.h"
#include "ProgmanServer.h"
#include "platform/posix/Prefix.h"

namespace {

int IdleSeconds() {
  const char* text = std::getenv("PROGMAN_IDLE_SECONDS");
  if (!text || !*text) return 30;
  char* end = nullptr;
  long seconds = std::strtol(text, &end, 10);
  return *end == '\0' && seconds >= 0 && seconds <= 86400 ? static_cast<int>(seconds) : 30;
}

int Usage() {
  std::fputs("usage: progman [--prefix DIR] [--list]\n"
             "  serves the PROGMAN DDE service of the prefix (default: $SETUP_PREFIX, else\n"
             "  ${XDG_DATA_HOME:-$HOME/.local/share}/amvo-setup, as for setup)\n"
             "  --list  prints each group and its items (title TAB command)\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string prefix = platform::posix::TPrefix::DefaultRoot();
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list") == 0) list = true;
    else if (std::strcmp(argv[i], "--prefix") == 0 && i + 1 < argc) prefix = argv[++i];
    else return Usage();
  }
  if (prefix.empty()) return Usage();
  if (list) {
    const std::string listing = progman::ListGroups(progman::TProgmanGroups(prefix).All());
    return std::fwrite(listing.data(), 1, listing.size(), stdout) == listing.size() && std::fflush(stdout) == 0 ? 0 : 1;
  }
  return progman::ServeProgman(prefix, IdleSeconds());
}
